#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/nuvoton/nuvoton_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the keyboards built on a Nuvoton controller with the vendor
// lighting interface (CMK87, FL980 and the generic Nuvoton boards).
//
// It switches the keyboard into real-time lighting mode and keeps it there
// (the switch is repeated once a second while frames flow), and writes each
// frame as the colour blocks that changed, followed by the two black packets
// of bank 1; an unchanged picture costs nothing for 0.3 s and the whole
// frame goes out again once a second. Every report waits up to 30 ms for the
// keyboard's acknowledgement; a keyboard that never acknowledges is driven
// all the same.
//
// release() and stopped() give the keyboard its own effect back; at quit one
// hand-back for all these links does the same for every Nuvoton keyboard
// plugged in, on its own handles, and no frame is written after it: every
// link's core writes through the family's one fence.
//
// The switch back stays owed in the settings ("<tag>.pendingBack") from the
// switch into real-time mode until a hand-back wrote it, and the next run
// writes it first.
//
// Every call but connected() runs on the board's player thread; the
// interface's callbacks are scheduled on that thread's run loop.
class CMK87Link final : public FrameLink {
  public:
    struct Options {
        int vid = 0;
        int pid = 0;
        std::string tag{};
        ExtraLeds extra{};  // (LED, slot): the LED shows that slot's colour
        // Find the interface by ids and usage alone (the generic boards), not
        // by the product name as well.
        bool anyProduct = false;
        // Finds the board's own keyboard among those on the ids; empty: the
        // first interface by ids, usage (and product name).
        std::function<platform::HidDeviceRef()> iface{};
    };

    enum class State {
        closed,    // no interface
        open,      // the keyboard shows its own effect
        realTime,  // the keyboard shows our frames
    };

    static constexpr double kOpenGap = 1.0;
    static constexpr double kKeepAlive = 1.0;
    static constexpr double kSameGap = 0.3;
    static constexpr double kFullEvery = 1.0;
    static constexpr double kAckWait = 0.03;
    static constexpr double kAckSlice = 0.002;

    explicit CMK87Link(Options options, std::shared_ptr<LinkTime> time = LinkTime::system());
    // A link dropped in real-time mode gives the keyboard its own effect back.
    ~CMK87Link() override;
    CMK87Link(const CMK87Link&) = delete;
    CMK87Link& operator=(const CMK87Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.018; }

    // Every report goes out through here, after the whitelist passed it (a
    // refusal is logged), and waits for its acknowledgement. False without an
    // interface, on a refusal and when the write failed (the interface is then
    // closed).
    [[nodiscard]] bool write(uint8_t command, uint8_t bank, uint8_t index,
                             std::span<const uint8_t> data);

    // The hand-back as the report it writes: real-time mode off.
    static OwedReport owedReport();
    // Only that report is ever written from the settings.
    static bool owedAllowed(const OwedReport& r);

    State state() const { return state_; }
    const Options& options() const { return o_; }
    int acks() const { return acks_; }

  private:
    void setState(State s);
    bool sendFrame(const Frame& frame);
    void handBackNow();
    // Writes what the last run's hand-back left owed before the first
    // switch into real-time mode; false while the launch writes it or a
    // write failed.
    bool payOwed();
    platform::HidDeviceRef find() const;
    void log(const std::string& text) const { core_.log(text); }

    const Options o_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the family's fence.
    State state_ = State::closed;
    double lastAlive_ = LinkTime::past;
    double lastFull_ = LinkTime::past;
    double lastSent_ = LinkTime::past;
    int acks_ = 0;
    std::vector<uint8_t> out_;   // this frame's LED buffer, reused
    std::vector<uint8_t> prev_;  // the last LED buffer written
    const OwedHandBack owed_;
    OwedReports::FirstDebt lastRun_;  // the last run's debt, paid at the first take-over

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
