#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ovik {

// The K20 GT desktop speaker's wire constants and report layout. Its 64-byte
// HID interface takes every command as one output report:
//   BC AA 01 <check flag> <payload length + 1> <cmd0> <cmd1> <param> <payload> [<xor>]
// and answers with the same layout, the same command pair and parameter.
namespace K20 {

using Bytes = std::vector<uint8_t>;
using Pair = std::array<uint8_t, 2>;

inline constexpr uint32_t vid = 0x3837;
inline constexpr uint32_t pid = 0x60C6;
inline constexpr uint8_t rid = 0xBC;
inline constexpr size_t reportSize = 64;
// Header bytes 0..7, then the payload; a checksum byte may follow it.
inline constexpr size_t maxPayload = 55;

inline constexpr Pair request{0x00, 0x01};  // read one state block
inline constexpr Pair set{0x00, 0x02};      // write one setting
inline constexpr Pair upImg{0x00, 0x03};    // picture upload
inline constexpr Pair notify{0x00, 0x04};   // the speaker's own notifications

// The state blocks the program reads.
inline constexpr uint8_t blockBase = 0x00;
inline constexpr uint8_t blockScreen = 0x01;
inline constexpr uint8_t blockImageName = 0x10;
inline constexpr uint8_t blockLyric = 0x11;
inline constexpr uint8_t blockText = 0x12;

// The settings the program writes (parameters of the set pair).
namespace param {
inline constexpr uint8_t eq = 0x01;
inline constexpr uint8_t voice = 0x02;
inline constexpr uint8_t lightDetail = 0x03;
inline constexpr uint8_t smartLight = 0x06;
inline constexpr uint8_t lightMode = 0x07;
inline constexpr uint8_t power = 0x08;
inline constexpr uint8_t screen = 0x09;
inline constexpr uint8_t themeRotation = 0x0A;
inline constexpr uint8_t lightColor = 0x0E;
inline constexpr uint8_t clock = 0x0F;
inline constexpr uint8_t lightColor2 = 0x1F;
inline constexpr uint8_t lyric = 0x27;
inline constexpr uint8_t text = 0x28;
}  // namespace param

// The picture upload's messages (parameters of the upImg pair).
namespace upload {
inline constexpr uint8_t start = 0x01;
inline constexpr uint8_t data = 0x02;
inline constexpr uint8_t verify = 0x03;
inline constexpr uint8_t name = 0x05;
}  // namespace upload

// Whether the program ever sends this command and parameter: the link
// writes nothing else to the speaker.
bool allowed(Pair cmd, uint8_t param);

// One 64-byte output report. A payload longer than maxPayload (or one that
// leaves no room for its checksum) cannot be framed: none.
std::optional<std::array<uint8_t, reportSize>> frame(Pair cmd, uint8_t param,
                                                     std::span<const uint8_t> payload,
                                                     bool check = false);

}  // namespace K20

}  // namespace ovik
