#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ovik {

// The realtime sync protocol of the Aurora 80 and the PMO P75: 64-byte
// requests (AA, command, argument, length, payload from byte 8), each
// answered by an echo of its first five bytes with a status at byte 7.
// Pure functions only; the link does the talking.
namespace Aurora80Proto {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kHead = 0xAA;
inline constexpr size_t kReport = 64;
inline constexpr size_t kBlock = 56;  // payload bytes a request carries
inline constexpr uint8_t kOk = 0x55;
inline constexpr uint8_t kFailed = 0x0F;

// The commands the link may send; nothing else goes out.
enum Cmd : uint8_t {
    enterSync = 0x10,
    block = 0x2E,
    endData = 0x2F,
    leaveSync = 0x11,
    cfgRead = 0x14,
    cfgWrite = 0x15,
};
bool allowed(uint8_t cmd);

// The 64-byte request: AA, cmd, arg (low byte first), the payload count (56
// without a payload), zeros, then the first 56 payload bytes. None for a
// command outside the whitelist or a payload longer than 255 bytes.
std::optional<Bytes> pkt(uint8_t cmd, int arg, const Bytes* payload);

// The reply as the link reads it when it answers `request`: one that echoes
// the request's bytes 0-4 as it stands, or at bytes 1-5 behind a leading
// report-id byte (then given without that byte). `minSize` and `minShifted`
// are the shortest replies of each form taken, counted as received.
std::optional<Bytes> answer(std::span<const uint8_t> reply, std::span<const uint8_t> request,
                            size_t minSize, size_t minShifted);

// RGB565 of `leds` LEDs of a 3-byte-per-LED frame, low byte first.
void rgb565(std::span<const uint8_t> rgb, size_t leds, Bytes& out);

// The function-info record looks like one the keyboard can take back:
// byte 0 at most 3, byte 1 at most 1, byte 2 (the effect) below 0x20 or 0xFD.
bool plausible(std::span<const uint8_t> record);

}  // namespace Aurora80Proto

}  // namespace ovik
