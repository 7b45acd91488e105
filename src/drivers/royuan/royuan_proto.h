#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "boards/key_slot.h"
#include "drivers/common/owed_reports.h"

namespace ovik {

// The Royuan keyboards that take one colour for the whole board from the
// host: one key slot covering the key area, written as an RGB setting over
// 64-byte feature reports, with the keyboard's own setting read at every
// open and written back at release and quit.
namespace RoyuanMono {

struct Id {
    int vid, pid;
    uint32_t page, usage;
};
const std::vector<Id>& ids();
const KeySlots& keys();

using Bytes = std::vector<uint8_t>;
// The checksum closing every packet: 0xFF minus the sum of the bytes.
uint8_t ck(const Bytes& bytes);
Bytes packet(Bytes body);  // body + checksum, padded to 64 bytes

// The bodies the link writes: the question for the keyboard's own setting,
// the switch to one colour from the host, and one colour.
inline const Bytes readSetting = {0x87, 0, 0, 0, 0, 0, 0};
inline const Bytes directMode = {0x07, 0x15, 0x04, 0x04, 0x07, 0x00, 0x00, 0x00};
Bytes colour(uint8_t r, uint8_t g, uint8_t b);
// The keyboard's setting in its answer to readSetting (87, mode, speed,
// brightness and four more bytes), when the answer is one.
std::optional<Bytes> setting(std::span<const uint8_t> reply);
// The body that writes a setting read by readSetting back.
Bytes restore(const Bytes& setting);

// Whether a report kept from a hand-back cut short may be written back: the
// restore packet only (a 64-byte feature report of id 0, 07 and seven bytes
// of a setting, its checksum, zeros after it).
[[nodiscard]] bool owedReport(const OwedReport& report);
// Whether a kept debt is what the hand-back writes: that one restore, and
// never the link's own switch to direct colour (a keyboard given that back
// would have the take-over keep Ovik's mode as its own).
[[nodiscard]] bool owedList(const std::vector<OwedReport>& reports);
// Where the debt of a hand-back cut short is kept.
inline constexpr const char* kOwedKey = "royuan.pendingBack";

}  // namespace RoyuanMono

}  // namespace ovik
