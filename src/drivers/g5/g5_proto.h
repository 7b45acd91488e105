#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "boards/key_slot.h"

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

// The report id of a G5 interface's lighting feature report, found by walking
// its HID report descriptor: the smallest id (1 to 255) whose feature reports
// inside a vendor top-level collection (G5Table::vendorCollections) add up to
// a whole number of bytes listed in `dataLengths`, restricted to `onlyRID`
// when given. None when there is no such report.
std::optional<uint8_t> g5Rid(std::span<const uint8_t> descriptor,
                             const std::set<size_t>& dataLengths,
                             std::optional<uint8_t> onlyRID = std::nullopt);

// The codec of the identifying record (psd).
namespace G5Model {

using Psd = std::array<uint8_t, G5Table::psdLength>;

// The query: `reportLength` bytes, report id first.
std::vector<uint8_t> request(uint8_t rid, size_t reportLength);
// Where the answer's body starts: 1 when byte 0 repeats the report id.
size_t bodyAt(std::span<const uint8_t> answer, uint8_t rid);
// The psd of an answer whose body starts with G5Table::answer; none otherwise.
// Bytes past the end of the answer count as 0x00.
std::optional<Psd> parse(std::span<const uint8_t> answer, uint8_t rid);
int modelOf(const Psd& psd);

}  // namespace G5Model

// The B75's values, and the names of the models the family knows.
namespace B75 {
inline constexpr std::array<uint8_t, 8> head = G5Table::head;
inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x01E7;
inline constexpr const char* tag = "ilovbee-b75";
inline constexpr int model = 18;

// The model's name for log lines: "(迈从 Z75)", ..., "(不认得,不接)".
std::string modelName(int model);
}  // namespace B75

// The RK G98, whose reports are 520 or 521 bytes on report id 6.
namespace RkG98 {
inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x014C;
inline constexpr const char* tag = "rk-g98";
inline constexpr G5Model::Psd psd = {0x03, 0x00, 0x00, 0x00, 0x00, 0x71};  // model 113
inline constexpr uint8_t reportId = 6;
const KeySlots& keys();
}  // namespace RkG98

}  // namespace ovik
