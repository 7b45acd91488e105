#pragma once

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/input/key_mapping_store.h"
#include "platform/session/will_terminate.h"

namespace ovik::platform {

// The value our own synthetic key events carry as their user data: an event
// with it is never decided on, only handed on.
inline constexpr uint64_t kSyntheticMarker = 0x4F564B31;  // "OVK1"

// The name of our virtual keyboard. The Linux form of the marker: the
// desktop reads our synthetic events from this device, and the tap never
// takes it over, so they are never decided on again.
inline constexpr const char* kVirtualKeyboardName = "Ovik virtual keyboard";

// One event of a taken-over keyboard, as the kernel reported it.
struct RawKey {
    enum class Kind : uint8_t {
        key,          // a key went down (1), up (0) or repeats (2)
        deviceAdded,  // a keyboard was taken over; KeySource::keyboard() describes it
        deviceGone,   // the keyboard went away; its held keys are up now
    };
    Kind kind = Kind::key;
    uint32_t device = 0;  // the source's number for the keyboard
    uint16_t code = 0;    // evdev KEY_* code
    int32_t value = 0;    // 0 up, 1 down, 2 auto-repeat
    uint64_t userData = 0;
};

// One taken-over keyboard as the key mapping names it.
struct TakenKeyboard {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint32_t location = 0;  // stable for the port it is plugged into
    std::string name;
};

// Where key events come from: the physical keyboards, taken over so that
// nothing reaches the desktop except what the tap hands on.
class KeySource {
  public:
    virtual ~KeySource() = default;
    // The keyboard behind a device number of a deviceAdded event; none once
    // it is gone. Tap thread only.
    virtual std::optional<TakenKeyboard> keyboard(uint32_t device) = 0;
    // Opens and takes over every keyboard present, and keeps watching for
    // keyboards plugged in later. False with a reason when nothing can be
    // watched at all.
    [[nodiscard]] virtual bool open(std::string& error) = 0;
    // The next event of a taken-over keyboard, waiting at most `timeout`
    // seconds (negative: no limit). None when the time ran out or wake()
    // was called. Only the tap thread calls it.
    virtual std::optional<RawKey> next(double timeout) = 0;
    // Any thread: a next() that waits returns at once.
    virtual void wake() = 0;
    // Any thread: gives every keyboard back to the desktop (false), or takes
    // them over again (true). A keyboard with a key held is taken once its
    // keys are all up, so that the desktop sees every release it saw the
    // press of. Events that arrived while the keyboards were given back are
    // not delivered.
    virtual void setGrabbed(bool on) = 0;
    // Gives every keyboard back and stops watching. Not while next() runs.
    virtual void close() = 0;
    // Sets a light (LED_* code) on every taken keyboard, and on those taken
    // later. Tap thread only.
    virtual void setLed(uint16_t code, int32_t value) = 0;
    // A descriptor whose input also ends a wait in next() (the virtual
    // keyboard's, for the lights the desktop sets). Before the thread runs.
    virtual void watch(int fd) = 0;
    // The keyboards (their nodes) that another program holds taken over, so
    // that they could not be taken: what they type never reaches the tap.
    // Any thread.
    virtual std::vector<std::string> heldElsewhere() const { return {}; }
};

// Where key events go: a virtual keyboard the desktop reads like any other.
class KeySink {
  public:
    virtual ~KeySink() = default;
    // Creates the virtual keyboard. False with a reason when it cannot.
    [[nodiscard]] virtual bool open(std::string& error) = 0;
    // One key event (0 up, 1 down, 2 auto-repeat) and the report's end;
    // false when it could not be written.
    virtual bool send(uint16_t code, int32_t value) = 0;
    // Why the last send() failed, for a person; empty when not known.
    virtual std::string lastError() const { return {}; }
    // Removes the virtual keyboard.
    virtual void close() = 0;
    // The lights (LED_* code, value) the desktop set on the virtual keyboard
    // since the last call, in order.
    virtual void takeLeds(std::vector<std::pair<uint16_t, int32_t>>& out) = 0;
    // The descriptor that becomes readable when the desktop sets a light; -1
    // when there is none to watch.
    virtual int ledFd() const = 0;
};

// What the decision callback sees: one key event in the engine's own
// vocabulary.
struct KeyTapEvent {
    enum class Type : uint8_t {
        keyDown,
        keyUp,
        flagsChanged,  // a modifier or Caps Lock went down or up
        // The tap was switched off because an event took too long and is on
        // again now; key releases may have been missed meanwhile.
        disabledByTimeout,
    };
    Type type = Type::keyDown;
    int vk = -1;         // virtual key code; -1 for a key the table lacks
    uint16_t usage = 0;  // HID usage; 0 for a key the table lacks
    uint16_t code = 0;   // evdev code as it came
    bool repeat = false;
    uint64_t flags = 0;  // modifier flags after this event
    uint64_t userData = 0;
    double time = 0;  // seconds since 1970
    uint32_t device = 0;
};

// One thing the tap writes for an event.
struct KeyEmit {
    enum class Kind : uint8_t {
        original,  // the event being decided, with `flags` in force
        down,      // a key down of `code` with `flags` in force
        up,        // a key up of `code` with `flags` in force
        modifier,  // the modifier `code` goes to the state `flags` gives it
    };
    Kind kind = Kind::original;
    uint16_t code = 0;
    uint64_t flags = 0;

