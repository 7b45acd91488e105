/*
 * Drives a key tap from end to end with no real keyboard: tests push raw keys into a scripted
 * source, the tap's own thread turns them into events for a handler, and what the verdicts emit
 * lands in a recording sink that stands for the virtual keyboard. The fixture keeps shared state
 * of both ends, so a test can feed, block or break either one while the tap runs. The usual order
 * is push, then idle() until the tap thread waits for keys again, then read. Time is a fake clock,
 * so stalls and ticks come when a test moves it. Around this sit plain checks of the key code
 * table, the modifier flags and the texts shown when access is lacking.
 */
#include "platform/input/keytap.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/key_mapping_store.h"
#include "platform/input/keytap_codes.h"
#include "platform/input/keytap_fake.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/keys_taken.h"

namespace ovik::platform {
namespace {

using W = RecordingKeySink::Written;

}  // namespace

// Readable failures: "{code, value}".
void PrintTo(const RecordingKeySink::Written& w, std::ostream* os) {
    *os << "{" << w.code << ", " << w.value << "}";
}

namespace {

// Where two keys share a virtual code, the lookup by that code has to settle on one row, the one
// with the lower usage. Usages 0x46 and 0x68 both carry 0x69: byVk(0x69) gives 0x46, PrtSc, and
// F13 is reached only by its usage or its evdev code.
TEST(KeyCodesTest, SharedVirtualCodesMapBackToTheEarlierUsage) {
    struct Case {
        uint32_t vk;
        uint16_t usage;
        uint16_t evdev;
    };
    // PrtSc/F13, ScrLk/F14 and Pause/F15 share a virtual key code.
    for (const Case& c : {Case{0x69, 0x46, KEY_SYSRQ}, Case{0x6B, 0x47, KEY_SCROLLLOCK},
                          Case{0x71, 0x48, KEY_PAUSE}, Case{0x72, 0x49, KEY_INSERT},
                          Case{0x0A, 0x64, KEY_102ND}, Case{0x51, 0x67, KEY_KPEQUAL},
                          Case{0x00, 0x04, KEY_A}, Case{0x36, 0xE7, KEY_RIGHTMETA}}) {
        const KeyCodeRow* row = KeyCodes::byVk(c.vk);
        // An assertion rather than an expectation, because the next two checks read through the
        // pointer.
        ASSERT_NE(row, nullptr) << c.vk;
        EXPECT_EQ(row->usage, c.usage) << c.vk;
        EXPECT_EQ(row->evdev, c.evdev) << c.vk;
    }
    EXPECT_EQ(KeyCodes::byUsage(0x68)->vk, 0x69);
    EXPECT_EQ(KeyCodes::byEvdev(KEY_F13)->usage, 0x68);
    // A code without a row gives null in each of the three lookups, so callers have to test the
    // result before they use it.
    EXPECT_EQ(KeyCodes::byVk(0x7F), nullptr);
    EXPECT_EQ(KeyCodes::byUsage(0x32), nullptr);  // non-US hash has no row
    EXPECT_EQ(KeyCodes::byUsage(0x66), nullptr);
    EXPECT_EQ(KeyCodes::byEvdev(KEY_MUTE), nullptr);
}

// Virtual codes are left out of this check because some rows share them. Usage and evdev codes
// must be unique: a second row with either one could never be found by it, and the lookup would
// return the first row instead.
TEST(KeyCodesTest, UsageAndEvdevCodeNameOneKeyEachWay) {
    std::set<uint16_t> usages, codes;
    for (const KeyCodeRow& r : KeyCodes::table()) {
        EXPECT_TRUE(usages.insert(r.usage).second) << r.usage;
        EXPECT_TRUE(codes.insert(r.evdev).second) << r.usage;
        // Comparing addresses, not contents, proves that the lookup returns this very row of the
        // table and not another that looks the same.
        EXPECT_EQ(KeyCodes::byUsage(r.usage), &r);
        EXPECT_EQ(KeyCodes::byEvdev(r.evdev), &r);
    }
    // A row added to the table or taken from it has to change this number too.
    EXPECT_EQ(KeyCodes::table().size(), 114u);
}

TEST(KeyFlagsTest, HeldModifiersFromFlags) {
    struct Case {
        uint64_t flags;
        uint8_t held;  // bit i: modifiers()[i], left Ctrl, Shift, Option, Cmd, then the right ones
    };
    // A generic flag says that some key of the pair is down and the device bits say which. With
    // both Cmd bits, 0x18 = 0x08 + 0x10, the result is bit 3 and bit 7, 0x88. In the mixed row 0x4
    // picks right Shift, bit 5, while Option has no device bit and falls back to its left key, bit
    // 2: 0x20 + 0x04 = 0x24.
    for (const Case& c : {
             Case{0, 0}, Case{KeyFlags::command, 0x08},  // generic only: the left key
             Case{KeyFlags::command | 0x10, 0x80},       // right Cmd by its device bit
             Case{KeyFlags::command | 0x18, 0x88},       // both Cmd keys
             Case{KeyFlags::control | 0x2000, 0x10},     // right Ctrl
             Case{KeyFlags::shift | KeyFlags::alternate | 0x4, 0x24},  // right Shift, left Option
             Case{0x2, 0},  // a device bit without its generic flag holds nothing
         }) {
        EXPECT_EQ(KeyFlags::heldModifiers(c.flags), c.held) << std::hex << c.flags;
    }
    // The way back sets the generic flag and the device bit for each held key: in 0x81, bit 0 is
    // left Ctrl (0x1) and bit 7 is right Cmd (0x10).
    EXPECT_EQ(KeyFlags::flagsOf(0x81), KeyFlags::control | 0x1 | KeyFlags::command | 0x10);
}

// A handler made of closures; records every event it sees.
class Handler final : public KeyTapHandler {
  public:
    // This default passes a key on with no flags at all, which would strip the modifiers held
    // around it. The fixture puts passAsIs in its place.
    std::function<void(const KeyTapEvent&, KeyVerdict&)> event =
        [](const KeyTapEvent&, KeyVerdict& out) { out.emits.push_back(KeyEmit::pass(0)); };
    std::function<void(double, KeyVerdict&)> tick = [](double, KeyVerdict&) {};
    // seen and ticks have no lock. The tap thread fills them, so a test reads them only after
    // idle() or once the tap has stopped.
    std::vector<KeyTapEvent> seen;
    std::vector<double> ticks;
    int stops = 0;

