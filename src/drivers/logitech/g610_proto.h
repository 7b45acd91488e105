#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/logitech/hidpp_table.h"

namespace ovik {

// The Logitech G610: a full-size keyboard with white backlighting dimmable
// key by key and four lit media keys. Its keys are the G813's slots without
// G1 to G5 and the logo, so both boards share one frame layout.
namespace G610 {

inline constexpr int vid = G610Proto::vid;

struct MediaKey {
    uint8_t code;  // consumer-page usage, its id in the media group
    int64_t slot;
    bool operator==(const MediaKey&) const = default;
};

// The G813 slots with a usage, Fn and the media keys, in slot order (108).
const KeySlots& keys();
// `keys()` without the media keys, Fn carrying the id 0xE7 (104).
const KeySlots& main();
// The four media keys by their place from left to right; empty when the
// layout has fewer than four.
const std::vector<MediaKey>& media();
// The same from any key list: the slots named "Media…", left to right.
std::vector<MediaKey> mediaOf(const KeySlots& keys);

// The white level a key shows for a colour: the luma curve, but never below
// 35 % of the strongest channel so saturated colours still light the key.
uint8_t level(uint8_t r, uint8_t g, uint8_t b);
// Every complete colour of a frame turned into its level in all three
// bytes; a trailing partial colour is left as it is.
Frame mono(std::span<const uint8_t> frame);

}  // namespace G610

}  // namespace ovik
