#pragma once

#include <cstdint>
#include <span>

namespace ovik {

// The Cherry MX Board 2.0S: its lighting interface (FF1C / 0x92) takes the
// EV keyboards' 0x12 frame stream, 384 bytes as seven 64-byte packets of
// output report 4, and answers each packet. Nothing switches a mode, so
// nothing is given back: the keyboard returns to its own lighting about a
// second after the stream ends. Its ids and the whitelist; no I/O.
namespace Cherry20 {

inline constexpr int vid = 0x046A;
inline constexpr int pid = 0x00C4;
inline constexpr uint32_t usagePage = 0xFF1C;
inline constexpr uint32_t usage = 0x92;
inline constexpr int packetSize = 64;
inline constexpr int frameBytes = 384;

// The one command the keyboard is ever sent: a checked 0x12 stream packet
// of report 4 that stays inside the 384-byte frame.
bool allowed(std::span<const uint8_t> pkt);

}  // namespace Cherry20

}  // namespace ovik
