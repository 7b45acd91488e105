#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/idle_rule.h"
#include "boards/reading.h"
#include "boards/receiver_query.h"
#include "drivers/aula/aula_rx_table.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The AULA F98 Pro's 2.4 GHz receiver (05AC:024F, vendor page 0xFF60). No
// frames go through it: the program asks it for the keyboard's battery, sets
// the keyboard's clock and writes the keyboard's own on-board lighting. No
// call keeps the receiver open; each opens, writes and closes on its own.
namespace AULA {

using Packet = std::array<uint8_t, packetLen>;

// --- Codec: pure functions --------------------------------------------------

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

// True for the S87 receivers that share the ids: their product name,
// upper-cased, holds "KB87" or "S87".
bool isS87Rx(const platform::HidDeviceInfo& info);

// The lookup of the receiver's interface.
platform::HidMatch matching();

// --- Device operations --------------------------------------------------------

// Writes one body as a 32-byte output report; true only when the write
// succeeded. False when no receiver is attached, it does not open, the write
// fails or the whitelist refuses the body (logged). Waits for no reply.
[[nodiscard]] bool send(std::span<const uint8_t> body);
// Whether an F98 receiver (not an S87 one) is attached; opens nothing.
bool isPresent();
// The battery scan: at most one reading ("F98Pro V3"); always replaces diag().
// Turns the calling thread's run loop while it waits (up to about 1.8 s).
std::vector<Reading> scan(LinkTime& time = *LinkTime::system());
// Sets the keyboard's clock to `when` in the computer's time zone.
[[nodiscard]] bool syncTime(std::time_t when = std::time(nullptr));

// The diagnostic text of the last scan, its lines joined by " | "; "(未扫描)"
// before the first. Any thread.
std::string diag();
// The battery worker replaces it when it skips a scan.
void setDiag(std::string text);

// The F98's keyboard as the key activity tracks it behind the receiver:
// wireless, so it sleeps when untouched.
IdleSubject keyboard();
// The battery query as the HID worker runs it: it starts tracking the
// keyboard and pauses while the keyboard sleeps.
ReceiverQuery receiverQuery();

}  // namespace AULA

}  // namespace ovik
