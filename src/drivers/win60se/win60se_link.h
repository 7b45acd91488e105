#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/reply_queue.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace AulaWin60Se {

// The keyboard's lighting interface (unopened), or null.
platform::HidDeviceRef iface();
bool isPresent();

}  // namespace AulaWin60Se

// The link of the Aula WIN 60 SE. Opening identifies the keyboard and
// checks its geometry (5 x 14 matrix, the five LED row masks); each frame
// then goes out as four pages, each answered. The keyboard returns to its
// own lighting by itself once frames stop, so releasing only closes the
// interface. Everything runs on the board's player thread, each frame under
// the link core's fence; the quit closes the interface after the last.
class AulaWin60SeLink final : public FrameLink {
  public:
    static constexpr double openGap = 1.0;
    static constexpr double checkPause = 10.0;
    static constexpr double errorPause = 3.0;
    static constexpr double askWait = 0.8;
    static constexpr double pageWait = 0.05;
    static constexpr double sameGap = 0.3;
    static constexpr double framePace = 1.0 / 30;
    static constexpr int deadLimit = 30;
    static constexpr size_t maxReplies = 16;

    explicit AulaWin60SeLink(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~AulaWin60SeLink() override;
    AulaWin60SeLink(const AulaWin60SeLink&) = delete;
    AulaWin60SeLink& operator=(const AulaWin60SeLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.01; }
    bool selfPaced() const override { return true; }

    uint8_t sid() const { return sid_; }
    static std::string hex(std::span<const uint8_t> bytes, size_t n);

  private:
    using Bytes = std::vector<uint8_t>;
    enum class Sent { no, silent, answered };
    struct Ask {
        Sent sent = Sent::no;
        Bytes reply;
    };
    void log(const std::string& text) const { core_.log(text); }
    Ask ask(const Bytes& pkt, double wait);
    // Identifies the keyboard just opened and checks its geometry.
    bool setUp(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    bool fail(const std::string& text, bool suffix = true);
    void drop();

    const std::shared_ptr<LinkTime> time_;
    // Player thread under the core's fence, or the quit once it is idle.
    uint8_t sid_ = 1;
    double frameAt_ = LinkTime::past;
    double lastFull_ = LinkTime::past;
    bool logged_ = false;
    std::vector<Bytes> prev_;
    ReplyQueue replies_{maxReplies};
    int deadFrames_ = 0;
    FrameRateLines stats_{0};
    int statMiss_ = 0;
    double statRtt_ = 0;
    double statRttMax_ = 0;
    int statReplies_ = 0;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
