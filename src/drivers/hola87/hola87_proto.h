#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ovik {

// The HOLA87 (wired only): 64-byte output reports AA 55 CC 33 cmd; one
// take-over command 0x09, then frames as six parts 0xF0..0xF5 of 18 LEDs.
// Its ids, the reports and their whitelist; no I/O.
namespace Hola87 {

inline constexpr int vid = 0x1A2C;
inline constexpr std::array<int, 2> pids = {0xA021, 0xAFFF};
inline constexpr const char* tag = "ausdom-hola87";
inline constexpr const char* hint = "只支持插线（有线档），2.4G 接收器不支持；用前先退出阿斯盾驱动";
inline constexpr std::array<uint8_t, 4> head = {0xAA, 0x55, 0xCC, 0x33};
inline constexpr size_t frameBytes = 324;  // 108 LEDs

bool allowed(std::span<const uint8_t> report);
std::vector<uint8_t> report(uint8_t cmd, std::span<const uint8_t> data = {});
// The six parts of a frame: reports F0 to F5, each with the next 54 bytes
// (18 LEDs) of `frame`, zeros where the frame is shorter.
std::vector<std::vector<uint8_t>> frameReports(std::span<const uint8_t> frame);

}  // namespace Hola87

}  // namespace ovik
