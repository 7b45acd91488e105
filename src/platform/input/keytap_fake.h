#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/keytap.h"

namespace ovik::platform {

// A keyboard source for tests: plays the events it is given, in order, and
// says whether the keyboards are taken over. Shared state so that a test
// keeps a handle after the tap took the source.
class ScriptedKeySource final : public KeySource {
  public:
    struct State {
        std::mutex mu;  // guards everything below
        std::condition_variable cv;
        std::deque<RawKey> queue;
        bool wakePending = false;
        bool waiting = false;  // the tap thread waits in next() with nothing to do
        bool opened = false;
        bool grabbed = false;
        bool failOpen = false;
        int grabChanges = 0;  // calls of setGrabbed that changed the state
        std::map<uint32_t, TakenKeyboard> keyboards;
        std::map<uint16_t, int32_t> leds;        // lights set on the keyboards
        std::vector<std::string> heldElsewhere;  // nodes another program holds
    };

    ScriptedKeySource() : s_(std::make_shared<State>()) {}
    // A source over a state the test keeps (also across taps it is given to).
    explicit ScriptedKeySource(std::shared_ptr<State> state) : s_(std::move(state)) {}
    std::shared_ptr<State> state() const { return s_; }

    bool open(std::string& error) override;
    std::optional<TakenKeyboard> keyboard(uint32_t device) override;
    std::optional<RawKey> next(double timeout) override;
    void wake() override;
    void setGrabbed(bool on) override;
    void close() override;
    void setLed(uint16_t code, int32_t value) override;
    void watch(int) override {}
    std::vector<std::string> heldElsewhere() const override;

    // Test side: queue one event; wait until the tap thread has taken every
    // queued event and waits for more. False when that has not happened
    // within `limit` (a tap that never started, a thread stuck on an event):
    // the test fails instead of hanging.
    static void push(State& s, RawKey key);
    [[nodiscard]] static bool waitIdle(State& s, std::chrono::milliseconds limit);

  private:
    std::shared_ptr<State> s_;
};

// A virtual keyboard for tests: records every key event written to it.
class RecordingKeySink final : public KeySink {
  public:
    struct Written {
        uint16_t code;
        int32_t value;
        bool operator==(const Written&) const = default;
    };
    struct State {
        std::mutex mu;               // guards everything below
        std::condition_variable cv;  // told of every key written
        std::vector<Written> written;
        bool opened = false;
        bool failOpen = false;
        bool failSend = false;  // every send is refused, with the reason "test"
        int opens = 0;
        std::vector<std::pair<uint16_t, int32_t>> leds;  // set by the desktop, not yet taken
        // Called first in open(), outside the lock: a virtual keyboard slow to
        // be made.
        std::function<void()> opening;
    };

    RecordingKeySink() : s_(std::make_shared<State>()) {}
    explicit RecordingKeySink(std::shared_ptr<State> state) : s_(std::move(state)) {}
    std::shared_ptr<State> state() const { return s_; }

    bool open(std::string& error) override;
    bool send(uint16_t code, int32_t value) override;
    std::string lastError() const override { return "test"; }
    void close() override;
    void takeLeds(std::vector<std::pair<uint16_t, int32_t>>& out) override;
    int ledFd() const override { return -1; }

    static std::vector<Written> take(State& s);

  private:
    std::shared_ptr<State> s_;
};

}  // namespace ovik::platform

namespace ovik::platform {

// The program's own test keyboard, for the end-to-end tests that run the
// real program (OVIK_FAKE_KEYBOARD): one keyboard, vendor and product id
// 0x3151:0x4015, named "Ovik 测试键盘", listed in the key mapping and taken
// over by the tap through a scripted source that first plays `keys` (evdev
// code and value pairs); access is granted. Every change of its grab and
// every event written to the virtual keyboard is a line for `log`, so that
// a test outside the process sees them in the program's log:
//   "[测试键盘] 接管" / "[测试键盘] 交还" and "[测试键盘] 虚拟键盘 <code>:<value>";
// and each time the tap opens it, on which thread: "[测试键盘] 打开(主线程)"
// or "[测试键盘] 打开(工作线程)".
inline constexpr uint32_t kFakeKeyboardDevice = 7;
void installFakeKeyboard(const std::vector<std::pair<uint16_t, int32_t>>& keys,
                         std::function<void(const std::string&)> log);
// The key list of the environment's text "58:1,58:0" (anything else in it is
// skipped); none when the text is null.
std::optional<std::vector<std::pair<uint16_t, int32_t>>> fakeKeyboardKeys(const char* text);

}  // namespace ovik::platform
