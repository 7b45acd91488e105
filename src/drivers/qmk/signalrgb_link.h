#pragma once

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
#include "drivers/qmk/signalrgb_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the QMK keyboards whose firmware streams colours over its Raw
// HID interface (Halo96 V2, NUT108, NUT65).
//
// On its first frame it opens the interface, asks for the protocol version
// (and, on protocol 1.0, the LED count), refuses firmware that is not the
// expected build on strict boards, and switches the keyboard into streaming
// mode. Each frame becomes the keyboard's LED order (key LEDs, LEDs without a
// key at the keys' average, the light strip from the keys above it) and goes
// out in packets of nine LEDs, skipping packets that did not change, with a
// full resend once a second. Through a 2.4 GHz receiver it runs slowly: at
// most ten frames a second, a 6 ms pause after each packet, key LEDs only.
//
// release() and stopped() give the keyboard its own effect back; the quit
// does the same after the last frame, on the open interface or on one it
// opens for that, whether or not the link ever streamed.
//
// Opening and the quit are the link core's. Every call but connected() runs
// on the board's player thread, under the core's fence; the interface's
// callbacks are scheduled on that thread's run loop and run while the link
// turns it.
class SignalRGBLink final : public FrameLink {
  public:
    struct Options {
        int vid = 0;
        int pid = 0;
        KeySlots keys{};
        int64_t ledCount = 0;
        std::string tag{};
        bool strict = false;  // firmware must be protocol 1.0 with exactly ledCount LEDs
        // True for an interface reached through the 2.4 GHz receiver.
        std::function<bool(const platform::HidDeviceRef&)> slow{};
        bool side = false;  // a light strip follows the keys
        int64_t stripStart = 115;
        int64_t sideGroups = 21;
        std::optional<std::vector<double>> sideX{};
    };

    enum class State {
        closed,     // no interface
        refused,    // strict firmware check failed; no attempt for 30 s
        open,       // firmware accepted, the keyboard shows its own effect
        streaming,  // the keyboard shows our frames
    };

    static constexpr double kOpenGap = 1.0;
    static constexpr double kRefusedGap = 30.0;
    static constexpr double kReplyWait = 0.25;
    static constexpr double kReplySlice = 0.005;
    static constexpr double kSlowFrameGap = 0.1;
    static constexpr double kSlowPacketPause = 0.006;
    static constexpr double kFullEvery = 1.0;
    static constexpr const char* kPowerCapKey = "lights.nut108.powerCap";
    static constexpr double kPowerCapDefault = 0.35;

    explicit SignalRGBLink(Options options, std::shared_ptr<LinkTime> time = LinkTime::system());
    // A link dropped while streaming gives the keyboard its own effect back.
    ~SignalRGBLink() override;
    SignalRGBLink(const SignalRGBLink&) = delete;
    SignalRGBLink& operator=(const SignalRGBLink&) = delete;

    bool connected() const override { return core_.connected(); }
    // True when the frame was written, or skipped by the slow-mode gate or
    // because nothing changed; false without an interface, with refused
    // firmware or when a write failed.
    bool send(const Frame& frame) override;
    void release() override;

    // Every command goes out through here: padded to 32 bytes after the
    // whitelist passed it (a refusal is logged). False without an interface,
    // on a refusal and when the write failed (the interface is then closed).
    [[nodiscard]] bool write(std::span<const uint8_t> command);

    State state() const { return state_; }
    bool isSlow() const { return isSlow_; }
    const Options& options() const { return o_; }
    const SignalRGB::Layout& layout() const { return layout_; }

  private:
    void setState(State s);
    bool sendFrame(const Frame& frame);
    void handBackNow();
    // The interface to open: a wired one before the receiver.
    platform::HidDeviceRef pick();
    // Asks a freshly opened interface for its firmware.
    bool opened();
    std::optional<std::vector<uint8_t>> req(uint8_t command);
    [[nodiscard]] bool put(std::span<const uint8_t> report);
    double powerCap();
    void log(const std::string& text) const;

    const Options o_;
    const std::shared_ptr<LinkTime> time_;
    const SignalRGB::Layout layout_;
    const std::string stripPrefix_;  // the board's settings prefix, for the strip brightness

    // Everything below: the player thread under the core's fence, or the
    // quit once it is idle.
    State state_ = State::closed;
    platform::HidDeviceRef picked_;  // the interface the last open looked at
    bool isSlow_ = false;
    double lastFrame_ = LinkTime::past;
    double lastFull_ = LinkTime::past;
    bool loggedCap_ = false;
    bool loggedTooMany_ = false;
    std::vector<uint8_t> reply_;  // the latest input report, whole
    std::vector<uint8_t> out_;    // this frame's LED buffer, reused
    std::vector<uint8_t> prev_;   // the last LED buffer sent
    uint64_t capGeneration_ = ~uint64_t(0);
    double cap_ = kPowerCapDefault;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
