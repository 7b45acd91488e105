#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/common/reply_queue.h"
#include "drivers/wooting/wooting_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the Wooting keyboards: opens the configuration interface,
// sizes its reports from the descriptor, enters SDK mode (feature 0x21) and
// writes every frame as RGB565 colour reports, paced to one frame per 33 ms.
// The hand-back (release, stop, quit) leaves SDK mode with feature 0x20;
// the quit opens the interface again for it alone when a failed frame
// closed it since the entry.
// That feature is kept as owed ("<row id>.pendingBack") from the entry into
// SDK mode until it was written, so that a hand-back cut short is finished
// at the next start (owedLaunch) or by the next entry, before it.
//
// Opening, the quit and its hand-back are the link core's: send() and
// release() run on the board's player thread, each write under the core's
// fence, so the quit's hand-back comes after any frame on its way and no
// frame follows it.
class WootingLink final : public FrameLink {
  public:
    static constexpr double pace = 0.033;
    static constexpr double keepAlive = 0.5;
    static constexpr double openGap = 1.0;
    static constexpr size_t maxReplies = 16;

    // The configuration interface of product `pid`: the v3 usage page
    // first, then the v2 one. Opens nothing.
    struct Iface {
        platform::HidDeviceRef dev;
        bool v3 = true;
    };
    static std::optional<Iface> iface(int64_t pid);

    WootingLink(WootingProto::Model model, int64_t pid,
                std::shared_ptr<LinkTime> time = LinkTime::system());
    ~WootingLink() override;
    WootingLink(const WootingLink&) = delete;
    WootingLink& operator=(const WootingLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.01; }
    bool selfPaced() const override { return true; }
    // The quit's hand-back at once (the quit runs it after the last write).
    void quit() { core_.quitNow(); }

    // Whether a kept report is the feature 0x20 of either interface
    // generation: nothing else is ever written for a debt.
    static bool owedAllowed(const OwedReport& r);
    // The launch's finishing of the debt of model row `model` (any of its
    // gamepad-mode product ids).
    static OwedReports::Launch owedLaunch(const WootingProto::Model& model);

    // For tests.
    bool v3() const { return v3_; }
    bool small() const { return small_; }
    int rid() const { return rid_; }
    int repLen() const { return repLen_; }
    int featLen() const { return featLen_; }
    bool started() const { return started_; }

  private:
    using Bytes = std::vector<uint8_t>;
    void log(const std::string& text) const { core_.log(text); }
    bool sendFrame(const Frame& frame);
    bool setUp(platform::HidHandle& dev);
    // `sent` (when given) tells whether the command went out.
    std::optional<Bytes> query(uint8_t cmd, double wait, bool* sent = nullptr);
    // Writes what a hand-back cut short left owed; false when it is not
    // written (yet).
    bool payOwed();
    void handBack(platform::HidHandle& dev);

    const WootingProto::Model m_;
    const int64_t pid_;
    const std::shared_ptr<LinkTime> time_;
    const OwedHandBack owed_{m_.id + ".pendingBack"};
    // Player thread under the core's fence, or the quit once it is idle.
    bool v3_ = true;
    bool foundV3_ = true;  // what the last lookup found
    bool small_ = false;
    bool started_ = false;
    // Asked into SDK mode by this run, and no hand-back wrote the 0x20 since.
    bool owes_ = false;
    bool logged_ = false;
    int rid_ = 5;
    int repLen_ = 0;
    int featLen_ = 8;
    size_t inLen_ = 64;
    std::optional<Bytes> prev_;
    double lastSent_ = LinkTime::past;
    double callAt_ = LinkTime::past;
    double frameAt_ = LinkTime::past;
    // The statistics line's counts: written frames in windows of 10 s from
    // the link's making, unchanged frames skipped, the longest gap between
    // two written frames.
    FrameWindows stats_;
    int stSkip_ = 0;
    double stGap_ = 0;
    ReplyQueue replies_{maxReplies};
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
