#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/link_core.h"
#include "drivers/sonix/sonix_link.h"
#include "drivers/sonix/sonix_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of the wired keyboards with a Sonix controller whose lighting
// interface sits on usage page 0xFF13 (the AULA F98 by cable and the models
// of the Sonix catalogue).
//
// Every frame is one colour table of LEDs 1 to 127 (SonixProto), uploaded
// between a start command and a commit, each followed by a status read. The
// F3 guard keeps LED 4 from flickering during the upload; it switches itself
// off when the keyboard drops most of the first 30 frames with it.
//
// Nothing is written to hand the keyboard back: release() and the quit (after
// the last frame) close the interface, and the keyboard's own lighting is
// left to the keyboard. Every call runs on the board's player thread,
// including the 1 ms sleeps (on the link's clock), each frame under the link
// core's fence; connected() may be read from any thread.
class F98WiredLink final : public FrameLink {
  public:
    // The model's interface finder; none when the keyboard is not there.
    using Finder = std::function<platform::HidDeviceRef()>;

    struct Options {
        KeySlots keys{};  // the board's key map: only its slots are read (spare record)
        // The interface of a link without a finder.
        platform::HidMatch matching = AulaWired::matching();
        std::string tag = "f98wired";
        int countAt = 9;        // where the start command carries the packet count
        bool readyAt4 = false;  // status byte 4 = 1 also means ready
        // With a finder the link drives what it finds and nothing else.
        Finder find{};
        bool allLights = false;  // changes nothing: LEDs 1 to 127 always go out
        bool waitReady = true;   // wait for the ready status before the table
    };

    enum class State { closed, open };

    // Key of the user's F3-guard switch, read when the link is made.
    static constexpr const char* kF3GuardKey = "lights.sonix.f3Guard";
    static constexpr double kOpenGap = 1.0;
    static constexpr double kSameGap = 0.3;
    static constexpr double kPacketSleep = 0.001;
    static constexpr int kReadyRetries = 10;
    static constexpr int kGuardJudged = 30;  // frames the guard is judged over
    static constexpr int kGuardGiveUp = 21;  // drops among them that switch it off
    static constexpr double kStatWindow = 60.0;
    static constexpr int kRawLogs = 5;  // frames whose status bytes are logged after an open

    explicit F98WiredLink(Options options, platform::Clock& clock = platform::Clock::system());
    ~F98WiredLink() override;
    F98WiredLink(const F98WiredLink&) = delete;
    F98WiredLink& operator=(const F98WiredLink&) = delete;

    bool connected() const override { return core_.connected(); }
    // True when the whole upload went out (or was skipped as unchanged),
    // also when the keyboard then reports the frame dropped: such a frame is
    // not taken as shown, so the next one is written in full.
    bool send(const Frame& frame) override;
    void release() override;

    const Options& options() const { return options_; }
    State state() const { return state_; }
    bool f3Guard() const { return f3Guard_; }
    std::optional<int> spare() const { return spare_; }
    const std::vector<uint8_t>& head() const { return head_; }

  private:
    void setState(State s);
    platform::HidDeviceRef find() const;
    bool sendFrame(const Frame& frame);
    [[nodiscard]] bool put(SonixProto::PacketKind kind, std::span<const uint8_t> bytes,
                           size_t index = 0);
    void readStatus(SonixProto::Status& out);
    void judgeGuard(const SonixProto::Status& second);
    void log(const std::string& text) const { core_.log(text); }

    const Options options_;
    platform::Clock& clock_;
    const std::vector<uint8_t> head_;
    const std::optional<int> spare_;

    // Player thread under the core's fence.
    State state_ = State::closed;
    double lastSent_;
    bool prevValid_ = false;  // prev_ holds the table of the last frame the keyboard took
    SonixProto::Table prev_{};
    SonixProto::Table table_{};  // reused for every frame
    int timeouts_ = 0;
    struct Stat {
        int n = 0;
        double sum = 0;
        int bad = 0;
        double since = 0;
    } stat_;
    int notReady_ = 0;
    int rawLogged_ = 0;
    bool f3Guard_;
    int guardFrames_ = 0;
    int guardDrops_ = 0;
    std::optional<SonixProto::Rgb> shownF3_;
    bool refusedLogged_ = false;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