    void onEvent(const KeyTapEvent& e, KeyVerdict& out) override {
        // Recorded before the closure runs, so an event whose closure stalls or throws is still in
        // the list.
        seen.push_back(e);
        event(e, out);
    }
    void onTick(double now, KeyVerdict& out) override {
        ticks.push_back(now);
        tick(now, out);
    }
    // Called at the end of onStop. It tells a test that the tap has ended where the thread ends by
    // itself, or after stop() has already given up waiting for it.
    std::function<void()> onStopped;
    void onStop() override {
        ++stops;
        if (onStopped) onStopped();
    }
};

// Hands on every event with its own flags, as a tap with nothing to do.
void passAsIs(const KeyTapEvent& e, KeyVerdict& out) {
    // The flags in a pass are the modifiers the key shall be seen with. Handing back the event's
    // own flags leaves the held modifiers alone, so no extra modifier writes appear in the record.
    out.emits.push_back(KeyEmit::pass(e.flags));
}

// The tap owns the source and the sink, while src and out keep their state reachable from the
// test. The tap is the last member and so is destroyed first, before the clock, the handler and
// the lists that it refers to.
class KeyTapTest : public ::testing::Test {
  protected:
    KeyTapTest() {
        auto source = std::make_unique<ScriptedKeySource>();
        auto sink = std::make_unique<RecordingKeySink>();
        // The state has to be fetched before the move below; afterwards these local pointers are
        // empty.
        src = source->state();
        out = sink->state();
        handler.event = passAsIs;
        KeyTap::Options o;
        o.clock = &clock;
        // Without a watchdog thread the stall check runs only where a test calls checkStall(), so
        // the outcome depends on the fake clock and not on how busy the machine is.
        o.watchdogThread = false;
        // The tap may log from its own thread as well as from the thread that calls it, hence the
        // lock here and in logLines().
        o.log = [this](const std::string& line) {
            std::lock_guard lock(logMu);
            lines.push_back(line);
        };
        o.failed = [this](const std::string& why) {
            std::lock_guard lock(logMu);
            failures.push_back(why);
        };
        tap = std::make_unique<KeyTap>(std::move(source), std::move(sink), handler, o);
    }
    // Stops the tap while every member is still alive. A test that has stopped it already just
    // stops it a second time.
    ~KeyTapTest() override { tap->stop(); }

    void start() {
        std::string error;
        ASSERT_TRUE(tap->start(error)) << error;
    }
    // value follows the kernel's key events: 1 is a press, 2 a repeat, 0 a release. The device
    // number tells keyboards apart, for tests that unplug one or give one a mapping.
    void key(uint16_t code, int32_t value, uint32_t device = 1) {
        ScriptedKeySource::push(*src, RawKey{RawKey::Kind::key, device, code, value, 0});
    }
    // The default argument is evaluated at the call, so a wait that runs out is reported on the
    // test's own line and not in this helper.
    void idle(std::source_location at = std::source_location::current()) {
        (void)testing_support::keysTaken(*src, testing_support::kWaitLimit, at);
    }
    // Gets the tap thread out of its wait without a key. Moving the fake clock or queuing lights
    // wakes nobody, so a test calls this for the thread to look at them.
    void wake() {
        std::lock_guard lock(src->mu);
        src->wakePending = true;
        src->cv.notify_all();
    }
    // Takes the record and empties it, so each call shows only what was written since the call
    // before. Some tests call it just to drop the presses that set up the scene.
    std::vector<W> written() { return RecordingKeySink::take(*out); }
    bool grabbed() {
        std::lock_guard lock(src->mu);
        return src->grabbed;
    }
    // Returns a copy, so the caller can search it without the lock while the tap goes on logging.
    std::vector<std::string> logLines() {
        std::lock_guard lock(logMu);
        return lines;
    }

