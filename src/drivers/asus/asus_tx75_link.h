#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/raw_leds.h"
#include "drivers/asus/asus_tx75_proto.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Tx75 {

// The TX75's lighting interface (FF00 / 1).
platform::HidDeviceRef iface();

}  // namespace Tx75

// The TX75's link, on the link core: send() and release() run on the
// player thread, each write under the core's fence, so the quit's hand-back
// never lands in the middle of a frame; after quit the link never opens
// again.
//
// The switch back (74 00) is kept as owed ("<tag>.pendingBack") from just
// before the switch into software mode until it went out, so that a
// hand-back cut short is finished at the next start (owedLaunch) or by the
// next opening, before its own switch. The quit opens the interface again
// for the switch back alone when a failed frame closed it since.
class Tx75Link final : public FrameLink, public RawLedLink {
  public:
    Tx75Link(std::string tag, const std::vector<int>& lights,
             const std::vector<std::pair<int64_t, int64_t>>& extra,
             std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Tx75Link() override;
    Tx75Link(const Tx75Link&) = delete;
    Tx75Link& operator=(const Tx75Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 1.0 / 30; }

    // The quit's hand-back at once (the quit runs it after the last write).
    void quit() { core_.quitNow(); }

    std::atomic<bool> rawAll{false};
    void addressRawLeds() override { rawAll.store(true, std::memory_order_release); }

    const std::vector<int>& lights() const { return lights_; }

    // Whether a kept report is the switch back: nothing else is ever
    // written for a debt.
    static bool owedAllowed(const OwedReport& r);
    static OwedReports::Launch owedLaunch();
    const std::map<int, int>& extra() const { return extra_; }

  private:
    bool setUp(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    void handBack(platform::HidHandle& dev);
    void log(const std::string& text) const { core_.log(text); }

    const std::string tag_;
    std::vector<int> lights_;
    std::map<int, int> extra_;
    const std::shared_ptr<LinkTime> time_;
    const OwedHandBack owed_{tag_ + ".pendingBack"};

    // Player thread under the core's fence, or the quit once it is idle.
    bool swOn_ = false;
    // Asked into software mode by this run, and no hand-back switched it
    // back since.
    bool owes_ = false;
    std::vector<uint8_t> prev_;
    double lastSent_ = LinkTime::past;
    static constexpr double keepAlive = 0.3;
    FrameRateLines rate_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
