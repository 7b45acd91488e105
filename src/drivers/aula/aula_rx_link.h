#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "boards/idle_rule.h"
#include "boards/reading.h"
#include "boards/receiver_query.h"
#include "drivers/aula/aula_rx_proto.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The AULA F98 Pro's 2.4 GHz receiver (05AC:024F, vendor page 0xFF60). No
// frames go through it: the program asks it for the keyboard's battery, sets
// the keyboard's clock and writes the keyboard's own on-board lighting. No
// call keeps the receiver open; each opens, writes and closes on its own.
namespace Aula {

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

}  // namespace Aula

}  // namespace ovik