    FakeClock clock;
    Handler handler;
    std::shared_ptr<ScriptedKeySource::State> src;
    std::shared_ptr<RecordingKeySink::State> out;
    // Guards lines and failures.
    std::mutex logMu;
    std::vector<std::string> lines;
    std::vector<std::string> failures;  // what Options::failed was told
    std::unique_ptr<KeyTap> tap;
};

// A virtual keyboard that refuses a write, whether the tap thread hands a key
// on or another thread posts one: every keyboard goes back to the desktop at
// once, the virtual keyboard is removed (the kernel lets go of its keys), the
// tap ends, and why is said once in the log and to its owner. A later start
// takes the keyboards again.
class KeyTapSinkFailure : public KeyTapTest, public testing::WithParamInterface<bool> {};

TEST_P(KeyTapSinkFailure, GivesEveryKeyboardBackAtOnceAndSaysWhy) {
    const bool posted = GetParam();
    std::promise<void> ended;
    // The tap ends by itself here and nobody calls stop(), so the end of its handler is what the
    // test waits for.
    handler.onStopped = [&ended] { ended.set_value(); };
    start();
    ASSERT_TRUE(grabbed());
    key(KEY_LEFTSHIFT, 1);  // held on the virtual keyboard when the write fails
    // Shift has to be written before the sink starts to refuse, or the refusal would fall on Shift
    // and no key would be held when it comes.
    idle();
    {
        std::lock_guard lock(out->mu);
        out->failSend = true;
    }
    // A post fails on the thread that posts, so its effects can be checked as soon as it returns.
    // A key from a keyboard fails on the tap thread, and the test has to wait for the end.
    if (posted) {
        const auto emit = KeyEmit::post(0x00, KeyEmit::Kind::down, 0);  // A
        ASSERT_TRUE(emit.has_value());
        EXPECT_FALSE(tap->post(*emit));
        EXPECT_FALSE(grabbed()) << "given back before post() returned";
    } else {
        // No idle() after this one: the tap ends on this key, so its thread does not return to
        // waiting for more.
        key(KEY_A, 1);
    }
    EXPECT_TRUE(testing_support::ready(ended.get_future(), "the tap to end"));

    const std::string why = "虚拟键盘写不进去(test),键盘已全部交还系统,改键先停下";
    EXPECT_FALSE(grabbed());
    EXPECT_EQ(tap->state(), KeyTap::State::failed);
    EXPECT_FALSE(tap->running());
    {
        std::lock_guard lock(out->mu);
        EXPECT_FALSE(out->opened) << "the virtual keyboard is removed";
    }
    {
        std::lock_guard lock(logMu);
        // Comparing the whole list also proves that the owner was told exactly once. The owner
        // gets the bare text, the log the same text behind its prefix.
        EXPECT_EQ(failures, std::vector<std::string>{why});
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[改键] " + why), 1);
    }
    // Not even Shift's release is written, although Shift was held: the sink takes no more keys,
    // and removing the virtual keyboard is what lets go of it.
    EXPECT_EQ(written(), (std::vector<W>{{KEY_LEFTSHIFT, 1}})) << "nothing after the refusal";

    // The next start takes them again.
    {
        std::lock_guard lock(out->mu);
        out->failSend = false;
    }
    // The promise can be fulfilled only once and lives in this test. The tap started below stops
    // again in the fixture's destructor, when the closure would set it a second time, and after it
    // is gone.
    handler.onStopped = nullptr;
    start();
    EXPECT_TRUE(grabbed());
    EXPECT_EQ(tap->state(), KeyTap::State::running);
}

// false lets the tap thread meet the refusal, true a post from the test's thread.
INSTANTIATE_TEST_SUITE_P(HandedOnOrPosted, KeyTapSinkFailure, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "posted" : "handedOn");
                         });

TEST_F(KeyTapTest, EventsReachTheHandlerInTheEngineVocabularyAndPassThrough) {
    start();
    // Counted after start(), whose own log lines are not what this test is about.
    const size_t logged = logLines().size();
    key(KEY_RIGHTSHIFT, 1);
    key(KEY_S, 1);
    key(KEY_S, 2);
    key(KEY_S, 0);
    key(KEY_RIGHTSHIFT, 0);
    idle();
    ASSERT_EQ(handler.seen.size(), 5u);
    const KeyTapEvent& shiftDown = handler.seen[0];
    EXPECT_EQ(shiftDown.type, KeyTapEvent::Type::flagsChanged);
    EXPECT_EQ(shiftDown.vk, 0x3C);
    // A modifier's event carries the flags as they are after the change: its press already has
    // Shift and the right key's device bit, and its release, seen[4], has neither.
    EXPECT_EQ(shiftDown.flags, KeyFlags::shift | 0x4);
    const KeyTapEvent& sDown = handler.seen[1];
    EXPECT_EQ(sDown.type, KeyTapEvent::Type::keyDown);
    EXPECT_EQ(sDown.vk, 0x01);
    EXPECT_EQ(sDown.usage, 0x16);
    EXPECT_FALSE(sDown.repeat);
    EXPECT_EQ(sDown.flags, KeyFlags::shift | 0x4);
    // The fake clock has not moved since the start, so the event's time equals now exactly.
    EXPECT_EQ(sDown.time, clock.now());
    EXPECT_TRUE(handler.seen[2].repeat);
    EXPECT_EQ(handler.seen[3].type, KeyTapEvent::Type::keyUp);
    EXPECT_EQ(handler.seen[4].flags, 0u);
    EXPECT_EQ(written(),
              (std::vector<W>{
                  {KEY_RIGHTSHIFT, 1}, {KEY_S, 1}, {KEY_S, 2}, {KEY_S, 0}, {KEY_RIGHTSHIFT, 0}}));
    // Typing writes nothing to the log.
    EXPECT_EQ(logLines().size(), logged);
}

TEST_F(KeyTapTest, VerdictsSwallowReplaceAndStripModifiers) {
    handler.event = [](const KeyTapEvent& e, KeyVerdict& out) {
        // A verdict with no emits is what swallows a key. F18's press and its release both end
        // here, so the desktop sees neither.
        if (e.code == KEY_F18) return;  // a trigger key: swallowed
        if (e.code == KEY_J && e.type == KeyTapEvent::Type::keyDown) {
            // Replaced by Cmd+Left, then the key itself without Shift.
            out.emits.push_back(*KeyEmit::post(0x7B, KeyEmit::Kind::down, KeyFlags::command));
            out.emits.push_back(*KeyEmit::post(0x7B, KeyEmit::Kind::up, KeyFlags::command));
            // The generic flag and the device bit of left Shift have to go together. J's release
            // does not come through here and is passed on with its own flags.
            out.emits.push_back(KeyEmit::pass(e.flags & ~(KeyFlags::shift | 0x2)));
            return;
        }
        out.emits.push_back(KeyEmit::pass(e.flags));
    };
    start();
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    idle();
    EXPECT_TRUE(written().empty());
    key(KEY_LEFTSHIFT, 1);
    key(KEY_J, 1);
    key(KEY_J, 0);
    idle();
    // The order keeps the desktop from seeing a wrong chord: Shift goes up before Cmd goes down,
    // and comes back only after Cmd is up, so the arrow arrives as Cmd+Left and not as
    // Cmd+Shift+Left. At the end Shift is down again, as it is on the real keyboard.
    EXPECT_EQ(written(), (std::vector<W>{{KEY_LEFTSHIFT, 1},
                                         // Cmd held for the synthetic key only, Shift let go
                                         {KEY_LEFTSHIFT, 0},
                                         {KEY_LEFTMETA, 1},
                                         {KEY_LEFT, 1},
                                         {KEY_LEFTMETA, 0},
                                         {KEY_LEFTSHIFT, 1},
                                         {KEY_LEFT, 0},  // a release needs no modifiers
                                         // the key itself without Shift, which comes back after
                                         {KEY_LEFTSHIFT, 0},
                                         {KEY_J, 1},
                                         {KEY_LEFTSHIFT, 1},
                                         {KEY_J, 0}}));
}

