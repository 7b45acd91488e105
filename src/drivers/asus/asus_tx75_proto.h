#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace ovik {

// The ASUS TX75 (wired only): switched into its software lighting mode with
// report 74 01 before the first colours, lit with direct-colour reports
// "C0 83", and switched back with 74 00 when let go. Its LED table and
// reports; no I/O.
namespace Tx75 {

inline constexpr const char* id = "asus-tx75";
inline constexpr const char* title = "天选 TX75";
inline constexpr int pid = 0x1D68;
inline constexpr int perPacket = 15;
inline constexpr int maxLeds = 134;
inline constexpr const char* hint =
    "只支持插线；先关掉 Gear Link 网页、退出 Armoury "
    "Crate。开始控灯时键盘会进「软件控灯模式」，停止 "
    "/ 闲置暂停 / 退出 Ovik 时自动退出、回到原来的灯效（进、出各存一次设置，和官方软件控灯一样）";

// The LED slots of the keyboard's 6 x 17 matrix (8 x column + row), column
// by column; the whitelist of slots.
const std::vector<int>& leds();
const std::set<int>& ledSet();

// The software-mode report: 74 00 00 00 on/off, zeros to 64 bytes.
std::vector<uint8_t> mode(bool on);
// The C0 83 packets of one frame; an LED in `extra` shows its owner's colour.
std::vector<std::vector<uint8_t>> packets(std::span<const int> list, std::span<const uint8_t> frame,
                                          const std::map<int, int>& extra);
bool allowed(std::span<const uint8_t> p);

}  // namespace Tx75

}  // namespace ovik
