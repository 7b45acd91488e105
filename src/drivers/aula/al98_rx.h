#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boards/reading.h"
#include "boards/receiver_query.h"
#include "drivers/aula/aa35_proto.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The YUNZII AL98 PRO's 2.4 GHz receiver: its finder, its battery scan and
// the state that the lighting link (player thread) and the scan (battery
// worker) share. One lock, taken by the scan for its whole exchange and only
// tried by the link, makes them take turns on the receiver; while the link
// streams, the scan reports the level the link's own battery query read.
namespace AL98Rx {

// The receiver's lighting interface: the first on 0C45:FEFC 0xFF80/1 whose
// product name, upper-cased, holds "AL98" and whose output reports take at
// least 32 bytes.
platform::HidDeviceRef iface();
// The receiver is attached and the keyboard is not plugged in by cable.
bool isPresent();

// Records a level read from the receiver at `at` (the link's clock).
void note(int pct, double at);
// The last level read and when; none before the first.
struct Level {
    std::optional<int> pct;
    double at = 0;
};
Level lastLevel();

// The link is about to open the receiver: true when no scan holds it (the
// link then counts as streaming), false while a scan talks to it.
[[nodiscard]] bool linkOpening();
// The link let the receiver go. Waits for a scan in progress.
void linkClosed();

// The battery scan: at most one reading ("AL98 PRO"); always sets diag().
// Blocks up to about 2 s, turning the calling thread's run loop.
std::vector<Reading> scan(LinkTime& time = *LinkTime::system());

// The text of the last scan; "(未扫描)" before the first. Any thread.
std::string diag();
// The battery worker writes its own idle note here when it skips a scan.
void setDiag(std::string text);

// The battery query as the HID worker runs it, paused while the keyboard
// of the receiver's board sleeps.
ReceiverQuery receiverQuery();

}  // namespace AL98Rx

}  // namespace ovik
