#pragma once

#include <array>

#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The RK98 keyboards: their ids, key map and lighting interface.
namespace RK98 {

inline constexpr int vid = 0x258A;
inline constexpr std::array<int, 3> pids = {0x00C1, 0x0173, 0x01AF};
// The feature report that takes colour frames, and the smallest size (in
// bytes, report id left out) at which an interface can take one.
inline constexpr int kFrameReportId = 10;
inline constexpr size_t kMinFeatureBytes = 64;
// Without a report descriptor: the range of MaxFeatureReportSize accepted.
inline constexpr size_t kMinMaxFeature = 65;
inline constexpr size_t kMaxMaxFeature = 381;

// The key map "rk98_map", loaded once.
const KeySlots& keys();

// The interface of this product that takes the colour frames, or null:
// one whose descriptor gives feature report 10 at least 64 bytes, or, for
// an interface that shows no descriptor, one whose largest feature report
// lies in 65..381 bytes. Opens nothing.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);

}  // namespace RK98

}  // namespace ovik
