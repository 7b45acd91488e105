#pragma once

#include <array>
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
#include "drivers/gts68/gts68_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace GTS68 {

// The model's lighting interface (FF60 / 0x61).
platform::HidDeviceRef iface(int pid);

}  // namespace GTS68

// The link of one GTS68 board, on the link core: send() and release() write
// under its fence, so the quit's hand-back takes the keyboard out of
// external control after the last frame and no frame follows it.
//
// The 6B that leaves external control is kept as owed ("<tag>.pendingBack")
// from just before the 6A until it went out, so that a hand-back cut short
// is finished at the next start (owedLaunch) or by the next take-over,
// before its 6A. The quit opens the interface again for the 6B alone when a
// failed frame closed it since.
class GTS68Link final : public FrameLink {
  public:
    static constexpr double minGap = 1.0 / 30;
    static constexpr double fullEvery = 3.0;

    GTS68Link(int pid, std::string tag, std::shared_ptr<LinkTime> time = LinkTime::system());
    ~GTS68Link() override;
    GTS68Link(const GTS68Link&) = delete;
    GTS68Link& operator=(const GTS68Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 1.0 / 30; }

    // true: echoed; false: no echo in time; none: refused, closed or failed.
    std::optional<bool> req(std::span<const uint8_t> request, double wait);
    // The quit's hand-back at once (the quit runs it after the last write).
    void quitRestore() { core_.quitNow(); }

    bool started() const { return started_; }

    // Whether a kept report is the 6B request: nothing else is ever written
    // for a debt.
    static bool owedAllowed(const OwedReport& r);
    static OwedReports::Launch owedLaunch(const GTS68::Model& model);
    int timeouts() const { return timeouts_; }

  private:
    bool setUp();
    bool sendFrame(const Frame& frame);
    // Writes what a hand-back cut short left owed; false when it is not
    // written (yet).
    bool payOwed();
    void log(const std::string& text) const { core_.log(text); }

    const int pid_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;
    const OwedHandBack owed_{tag_ + ".pendingBack"};

    // Player thread under the core's fence, or the quit once it is idle.
    std::vector<uint8_t> reply_;
    bool started_ = false;
    // Asked under external control by this run, and no hand-back wrote the
    // 6B since.
    bool owes_ = false;
    std::vector<GTS68::Packet> prev_;
    double lastFull_ = LinkTime::past;
    int timeouts_ = 0;
    // A new open starts the window's frames and time again, not its packets
    // or its longest frame.
    FrameWindows stats_{0};
    int statPk_ = 0;
    double statMax_ = 0;
    double lastSend_ = LinkTime::past;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
