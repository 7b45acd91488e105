#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The protocol table of the Logitech keyboards we light: HID++ 2.0 long
// reports to the G813 (per-key RGB) and the G610's two report kinds (white
// levels by key group). The codec, the links, the simulated keyboards' tests
// and the catalogue read these rows and nothing else.
namespace ovik {

namespace HidppLong {

inline constexpr uint8_t reportId = 0x11;  // long report, 20 bytes with its id
inline constexpr uint8_t shortId = 0x10;   // short report (replies only)
inline constexpr size_t length = 20;
inline constexpr size_t paramsAt = 4;
inline constexpr size_t maxParams = length - paramsAt;  // 16
inline constexpr uint8_t deviceIndex = 0xFF;            // the keyboard itself (cabled)
inline constexpr uint8_t errorIndex = 0xFF;             // byte 2 of an error reply
inline constexpr size_t inputBuffer = 64;

// Byte 3: function number in the high nibble, software id in the low one.
constexpr uint8_t fnByte(uint8_t function, uint8_t swId) {
    return static_cast<uint8_t>((function << 4) | (swId & 0x0F));
}

}  // namespace HidppLong

namespace HidppFeature {

inline constexpr uint8_t rootIndex = 0;       // the root feature always sits at index 0
inline constexpr uint8_t rootGetFeature = 0;  // function 0: feature id -> index (reply byte 4)
inline constexpr uint16_t onboardMode = 0x8100;
inline constexpr uint16_t perKeyLighting = 0x8081;

// On-board mode, function 1: who decides what the keys show.
inline constexpr uint8_t setMode = 1;
inline constexpr uint8_t modeOnboard = 0x01;  // the keyboard's own effects
inline constexpr uint8_t modeHost = 0x02;     // what the host sends

// Per-key lighting functions.
inline constexpr uint8_t setKeys = 1;           // up to 4 entries: key id, red, green, blue
inline constexpr uint8_t setKeysOneColour = 6;  // red, green, blue, then up to 13 key ids
inline constexpr uint8_t frameEnd = 7;          // no parameters
inline constexpr size_t entriesPerSetKeys = 4;
inline constexpr size_t idsPerOneColour = 13;

}  // namespace HidppFeature

namespace G813Proto {

inline constexpr int vid = 0x046D;
inline constexpr int pid = 0xC33F;
inline constexpr uint8_t swId = 0x0A;
// The HID++ interface is the one that takes long reports; the keyboard's
// other interfaces have smaller output reports.
inline constexpr size_t minOutputReport = HidppLong::length;

// Waits, in seconds.
inline constexpr double openGap = 1.0;    // between open attempts
inline constexpr double replyWait = 0.3;  // a request's reply
inline constexpr double replySlice = 0.002;
inline constexpr double windowWait = 0.03;  // room in the in-flight window
inline constexpr double windowSlice = 0.0005;
inline constexpr int window = 16;           // per-key reports in flight at most
inline constexpr double fullRefresh = 1.0;  // every key is written again this often
inline constexpr int changeThreshold = 6;   // per channel, below it a key keeps its colour
inline constexpr size_t groupAt = 4;        // keys of one colour that go out as one group
inline constexpr double statPeriod = 30.0;

}  // namespace G813Proto

namespace G610Proto {

inline constexpr int vid = 0x046D;
inline constexpr int pidWired = 0xC333;
inline constexpr int pidOther = 0xC338;
inline constexpr uint32_t usagePage = 0xFF43;
inline constexpr uint32_t usageBig = 0x0604;    // 64-byte key-group reports
inline constexpr uint32_t usageSmall = 0x0602;  // 20-byte long reports
inline constexpr uint8_t swId = 0x0D;
inline constexpr uint8_t featureIndex = 0x0C;  // fixed: it is not looked up

// Key-group report: 12 FF 0C 3D 00 group 00 n, then n entries (key id,
// level, level, level), zeros up to 64 bytes.
inline constexpr uint8_t groupReportId = 0x12;
inline constexpr size_t groupLength = 64;
inline constexpr uint8_t groupFunction = 3;
inline constexpr uint8_t groupKeys = 1;
inline constexpr uint8_t groupMedia = 2;
inline constexpr size_t groupAt = 5;
inline constexpr size_t countAt = 7;
inline constexpr size_t entriesAt = 8;
inline constexpr size_t entriesPerReport = 14;

// Apply report: 11 FF 0C 5D, then zeros up to 20 bytes; ends a frame.
inline constexpr uint8_t applyFunction = 5;

// Key id of Fn in the key group (the id of the right GUI key).
inline constexpr uint8_t fnCode = 0xE7;
// The media keys' ids, by their place from left to right: Stop, Scan
// Previous Track, Play/Pause, Scan Next Track (consumer-page usages).
inline constexpr std::array<uint8_t, 4> mediaCodes = {0xB7, 0xB6, 0xCD, 0xB5};

inline constexpr double openGap = 1.0;
inline constexpr double fullRefresh = 1.0;
inline constexpr double frameInterval = 0.03;
inline constexpr uint8_t releaseLevel = 255;

}  // namespace G610Proto

}  // namespace ovik
