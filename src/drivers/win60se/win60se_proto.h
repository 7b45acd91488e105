#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "boards/unit_key_map.h"

namespace ovik {

// The protocol of the Aula WIN 60 SE: session-numbered 64-byte packets
// (identification, geometry, LED row masks, four frame pages), the command
// whitelist and the reply checks.
namespace AulaWin60SeProto {

inline constexpr int vid = 0x38A6;
inline constexpr int pid = 0x291A;
inline constexpr size_t len = 64;
inline constexpr int leds = 65;
inline constexpr int pages = 4;
inline constexpr int perPage = 19;
inline constexpr int rows = 5;
inline constexpr int cols = 14;

using Packet = std::vector<uint8_t>;

const std::array<std::array<uint8_t, 14>, 5>& masks();
int count(int page);
Packet pad(std::span<const uint8_t> bytes);
Packet ident(uint8_t sid, uint8_t n);
Packet sync(uint8_t sid);
Packet ledRow(uint8_t sid, uint8_t row);
std::vector<Packet> frame(uint8_t sid, std::span<const uint8_t> rgb);
bool allowed(std::span<const uint8_t> pkt, int sid);
bool isReply(std::span<const uint8_t> reply, std::span<const uint8_t> request);
bool syncOk(std::span<const uint8_t> reply);
bool maskOk(std::span<const uint8_t> reply, int row);

}  // namespace AulaWin60SeProto

namespace AulaWin60Se {

inline constexpr const char* product = "WIN 60 SE";
const UnitKeyMap::Loaded& map();

}  // namespace AulaWin60Se

}  // namespace ovik
