#pragma once

#include <optional>
#include <vector>

#include "boards/key_slot.h"
#include "boards/side_bar.h"
#include "effects/reactive_effect.h"

namespace ovik {

// Heart figures on any board. Every key is placed in one shared heart
// coordinate system taken from the K99 layout (a key the K99 has sits where
// the K99 has it, any other key lands through the board's key fit), and
// heartR (render_routines.h) tells how far out of the heart curve it lies.

// The key's heart coordinates on this thread's board: x to the right, y
// upwards, the unit heart being (x² + y² − 1)³ − x² y³ ≤ 0. Absent for a key
// the board leaves out of heart figures (KeyFit::heartDrop).
std::optional<Point> heartXY(const KeySlot& key);

// "跳动爱心", "爱心涟漪", "彩虹爱心", "奶龙", "奶龙·张望", "纯色爱心", "红心",
// "粉心", "渐变爱心", in that order. The colour choices of the last four are
// read on every frame, so a change shows at once.
const std::vector<ReactiveEffect>& ambientHeart();

}  // namespace ovik