TEST_F(KeyTapTest, AskedForTicksComeWhenTheirTimeIsDue) {
    // No emit, so K itself is swallowed and the A in the record can only come from the tick.
    handler.event = [](const KeyTapEvent&, KeyVerdict& out) { out.tickAfter = 0.2; };
    handler.tick = [](double, KeyVerdict& out) {
        out.emits.push_back(*KeyEmit::post(0x00, KeyEmit::Kind::down, 0));
    };
    start();
    const double t0 = clock.now();
    key(KEY_K, 1);
    idle();
    // The request is for 0.2 s. After 0.1 s a wake brings no tick; after 0.1 + 0.1 it is due, and
    // the tick is given the clock's current time.
    clock.advance(0.1);
    wake();
    idle();
    EXPECT_TRUE(handler.ticks.empty());
    clock.advance(0.1);
    wake();
    idle();
    ASSERT_EQ(handler.ticks.size(), 1u);
    EXPECT_DOUBLE_EQ(handler.ticks[0], t0 + 0.2);
    EXPECT_EQ(written(), (std::vector<W>{{KEY_A, 1}}));
    // The tick's own verdict asked for no further tick, so another wake has nothing to bring.
    wake();
    idle();
    EXPECT_EQ(handler.ticks.size(), 1u);  // one tick per request
}

// The handler stalls on one event until the test lets it go (or a failure
// after kWaitLimit does).
struct Gate {
    // Guards entered and open. Neither is ever set back, so after release() later events pass
    // straight through.
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    void enterAndWait() {
        std::unique_lock lock(mu);
        entered = true;
        cv.notify_all();
        (void)testing_support::waitOn(
            cv, lock, [&] { return open; }, "the test to let the stalled event go");
    }
    // To be called before the clock is moved. Otherwise the time could pass before the event has
    // begun, and the stall would look shorter than meant.
    void waitEntered() {
        std::unique_lock lock(mu);
        (void)testing_support::waitOn(
            cv, lock, [&] { return entered; }, "the handler to stall on its event");
    }
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

TEST_F(KeyTapTest, AStalledEventGivesTheKeyboardsBackAndTheTapComesBackAfterIt) {
    Gate gate;
    handler.event = [&](const KeyTapEvent& e, KeyVerdict& out) {
        // Only X's press stalls; the keys before and after it pass as usual.
        if (e.code == KEY_X && e.type == KeyTapEvent::Type::keyDown) gate.enterAndWait();
        out.emits.push_back(KeyEmit::pass(e.flags));
    };
    start();
    key(KEY_LEFTCTRL, 1);
    key(KEY_C, 1);
    idle();
    EXPECT_EQ(written(), (std::vector<W>{{KEY_LEFTCTRL, 1}, {KEY_C, 1}}));
    key(KEY_X, 1);
    gate.waitEntered();
    // 0.9 s is still within the limit, 0.9 + 0.15 = 1.05 s is past it.
    clock.advance(0.9);
    EXPECT_FALSE(tap->checkStall());
    EXPECT_TRUE(grabbed());
    clock.advance(0.15);
    // The tap thread is still held in the handler, so it is this call, on the test's thread, that
    // gives the keyboards back and writes the releases.
    EXPECT_TRUE(tap->checkStall());
    // The keyboards type directly again, and nothing stays held on the
    // virtual keyboard (the modifier last).
    EXPECT_FALSE(grabbed());
    EXPECT_EQ(tap->state(), KeyTap::State::givenBack);
    EXPECT_EQ(written(), (std::vector<W>{{KEY_C, 0}, {KEY_LEFTCTRL, 0}}));
    EXPECT_TRUE(tap->heldKeys().empty());
    const auto log = logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("键盘先交还系统"), std::string::npos) << log.back();
    EXPECT_FALSE(tap->checkStall());  // once per stall

    gate.release();
    idle();
    // The late verdict is dropped; the keyboards are taken again and the
    // handler learns that releases may have been missed.
    EXPECT_TRUE(grabbed());
    EXPECT_EQ(tap->state(), KeyTap::State::running);
    EXPECT_TRUE(written().empty());
    ASSERT_FALSE(handler.seen.empty());
    EXPECT_EQ(handler.seen.back().type, KeyTapEvent::Type::disabledByTimeout);
    // Modifiers the desktop saw released count as up.
    key(KEY_V, 1);
    idle();
    // No release of left Ctrl was ever pushed, so flags of 0 mean that the tap itself forgot the
    // key when it gave the keyboards back. Had it not, V would arrive as Ctrl+V.
    EXPECT_EQ(handler.seen.back().flags, 0u);
    EXPECT_EQ(written(), (std::vector<W>{{KEY_V, 1}}));
}

TEST_F(KeyTapTest, StoppingDoesNotWaitForAThreadStuckPastTheTimeOut) {
    Gate gate;
    std::mutex doneMu;
    std::condition_variable doneCv;
    bool done = false;
    handler.event = [&](const KeyTapEvent& e, KeyVerdict& out) {
        if (e.code == KEY_X) gate.enterAndWait();
        out.emits.push_back(KeyEmit::pass(e.flags));
    };
    start();
    key(KEY_LEFTALT, 1);
    key(KEY_X, 1);
    gate.waitEntered();
    // Past the time limit, so stop() may give up on the thread instead of waiting for it.
    clock.advance(1.5);
    tap->stop();  // returns although the handler still waits
    EXPECT_TRUE(tap->abandoned());
    EXPECT_EQ(tap->state(), KeyTap::State::stopped);
    EXPECT_FALSE(grabbed());
    // X is missing because its verdict never came. Alt was written before the stall and so has to
    // be released.
    EXPECT_EQ(written(), (std::vector<W>{{KEY_LEFTALT, 1}, {KEY_LEFTALT, 0}}));
    std::string error;
    // The old thread is still in the handler, and a tap that has abandoned its thread refuses to
    // start again.
    EXPECT_FALSE(tap->start(error));
    // Once the handler comes back the thread ends quietly, writing nothing.
    handler.onStopped = [&] {
        std::lock_guard lock(doneMu);
        done = true;
        doneCv.notify_all();
    };
    // onStopped is set before this, while the thread is still held. Set afterwards, it could miss
    // the thread's end, and the wait below would run out.
    gate.release();
    std::unique_lock lock(doneMu);
    EXPECT_TRUE(testing_support::waitOn(
        doneCv, lock, [&] { return done; }, "the abandoned tap thread to end"));
    EXPECT_TRUE(written().empty());
}

