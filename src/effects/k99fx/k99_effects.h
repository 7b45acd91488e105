#pragma once

#include <cstdint>
#include <vector>

#include "boards/key_slot.h"
#include "boards/side_bar.h"
#include "effects/k99fx/k99_engine.h"
#include "effects/reactive_effect.h"

namespace ovik {

// The K99 firmware modes as catalogue effects that run on any keyboard: every
// key of the board shows the nearest LED of the K99's own layout, each render
// thread keeps one running firmware model per mode and key layout, the
// player's time and speed become whole firmware steps, and the key-reactive
// modes receive every press and release exactly once.

// The ten time-driven modes, ambient, in the firmware's order.
const std::vector<ReactiveEffect>& k99Effects();
// The three key-reactive modes: "常亮涟漪", "按键烟花", "按键光柱".
const std::vector<ReactiveEffect>& k99Reactive();

// Model steps run on a fresh model before its first frame is shown, so that
// no effect ever shows a model's empty start state.
inline constexpr int64_t k99Warm = 300;
// The most steps a running model is advanced in one frame; a larger jump
// replaces it with a fresh, warmed-up one.
inline constexpr int64_t k99MaxJump = 4000;

// The signature of a key layout: the number of keys and a digest of the
// whole layout (layoutDigest: every key's place, usage and slot; both 0 for
// no keys). Layouts
// with equal signatures share their cached map and their running models, so
// two layouts that differ only between their first and last key do not.
struct K99Sig {
    int64_t n = 0;
    uint64_t digest = 0;

    bool operator==(const K99Sig&) const = default;
    static K99Sig of(const KeySlots& keys);
};

// A point of the board's key map moved into the box of the K99's key centres
// (ReactiveEffect::keyBox()): the extremes of the board's key centres land on
// the box's edges; a layout without extent on an axis lands in the middle.
// Without keys the point is returned unchanged.
Point toK99(const KeySlots& keys, double x, double y);

// The firmware LED each key of the layout shows, in key order: on the K99
// itself (same keys, no mirroring) every key's own LED, else the K99 key
// nearest to the key's place, mirrored as asked. Computed once per signature
// and mirroring, then shared by every thread.
const std::vector<int>& k99Map(const KeySlots& keys, const K99Sig& sig, bool fh, bool fv);

// The renderer of a time-driven mode (reversible and mirrorable).
ReactiveEffect::RenderTFn k99Amb(K99Core::Fx fx);
// The renderer of a key-reactive mode.
ReactiveEffect::RenderFn k99Key(K99Core::Fx fx);

}  // namespace ovik
