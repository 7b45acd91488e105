#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include "drivers/aula/aula_rx_table.h"

namespace ovik {

// The reports of the AULA F98 Pro's 2.4 GHz receiver: pure functions from
// values to bytes and back, and the whitelist every body passes before it is
// written.
namespace Aula {

using Packet = std::array<uint8_t, packetLen>;

// The report for a body: the body filled with 0x00 (or cut) to 31 bytes, then
// the low byte of its sum.
Packet packet(std::span<const uint8_t> body);

// The calendar fields a clock sync carries, as the local calendar gives them.
struct ClockFields {
    int year = 2000;  // full year
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 0 Sunday .. 6 Saturday
};
ClockFields clockFields(std::time_t when);
// The 19-byte clock-sync body for those fields.
std::vector<uint8_t> clockSyncBody(const ClockFields& f);

// The battery level in an input report: byte 3 of a report of at least 4
// bytes that starts 20 01; none for any other report. The value is not
// range-checked here.
std::optional<int> batteryValue(std::span<const uint8_t> report);

// Whether a body is one the receiver may be sent: the battery query, a clock
// sync or an on-board lighting record, laid out as the table says. The
// receiver's other commands (pairing, firmware) are never written.
bool allowed(std::span<const uint8_t> body);

}  // namespace Aula

}  // namespace ovik
