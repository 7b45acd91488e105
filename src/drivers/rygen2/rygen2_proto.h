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

// A frame goes out as seven pages of 56 colour bytes.
inline constexpr size_t pages = 7;
inline constexpr size_t pageData = 56;
using Bytes = std::vector<uint8_t>;
// Frame page p (0 to 6) of a 392-byte page buffer.
Bytes page(const Bytes& buffer, int p);
// The restore packet made of an 87 reply's bytes 0-7.
Bytes restorePacket(const Bytes& orig);
// Whether a packet is one the link may write: a well-formed frame page,
// or exactly `restore`.
bool allowed(const Bytes& packet, const std::optional<Bytes>& restore);
}  // namespace Air108

}  // namespace ovik