// A test's wait for the tap thread to take its keys has a limit: past it the
// test fails on the line that waited, saying what was left, instead of
// hanging its whole run; once the thread can take them, the same wait
// passes. The limit is given as none at all, so nothing here waits.
class KeysTakenLimit : public KeyTapTest, public testing::WithParamInterface<bool> {};

TEST_P(KeysTakenLimit, FailsOnTheLineThatWaitedSayingWhatWasLeft) {
    const bool stuck = GetParam();  // else the tap never started
    Gate gate;
    handler.event = [&](const KeyTapEvent& e, KeyVerdict& out) {
        if (stuck && e.code == KEY_X) gate.enterAndWait();
        out.emits.push_back(KeyEmit::pass(e.flags));
    };
    // In the other case the key is pushed to a source that nobody has opened, and stays queued.
    if (stuck) start();
    key(KEY_X, 1);
    if (stuck) gate.waitEntered();

    testing::TestPartResultArray failures;
    bool taken = true;
    int line = 0;
    {
        // Within this block a failure on this thread goes into the array and does not fail the
        // test. The checks on it come after the block, where failures count again.
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // Has to stay directly above the keysTaken call. Anything put between the two, even a
        // comment, makes the check of f.line_number() fail.
        line = __LINE__ + 1;
        taken = testing_support::keysTaken(*src, std::chrono::milliseconds(0));
    }
    EXPECT_FALSE(taken);
    ASSERT_EQ(failures.size(), 1);
    const testing::TestPartResult& f = failures.GetTestPartResult(0);
    EXPECT_TRUE(f.nonfatally_failed());
    EXPECT_STREQ(f.file_name(), __FILE__);
    EXPECT_EQ(f.line_number(), line);
    // A stuck thread has already taken X from the queue, so 0 keys are left and only the waiting
    // is missing. With a tap that never started the 1 key is still there.
    EXPECT_STREQ(f.message(),
                 stuck ? "Failed\nwaited 0 s in vain for the key tap thread to take every queued "
                         "key and wait for more: 0 key(s) still queued, the keyboards open, the "
                         "tap thread not waiting for keys"
                       : "Failed\nwaited 0 s in vain for the key tap thread to take every queued "
                         "key and wait for more: 1 key(s) still queued, the keyboards not open, "
                         "the tap thread not waiting for keys");

    if (stuck) {
        gate.release();
    } else {
        start();
    }
    EXPECT_TRUE(testing_support::keysTaken(*src));
    // Both cases end alike: a key queued before start() is not lost but handed on once the tap
    // runs.
    EXPECT_EQ(written(), (std::vector<W>{{KEY_X, 1}}));
}

INSTANTIATE_TEST_SUITE_P(TapNeverStartedOrStuck, KeysTakenLimit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "ThreadStuckOnAnEvent" : "TapNeverStarted";
                         });

TEST_F(KeyTapTest, StoppingReleasesEveryHeldKeyAndGivesTheKeyboardsBack) {
    start();
    key(KEY_RIGHTALT, 1);
    key(KEY_Q, 1);
    key(KEY_W, 1);
    key(KEY_W, 0);
    idle();
    (void)written();
    tap->stop();
    // W went up before the stop and gets no second release. Of the two still held, the plain key
    // goes first and the modifier last, so Q does not end up down without its Alt.
    EXPECT_EQ(written(), (std::vector<W>{{KEY_Q, 0}, {KEY_RIGHTALT, 0}}));
    EXPECT_FALSE(grabbed());
    EXPECT_FALSE(src->opened);
    EXPECT_FALSE(out->opened);
    EXPECT_EQ(handler.stops, 1);
    EXPECT_EQ(tap->state(), KeyTap::State::stopped);
    EXPECT_FALSE(tap->post(KeyEmit{KeyEmit::Kind::down, KEY_A, 0}));
    // A second start works from scratch.
    start();
    EXPECT_TRUE(grabbed());
    // Counts both starts: the virtual keyboard is made anew for each one.
    EXPECT_EQ(out->opens, 2);
}

TEST_F(KeyTapTest, TheQuitPathStopsTheTap) {
    // The quit notice is shared by the whole process, so it is reset before this test and after
    // it; other tests must not find it already posted.
    WillTerminate::resetForTesting();
    start();
    key(KEY_LEFTMETA, 1);
    idle();
    (void)written();
    // The tap stops within this call: the checks below follow at once, with no idle() or stop()
    // between.
    WillTerminate::post();
    EXPECT_EQ(written(), (std::vector<W>{{KEY_LEFTMETA, 0}}));
    EXPECT_FALSE(grabbed());
    EXPECT_EQ(tap->state(), KeyTap::State::stopped);
    WillTerminate::resetForTesting();
}

