#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/link_core.h"
#include "drivers/rk/rk_r98_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The RK R98 on its cable (258A:0143), driven at 30 frames a second: one
// feature report (id 6) of 519 to 521 bytes per frame on its vendor
// interface, 126 LEDs in green, red, blue order.
namespace RkR98 {

inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x0143;
// Owner tag in the shared interface gate, and the start of every log line.
inline constexpr const char* tag = "rk-r98-30";
// The vendor interface and the report lengths it may report.
inline constexpr uint32_t usagePage = 0xFF00;
inline constexpr uint32_t usage = 1;
inline constexpr size_t minLength = RkR98Protocol::minLength;
inline constexpr size_t maxLength = RkR98Protocol::maxLength;
// How long the presence test trusts a probe.
inline constexpr double presenceCache = 10.0;
// Between the identification request and reading its answer.
inline constexpr double probeWait = 0.03;

// The key layout from the resource folderd map "rk_r98_map", read once.
const KeySlots& keys();

// The interface a link of this board holds in the shared gate, else the
// first vendor interface whose feature reports are 519 to 521 bytes and that
// no other link holds.
platform::HidDeviceRef iface();

// The identification exchange on an open device: true when the keyboard
// answers with the expected record.
bool probe(platform::HidHandle& dev, platform::Clock& clock = platform::Clock::system());

// The presence test of the catalogue entry: the link holds the keyboard, or
// a probe (kept for 10 s) says it is the R98.
bool present(platform::Clock& clock = platform::Clock::system());
// Tests: forget the kept probe result.
void resetPresenceForTesting();

void log(const std::string& text);

}  // namespace RkR98

// Keeps frames at least 1/30 s apart by sleeping on the clock.
struct RkR98Pacer {
    static constexpr double interval = 1.0 / 30.0;
    platform::Clock* clock = &platform::Clock::system();
    std::optional<double> last{};  // end of the last paced frame

    void pace();
    void markStart();
};

// The link of the RK R98. Before the first colour it checks the keyboard's
// identification record; a mismatch, a failed write or a write slower than
// 250 ms stops it for the rest of the run. It reads, saves and restores
// nothing of the keyboard's own lighting: it hands the keyboard back by
// closing the interface, on release and at quit after the last frame.
//
// Every call but connected() and faulted() runs on the board's player
// thread: the pacing waits before each frame, the identification check and
// the colour report under the link core's fence inside it.
class RkR98Link final : public FrameLink {
  public:
    static constexpr double kSameGap = 0.2;     // an unchanged frame is not written again this soon
    static constexpr double kSlowWrite = 0.25;  // a slower write stops the link
    static constexpr double kStatWindow = 10.0;

    explicit RkR98Link(platform::Clock& clock = platform::Clock::system());
    ~RkR98Link() override;
    RkR98Link(const RkR98Link&) = delete;
    RkR98Link& operator=(const RkR98Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return RkR98Pacer::interval; }
    bool selfPaced() const override { return true; }

    // Any thread.
    bool faulted() const { return faulted_.load(std::memory_order_acquire); }

  private:
    bool verify(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    bool fail(const std::string& message, int code);
    // A frame written in `ms` milliseconds, or taken from the cache.
    void count(bool written, double ms);

    platform::Clock& clock_;
    RkR98Pacer pacer_;  // player thread only
    std::atomic<bool> faulted_{false};

    // Player thread (under the core's fence while open), or the quit once
    // the player wrote its last.
    platform::HidDeviceRef claimed_;  // the interface claimed while open
    std::optional<std::vector<uint8_t>> previous_;
    // Player thread.
    std::vector<uint8_t> report_;  // reused for every frame
    double lastWrite_ = 0;
    // Windows of 10 s from the open; frames from the cache count beside the
    // written ones.
    struct Tally {
        int cached = 0;
    };
    TalliedWindows<Tally> stats_;
    bool refusedLogged_ = false;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
