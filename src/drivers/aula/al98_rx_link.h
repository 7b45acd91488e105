#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/aula/aa35_codec.h"
#include "drivers/aula/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The lighting link of the AL98 PRO through its 2.4 GHz receiver: every frame
// becomes 8 AA 35 packets, written 4 ms apart without waiting for answers, at
// most one frame per 50 ms. Once a minute while streaming it asks the
// receiver for the battery, whose answer feeds the battery scan. The
// receiver needs no take-over: when the link stops writing, the keyboard
// goes back to its own lighting by itself.
//
// Every call comes from the board's player thread; the receiver's callbacks
// are scheduled on that thread's run loop.
class AL98RxLink final : public FrameLink {
  public:
    explicit AL98RxLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~AL98RxLink() override;
    AL98RxLink(const AL98RxLink&) = delete;
    AL98RxLink& operator=(const AL98RxLink&) = delete;

    bool connected() const override { return connected_.load(std::memory_order_acquire); }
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

    bool ensureOpen();
    bool fail();  // closes, blocks reopening for 3 s, returns false
    void onInput(std::span<const uint8_t> report);
    void onRemoval();
    void log(const std::string& text) const;

    const std::shared_ptr<LinkTime> time_;
    State state_ = State::closed;  // changed only by ensureOpen(), release() and onRemoval()
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};  // read from any thread
    double lastTry_;
    double lastFull_;
    double frameAt_;
    double retryAt_;
    double batAt_;
    bool logged_ = false;
    bool loggedFail_ = false;
    bool havePrev_ = false;
    AA35::Packets prev_{};
    std::vector<uint8_t> reply_;  // capacity for a 64-byte report, reserved once
    int replies_ = 0;
    int statN_ = 0;
    int statLines_ = 0;
    double statAt_;
};

}  // namespace ovik
