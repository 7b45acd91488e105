#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "boards/frame_link.h"
#include "drivers/aula/aa35_link.h"
#include "drivers/aula/aula_link.h"
#include "drivers/aula/aula_stats.h"
#include "drivers/common/link_time.h"

namespace ovik {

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
    AulaStats stats_;
    State state_ = State::closed;  // changed by opened() and when the receiver goes
    // The battery scan was told the link has the receiver (player thread).
    bool claimed_ = false;
    double batAt_ = LinkTime::past;
    bool logged_ = false;
    // Last, so it goes first: its hooks reach every field above.
    AulaPort port_;
};

}  // namespace ovik
