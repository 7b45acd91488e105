#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ovik {

// The ikbc 108S: the HOLA87's report format, no take-over command; it shows
// frames only in its own "音乐律动" effect (0xAA), which the link reads with
// the mode query 0x0E and may switch to once with 07 AA. Its ids, texts,
// reports and whitelist; no I/O.
namespace Ikbc108 {

inline constexpr int vid = 0x1A2C;
inline constexpr int pid = 0xA126;
inline constexpr const char* tag = "ikbc-108s";
inline constexpr const char* hint = "只支持插线（有线档）；用前先关掉 ikbc 网页驱动页面";
inline constexpr const char* switchingHint = "ikbc 108S:正在自动切到「音乐律动」…";
inline constexpr const char* modeHint =
    "ikbc 108S:没能自动切到「音乐律动」(或被 Fn 切走了),请在 ikbc "
    "官方网页驱动里把灯效切到「音乐律动」,关掉驱动页面,Ovik 才能控灯";
inline constexpr double autoEvery = 30;

bool allowed(std::span<const uint8_t> report);
std::vector<uint8_t> music07();
// 07 with another effect number: the way back to the effect the keyboard
// had before the automatic switch (the same command the switch itself uses).
std::vector<uint8_t> effect07(uint8_t effect);
// The effect number a reply to the mode query 0E carries (byte 14, after a
// leading report id 00 is dropped); none for any other report.
std::optional<int> modeOf(std::span<const uint8_t> report);

}  // namespace Ikbc108

}  // namespace ovik