    static KeyEmit pass(uint64_t flags) { return {Kind::original, 0, flags}; }
    // A synthetic event for a virtual key code; none when the table lacks it.
    static std::optional<KeyEmit> post(int vk, Kind kind, uint64_t flags);
};

// The decision: what to write in place of the event, in order (empty: the
// event is swallowed), and whether to be asked again after a while.
struct KeyVerdict {
    std::vector<KeyEmit> emits;
    std::optional<double> tickAfter;  // seconds
};

class KeyTapHandler {
  public:
    virtual ~KeyTapHandler() = default;
    // Every event of a taken-over keyboard, on the tap thread. `out` comes
    // empty.
    virtual void onEvent(const KeyTapEvent& event, KeyVerdict& out) = 0;
    // A tick asked for by an earlier verdict, on the tap thread; `original`
    // emits mean nothing here.
    virtual void onTick(double now, KeyVerdict& out) = 0;
    // The tap stops: forget held state. On the tap thread, last call.
    virtual void onStop() {}
    // A taken-over keyboard went away: its keys are up now. What the handler
    // made of them goes up through `out` (it comes empty); the keys handed
    // on as they were the tap lets go of itself. On the tap thread.
    virtual void onKeyboardGone(uint32_t device, KeyVerdict& out) {
        (void)device;
        (void)out;
    }
};

// Watches the key presses going through the tap without changing any: the
// keyboards' own presses and the key-downs handed on to the desktop. Called
// on the tap thread, or the posting thread for synthetic events, while the
// tap holds its own locks: it must return at once and never call the tap.
class KeyTapObserver {
  public:
    virtual ~KeyTapObserver() = default;
    // A key of a taken-over keyboard went down (evdev code as the keyboard
    // sent it, before any key mapping). Auto-repeats are not presses.
    virtual void pressed(const TakenKeyboard& keyboard, uint16_t code) = 0;
    // A key (not a modifier or Caps Lock) went down on the virtual keyboard:
    // `synthetic` when the tap or a poster made it up, false when it hands on
    // a keyboard's own press (turned by the key mapping, if at all).
    virtual void handedOn(uint16_t code, bool synthetic) = 0;
};

// Whether this user may take the keyboards over and type through a virtual
// keyboard.
struct KeyTapAccess {
    bool uinput = false;  // /dev/uinput opens for writing
    // There is no /dev/uinput at all: the kernel's uinput module is not
    // loaded (no rule can grant a node that is not there).
    bool uinputMissing = false;
    int keyboards = 0;    // keyboard event nodes present
    int readable = 0;     // of those, how many open for reading
    std::string detail;   // what is missing, for a person
    // A keyboard that cannot be opened is simply not taken over.
    bool ok() const { return uinput && readable > 0; }
};
KeyTapAccess keyTapAccess();
// What keyTapAccess() tells a person: the nodes that did not open (in the
// order given) and, when the tap cannot run, the udev rule that grants them;
// a missing /dev/uinput, with how to load its module now and at every boot.
std::string keyTapAccessDetail(bool uinput, int keyboards, const std::vector<std::string>& closed,
                               bool uinputMissing = false);

// The backends: the keyboards' event nodes through libevdev, found and
// watched through udev; the kernel's uinput device.
std::unique_ptr<KeySource> makeEvdevKeySource();
// The same over other nodes (tests: a keyboard slow to open).
struct EvdevNodes {
    // The keyboard event nodes there are now; udev's when empty.
    std::function<std::vector<std::string>()> list;
    // Opens one node as open(2) does; open(2) when empty.
    std::function<int(const std::string& node, int flags)> open;
};
std::unique_ptr<KeySource> makeEvdevKeySourceOn(EvdevNodes nodes);
// The same keyboards read without taking any over: the nodes this user may
// read, what the keyboards type going on to the desktop unchanged. A
// keyboard the tap has taken over gives this source nothing meanwhile.
std::unique_ptr<KeySource> makeEvdevKeyListener();
std::unique_ptr<KeySink> makeUinputKeySink();

// The key mapping of the keyboards at this seat, listed from udev whether or
// not the tap runs (the program installs it as its key mapping store).
std::shared_ptr<KeyMappingStore> makeSeatKeyMappingStore();

// The backends the program's tap is made with: evdev and uinput unless
// others were installed (tests install the fakes, so that no test takes the
// machine's keyboards). Any thread.
struct KeyTapBackends {
    std::function<std::unique_ptr<KeySource>()> source;
    std::function<std::unique_ptr<KeySink>()> sink;
    // The keyboards read without taking them over (the key-press
    // diagnostics); none: nothing is read.
    std::function<std::unique_ptr<KeySource>()> listener;
};
KeyTapBackends keyTapBackends();
void installKeyTapBackends(KeyTapBackends backends);

// The event tap: a thread "ovik.keymap.tap" that reads the taken-over
// keyboards, asks the handler about each event and writes what it decides
// through the virtual keyboard.
//
// It never leaves a keyboard that does not type: without a virtual keyboard
// it takes no keyboard over; when one event takes longer than the stall
// time-out the keyboards go back to the desktop at once (the watchdog) and
// are taken again when the tap thread comes back; and whenever it ends (stop,
// quit, SIGINT/SIGTERM through the quit path, or an error on its thread)
// every keyboard is given back and every key it holds down is released.
class KeyTap {
  public:
    struct Options {
        Clock* clock = nullptr;  // the system clock when null
        // How long one event may take before the keyboards go back to the
        // desktop.
        double stallTimeout = 1.0;
        // A watchdog thread checks for stalls; tests call checkStall().
        bool watchdogThread = true;
        // Lines for the shared log. Never a typed key.
        std::function<void(const std::string&)> log;
        // The per-keyboard key mapping: the tap lists the keyboards it takes
        // over there and turns each key by its keyboard's pairs before
        // anything else sees it. None: keys stay as they are.
        std::shared_ptr<KeyMappingStore> mappings;
        // Told of every press and every key-down handed on; none: nobody.
        KeyTapObserver* observer = nullptr;
        // Told once, on the thread that found it, when the virtual keyboard
        // refused a write and every keyboard went back to the desktop; the
        // words say why, for a person.
        std::function<void(const std::string&)> failed;
    };

