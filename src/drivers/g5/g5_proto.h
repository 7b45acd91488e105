#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ovik {

// The G5 protocol of the 258A vendor family: the whole-frame feature report
// (the FeatureTable layout behind a head of its own) on a report id the
// interface's descriptor declares, and the descriptor query that answers
// the 6-byte identifying record (psd).
namespace G5Table {

// --- Frame report -------------------------------------------------------------------
// Byte 0 is replaced by the report id the descriptor declares.
inline constexpr std::array<uint8_t, 8> head = {0x09, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
inline constexpr size_t reportLength = 520;
// Data bytes of the lighting feature report, without its report id byte.
inline constexpr size_t dataLength = 519;

// --- Lighting interface: vendor top-level collections (page << 16 | usage) ---
inline constexpr std::array<uint32_t, 3> vendorCollections = {0xFF000001, 0xFF020001, 0xFF020002};

// --- Descriptor query (feature report, written and read back) ------------------
// Bytes 1 to 7 of the request; byte 0 is the report id, the rest 0x00.
inline constexpr std::array<uint8_t, 7> query = {0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00};
// The answer's body starts at byte 1 when byte 0 repeats the report id.
inline constexpr uint8_t answer = 0x82;  // first byte of the body
inline constexpr size_t replyMin = 13;
inline constexpr size_t psdAt = 7;  // body bytes 7 to 12
inline constexpr size_t psdLength = 6;
// The model number inside the psd, high byte first.
inline constexpr size_t modelHigh = 4;
inline constexpr size_t modelLow = 5;

// --- Whitelist ----------------------------------------------------------------------
// True when bytes 1 to 7 of a report are the query: the only report the
// probe writes.
bool whitelisted(std::span<const uint8_t> report);

}  // namespace G5Table

}  // namespace ovik
