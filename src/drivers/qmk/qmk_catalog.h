#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/key_map.h"
#include "boards/key_slot.h"
#include "drivers/qmk/qmk_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The QMK boards' interfaces: the Raw HID one the link streams to.
namespace Qmk {
// True when the interface is reached through the 2.4 GHz receiver: its
// product name says "wireless" in any case.
bool wireless(const platform::HidDeviceRef& device);
}  // namespace Qmk

namespace Halo96 {
inline constexpr int vid = 0x19F5;
inline constexpr int pid = 0x3302;
// LEDs the firmware drives, from the map's "leds" (0 without a map).
int64_t ledCount();
const KeySlots& keys();
// Any interface with the ids.
bool isPresent();
// Usages it swaps in Mac mode: Alt and Command, deliberately without a row
// for right Alt (230).
const std::map<int64_t, int64_t>& macModeSwaps();
}  // namespace Halo96

namespace Nut108 {
inline constexpr int vid = 0x342D;
inline constexpr int pid = 0xE554;
inline constexpr int64_t ledCount = 230;  // 115 key slots, then the strip
inline constexpr int64_t keyLeds = 115;
const KeySlots& keys();
bool isPresent();  // the Raw HID interface is there
inline bool wireless(const platform::HidDeviceRef& d) {
    return Qmk::wireless(d);
}
}  // namespace Nut108

namespace Nut65 {
inline constexpr int vid = 0x342D;
inline constexpr int pid = 0xE51A;
inline constexpr int64_t ledCount = 151;
inline constexpr int64_t keyLeds = 71;
inline constexpr int64_t defaultStripStart = 71;
const KeySlots& keys();
int64_t stripStart();
const std::optional<std::vector<double>>& stripX();
bool isPresent();
inline bool wireless(const platform::HidDeviceRef& d) {
    return Qmk::wireless(d);
}
}  // namespace Nut65

// Catalogue entries of the QMK boards, each built once on first use.
namespace catalog {
const std::shared_ptr<const Board>& halo96();
const std::shared_ptr<const Board>& nut108();
const std::shared_ptr<const Board>& nut65();
}  // namespace catalog

}  // namespace ovik