TEST_F(KeyTapTest, AnErrorOnTheTapThreadGivesEverythingBack) {
    handler.event = [](const KeyTapEvent& e, KeyVerdict& out) {
        // Thrown on the tap thread, before any emit, so B is never written. The tap has to catch
        // it, since an exception that leaves a thread ends the process.
        if (e.code == KEY_B) throw std::runtime_error("boom");
        out.emits.push_back(KeyEmit::pass(e.flags));
    };
    start();
    key(KEY_LEFTSHIFT, 1);
    key(KEY_N, 1);
    idle();
    (void)written();
    key(KEY_B, 1);
    {
        // The thread gives the keyboards back as it ends.
        std::unique_lock lock(src->mu);
        // idle() would not do here, because the thread ends and does not wait for keys again. The
        // source's own condition variable tells when the grab is dropped.
        EXPECT_TRUE(testing_support::waitOn(
            src->cv, lock, [&] { return !src->grabbed; },
            "the tap thread to give the keyboards back"));
    }
    // The wait above only shows that the keyboards are back. Stopping first makes sure the
    // releases are in the record before it is read.
    tap->stop();
    EXPECT_EQ(written(), (std::vector<W>{{KEY_N, 0}, {KEY_LEFTSHIFT, 0}}));
    EXPECT_FALSE(grabbed());
    bool logged = false;
    for (const auto& line : logLines()) logged |= line.find("boom") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(KeyTapTest, NoVirtualKeyboardMeansNoKeyboardIsTaken) {
    out->failOpen = true;
    std::string error;
    EXPECT_FALSE(tap->start(error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(src->opened);
    // Zero changes means the keyboards were not taken even for a moment. Taken with no virtual
    // keyboard to write to, they would leave the user unable to type.
    EXPECT_EQ(src->grabChanges, 0);
    EXPECT_EQ(tap->state(), KeyTap::State::stopped);
}

TEST_F(KeyTapTest, AnUnpluggedKeyboardLetsGoOfItsHeldKeys) {
    start();
    key(KEY_D, 1, 7);
    key(KEY_E, 1, 8);
    idle();
    (void)written();
    // Held keys are kept per keyboard: device 7 takes only its D with it, and E on device 8 stays
    // down.
    ScriptedKeySource::push(*src, RawKey{RawKey::Kind::deviceGone, 7, 0, 0, 0});
    idle();
    EXPECT_EQ(written(), (std::vector<W>{{KEY_D, 0}}));
    EXPECT_EQ(tap->heldKeys(), (std::vector<uint16_t>{KEY_E}));
}

TEST_F(KeyTapTest, ModifierRepeatsAreHandedOnWithoutADecision) {
    start();
    key(KEY_LEFTCTRL, 1);
    key(KEY_LEFTCTRL, 2);
    idle();
    // The repeat reaches the sink but not the handler: it changes no flags, so there is nothing to
    // decide.
    EXPECT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(written(), (std::vector<W>{{KEY_LEFTCTRL, 1}, {KEY_LEFTCTRL, 2}}));
}

TEST_F(KeyTapTest, PostedModifierChangesFollowTheDeviceBits) {
    start();
    // Right Cmd pressed by its device bit, then released by flags without it.
    EXPECT_TRUE(
        tap->post(KeyEmit{KeyEmit::Kind::modifier, KEY_RIGHTMETA, KeyFlags::command | 0x10}));
    // The generic Cmd flag is still set, but the device bit now names the left key. For the right
    // key that means up, so a release is written.
    EXPECT_TRUE(
        tap->post(KeyEmit{KeyEmit::Kind::modifier, KEY_RIGHTMETA, KeyFlags::command | 0x8}));
    EXPECT_EQ(written(), (std::vector<W>{{KEY_RIGHTMETA, 1}, {KEY_RIGHTMETA, 0}}));
    // A is no modifier, so no flag could say whether it is down, and the post is refused.
    EXPECT_FALSE(tap->post(KeyEmit{KeyEmit::Kind::modifier, KEY_A, KeyFlags::command}));
}

TEST_F(KeyTapTest, TheDesktopsLightsReachTheKeyboardsAndCapsLockShowsInTheFlags) {
    start();
    {
        std::lock_guard lock(out->mu);
        out->leds.push_back({LED_CAPSL, 1});
        out->leds.push_back({LED_NUML, 1});
    }
    wake();
    idle();
    {
        std::lock_guard lock(src->mu);
        EXPECT_EQ(src->leds, (std::map<uint16_t, int32_t>{{LED_CAPSL, 1}, {LED_NUML, 1}}));
    }
    key(KEY_A, 1);
    idle();
    ASSERT_EQ(handler.seen.size(), 1u);
    // Num Lock's light goes to the keyboards too but adds no flag; only Caps Lock shows up here.
    EXPECT_EQ(handler.seen[0].flags, KeyFlags::alphaShift);
}

TEST_F(KeyTapTest, EachKeyboardsMappingTurnsItsKeysAndAReleaseFollowsItsPress) {
    auto store = std::make_shared<FakeKeyMappingStore>();
    KeyTap::Options o;
    o.clock = &clock;
    o.watchdogThread = false;
    o.mappings = store;
    auto source = std::make_unique<ScriptedKeySource>();
    auto sink = std::make_unique<RecordingKeySink>();
    src = source->state();
    out = sink->state();
    // Takes the place of the fixture's tap, which was never started. src and out were pointed at
    // the new ends above, so the helpers work on this one.
    tap = std::make_unique<KeyTap>(std::move(source), std::move(sink), handler, o);
    // Entered before the deviceAdded event below, so that the tap finds who keyboard 3 is when it
    // registers it with the store.
    src->keyboards[3] = TakenKeyboard{0x05AC, 0x024F, 77, "Board"};
    start();
    ScriptedKeySource::push(*src, RawKey{RawKey::Kind::deviceAdded, 3, 0, 0, 0});
    idle();
    const auto services = store->services();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].id, 3u);
    EXPECT_EQ(services[0].vendorId, 0x05AC);
    EXPECT_EQ(services[0].productId, 0x024F);
    EXPECT_EQ(services[0].locationId, 77);
    // Caps Lock of keyboard 3 goes to F18; keyboard 4 keeps its own.
    constexpr int64_t page = int64_t{7} << 32;
    // Each side holds the usage page, 7, in its upper half and the key's usage in the lower, so
    // 0x700000039 (Caps Lock) becomes 0x70000006D (F18).
    store->setMapping(3, {{page | 0x39, page | 0x6D}});
    key(KEY_CAPSLOCK, 1, 3);
    idle();
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].usage, 0x6D);
    EXPECT_EQ(handler.seen[0].vk, 0x4F);
    EXPECT_EQ(handler.seen[0].type, KeyTapEvent::Type::keyDown);
    // Cleared while the key is still down. Its release must go to F18 all the same, or F18 would
    // stay held and Caps Lock get a release without a press. The next press on keyboard 3 is plain
    // Caps Lock again.
    store->setMapping(3, {});
    key(KEY_CAPSLOCK, 0, 3);
    key(KEY_CAPSLOCK, 1, 4);
    key(KEY_CAPSLOCK, 0, 4);
    key(KEY_CAPSLOCK, 1, 3);
    idle();
    EXPECT_EQ(written(), (std::vector<W>{{KEY_F18, 1},
                                         {KEY_F18, 0},  // where its press went
                                         {KEY_CAPSLOCK, 1},
                                         {KEY_CAPSLOCK, 0},
                                         {KEY_CAPSLOCK, 1}}));
    ScriptedKeySource::push(*src, RawKey{RawKey::Kind::deviceGone, 3, 0, 0, 0});
    idle();
    EXPECT_TRUE(store->services().empty());
}

