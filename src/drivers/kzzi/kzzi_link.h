#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_activity.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/kzzi/kzzi_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Finding the i98 and asking it who it is.
namespace KzziI98 {

platform::HidDeviceRef iface();
size_t reportLength(const platform::HidDeviceRef& d);
std::optional<Bytes> get(platform::HidHandle& h, uint8_t cmd, LinkTime& time);
bool identify(platform::HidHandle& h, LinkTime& time);
bool isPresent(LinkTime& time);
inline bool isPresent() {
    return isPresent(*LinkTime::system());
}
// Tests: forget the cached presence.
void resetForTesting();

}  // namespace KzziI98

// The frame clock of the i98: one slot per frame before rendering, writes
// spaced one interval apart, a late slot re-anchored to the write.
struct I98FrameClock {
    static constexpr double step = 0.04;
    double gap = 0.04;
    std::function<double()> now;
    std::function<void(double)> wait;
    double mark = -1;
    double lastWrite = -1;
    bool lateSlot = false;

    I98FrameClock(std::function<double()> n, std::function<void(double)> w)
        : now(std::move(n)), wait(std::move(w)) {}
    double pace();
    double guardWrite();
    void markWrite() { mark = now(); }
    void reset();
};

// The link of the i98. Every call but connected() and faulted() runs on the
// board's player thread, each frame under the link core's fence: the pacing
// waits before it, the identity check, the pacing guard and the report
// inside it. The quit closes the keyboard after its last frame (it gets no
// other hand-back: its firmware turns back to its own lighting once the
// frames stop) and lets go of its claim. A keyboard that fails its identity
// check, a write or the write deadline stops the link for the whole run.
// The identity check and every report take the interface's turn
// (ByGate::exchanges()), which nobody waits for: while another user has it a
// take-over waits for the next frame and a frame is left out. No lock is held
// across a report, and the close takes none.
class I98Link final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    // `activity`: where the typing pace reads the keyboard's idle time; by
    // default the program's KeyActivity.
    explicit I98Link(std::shared_ptr<LinkTime> time = LinkTime::system(),
                     const KeyActivity* activity = nullptr);
    ~I98Link() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.04; }
    bool selfPaced() const override { return true; }
    bool beforeRender(const std::function<bool()>& newPress) override;

    // Any thread.
    bool faulted() const { return fault_.load(std::memory_order_acquire); }
    // Player thread.
    double clockGap() const { return clock_.gap; }
    void setSendEmaForTesting(double ms) { sendEma_ = ms; }

  private:
    void pace();
    bool setUp(platform::HidHandle& h);
    bool sendFrame(const Frame& frame);
    void dropDevice();
    void stop(const std::string& line);
    void stats(double t);
    void log(const std::string& m) const { core_.log(m); }

    const std::shared_ptr<LinkTime> time_;
    std::atomic<bool> fault_{false};
    // Player thread (under the core's fence while open), or the quit once
    // the player wrote its last.
    platform::HidDeviceRef claimed_;  // the interface claimed while open
    std::optional<Bytes> previous_;
    // Player thread.
    bool prepared_ = false;
    double lastSent_ = -1;
    double statsAt_ = -1;
    double maxMs_ = 0, lastMs_ = 0, packMs_ = 0, sendMs_ = 0, waitMs_ = 0;
    int attempts_ = 0, sent_ = 0, skips_ = 0, errors_ = 0;
    std::vector<double> sendSamples_;
    double sendEma_ = -1;
    double gapSum_ = 0, gapMax_ = 0;
    bool typing_ = false;
    IdleWatch typingWatch_;  // the keyboard's idle time, asked at every frame
    int typingWrites_ = 0, gapN_ = 0;
    I98FrameClock clock_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
