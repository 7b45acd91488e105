#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "boards/key_map.h"
#include "drivers/eweadn/eweadn_table.h"

namespace ovik::EweadnCodec {

// One output report: the packet followed by zeros up to 64 bytes.
using Report = std::array<uint8_t, EweadnProto::kReportSize>;

// A request of its own length: group, command and the two parameters.
std::vector<uint8_t> request(EweadnProto::Cmd c, uint8_t b2 = 0, uint8_t b3 = 0);
// The packet padded to a report; longer packets are cut.
Report pad(std::span<const uint8_t> packet);

// The frame the link works on: the first 378 bytes of `frame` (black
// beyond its end), then the extra LEDs: LED `led` takes LED `owner`'s colour
// when both lie in 0..125 and `led` is black, pair by pair in order.
void keyFrame(std::span<const uint8_t> frame, const ExtraLeds& extra,
              std::array<uint8_t, EweadnProto::kFrameBytes>& out);

// Page `page` of the key LEDs (15 LEDs from 15 * page) as a colour packet
// with command `c` (05 04 table write or 05 05 direct colours, zone 0):
// blue, green, red, 0xFF per LED; positions past LED 125 are all zero.
void keyPage(std::span<const uint8_t, EweadnProto::kFrameBytes> f, EweadnProto::Cmd c, uint8_t page,
             Report& out);

// Page `page` of a decoration zone whose LED i shows the average colour of
// the key LEDs in leds[i]: a zone LED without keys is dark (00 00 00 FF),
// positions past the zone's end are all zero.
void decoPage(std::span<const uint8_t, EweadnProto::kFrameBytes> f,
              const std::vector<std::vector<int>>& leds, uint8_t area, uint8_t page, Report& out);

// The pages a zone of `n` LEDs needs.
constexpr size_t decoPages(size_t n) {
    return (n + EweadnProto::kLedsPerPage - 1) / EweadnProto::kLedsPerPage;
}

// 05 02 00 00 01 14 and bytes 6..9 of the saved settings: the colour-table
// boards show their table from now on.
std::vector<uint8_t> takeoverWrite(std::span<const uint8_t> saved);
// 05 02 00 00 and bytes 4..9 of the saved settings: everything as it was.
std::vector<uint8_t> restoreWrite(std::span<const uint8_t> saved);
// 05 04 00 page and a saved 60-byte page of the colour table.
std::vector<uint8_t> tablePage(uint8_t page, std::span<const uint8_t> saved);

}  // namespace ovik::EweadnCodec