// Records what the tap tells its observer.
class Watcher final : public KeyTapObserver {
  public:
    // Reports can come from the tap thread and, for a post, from the thread that posts, so the
    // list is locked.
    void pressed(const TakenKeyboard& k, uint16_t code) override {
        std::lock_guard lock(mu);
        seen.push_back("press " + k.name + " " + std::to_string(code));
    }
    void handedOn(uint16_t code, bool synthetic) override {
        std::lock_guard lock(mu);
        seen.push_back((synthetic ? "made " : "on ") + std::to_string(code));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        return std::exchange(seen, {});
    }
    std::mutex mu;  // guards seen
    std::vector<std::string> seen;
};

TEST_F(KeyTapTest, TheObserverSeesPressesBeforeTheMappingAndWhatIsHandedOn) {
    auto store = std::make_shared<FakeKeyMappingStore>();
    Watcher watcher;
    KeyTap::Options o;
    o.clock = &clock;
    o.watchdogThread = false;
    o.mappings = store;
    o.observer = &watcher;
    auto source = std::make_unique<ScriptedKeySource>();
    auto sink = std::make_unique<RecordingKeySink>();
    src = source->state();
    out = sink->state();
    handler.event = [](const KeyTapEvent& e, KeyVerdict& v) {
        if (e.code == KEY_F18) {  // a trigger: replaced by a key of ours
            if (e.type == KeyTapEvent::Type::keyDown) {
                v.emits.push_back(*KeyEmit::post(0x0B, KeyEmit::Kind::down, 0));  // B
                // Releases are not reported to the observer: B shows up once in the list below,
                // not twice.
                v.emits.push_back(*KeyEmit::post(0x0B, KeyEmit::Kind::up, 0));
            }
            return;
        }
        v.emits.push_back(KeyEmit::pass(e.flags));
    };
    tap = std::make_unique<KeyTap>(std::move(source), std::move(sink), handler, o);
    src->keyboards[3] = TakenKeyboard{0x05AC, 0x024F, 77, "Board"};
    start();
    ScriptedKeySource::push(*src, RawKey{RawKey::Kind::deviceAdded, 3, 0, 0, 0});
    idle();
    constexpr int64_t page = int64_t{7} << 32;
    store->setMapping(3, {{page | 0x39, page | 0x6D}});  // Caps Lock -> F18
    key(KEY_A, 1, 3);
    key(KEY_A, 2, 3);  // a repeat is no press
    key(KEY_A, 0, 3);
    key(KEY_LEFTSHIFT, 1, 3);  // a modifier is pressed but no key-down
    key(KEY_LEFTSHIFT, 0, 3);
    key(KEY_CAPSLOCK, 1, 3);
    key(KEY_CAPSLOCK, 0, 3);
    idle();
    ASSERT_TRUE(tap->post(*KeyEmit::post(0x01, KeyEmit::Kind::down, 0)));  // S
    // A gives a press and a hand-on; its repeat and release give nothing. Shift gives only the
    // press. Caps Lock is named by its own code although the mapping turns it into F18, and as the
    // handler swallows F18 only the B made in its place follows. S, posted from outside, counts as
    // made too.
    EXPECT_EQ(watcher.take(), (std::vector<std::string>{
                                  "press Board " + std::to_string(KEY_A),
                                  "on " + std::to_string(KEY_A),
                                  "press Board " + std::to_string(KEY_LEFTSHIFT),
                                  "press Board " + std::to_string(KEY_CAPSLOCK),
                                  "made " + std::to_string(KEY_B),
                                  "made " + std::to_string(KEY_S),
                              }));
}

}  // namespace
}  // namespace ovik::platform

namespace ovik::platform {
namespace {

TEST_F(KeyTapTest, AStopOfTheProcessGivesTheKeyboardsBackAndGoingOnTakesThemAgain) {
    start();
    key(KEY_LEFTCTRL, 1);
    key(KEY_C, 1);
    idle();
    EXPECT_EQ(written(), (std::vector<W>{{KEY_LEFTCTRL, 1}, {KEY_C, 1}}));
    // Everything is given back before this returns, which matters because a stopped process could
    // no longer do it.
    tap->suspend(true);
    // Before the process stops nothing stays held and no keyboard is ours.
    EXPECT_FALSE(grabbed());
    EXPECT_TRUE(tap->suspended());
    EXPECT_EQ(written(), (std::vector<W>{{KEY_C, 0}, {KEY_LEFTCTRL, 0}}));
    EXPECT_TRUE(tap->heldKeys().empty());
    EXPECT_FALSE(tap->post(KeyEmit{KeyEmit::Kind::down, KEY_A, 0}));
    tap->suspend(true);  // a second stop signal changes nothing
    EXPECT_TRUE(written().empty());

    tap->suspend(false);
    // The tap thread takes the keyboards again before it waits for keys, so the grab is checked
    // only after this.
    idle();
    EXPECT_TRUE(grabbed());
    EXPECT_FALSE(tap->suspended());
    EXPECT_EQ(tap->state(), KeyTap::State::running);
    ASSERT_FALSE(handler.seen.empty());
    EXPECT_EQ(handler.seen.back().type, KeyTapEvent::Type::disabledByTimeout);
    // What was held before the stop counts as up now.
    key(KEY_V, 1);
    idle();
    // Left Ctrl's release never came, as it may have happened while the process stood still, so
    // the tap starts over with no modifier down.
    EXPECT_EQ(handler.seen.back().flags, 0u);
    EXPECT_EQ(written(), (std::vector<W>{{KEY_V, 1}}));
    const auto log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "[改键] 程序要暂停,键盘先交还系统"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "[改键] 程序继续运行,重新接管键盘"), log.end());
}

