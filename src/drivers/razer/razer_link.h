#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/razer/razer_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace RazerKb {

// The lighting interface: interface 3 among those taking 90-byte feature
// reports, else the consumer-control one, else the first of them.
platform::HidDeviceRef iface();

}  // namespace RazerKb

// The link of the V3 Pro TKL, on the board's player thread. At open it finds
// the transaction id the keyboard answers and reads its stored effect; it
// writes that effect back (not stored) at release, stop and quit once it has
// shown a frame. Opening and the quit are the link core's: every write runs
// under its fence, and the quit writes the effect back after the last frame.
// That write stays owed in the settings ("<tag>.pendingBack") from the first
// frame of a take-over until it went out, and the next run writes it first.
class RazerKbLink final : public FrameLink {
  public:
    RazerKbLink(std::string tag, RazerKb::Extra extra,
                std::shared_ptr<LinkTime> time = LinkTime::system());
    ~RazerKbLink() override;
    RazerKbLink(const RazerKbLink&) = delete;
    RazerKbLink& operator=(const RazerKbLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.03; }

    // The whitelist gate in front of every write; the write's result.
    platform::HidResult set(std::span<const uint8_t> report);

    // Whether a stored debt's report is one the hand-back writes: the set
    // effect of a stored effect (LED group 0x05, never the frame's effect 8),
    // not stored, as a feature report.
    static bool owedAllowed(const OwedReport& r);

    uint8_t tid() const { return tid_; }
    const std::optional<RazerKb::Report>& restore() const { return restore_; }

  private:
    // Finds the transaction id and reads the stored effect once open.
    bool setUp();
    bool sendFrame(const Frame& frame);
    // Writes the stored effect back when a frame was shown.
    void giveBack();
    std::optional<RazerKb::Report> ask(const RazerKb::Report& request);
    // Writes what the last run's hand-back left owed, before the stored
    // effect is read; false while the launch writes it or a write failed.
    bool payOwed();
    void log(const std::string& text) const { core_.log(text); }

    const std::string tag_;
    const RazerKb::Extra extra_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the core's fence, or the quit once it is idle.
    uint8_t tid_ = 0x1F;
    std::optional<RazerKb::Report> restore_;
    std::vector<uint8_t> prev_;
    bool first_ = true;
    bool sentAny_ = false;
    double lastSent_ = LinkTime::past;
    static constexpr double keepAlive = 2.0;
    FrameRateLines rate_;
    const OwedHandBack owed_;
    OwedReports::FirstDebt lastRun_;  // the last run's debt, paid at the first take-over
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
