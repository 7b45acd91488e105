#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "boards/link_sinks.h"
#include "drivers/centauri/centauri_proto.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/link_turns.h"
#include "strips/hive_strip_render.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// How each board's interface is told apart among those of its vendor.
namespace Centauri80 {
bool matches(const platform::HidDeviceInfo& d);
platform::HidDeviceRef iface();
inline bool isPresent() { return iface() != nullptr; }
int foundPid();
}  // namespace Centauri80

namespace Made68V2 {
bool matches(const platform::HidDeviceInfo& d);
platform::HidDeviceRef iface();
inline bool isPresent() { return iface() != nullptr; }
int foundPid();
}  // namespace Made68V2

namespace Made68Ultra {
bool matches(const platform::HidDeviceInfo& d);
platform::HidDeviceRef iface();
inline bool isPresent() { return iface() != nullptr; }
int foundPid();
}  // namespace Made68Ultra

// The first interface of `vid` (and one of `pids`, when given) on 0xFF60 /
// 0x61 (as primary usage, else as a device usage) that passes `test`.
platform::HidDeviceRef centauriLookup(int vid, bool (*test)(const platform::HidDeviceInfo&),
                                      const std::vector<int>& pids = {});

// The link of the Centauri 80, MADE68 V2 and MADE68 Ultra: frames mapped to
// the device's LED order (keys, extra LEDs, strip LEDs blended from nearby
// keys, animated strips) and written as CRC-framed 64-byte reports of up to
// 17 LEDs, never answered. The keyboard falls back to its own effect after
// about 150 ms without a frame, so a keeper thread resends the last frame
// after 90 ms of quiet (and re-renders animated strips every 45 ms). No
// hand-back command: on release the link stops and closes the device.
//
// Opening and the quit are the link core's. send() and release() run on the
// player thread, the keeper's turns on the keepers' queue; both write under
// the core's fence and take turns (LinkTurns), so one frame's reports never
// mix with another's and neither waits for the other: the keeper skips a
// turn while the player writes, and a frame that comes during the keeper's
// write is left to the keeper, which writes it right after. A release waits
// for the keeper's write on its way. The quit closes the fence, so neither
// writes again, and closes the device once both are out; no lock is held
// across a write.
class Centauri80Link final : public FrameLink,
                             public StripSink,
                             public std::enable_shared_from_this<Centauri80Link> {
  public:
    using Bytes = CentauriProto::Bytes;
    using Finder = std::function<platform::HidDeviceRef()>;

    struct Options {
        std::string tag = "centauri80";
        Finder find;
        int64_t leds = 0;
        ExtraLeds extra{};
        bool start = true;
        int64_t total = 0;
        HidHelpers::Blend blend{};
        std::shared_ptr<LinkTime> time = LinkTime::system();
        // The keeper thread; tests drive keepTick() themselves instead.
        bool keeper = true;
    };

    static std::shared_ptr<Centauri80Link> make(Options o);
    ~Centauri80Link() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    bool selfPaced() const override { return o_.total > 136; }
    bool beforeRender(const std::function<bool()>& newPress) override;
    void setStrips(const std::vector<std::shared_ptr<const HiveZone>>& zones,
                   const std::string& prefix, int64_t keyLeds) override;

    // One turn of the keeper: resend or re-render when due. False when the
    // keeper of `gen` should end.
    bool keepTick(uint64_t gen);
    uint64_t generation() const;
    std::shared_ptr<HiveStripRender> strips() const;

    // The hint appended to early failure lines.
    static std::string hint();

  private:
    explicit Centauri80Link(Options o);
    // With the turn: ok, the failed write's result, or kCutShort once the
    // quit began.
    platform::HidResult writeFrame(platform::HidHandle& dev, const Bytes& buf);
    // What writeFrame answers for a frame the quit cut short: the rest was
    // held back rather than failed, so nothing logs it as a failed write.
    static constexpr platform::HidResult kCutShort = platform::HidResult::notPermitted;
    std::pair<platform::HidResult, std::string> startPkt(const Bytes& report);
    bool sendFrame(const Frame& frame);
    // A keyboard just opened: start reports before the next frame, a keeper.
    bool opened();
    // The keeper's turn: a strip re-render or a repeat when due.
    bool keepTurn(uint64_t gen);
    // The rest of the keeper's turn: the frames the player left meanwhile.
    void writeLeft(platform::HidHandle& dev);
    void startKeeper();
    static void keepLater(std::weak_ptr<Centauri80Link> weak, uint64_t g);
    void stat(double ms, double intervalMs);
    void log(const std::string& m) const;

    const Options o_;
    const std::shared_ptr<LinkTime> time_;
    // The player's and the keeper's turn, the last frame and when a frame
    // last went out.
    LinkTurns turns_;
    mutable std::mutex mu_;  // guards keepGen_, keepDev_, started_, base_, strips_; never held across device I/O or a sleep
    uint64_t keepGen_ = 0;
    int keepLogs_ = 0;  // the keeper's
    int sentFrames_ = 0, sendFails_ = 0, gapLogs_ = 0;
    // The keeper's hold on the open device; the player uses the core's.
    platform::HidHandleRef keepDev_;
    platform::HidDeviceRef found_;  // the interface the last open looked at (player)
    double lastSent_ = LinkTime::past;
    bool started_ = false;
    double callAt_ = LinkTime::past;
    double slotAt_ = LinkTime::past;
    bool slotted_ = false;
    int stKeyWake_ = 0, stLines_ = 0;
    FrameWindows stats_{0};
    double stGapMax_ = 0;
    double frameAt_ = LinkTime::past;
    std::shared_ptr<HiveStripRender> strips_;
    Bytes base_;  // the last frame before its strips were drawn in
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