TEST_F(KeyTapTest, AStoppedTapHasNothingToSuspend) {
    // The request is not kept for later: the start that follows takes the keyboards as usual.
    tap->suspend(true);
    EXPECT_FALSE(tap->suspended());
    start();
    EXPECT_TRUE(grabbed());
}

// Making the virtual keyboard can take a while: a key posted meanwhile (a
// macro, a key action) is refused at once instead of waiting for it, and
// once the tap runs a post goes through.
TEST_F(KeyTapTest, APostWhileTheVirtualKeyboardIsMadeDoesNotWaitForIt) {
    testing_support::Gate making;  // the virtual keyboard is being made
    testing_support::Gate made;    // lets that end
    {
        std::lock_guard lock(out->mu);
        // Runs while the sink is being opened, so it holds start() halfway through until made is
        // opened.
        out->opening = [&] {
            making.open();
            (void)made.wait("the test to let the virtual keyboard be made");
        };
    }
    std::atomic<bool> started{false};
    testing_support::JoinedThread starting([&] { made.open(); },
                                           [&] {
                                               std::string error;
                                               started = tap->start(error);
                                           });
    ASSERT_TRUE(making.wait("the virtual keyboard to be made"));
    testing_support::Gate posted;
    // Both start out opposite to what is expected, so the checks below fail if the post never got
    // to set them.
    bool ok = true;
    std::vector<uint16_t> held{KEY_Z};
    testing_support::JoinedThread posting(
        [&] { made.open(); },
        [&] {
            ok = tap->post(KeyEmit{KeyEmit::Kind::down, KEY_A, 0});
            held = tap->heldKeys();
            posted.open();
        });
    // This is the real check: the post comes back while made is still closed, that is, while
    // start() is held.
    EXPECT_TRUE(posted.wait("a post while the virtual keyboard is made"));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(held.empty());
    made.open();
    posting.join();
    starting.join();
    ASSERT_TRUE(started);
    EXPECT_TRUE(tap->post(KeyEmit{KeyEmit::Kind::down, KEY_A, 0}));
    EXPECT_EQ(written(), (std::vector<W>{{KEY_A, 1}}));
}

// A virtual keyboard that cannot be made says why in Chinese, where the
// keymap window shows it. Only where the machine has no uinput node: no test
// makes a virtual keyboard on a machine that could.
TEST(UinputKeySinkTest, WithoutAUinputNodeItSaysWhyInChinese) {
    if (::access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/uinput";
    const std::unique_ptr<KeySink> sink = makeUinputKeySink();
    std::string error;
    EXPECT_FALSE(sink->open(error));
    EXPECT_EQ(error, "/dev/uinput: ENOENT(没有这个文件或目录)");
    // A sink that never opened refuses keys and gives a reason, instead of failing on the missing
    // node.
    EXPECT_FALSE(sink->send(KEY_A, 1));
    EXPECT_EQ(sink->lastError(), "虚拟键盘不在了");
}

TEST(KeyTapAccessTest, TheDetailNamesTheNodesThatDidNotOpenAndTheRule) {
    const std::string rule =
        "请安装 Ovik 的 udev 规则 70-ovik-hidraw.rules(复制到 /etc/udev/rules.d/,执行 udevadm "
        "control --reload-rules 和 udevadm trigger),然后重新登录";
    struct Case {
        bool uinput;
        int keyboards;
        std::vector<std::string> closed;
        std::string detail;
        // Tells two causes apart when uinput is false: true means there is no node and the module
        // has to be loaded, false that the node is there but did not open, which calls for the
        // udev rule.
        bool missing = false;
    };
    const std::string load =
        "没有 /dev/uinput(内核的 uinput 模块没加载):执行 sudo modprobe uinput 加载;"
        "要每次开机自动加载,把一行 uinput 写进 /etc/modules-load.d/uinput.conf;";
    // The number counts the keyboards found and the list names those that did not open. With 2
    // found and 1 closed, one is left to remap, so no rule is asked for; with 2 and 2 none is
    // left, and the rule follows.
    for (const Case& c : {
             // No uinput node at all: the module, not the rule.
             Case{false, 2, {}, load, true},
             Case{false, 2, {"/dev/input/event3", "/dev/input/event5"},
                  load + "不能打开 /dev/input/event3、/dev/input/event5;" + rule, true},
             Case{true, 2, {}, ""},
             Case{false, 2, {}, "不能打开 /dev/uinput;" + rule},
             // One keyboard of two is enough to remap: it is named, no rule.
             Case{true, 2, {"/dev/input/event5"}, "不能打开 /dev/input/event5;"},
             Case{true,
                  2,
                  {"/dev/input/event3", "/dev/input/event5"},
                  "不能打开 /dev/input/event3、/dev/input/event5;" + rule},
             Case{false,
                  1,
                  {"/dev/input/event3"},
                  "不能打开 /dev/uinput;不能打开 /dev/input/event3;" + rule},
             Case{true, 0, {}, "没找到键盘;" + rule},
         }) {
        EXPECT_EQ(keyTapAccessDetail(c.uinput, c.keyboards, c.closed, c.missing), c.detail)
            << c.uinput << " " << c.keyboards << " " << c.missing;
    }
}

}  // namespace
}  // namespace ovik::platform
