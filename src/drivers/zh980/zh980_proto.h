#pragma once

#include <array>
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

// A frame's exchange: frameStart, the buffer in eight 64-byte reports, an
// empty report, frameEnd; start and end are each answered by a read-back.
inline constexpr std::array<uint8_t, 9> frameStart = {0x04, 0x20, 0, 0, 0, 0, 0, 0, 0x08};
inline constexpr std::array<uint8_t, 2> frameEnd = {0x04, 0x02};
// An answer (more than four bytes) that says the keyboard takes the buffer,
// or that it found the frame bad.
bool ready(std::span<const uint8_t> reply);
bool failed(std::span<const uint8_t> reply);

}  // namespace Zh980Sonix

}  // namespace ovik
