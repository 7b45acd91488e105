#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ovik {

// The report formats: pure functions from frames to report bytes and from
// reply bytes to facts.
namespace RkR98Protocol {

inline constexpr uint8_t reportId = 0x06;
inline constexpr size_t leds = 126;
// The report lengths the keyboard may take.
inline constexpr size_t minLength = 519;
inline constexpr size_t maxLength = 521;
// The identification record the keyboard must answer.
inline constexpr std::array<uint8_t, 6> psd = {0x03, 0x00, 0x00, 0x00, 0x00, 0x53};
// The request that asks for it (bytes 1 to 7; the rest is zeros), and the
// head of the answer.
inline constexpr std::array<uint8_t, 7> psdHead = {0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00};
// Bytes 1 to 7 of a colour report: command, then 126 x 3 bytes follow.
inline constexpr std::array<uint8_t, 7> colourHead = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
inline constexpr size_t colourAt = 8;
// Command bytes (byte 1) this family may write.
inline constexpr std::array<uint8_t, 2> commands = {0x82, 0x08};

// The identification request of `length` bytes (none for a bad length).
std::optional<std::vector<uint8_t>> request(size_t length);
// Whether reply bytes carry the expected record (with or without a leading
// report id).
bool model(std::span<const uint8_t> reply);
// The colour report of `length` bytes (519 to 521) for a frame of 3 bytes a
// slot, R G B: LED s shows slot s; slots past 126 are left out.
std::vector<uint8_t> pack(std::span<const uint8_t> frame, size_t length);
void pack(std::span<const uint8_t> frame, size_t length, std::vector<uint8_t>& out);
// Whether a report may go out: report id 6, a whitelisted command, a length
// of 519 to 521.
bool allowed(std::span<const uint8_t> report);

}  // namespace RkR98Protocol

}  // namespace ovik
