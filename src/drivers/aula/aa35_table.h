#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The protocol table of the 2.4 GHz receivers that take per-key colours as
// 32-byte "AA 35" packets (0C45:FEFC, vendor page 0xFF80 usage 1): the YUNZII
// AL98 PRO receiver and the AULA NOVA98 dongle. A frame is 112 LED positions
// in RGB565, high byte first, 14 to a packet, 8 packets. The codec, links,
// scan and tests read these rows and nothing else.
namespace ovik {

namespace AA35 {

inline constexpr size_t len = 32;                         // every report, both directions
inline constexpr size_t packets = 8;                      // colour packets per frame
inline constexpr size_t perPacket = 14;                   // LED positions per packet
inline constexpr size_t positions = packets * perPacket;  // 112

// Colour packet: AA 35 p 00, then 14 colours of 2 bytes.
inline constexpr uint8_t head = 0xAA;
inline constexpr uint8_t colourCmd = 0x35;
inline constexpr size_t colourAt = 4;
// Device-information query and battery query command bytes (byte 1).
inline constexpr uint8_t infoCmd = 0x10;
inline constexpr uint8_t batteryCmd = 0x37;

}  // namespace AA35

namespace AL98Rx {

inline constexpr uint32_t vid = 0x0C45;
inline constexpr uint32_t pid = 0xFEFC;
inline constexpr uint32_t usagePage = 0xFF80;
inline constexpr uint32_t usage = 1;
// The reference name; the finder accepts any product name holding "AL98".
inline constexpr const char* product = "YUNZII AL98 PRO 2.4G";
inline constexpr const char* productPart = "AL98";
inline constexpr size_t len = AA35::len;
inline constexpr size_t packets = AA35::packets;
inline constexpr size_t perPacket = AA35::perPacket;

// LED position i shows frame slot order[i]; positions 100 to 111 stay black.
inline constexpr std::array<uint8_t, 100> order = {
    0,   1,   2,  3,   4,   5,   6,   7,  8,   9,   //
    10,  11,  12, 106, 104, 107, 102, 16, 17,  18,  //
    19,  20,  21, 22,  23,  24,  25,  26, 27,  28,  //
    92,  103, 29, 30,  31,  109, 32,  33, 34,  35,  //
    36,  37,  38, 39,  40,  41,  42,  43, 44,  60,  //
    105, 45,  46, 47,  110, 48,  49,  50, 51,  52,  //
    53,  54,  55, 56,  57,  58,  59,  76, 108, 61,  //
    62,  63,  64, 65,  66,  67,  68,  69, 70,  71,  //
    72,  73,  74, 75,  90,  77,  78,  79, 95,  80,  //
    81,  82,  83, 85,  87,  88,  89,  91, 93,  94,  //
};

// Device-information query: AA 10 38 00 00 00 01, then zeros.
inline constexpr std::array<uint8_t, len> info = {0xAA, 0x10, 0x38, 0x00, 0x00, 0x00, 0x01};
// Battery query: AA 37, then zeros. Answer: 55 37 00 level (level <= 100).
inline constexpr std::array<uint8_t, len> battery = {0xAA, 0x37};
inline constexpr std::array<uint8_t, 3> batteryReply = {0x55, 0x37, 0x00};
inline constexpr size_t batteryLevelAt = 3;

// Link timing.
inline constexpr double framePeriod = 0.05;   // at most 20 frames a second
inline constexpr double packetGap = 0.004;    // between the 8 packets
inline constexpr double keepAlive = 0.2;      // an unchanged frame is rewritten this often
inline constexpr double batteryEvery = 60.0;  // battery query while streaming
inline constexpr double infoWait = 0.4;       // device-information answer
inline constexpr double replySlice = 0.005;
inline constexpr double openGap = 1.0;    // between open attempts
inline constexpr double failBlock = 3.0;  // no reopening after a failure
inline constexpr double statEvery = 10.0;
inline constexpr int statLinesMax = 3;
// Battery scan: three tries, 0.6 s each, 0.02 s run-loop slices; a level the
// link read counts for 180 s.
inline constexpr int scanTries = 3;
inline constexpr double scanReplyWait = 0.6;
inline constexpr double scanSlice = 0.02;
inline constexpr double linkLevelFresh = 180.0;

}  // namespace AL98Rx

namespace Nova98Rx {

inline constexpr uint32_t vid = 0x0C45;
inline constexpr uint32_t pid = 0xFEFC;
inline constexpr uint32_t usagePage = 0xFF80;
inline constexpr uint32_t usage = 1;
// The exact product name (case and surrounding blanks aside).
inline constexpr const char* product = "AULA NOVA98 Dongle";
inline constexpr size_t len = AA35::len;
inline constexpr size_t packets = AA35::packets;
inline constexpr size_t perPacket = AA35::perPacket;

// LED position i shows frame slot order[i]; positions 99 to 111 stay black.
inline constexpr std::array<uint8_t, 99> order = {
    0,   1,  2,  3,   4,   5,  6,  7,   8,  9,    //
    10,  11, 12, 106, 99,  96, 16, 17,  18, 19,   //
    20,  21, 22, 23,  24,  25, 26, 27,  28, 92,   //
    104, 29, 30, 31,  109, 32, 33, 34,  35, 36,   //
    37,  38, 39, 40,  41,  42, 43, 44,  60, 105,  //
    45,  46, 47, 110, 48,  49, 50, 51,  52, 53,   //
    54,  55, 56, 57,  58,  59, 76, 108, 61, 62,   //
    63,  64, 65, 66,  67,  68, 69, 70,  71, 72,   //
    73,  74, 75, 90,  77,  78, 79, 95,  80, 81,   //
    82,  83, 85, 87,  88,  89, 91, 93,  94,       //
};

// Device-information query: AA 10 18, then zeros.
inline constexpr std::array<uint8_t, len> info = {0xAA, 0x10, 0x18};
// The identity answer: 55 10 18 00 00 at 0..4, manufacturer 17 at 20..21 and
// product 31 at 22..23 (16-bit little-endian).
inline constexpr std::array<uint8_t, 5> infoReplyHead = {0x55, 0x10, 0x18, 0x00, 0x00};
inline constexpr size_t manufacturerAt = 20;
inline constexpr uint16_t manufacturer = 17;
inline constexpr size_t productAt = 22;
inline constexpr uint16_t productId = 31;
// In the last packet only LED position 98 (bytes 4 and 5) may carry colour.
inline constexpr size_t lastPacketFreeUpTo = 6;

// Link timing.
inline constexpr double framePeriod = 1.0 / 30;
inline constexpr double packetGap = 0.001;
inline constexpr double keepAlive = 0.3;
inline constexpr double infoWait = 0.8;
inline constexpr double replySlice = 0.005;
inline constexpr double openGap = 1.0;
inline constexpr double failBlock = 3.0;
inline constexpr double statEvery = 10.0;
inline constexpr int statLinesMax = 3;

// Factory colour compensation, on unless the setting says false.
inline constexpr const char* compensationKey = "lights.aula-nova98-24g.rgbCompensation";

}  // namespace Nova98Rx

}  // namespace ovik
