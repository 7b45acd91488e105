#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "boards/key_slot.h"

namespace ovik {

// The ZH980 ("ZUOHE980"), a Sonix keyboard on the KT68's ids told apart by
// its name: experimental, at most 15 frames a second, one feature-report
// exchange per frame (04 20, eight data reports, a blank one, 04 02).
namespace Zh980Sonix {

inline constexpr const char* id = "zuohe-zh980-sonix";
inline constexpr const char* hint =
    "ZH980 实验测试：仅有线，先退出原厂驱动及网页测试页；每次短测约 10 "
    "秒。会闪或打字异常立即停止；停止不保证恢复原灯效。";

const KeySlots& keys();
// The 512-byte LED buffer: entry k (1..127) = k, red, green, blue of slot k.
std::vector<uint8_t> buffer(std::span<const uint8_t> frame);

}  // namespace Zh980Sonix

}  // namespace ovik
