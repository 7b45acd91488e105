#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ovik {

// The FL Air108 (B version), and the query bytes the whole family shares.
namespace Air108 {
inline constexpr int vid = 0x38A9;
inline constexpr int pid = 0x0017;
// The ids of the same keyboard in its Mac mode, which other keyboards use too.
inline constexpr int macVid = 0x05AC;
inline constexpr int macPid = 0x024F;
inline constexpr int did = 0x1010;
inline constexpr const char* tag = "fl-air108";

// The check byte: the low 8 bits of the sum of bytes 0..n-1, inverted.
uint8_t ck(std::span<const uint8_t> bytes, size_t n);
// Model id of an 8F reply: byte 1 + 256 x byte 2.
int didOf(std::span<const uint8_t> reply);
// The request of a query (0x87 or 0x8F; none for any other command).
std::optional<std::vector<uint8_t>> request(uint8_t cmd);
}  // namespace Air108

}  // namespace ovik
