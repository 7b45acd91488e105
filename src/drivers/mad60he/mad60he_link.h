#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_time.h"
#include "drivers/mad60he/mad60he.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the MAD 60 HE and ATK RS7 boards, on the board's player
// thread. The first send opens the keyboard, reads its effect and per-key
// table (and takes nothing over when that fails); the first frame switches
// it to the custom effect, and frames go as per-key writes of 8 LEDs, each
// echoed. release() only stops writing: the keyboard stays in the custom
// effect and the session stays pending. stopped() and the quit hook write
// the table and the effect back.
class Mad60HeLink final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    Mad60HeLink(const Mad60Model& model, int pid,
                std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Mad60HeLink() override;
    Mad60HeLink(const Mad60HeLink&) = delete;
    Mad60HeLink& operator=(const Mad60HeLink&) = delete;

    bool connected() const override { return connected_.load(std::memory_order_acquire); }
    bool send(const Frame& frame) override;
    void release() override;
    void stopped() override;
    double frameInterval() const override { return 0.033; }

    // One request: the answer, none when none came in time, or the error.
    struct Answer {
        std::optional<Bytes> reply;
        std::optional<KB1017::HidFail> err;
    };
    Answer q(Bytes bytes, double wait);

    const std::optional<Mad60He::Session>& session() const { return sess_; }
    bool custom() const { return custom_; }
    int missRun() const { return missRun_; }

  private:
    bool ensureOpen();
    bool sendFrame(const Frame& frame);
    void stopBody();
    void open(platform::HidHandleRef h);
    void drop();
    bool refuse(const std::string& text);
    void log(const std::string& text) const;

    const int pid_;
    const std::string tag_;
    const Mad60Model& m_;
    const std::shared_ptr<LinkTime> time_;
    // Every frame and stop goes through it; closed by the quit.
    const std::shared_ptr<WriteFence> fence_;

    platform::HidHandleRef dev_;
    bool removed_ = false;
    std::atomic<bool> connected_{false};
    double lastTry_ = LinkTime::past;
    bool loggedFail_ = false;
    std::deque<Bytes> replies_;  // filled on this thread's run loop only
    std::optional<Mad60He::Session> sess_;
    bool custom_ = false;
    std::optional<Bytes> prev_;
    double lastSent_ = LinkTime::past;
    double frameAt_ = LinkTime::past;
    int missRun_ = 0;
    int stFrames_ = 0, stMiss_ = 0, stAcks_ = 0, stSkip_ = 0;
    double stRtt_ = 0, stRttMax_ = 0, stMax_ = 0;
    double stAt_;
};

}  // namespace ovik