    enum class State : uint8_t {
        stopped,
        running,
        givenBack,  // the watchdog gave the keyboards back; the thread is stuck
        failed,     // the tap thread ended on an error or the virtual keyboard
                    // refused a write; keyboards given back
    };

    KeyTap(std::unique_ptr<KeySource> source, std::unique_ptr<KeySink> sink, KeyTapHandler& handler,
           Options options);
    ~KeyTap();
    KeyTap(const KeyTap&) = delete;
    KeyTap& operator=(const KeyTap&) = delete;

    // Creates the virtual keyboard, then takes the keyboards over and starts
    // the thread. Without a virtual keyboard nothing is taken over. True when
    // it runs (also when it already ran).
    [[nodiscard]] bool start(std::string& error);
    // Gives every keyboard back, releases every held key, removes the
    // virtual keyboard and ends the thread. Any thread but the tap thread.
    // Never waits on a thread stuck past the stall time-out (see abandoned()).
    void stop();
    State state() const { return state_.load(); }
    // stop() found the tap thread stuck past the stall time-out and left it:
    // this object may never be destroyed (the owner keeps it), and it does
    // not start again.
    bool abandoned() const { return abandoned_.load(); }
    bool running() const { return state() == State::running || state() == State::givenBack; }
    // Whether any tap of this process runs now: its keyboards are taken over
    // (or will be again when a stuck tap thread comes back). From any thread.
    static bool anyRunning();

    // The process is about to stop (on): every keyboard goes back to the
    // desktop and every key held on the virtual keyboard is released, so
    // that a stopped program leaves no keyboard dead. Off: the tap thread
    // takes them again. Any thread; nothing when the tap does not run.
    void suspend(bool on);
    bool suspended() const { return suspended_.load(); }

    // A synthetic event (key and combination actions, macros), from any
    // thread: it goes straight to the virtual keyboard, never through the
    // handler. False when the tap does not run or the key is unknown.
    bool post(const KeyEmit& key);

    // The watchdog's check: when the tap thread has been on one event for
    // the stall time-out, gives the keyboards back and releases every key
    // held on the virtual keyboard. True when it did so now.
    bool checkStall();

    // Whether a key (evdev code, after the key mapping) is down on any
    // taken-over keyboard, whatever the handler made of it. Tap thread only:
    // the handler asks it while deciding.
    bool physicallyDown(uint16_t code) const;

    // Keys held down on the virtual keyboard now (evdev codes), for tests and
    // diagnostics.
    std::vector<uint16_t> heldKeys() const;
    // The keyboards another program holds taken over (KeySource). Any
    // thread.
    std::vector<std::string> heldElsewhere() const;

