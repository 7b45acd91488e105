#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/raw_leds.h"
#include "boards/key_slot.h"
#include "drivers/common/link_core.h"
#include "drivers/feature/feature_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The 258A:010C group: keyboards of many makers behind one USB id and one
// vendor lighting interface, told apart by the model number they answer
// (BYModel). What every link and presence test of the group starts from.
namespace F87Pro {

inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x010C;
// The keep-alive most of the group's catalogue links pass to F87ProLink.
inline constexpr double k916KeepAlive = 0.2;

// The F87 Pro's key map ("f87pro_map"), loaded once.
const KeySlots& keys();

// Whether a model number (none: it cannot be read now) is a board's own.
using ModelRule = std::function<bool(std::optional<int> model)>;

// The lighting interface of the group's board `tag`: the one its link holds
// now, else the first 258A:010C interface on usage page 0xFF00 whose feature
// reports take 520 bytes, that no other board's link holds and whose model
// (BYModel, read here when not known yet) `rule` takes. Each keyboard of the
// group thus goes to the board of its own model, however many are plugged.
platform::HidDeviceRef iface(const std::string& tag, const ModelRule& rule);
// The F87 Pro's own: iface("f87pro", isModel).
platform::HidDeviceRef iface();
// The F87 Pro takes a keyboard whose model is one of models(), or cannot be
// read (a keyboard another board's link holds is never asked). Logs an
// unsupported model once per run.
bool isModel(std::optional<int> model);
// Forgets which unsupported models were logged, so a test sees its own line.
void forgetLoggedForTesting();

// Models of the F87 Pro family that are driven as the F87 Pro: number -> name.
const std::map<int, std::string>& models();

// An F87 Pro family keyboard is plugged: iface() finds one.
bool isPresent();

// The LEDs the F87 Pro link writes for a board: the template keys, what the
// board's calibration adds, and the extra LEDs.
F87Used::Set3 used(const std::string& id = "f87pro");

}  // namespace F87Pro

// What a caller chooses for an F87ProLink; the defaults are the F87 Pro's.
struct F87ProLinkParams {
    using Finder = std::function<platform::HidDeviceRef()>;
    using LengthOf = std::function<std::optional<size_t>(const platform::HidDeviceRef&)>;
    using RidOf = std::function<std::optional<uint8_t>(const platform::HidDeviceRef&)>;

    // Empty: the first 258A:010C whole-frame interface no other link holds,
    // whatever its model (featureInterface).
    Finder iface{};
    KeySlots keys{};  // accepted for the board's sake; the link does not read it
    std::string tag = "f87pro";
    // Report id first. Must be one of the family's frame heads, or the
    // link refuses the device.
    std::vector<uint8_t> head{FeatureTable::head.begin(), FeatureTable::head.end()};
    std::optional<size_t> length = FeatureTable::length;  // none: the device's
    double minGap = 0.04;                                 // 0 or less: no pacing, no statistics
    double keepAlive = 3.0;               // an unchanged picture is sent again after this long
    std::optional<F87Used::Set3> used{};  // none: all 126 LEDs
    bool startPaced = false;
    LengthOf lengthOf{};
    RidOf ridOf{};
    std::vector<int> order{0, 1, 2};
};

// The link of keyboards that take a whole lighting frame in one feature
// report (FeatureTable): the 258A:010C group, the K98, the G5 family and
// boards of other families with the same firmware layout. The caller picks
// the interface finder, head, length, colour order, pacing and LEDs; the link
// opens lazily, skips frames that change nothing, re-sends a still picture
// as a keep-alive, backs off after a failed write and logs statistics.
//
// Taking the keyboard over is the first frame write; giving it back is
// closing the interface, after which the keyboard runs its own lighting
// again. Nothing is written on release.
//
// Every call runs on the board's player thread, each frame under the link
// core's fence, and the quit closes the interface after the last frame;
// connected() may be read from anywhere. The interface is claimed in BYGate
// while open, and every write takes the interface's turn of
// ByGate::exchanges(), which nobody waits for: a frame that finds a model
// read of its interface on its way is left out.
class F87ProLink final : public FrameLink, public RawLedLink {
  public:
    using Finder = F87ProLinkParams::Finder;
    using Params = F87ProLinkParams;

    // The state of the connection; changed in setState() only.
    enum class State {
        closed,     // never opened, or released
        streaming,  // device open and claimed
        failed,     // a write failed; reopening waits for the back-off
    };

    explicit F87ProLink(Params params = {}, platform::Clock& clock = platform::Clock::system());
    ~F87ProLink() override;
    F87ProLink(const F87ProLink&) = delete;
    F87ProLink& operator=(const F87ProLink&) = delete;

    // Set by the calibration window: LEDs 0 to 125 exactly as the frame gives
    // them, ignoring the LED-use set.
    bool rawAll = false;
    void addressRawLeds() override { rawAll = true; }

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override;
    bool selfPaced() const override;
    void hint(bool keysChanged) override;
    bool beforeRender(const std::function<bool()>& newPress) override;

    State state() const { return state_; }
    const std::string& tag() const { return p_.tag; }
    // What the link was made with (the head's report id as last opened).
    const Params& params() const { return p_; }

    // Back-off after a failed write, and frames dropped after the re-open.
    static constexpr double retryAfterFail = 3;
    static constexpr double readyAfterReopen = 1;

  private:
    bool setUp(platform::HidHandle& handle);
    bool sendFrame(const Frame& frame);
    void log(const std::string& text) const { core_.log(text); }
    void stat(double ms);
    void setState(State s);
    bool renderPaced() const;
    void dropDevice();

    Params p_;
    platform::Clock& clock_;
    std::optional<std::vector<int>> lights_;
    std::optional<std::string> usedNote_;

    // Player thread under the core's fence.
    State state_ = State::closed;
    platform::HidDeviceRef dev_;  // the claimed interface while open
    double lastSent_;
    double lastStarted_;
    bool loggedNoRid_ = false;
    bool loggedRefused_ = false;
    std::vector<uint8_t> prev_;    // the last report written
    std::vector<uint8_t> report_;  // the report being built, reused every frame
    size_t featLen_ = 0;
    std::optional<double> hi75RenderAt_;
    std::optional<double> hi75SendAt_;
    double readyAt_;
    bool failedBefore_ = false;
    bool keyHint_ = false;
    int skipSame_ = 0;
    int skipNear_ = 0;
    FrameRateLines stats_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
