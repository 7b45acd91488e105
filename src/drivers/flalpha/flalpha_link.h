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
#include "boards/key_slot.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/flalpha/flalpha_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Each model's lighting interface among those of its ids (the keyboard
// collection, primary usage 1:0).
namespace FlAlpha {
// The first that takes 64-byte output reports, else the first found.
platform::HidDeviceRef iface(int vendor, int product);
bool isPresent(int product);
}  // namespace FlAlpha

namespace RkK99 {
bool isPresent(int product);
}  // namespace RkK99

namespace RkR87ProV2 {
bool isPresent();
}  // namespace RkR87ProV2

namespace Hacker75M {
bool isPresent();
}  // namespace Hacker75M

namespace VgnFlash68 {
// Only an interface that takes 64-byte output reports.
platform::HidDeviceRef iface(int product);
bool isPresent(int product);
}  // namespace VgnFlash68

namespace ReadsonHw108 {
// 64-byte output reports and "ZXW" in the product name, any case.
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace ReadsonHw108

namespace Agx60 {
// Output reports of exactly 64 bytes and "AGX60" in the product name, any
// case, blanks removed.
platform::HidDeviceRef iface();
}  // namespace Agx60

// What differs between the models that share FlAlphaLink.
struct FlAlphaLinkConfig {
    int pid = 0;
    std::string tag;  // starts every log line
    KeySlots keys;
    std::function<platform::HidDeviceRef()> find;
    // Read the firmware information and the key table when opening, and
    // light by the key table's LED order; otherwise only 0xDD is written.
    bool probe = false;
    int ddBytes = FlAlpha::bytes;  // frame bytes on the wire
    double ddAckSec = 0.02;        // acknowledgement wait of a non-probing link

    static FlAlphaLinkConfig alpha75(int pid);
    static FlAlphaLinkConfig rk(int pid);
    static FlAlphaLinkConfig r87(int pid);
    static FlAlphaLinkConfig hacker(int pid);
    static FlAlphaLinkConfig flash68(int pid);
    static FlAlphaLinkConfig other(std::string tag, KeySlots keys,
                                   std::function<platform::HidDeviceRef()> find);
};

// The one link of the 0xDD keyboards. A frame goes out as 64-byte output
// reports of 56 data bytes each, in the keyboard's LED order; the keyboard
// acknowledges every packet with an input report AA DD, which the link waits
// for but never resends on. Only the packets whose bytes changed are sent,
// with everything in full at least every 0.3 s while frames change.
//
// The link never switches the keyboard into a software mode and writes
// nothing back: release() stops sending and closes the device, and the
// keyboard keeps its last frame until the user changes its effect or plugs
// it in again. The quit closes it after the last frame.
//
// Every call runs on the board's player thread, each frame under the link
// core's fence. Input reports are delivered on that thread's run loop, which
// the link runs while it waits for an acknowledgement or a reply, so every
// field belongs to that one thread (or to the quit once the last frame is
// written).
class FlAlphaLink final : public FrameLink {
  public:
    using Perm = std::vector<std::vector<int>>;  // per frame slot, the LEDs it lights

    static constexpr double kOpenGap = 1.0;
    static constexpr double kSameGap = 0.3;
    static constexpr double kFullGap = 0.3;
    static constexpr double kProbeAck = 0.05;
    static constexpr double kFallbackAck = 0.005;
    static constexpr double kAskWait = 0.2;
    static constexpr int kAskTries = 3;
    static constexpr double kStatPeriod = 30.0;
    // The longest run-loop slice of a wait; a reply ends it sooner.
    static constexpr double kSlice = 0.002;

    explicit FlAlphaLink(FlAlphaLinkConfig config,
                         std::shared_ptr<LinkTime> time = LinkTime::system());
    ~FlAlphaLink() override;
    FlAlphaLink(const FlAlphaLink&) = delete;
    FlAlphaLink& operator=(const FlAlphaLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.033; }

    // For each frame slot 0 to 127 the LEDs that show it: the table's LEDs
    // for keys it knows, the slot's own number for the rest unless a key
    // took that LED. The identity without a table.
    static Perm permute(const std::optional<FlAlpha::LedTable>& table, const KeySlots& keys);

    // The one way a packet reaches the keyboard: 64 bytes starting 55 with a
    // whitelisted command (0x03 and 0x07 only on a probing link), and a 0xDD
    // packet within the wire frame; anything else is logged and refused with
    // notPermitted. Returns the write's result.
    platform::HidResult put(std::span<const uint8_t> packet);

    const FlAlphaLinkConfig& config() const { return config_; }
    const Perm& perm() const { return perm_; }
    double ackSec() const { return ackSec_; }

  private:
    bool setUp();
    bool sendFrame(const Frame& frame);
    void probeKeyboard();
    std::optional<std::vector<uint8_t>> ask(const FlAlpha::Packet& packet);
    void onInput(std::span<const uint8_t> report);
    // Runs the run loop until `count` is above 0 (and takes one) or the
    // deadline passes.
    bool waitFor(int& count, double deadline);
    void discard(int& count);
    void log(const std::string& text) const { core_.log(text); }

    const FlAlphaLinkConfig config_;
    const std::shared_ptr<LinkTime> time_;

    Perm perm_;

    int ackSignals_ = 0;  // AA DD reports not yet taken
    int rdSignals_ = 0;   // awaited replies stored, not yet taken
    std::vector<uint8_t> reply_;
    uint8_t waitCmd_ = 0;

    double ackSec_ = kProbeAck;
    // The statistics line's counts beside the frames: packets answered and
    // packets whose answer did not come in time.
    struct AckTally {
        int acks = 0;
        int miss = 0;
    };
    TalliedWindows<AckTally> stats_;
    std::vector<uint8_t> prev_;
    double prevAt_ = 0;
    double fullAt_ = 0;
    std::vector<uint8_t> out_;  // the wire image, reused

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