  private:
    // Under lifeMu_: what stop() does from any thread but the tap thread.
    // Without `closeDevices` the keyboards and keys go back and the threads
    // end, but the devices stay open until the next stop or start.
    void stopLocked(bool closeDevices = true);
    void closeDevicesLocked();
    // The quit's stop: the same, unless another thread starts or stops the
    // tap now; that one does not wait for it.
    void quitStop();
    void run();
    void watchdog();
    void handleRaw(const RawKey& raw);
    void runTicks();
    void forwardLeds();
    void carryOut(const KeyVerdict& verdict, const RawKey* raw);
    void carryOutLocked(const KeyVerdict& verdict, const RawKey* raw);
    // On the tap's thread: forget what the keyboards held, grab them again,
    // log `line` and tell the handler releases may have been missed.
    void retake(const char* line);
    // Under sinkMu_.
    bool emitLocked(const KeyEmit& e);
    // False when the virtual keyboard refused it (or did so before).
    bool write(uint16_t code, int32_t value);
    // Not under sinkMu_, after a write was refused: every keyboard back to
    // the desktop, the virtual keyboard removed (the kernel lets go of what
    // it held down), the tap thread told to end, and why said. Once.
    void failOnSink();
    void syncModifiers(uint8_t want);
    void releaseHeldLocked();
    void giveBackAll(const char* why);
    void log(const std::string& line) const;

    std::unique_ptr<KeySource> source_;
    std::unique_ptr<KeySink> sink_;
    KeyTapHandler& handler_;
    Options options_;
    Clock& clock_;

    std::atomic<State> state_{State::stopped};
    // Inside start(): counts as running for anyRunning(), so that a stack
    // sample and a tap starting at the same moment never both go ahead.
    std::atomic<bool> starting_{false};
    std::mutex lifeMu_;  // guards start/stop against each other, and closesOwed_
    bool closesOwed_ = false;  // a quit's stop left the devices open
    std::thread thread_;
    std::thread watchdogThread_;
    std::atomic<bool> stopping_{false};
    std::mutex watchMu_;  // guards the watchdog's wait
    std::condition_variable watchCv_;
    // What the quit reaches the tap through. The quit (on the main thread)
    // may find another thread stopping the tap, which then lets it go: the
    // tap leaves the link first thing when it goes, once a quit already
    // inside is done with it.
    struct QuitLink {
        std::mutex mu;  // guards tap; held while the quit stops the tap
        KeyTap* tap = nullptr;
    };
    std::shared_ptr<QuitLink> quitLink_ = std::make_shared<QuitLink>();
    WillTerminate::Token quitToken_;

    // Seconds since 1970 when the tap thread took up its current event; 0
    // while it waits.
    std::atomic<double> busySince_{0};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> resumePending_{false};
    std::atomic<bool> abandoned_{false};
    std::mutex exitMu_;  // guards finished_
    std::condition_variable exitCv_;
    bool finished_ = false;  // the tap thread has left its loop

    // Tap thread only.
    struct Held {
        std::bitset<768> keys;  // keys of this keyboard handed on and not yet up
        std::bitset<768> phys;  // keys of this keyboard down now
        uint8_t mods = 0;       // its modifier keys held
        // Its key mapping as evdev codes, read again when the store moves.
        uint64_t mappingGeneration = ~uint64_t{0};
        std::vector<std::pair<uint16_t, uint16_t>> mapping;
        // What each held key was turned into when it went down, so that its
        // release goes to the same key even if the mapping changed between.
        std::vector<std::pair<uint16_t, uint16_t>> downAs;
        // The keyboard, kept for the observer.
        std::optional<TakenKeyboard> info;
    };
    uint16_t mapped(Held& h, uint32_t device, uint16_t code, int32_t value);
    void handleKey(const RawKey& raw, Held& h);
    // A key this keyboard handed on goes up on the virtual keyboard, if it
    // is still down there.
    void letGo(Held& h, uint16_t code);
    std::vector<std::pair<uint32_t, Held>> devices_;
    Held& held(uint32_t device);
    uint8_t physicalMods() const;
    bool capsOn_ = false;
    std::vector<double> ticks_;  // due times of asked-for ticks
    std::vector<std::pair<uint16_t, int32_t>> leds_;
    KeyVerdict verdict_;

    // Set by a refused write; from then on nothing is written.
    std::atomic<bool> sinkFailed_{false};
    std::atomic<bool> sinkGivenUp_{false};  // failOnSink() has run
    mutable std::mutex sinkMu_;             // guards the sink, what it holds down and sinkError_
    std::string sinkError_;                 // why the sink refused a write
    std::bitset<768> down_;                 // keys held down on the virtual keyboard
    uint8_t outMods_ = 0;                   // modifier keys held there
    bool sinkOpen_ = false;
};

}  // namespace ovik::platform
