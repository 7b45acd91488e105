#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ovik {

// The 258A feature-report protocol: a whole lighting frame in one feature
// report, and the model query that tells the keyboards of one USB id apart.
// Every constant the links, probes and tests use comes from here.
namespace FeatureTable {

// --- Whole-frame report -------------------------------------------------------
// head | 126 LED cells of 3 colour bytes | 0x00 up to the report length.
// Byte 0 of `head` is the report id.
inline constexpr std::array<uint8_t, 8> head = {0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
inline constexpr size_t length = 520;
// LED cells a report carries (LED numbers 0 to 125).
inline constexpr int max = 126;
inline constexpr size_t cellBytes = 3;
inline constexpr size_t cellsBytes = max * cellBytes;  // 378
// Largest byte difference that still counts as an unchanged picture.
inline constexpr int nearDiff = 2;

// --- Lighting interface -----------------------------------------------------------
inline constexpr uint32_t usagePage = 0xFF00;
// An interface whose feature reports are shorter cannot take a frame.
inline constexpr size_t minFeatureSize = 520;

// --- Model query (report id 0x06, written and read back as feature reports) -----
inline constexpr uint8_t modelReportId = 0x06;
inline constexpr std::array<uint8_t, 7> modelQuery = {0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06};
// Byte 1 + d of the reply, d = 0 when byte 0 repeats the report id, else -1.
inline constexpr uint8_t modelAnswer = 0x82;  // the command echoed
inline constexpr uint8_t frameEcho = 0x08;    // the buffer holds a lighting frame instead
inline constexpr size_t modelReplyMin = 14;
inline constexpr size_t modelHigh = 12;  // + d
inline constexpr size_t modelLow = 13;   // + d

// --- Whitelist ----------------------------------------------------------------------
// What may follow the report id of any report this family writes. The report
// id itself varies (0x06, or what a G5 descriptor declares), the command
// bytes do not.
inline constexpr std::array<uint8_t, 7> frameBody = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
// The shorter frame head of the GK102 firmware, which the same link drives.
inline constexpr std::array<uint8_t, 3> shortFrameBody = {0x0A, 0x7A, 0x01};
inline constexpr std::array<uint8_t, 6> modelQueryBody = {0x82, 0x01, 0x00, 0x01, 0x00, 0x06};

// True when the report (report id first) starts with one of the heads above.
bool whitelisted(std::span<const uint8_t> report);
// True when it starts with one of the two frame heads.
bool frameHead(std::span<const uint8_t> report);

}  // namespace FeatureTable

}  // namespace ovik
