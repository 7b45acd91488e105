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

// The lighting link of the AULA NOVA98 through its "AULA NOVA98 Dongle": the
// AA 35 packets of the AL98 receiver, 1 ms apart, at most 30 frames a second,
// with the dongle's factory colour compensation. Every open first asks the
// dongle who it is; no colour is written until it answers as manufacturer 17,
// product 31. No take-over, no hand-back, no battery query.
//
// Every call comes from the board's player thread; the dongle's callbacks are
// scheduled on that thread's run loop.
class Nova98RxLink final : public FrameLink {
  public:
    explicit Nova98RxLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Nova98RxLink() override;
    Nova98RxLink(const Nova98RxLink&) = delete;
    Nova98RxLink& operator=(const Nova98RxLink&) = delete;

    bool connected() const override { return connected_.load(std::memory_order_acquire); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.01; }
    bool selfPaced() const override { return true; }

    // Writes one packet after the dongle's whitelist passed it; a refusal or a
    // failed write is logged. False without a device.
    [[nodiscard]] bool write(std::span<const uint8_t> packet);

  private:
    enum class State { closed, identifying, streaming };

    bool ensureOpen();
    bool fail();  // closes, blocks reopening for 3 s, returns false
    void onInput(std::span<const uint8_t> report);
    void onRemoval();
    void log(const std::string& text) const;

    const std::shared_ptr<LinkTime> time_;
    State state_ = State::closed;  // changed by ensureOpen(), release() and onRemoval()
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};  // read from any thread
    double lastTry_;
    double lastFull_;
    double frameAt_;
    double retryAt_;
    bool logged_ = false;
    bool loggedFail_ = false;
    bool havePrev_ = false;
    AA35::Packets prev_{};
    std::vector<uint8_t> reply_;  // capacity for a 64-byte report, reserved once
    int replies_ = 0;
    int statN_ = 0;
    int statLines_ = 0;
    double statAt_;
    double statWriteMs_ = 0;
    double statBurstMs_ = 0;
    double statBurstMaxMs_ = 0;
};

}  // namespace ovik
