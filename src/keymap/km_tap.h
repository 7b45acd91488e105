#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_planner.h"
#include "keymap/km_layer_machine.h"
#include "keymap/km_macro.h"
#include "platform/threads/clock.h"
#include "platform/input/keytap.h"

namespace ovik {

class KeymapLayerHint;

// The remapping's listener on the keyboard event stream. The engine moves
// every key that needs more than a plain swap onto a spare trigger key and
// publishes a plan; the tap looks each trigger up in the plan, runs the
// function-layer machine for layer keys and the keys pressed while a layer
// is open, and hands actions to the performer. It lends its event stream to
// key capture (the record sink) and repairs the layer when key releases may
// have been lost.
class Tap final : public platform::KeyTapHandler {
  public:
    // What a recording is told about each key event.
    enum class RecordKind { down, up, flags };
    using RecordSink = std::function<void(RecordKind, int64_t vk, uint64_t flags, bool rep)>;

    struct Env {
        // The plan the tap decides by.
        std::function<std::shared_ptr<const KMPlan>()> plan;
        // One edge of an action, for a profile. On the tap thread: work
        // that may block goes elsewhere.
        std::function<void(const KMAction&, bool down, uint64_t flags, const std::string& profile)>
            perform;
        // The events of one edge of a key or combination action. With it
        // they go out with the event that caused them, in the order the
        // user typed, instead of through `perform`.
        std::function<std::vector<KMMacro::Ev>(const KMAction&, bool down, uint64_t flags)>
            keyEvents;
        std::function<void(const std::string&)> log;
        // The tap stopped: whatever the performer thought held is gone.
        std::function<void()> stopped;
        // The tap gave every keyboard back because its virtual keyboard
        // refused a write; the words say why. On the thread that found it.
        std::function<void(const std::string& why)> failed;
        // A taken-over keyboard went away.
        std::function<void()> keyboardGone;
        // A fresh Esc press at time t (the emergency stop of macros).
        std::function<void(double t)> escDown;
        // Runs a job on the main thread (record sinks are called there).
        std::function<void(std::function<void()>)> toMain;
        platform::Clock* clock = nullptr;  // the system clock when null
        // Makes the platform tap; the installed backends when empty.
        std::function<std::unique_ptr<platform::KeyTap>(platform::KeyTapHandler&)> makeTap;
        // Counts every event's handling time and delivery lag and every
        // time-out in the process's remapping timing counters.
        bool timing = false;
        // Told when a layer opens, another key goes down while it stays
        // open, and it closes; none: nobody is told.
        KeymapLayerHint* layerHint = nullptr;
    };

    explicit Tap(Env env);
    ~Tap() override;
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;

    // The process's tap: the engine's plan, the log, the main queue and the
    // installed keyboard backends.
    static Tap& shared();

    // Takes the keyboards over if the tap does not run yet. It opens and
    // grabs devices: the program runs it on the tap's control queue.
    void start();
    // Gives them back (the tap's control queue, or the quit).
    void stop();
    bool running() const;
    // Why the last start() left the tap not running; empty when it runs or
    // was never asked to.
    std::string startError() const;
    // The process is about to stop (on), or goes on after a stop (off): the
    // keyboards go back to the desktop with every held key released, and
    // are taken again. Nothing when the tap does not run. Any thread.
    void suspendGrab(bool on);
    // The platform tap while it runs (tests, and synthetic events).
    platform::KeyTap* port() const;
    // The keyboards (event nodes) another program holds taken over, so that
    // the tap could not take them; empty while the tap does not run. Any
    // thread.
    std::vector<std::string> heldElsewhere() const;
    // A synthetic event through the virtual keyboard, from any thread;
    // false when the tap does not run.
    bool post(const platform::KeyEmit& key);

    RecordSink recordSink() const;
    void setRecordSink(RecordSink sink);

    // The rate-limited key log: at most 60 lines a minute, then a count.
    void klog(const std::string& line);

    void onEvent(const platform::KeyTapEvent& event, platform::KeyVerdict& out) override;
    void onTick(double now, platform::KeyVerdict& out) override;
    void onStop() override;
    void onKeyboardGone(uint32_t device, platform::KeyVerdict& out) override;

    // Tap thread only (and tests between events).
    KMLayerMachine machine;

  private:
    using Outs = std::vector<KMLayerMachine::Out>;
    void handle(const platform::KeyTapEvent& ev, platform::KeyVerdict& out);
    // The tap was off for a while: every key it held goes, and the layer
    // closes.
    void timedOut(platform::KeyVerdict& out);
    // A key event while a recording takes them.
    void record(const RecordSink& sink, const platform::KeyTapEvent& ev,
                platform::KeyVerdict& out);
    // A trigger key's event.
    void trigger(const KMPlan::Trig& trig, const platform::KeyTapEvent& ev,
                 platform::KeyVerdict& out);
    // Compares the open layer with the one before an event (or tick) and
    // tells the layer hint what changed.
    void noteLayer(const std::optional<std::string>& before, const platform::KeyTapEvent* ev);
    void run(const Outs& outs, const platform::KeyTapEvent* ev, platform::KeyVerdict& out);
    void perform(const KMAction& a, bool down, uint64_t flags, const std::string& profile);
    // A key or combination action's edge into this event's own output, so
    // that it reaches the virtual keyboard in the order the user typed;
    // false when the action is of another type or the tap has no
    // `keyEvents` (then it goes through perform()).
    bool emitKeys(const KMAction& a, bool down, uint64_t flags, platform::KeyVerdict& out);
    // Lets go of the trigger actions held by one keyboard's keys (none:
    // every keyboard's), their keys' releases into `out`; none: the tap let
    // go of every key already.
    void releaseActions(std::optional<uint32_t> device, platform::KeyVerdict* out);
    // One action's release edge: into `out`, or (none) only the
    // bookkeeping of keys the tap let go of already.
    void actionUp(const KMAction& a, uint64_t flags, const std::string& profile,
                  platform::KeyVerdict* out);
    void resetState();
    double now() const { return clock_.now(); }

    Env env_;
    platform::Clock& clock_;

    // Takes turns between start() and stop(), which open and close the
    // devices under it; nothing else takes it, so no question waits on a
    // device.
    std::mutex lifeLock_;
    // Guards port_, stuck_ and startError_; never held across device I/O.
    mutable std::mutex portLock_;
    // Shared with a post under way, so that a stop never ends the tap
    // under it.
    std::shared_ptr<platform::KeyTap> port_;
    bool stuck_ = false;      // a tap thread was left stuck
    std::string startError_;
    mutable std::mutex sinkLock_;  // guards recordSink_
    RecordSink recordSink_;
    std::mutex klogLock_;  // guards the key-log counters
    double klogWindow_ = 0;
    int klogN_ = 0;
    int klogDropped_ = 0;

    // Tap thread only.
    std::map<int64_t, platform::KeyTapEvent> copies_;  // kept key downs by vk
    struct HeldAction {
        KMAction action;
        std::string profile;
        uint32_t device = 0;  // the keyboard holding its trigger key
    };
    std::map<int64_t, HeldAction> actionDown_;  // held trigger actions by vk
    std::optional<int64_t> layerVK_;
    uint32_t layerDevice_ = 0;  // the keyboard whose key opened the layer
    uint16_t layerCode_ = 0;
    bool layerHidOK_ = false;
    std::optional<std::string> actionProfile_;
};

}  // namespace ovik
