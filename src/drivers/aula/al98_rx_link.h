#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/reading.h"
#include "boards/receiver_query.h"
#include "drivers/aula/aa35_link.h"
#include "drivers/aula/aa35_proto.h"
#include "drivers/aula/aula_link.h"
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
// The link let the receiver go; a scan in progress is not waited for.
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

// The lighting link of the AL98 PRO through its 2.4 GHz receiver: every frame
// becomes 8 AA 35 packets, written 4 ms apart without waiting for answers, at
// most one frame per 50 ms. Once a minute while streaming it asks the
// receiver for the battery, whose answer feeds the battery scan. The
// receiver needs no take-over: when the link stops writing, the keyboard
// goes back to its own lighting by itself.
//
// Every call comes from the board's player thread, each write under the
// port's fence; the receiver's callbacks are scheduled on that thread's run
// loop. At quit the port stops the writes and closes the receiver.
class AL98RxLink final : public FrameLink {
  public:
    explicit AL98RxLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~AL98RxLink() override;
    AL98RxLink(const AL98RxLink&) = delete;
    AL98RxLink& operator=(const AL98RxLink&) = delete;

    bool connected() const override { return port_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.01; }
    // It waits out its own 50 ms frame period inside send().
    bool selfPaced() const override { return true; }

    // Writes one command packet (the information or the battery query).
    // Anything the receiver's whitelist refuses is logged and not written.
    [[nodiscard]] bool write(std::span<const uint8_t> packet);

  private:
    enum class State { closed, streaming };

    // Gives the battery scan the receiver back when the link had claimed it.
    void unclaim();
    bool opened(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    bool fail();  // closes, blocks reopening for 3 s, returns false
    void closed();

    const std::shared_ptr<LinkTime> time_;
    AA35Stream stream_;
    FrameRateLines stats_;
    State state_ = State::closed;  // changed by opened() and when the receiver goes
    // The battery scan was told the link has the receiver (player thread).
    bool claimed_ = false;
    double batAt_ = LinkTime::past;
    bool logged_ = false;
    // Last, so it goes first: its hooks reach every field above.
    AulaPort port_;
};

}  // namespace ovik
