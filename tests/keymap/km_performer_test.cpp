/*
 * Sends scripted key events through a Tap, which hands the trigger's action to a KMPerformer,
 * whose output goes back through the Tap to a recording sink. The fixture joins the two objects
 * with callbacks and holds the plan that trigger() replaces. Macros play apart from the test
 * thread, so the macro tests follow one order: type keys, wait until they are taken, wake a held
 * wait, drain, then compare the recorded writes. Logs, recorded waits and main-thread jobs share
 * one mutex and condition variable. The last test checks the owner keys by which a running macro
 * is looked up.
 */
#include "keymap/km_performer.h"
#include "keymap/keymap_engine.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "keymap/km_tap.h"
#include "keymap/scripted_tap.h"
#include "platform/input/keytap_fake.h"
#include "platform/threads/clock.h"
#include "support/deadline.h"
#include "support/keys_taken.h"

namespace ovik {
namespace {

using platform::KeyEmit;
using W = platform::RecordingKeySink::Written;

// The plan files its triggers under this number, while the tests type the evdev code KEY_F18. Both
// have to mean the same key, or the action under test never fires.
constexpr int64_t vkF18 = 0x4F;

// Usages are USB HID keyboard numbers: 0x04 comes out as KEY_A, 0xE1 as KEY_LEFTSHIFT. Without an
// edge the step is a press and a release; with "down" it is the press alone, and the key stays
// held until the macro ends or is stopped.
KMStep step(int64_t usage, std::optional<std::string> edge = std::nullopt) {
    KMStep s;
    s.usage = usage;
    s.edge = std::move(edge);
    return s;
}

KMAction keyAction(const std::string& type, int64_t usage,
                   std::optional<std::vector<std::string>> mods = std::nullopt) {
    KMAction a;
    a.type = type;
    a.usage = usage;
    a.mods = std::move(mods);
    return a;
}

KMAction mediaAction(const std::string& id) {
    KMAction a;
    a.type = "media";
    a.media = id;
    return a;
}

KMAction macroAction(std::vector<KMStep> steps, std::optional<std::string> mode,
                     std::optional<int64_t> count = std::nullopt) {
    KMAction a;
    a.type = "macro";
    a.macroId = "m1";
    a.steps = std::move(steps);
    a.interval = 10;
    if (mode) {
        KMRepeat r;
        r.mode = *mode;
        r.count = count;
        a.repeat = r;
    }
    return a;
}

// The whole event path: a scripted keyboard feeds the tap, F18 is the trigger
// of the action under test, and the performer writes to a recording virtual
// keyboard. Macro waits advance nothing real; a test may hold a macro at a
// chosen wait until it sees its stop.
class PerformerPathTest : public ::testing::Test {
  protected:
    PerformerPathTest() {
        KMPerformer::Env pe;
        // The performer is built before the tap exists. The callback looks up the tap member when
        // it is called, so the order works as long as nothing is posted during construction.
        pe.write = [this](const KeyEmit& e) { return tap->post(e); };
        pe.klog = [this](const std::string& line) { addLog(line); };
        pe.log = [this](const std::string& line) { addLog(line); };
        pe.toMain = [this](std::function<void()> fn) {
            std::lock_guard l(mu);
            mainJobs.push_back(std::move(fn));
        };
        pe.openApp = [this](const std::string& path) { opened.push_back(path); };
        pe.ovik = [this](const std::string& id, const std::optional<std::string>& profile) {
            commands.push_back(id + "@" + profile.value_or("none"));
        };
        pe.clock = &clock;
        // Apart from the held one, a wait is recorded and returns at once, so macros run at full
        // speed. The held wait ends when stopped() turns true, but a change of that state does not
        // signal cv by itself: someone has to notify, through nudge() or a log line.
        pe.macroWait = [this](double s, const std::function<bool()>& stopped) {
            std::unique_lock l(mu);
            waits.push_back(s);
            // The wait was added just above, so holdAt counts from 1: with 2, the second wait is
            // held. Later waits make the size larger than holdAt, so the hold happens once until a
            // test clears the vector.
            if (holdAt && waits.size() == *holdAt) {
                held = true;
                cv.notify_all();
                (void)testing_support::waitOn(
                    cv, l, [&] { return stopped(); }, "the held macro wait to be stopped");
            }
        };
        performer = std::make_unique<KMPerformer>(pe);

        Tap::Env env;
        env.plan = [this] { return plan; };
        env.perform = [this](const KMAction& a, bool down, uint64_t flags, const std::string& p) {
            performer->perform(a, down, flags, p);
        };
        env.stopped = [this] { performer->tapStopped(); };
        env.escDown = [this](double t) { (void)performer->player().escPressed(t); };
        env.keyboardGone = [this] { performer->player().stopLoop("设备拔掉", false); };
        env.log = [this](const std::string& line) { addLog(line); };
        env.clock = &clock;
        // Both src and out start as null pointers and nothing else here assigns them; the maker
        // fills them in, and key() and settle() depend on that.
        env.makeTap = testing_support::scriptedTapMaker(clock, src, out);
        tap = std::make_unique<Tap>(env);
    }
    // The order matters. The stop must come before the nudge so that a held wait sees it, and the
    // nudge before drain(), which would otherwise sit behind the held job. The tap is stopped
    // before the performer goes, because its callbacks call the performer, and the tap object goes
    // last because the performer writes through it.
    ~PerformerPathTest() override {
        performer->player().stopLoop("测试结束", false);
        nudge();
        performer->drain();
        tap->stop();
        performer.reset();
        tap.reset();
    }

    // Tests call this repeatedly on one fixture: a new plan replaces the old one, and start() also
    // brings back a tap that an earlier round stopped. What was recorded up to then is thrown
    // away, so the next comparison starts empty.
    void trigger(const KMAction& a, const std::string& profile = "*") {
        auto p = std::make_shared<KeymapEngine::Plan>();
        KeymapEngine::Plan::Trig t;
        t.kind = KeymapEngine::Plan::Trig::Kind::action;
        t.profile = profile;
        t.action = a;
        p->triggers[vkF18] = t;
        plan = p;
        tap->start();
        // A failed ASSERT in a helper returns from the helper alone; the calling test goes on.
        ASSERT_TRUE(tap->running());
        (void)platform::RecordingKeySink::take(*out);
    }
    void key(uint16_t code, int32_t value) {
        // Values follow evdev: 1 is a press, 0 a release, 2 an auto-repeat. The push does not wait
        // for the tap, so a test that needs the key's effect must call keysTaken() or settle()
        // afterwards.
        platform::ScriptedKeySource::push(*src, {platform::RawKey::Kind::key, 1, code, value, 0});
    }
    // Everything typed so far has gone through the tap, the macro queue and
    // the loop queue.
    std::vector<W> settle(std::source_location at = std::source_location::current()) {
        (void)testing_support::keysTaken(*src, testing_support::kWaitLimit, at);
        // Drained after the keys are taken, since a macro is queued by the tap handling its
        // trigger; the other way round, drain() could return before the macro was queued. A
        // looping macro must be stopped before this call, or it has no end to wait for.
        performer->drain();
        return platform::RecordingKeySink::take(*out);
    }
    // Until the macro waits where it is held (a failure after kWaitLimit).
    void waitHeld() {
        std::unique_lock l(mu);
        (void)testing_support::waitOn(
            cv, l, [&] { return held; }, "the macro to reach its held wait");
    }
    void nudge() {
        // The lock closes a gap: a waiter that has just found stopped() false still owns mu until
        // it sleeps, so the notification cannot slip in between its check and its sleep.
        std::lock_guard l(mu);
        cv.notify_all();
    }
    void runMain() {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard l(mu);
            // Swapped out so that the jobs run without the lock. A job may log, and addLog() locks
            // mu, which is not recursive. Jobs queued meanwhile stay for the next call.
            jobs.swap(mainJobs);
        }
        for (auto& j : jobs) j();
    }
    void addLog(const std::string& line) {
        std::lock_guard l(mu);
        log.push_back(line);
        cv.notify_all();
    }
    // Until a log line equal to `line` was written.
    void waitLogged(const std::string& line) {
        std::unique_lock l(mu);
        (void)testing_support::waitOn(
            cv, l, [&] { return std::ranges::find(log, line) != log.end(); },
            "the log line \"" + line + "\"");
    }
    std::vector<std::string> logLines() {
        std::lock_guard l(mu);
        // Returns a copy made under the lock, so tests can walk the lines while other threads go
        // on logging.
        return log;
    }

    platform::FakeClock clock;
    std::shared_ptr<const KeymapEngine::Plan> plan = std::make_shared<KeymapEngine::Plan>();
    // These two are declared before mu and cv and would by default be destroyed after them. The
    // explicit resets in the destructor end them while the mutex their callbacks lock still
    // exists.
    std::unique_ptr<KMPerformer> performer;
    std::unique_ptr<Tap> tap;
    std::shared_ptr<platform::ScriptedKeySource::State> src;
    std::shared_ptr<platform::RecordingKeySink::State> out;

    std::mutex mu;  // guards everything below
    std::condition_variable cv;
    std::vector<std::string> log;
    std::vector<std::function<void()>> mainJobs;
    std::vector<double> waits;
    std::optional<size_t> holdAt;
    bool held = false;
    // Main thread only.
    std::vector<std::string> opened;
    std::vector<std::string> commands;
};

struct PathCase {
    const char* name;
    KMAction action;
    std::vector<std::pair<uint16_t, int32_t>> typed;  // on the taken keyboard
    std::vector<W> want;                              // on the virtual keyboard
};

// The expected writes fix order as well as content. For the combination stored as cmd, shift,
// Shift still goes down first and comes up last: Shift, Meta, A down, then A, Meta, Shift up. An
// unknown media id and a disabled key write nothing, and F18 itself is swallowed in both cases.
TEST_F(PerformerPathTest, TriggerKeysBecomeTheirActionsOnTheVirtualKeyboard) {
    const std::vector<PathCase> cases{
        {"a key action ignores stored modifiers",
         keyAction("key", 0x05, std::vector<std::string>{"cmd"}),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {{KEY_B, 1}, {KEY_B, 0}}},
        {"a combination presses its modifiers around the key",
         keyAction("combo", 0x04, std::vector<std::string>{"cmd", "shift"}),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {{KEY_LEFTSHIFT, 1},
          {KEY_LEFTMETA, 1},
          {KEY_A, 1},
          {KEY_A, 0},
          {KEY_LEFTMETA, 0},
          {KEY_LEFTSHIFT, 0}}},
        {"a held combination repeats only its key",
         keyAction("combo", 0x04, std::vector<std::string>{"ctrl"}),
         {{KEY_F18, 1}, {KEY_F18, 2}, {KEY_F18, 2}, {KEY_F18, 0}},
         {{KEY_LEFTCTRL, 1}, {KEY_A, 1}, {KEY_A, 1}, {KEY_A, 1}, {KEY_A, 0}, {KEY_LEFTCTRL, 0}}},
        {"a media key",
         mediaAction("playPause"),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {{KEY_PLAYPAUSE, 1}, {KEY_PLAYPAUSE, 0}}},
        {"volume up",
         mediaAction("volumeUp"),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {{KEY_VOLUMEUP, 1}, {KEY_VOLUMEUP, 0}}},
        {"an unknown media id does nothing",
         mediaAction("eject"),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {}},
        {"a macro played twice",
         macroAction({step(0x04)}, "count", 2),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {{KEY_A, 1}, {KEY_A, 0}, {KEY_A, 1}, {KEY_A, 0}}},
        {"a macro that leaves Shift held lets it go",
         macroAction({step(0xE1, "down"), step(0x04)}, std::nullopt),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {{KEY_LEFTSHIFT, 1}, {KEY_A, 1}, {KEY_A, 0}, {KEY_LEFTSHIFT, 0}}},
        {"a disabled key types nothing",
         keyAction("disable", 0x04),
         {{KEY_F18, 1}, {KEY_F18, 0}},
         {}},
        {"ordinary keys pass untouched",
         keyAction("key", 0x05),
         {{KEY_J, 1}, {KEY_J, 0}},
         {{KEY_J, 1}, {KEY_J, 0}}},
    };
    // One fixture serves all rows, so each row relies on settle() having finished the previous
    // macro and emptied the recording.
    for (const PathCase& c : cases) {
        trigger(c.action);
        for (const auto& [code, value] : c.typed) key(code, value);
        EXPECT_EQ(settle(), c.want) << c.name;
        EXPECT_TRUE(tap->port()->heldKeys().empty()) << c.name;
    }
}

TEST_F(PerformerPathTest, ACombinationLogsItsTwoEdgesButNotItsRepeats) {
    trigger(keyAction("combo", 0x04, std::vector<std::string>{"cmd", "shift"}));
    key(KEY_F18, 1);
    key(KEY_F18, 2);
    key(KEY_F18, 0);
    (void)settle();
    int press = 0, release = 0;
    for (const std::string& line : logLines()) {
        if (line.find("[改键] 组合键 ") != 0) continue;
        // Each logged event carries the modifiers in force after it: Shift alone, then Shift and
        // Meta, then A pressed with both. The fragment therefore checks order and flags together.
        if (line.find(" 按下:KEY_LEFTSHIFT 修饰键 KEY_LEFTSHIFT,KEY_LEFTMETA 修饰键 "
                      "KEY_LEFTSHIFT+KEY_LEFTMETA,KEY_A 按下 KEY_LEFTSHIFT+KEY_LEFTMETA") !=
            std::string::npos) {
            ++press;
        }
        // The release reads the other way round: A goes up with both modifiers still listed,
        // Meta's change leaves Shift, and Shift's change leaves none.
        if (line.find(" 松开:KEY_A 松开 KEY_LEFTSHIFT+KEY_LEFTMETA,KEY_LEFTMETA 修饰键 "
                      "KEY_LEFTSHIFT,KEY_LEFTSHIFT 修饰键 无修饰键") !=
            std::string::npos) {
            ++release;
        }
    }
    EXPECT_EQ(press, 1);
    EXPECT_EQ(release, 1);
}

TEST_F(PerformerPathTest, OrdinaryTypingNeverReachesTheLog) {
    trigger(keyAction("combo", 0x04, std::vector<std::string>{"cmd"}));
    // Counted after trigger(), because starting the tap may log lines of its own.
    const size_t before = logLines().size();
    for (uint16_t code : {KEY_J, KEY_K, KEY_1, KEY_SPACE, KEY_ENTER}) {
        key(code, 1);
        key(code, 0);
    }
    key(KEY_LEFTSHIFT, 1);
    key(KEY_P, 1);
    key(KEY_P, 0);
    key(KEY_LEFTSHIFT, 0);
    // Five keys with two events each make 10, and Shift and P add 4. This shows that the typing
    // really went through, so an unchanged log means something.
    EXPECT_EQ(settle().size(), 14u);
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(lines.size(), before) << lines.back();
}

struct StopCase {
    const char* name;
    std::vector<KMStep> steps;
    size_t holdAt;  // the wait the second press comes in
    std::vector<W> want;
};

// A macro's first event has no wait, which is how the hold numbers are found. For Shift down,
// Command down, A, the waits are 1 before Command and 2 before A's press. Held at 2, both
// modifiers are down and A was never pressed, so the stop writes the two modifier releases and
// nothing for A.
TEST_F(PerformerPathTest, ASecondPressStopsAToggleMacroWithNoKeyLeftDown) {
    const std::vector<StopCase> cases{
        // Waits: A's release, B's press, B's release.
        {"stopped before B's press: B never goes down",
         {step(0x04), step(0x05)},
         2,
         {{KEY_A, 1}, {KEY_A, 0}}},
        {"stopped before B's release: B is let go",
         {step(0x04), step(0x05)},
         3,
         {{KEY_A, 1}, {KEY_A, 0}, {KEY_B, 1}, {KEY_B, 0}}},
        {"stopped with Shift and Command held",
         {step(0xE1, "down"), step(0xE3, "down"), step(0x04)},
         2,
         {{KEY_LEFTSHIFT, 1}, {KEY_LEFTMETA, 1}, {KEY_LEFTSHIFT, 0}, {KEY_LEFTMETA, 0}}},
    };
    for (const StopCase& c : cases) {
        {
            std::lock_guard l(mu);
            // Must be emptied with holdAt and held, since the hold compares the vector's size:
            // leftover waits would carry it past the chosen number, and an old held would let
            // waitHeld() return too early.
            waits.clear();
            holdAt = c.holdAt;
            held = false;
        }
        trigger(macroAction(c.steps, "toggle"));
        key(KEY_F18, 1);
        key(KEY_F18, 0);
        waitHeld();
        key(KEY_F18, 1);  // the second press stops it
        key(KEY_F18, 0);
        // The second press must have reached the player before the nudge, or the woken wait finds
        // no stop and goes back to sleep.
        testing_support::keysTaken(*src);
        nudge();
        EXPECT_EQ(settle(), c.want) << c.name;
        EXPECT_TRUE(tap->port()->heldKeys().empty()) << c.name;
        EXPECT_FALSE(performer->player().macroBusy());
    }
    bool stopLine = false;
    for (const std::string& line : logLines()) stopLine |= line == "[改键] 宏停止:再按一次";
    EXPECT_TRUE(stopLine);
}

// Every way a running macro is stopped leaves each of the eight modifiers up
// on the virtual keyboard: its key, stop all (sleep, screen lock), quit, the
// keyboards handed back before the process stops, and the tap stopping.
TEST_F(PerformerPathTest, EveryStopLetsGoOfEachOfTheEightModifiers) {
    // Pairs the usage a macro step names with the evdev code expected on the virtual keyboard.
    struct Mod {
        int64_t usage;
        uint16_t code;
    };
    const std::vector<Mod> mods{{0xE0, KEY_LEFTCTRL}, {0xE1, KEY_LEFTSHIFT}, {0xE2, KEY_LEFTALT},
                                {0xE3, KEY_LEFTMETA}, {0xE4, KEY_RIGHTCTRL}, {0xE5, KEY_RIGHTSHIFT},
                                {0xE6, KEY_RIGHTALT}, {0xE7, KEY_RIGHTMETA}};
    struct Route {
        const char* name;
        // Stops the held macro; answers what reached the virtual keyboard.
        std::function<std::vector<W>()> stop;
        bool tapRuns;  // the tap still runs afterwards
    };
    const std::vector<Route> routes{
        {"a second press of its key",
         [this] {
             key(KEY_F18, 1);
             key(KEY_F18, 0);
             testing_support::keysTaken(*src);
             nudge();
             return settle();
         },
         true},
        {"stop all, as on sleep",
         [this] {
             // This stop does not go through the tap, so there are no keys to wait for. With false
             // it returns without waiting for the releases, and settle() drains them.
             performer->player().stopLoop("睡眠 / 锁屏", false);
             nudge();
             return settle();
         },
         true},
        {"quit, which waits for the releases",
         [this] {
             // Needs its own thread: with true the call waits for the releases, while the macro
             // sits in a held wait that this thread has yet to wake. Called directly, it would
             // block here.
             std::thread quit([this] { performer->player().stopLoop("Ovik 退出", true); });
             waitLogged("[改键] 宏全部停下:Ovik 退出");
             nudge();
             quit.join();
             // Posted before the stop returned, with nothing drained.
             std::vector<W> got = platform::RecordingKeySink::take(*out);
             // Whatever still comes out after the stop is added to the result, so a late or second
             // release fails the comparison.
             const std::vector<W> rest = settle();
             got.insert(got.end(), rest.begin(), rest.end());
             return got;
         },
         true},
        {"the keyboards handed back before a stop of the process",
         [this] {
             tap->suspendGrab(true);
             std::vector<W> got = platform::RecordingKeySink::take(*out);
             // The owner key is built from profile *, the id m1 and the mode toggle. The writes
             // from before and after the stop are joined, so the modifier has to come up exactly
             // once over the whole suspension.
             performer->player().stopMacro("*/m1/toggle", "再按一次");
             nudge();
             performer->drain();
             tap->suspendGrab(false);
             const std::vector<W> rest = settle();
             got.insert(got.end(), rest.begin(), rest.end());
             return got;
         },
         true},
        {"the tap stopping",
         [this] {
             // Here the tap is stopped while the macro still holds its modifier, and the player is
             // told afterwards. The release must still show up in the recording, and just once.
             tap->stop();
             performer->player().stopLoop("改键配置改了", false);
             nudge();
             performer->drain();
             return platform::RecordingKeySink::take(*out);
         },
         false},
    };
    for (const Route& r : routes) {
        for (const Mod& m : mods) {
            {
                std::lock_guard l(mu);
                waits.clear();
                // The modifier's press comes first and has no wait, so the first wait is the one
                // before A.
                holdAt = 1;  // the modifier is down, A not yet
                held = false;
            }
            trigger(macroAction({step(m.usage, "down"), step(0x04)}, "toggle"));
            key(KEY_F18, 1);
            key(KEY_F18, 0);
            waitHeld();
            const std::vector<W> got = r.stop();
            // Any A event would make the lists differ, so this also proves that the macro did not
            // go on after the stop.
            EXPECT_EQ(got, (std::vector<W>{{m.code, 1}, {m.code, 0}}))
                << r.name << ", usage " << m.usage;
            if (r.tapRuns) {
                EXPECT_TRUE(tap->port()->heldKeys().empty()) << r.name << ", usage " << m.usage;
            }
            EXPECT_FALSE(performer->player().macroBusy()) << r.name << ", usage " << m.usage;
        }
    }
}

TEST_F(PerformerPathTest, AHoldMacroLoopsWhileHeldAndItsReleaseStopsIt) {
    holdAt = 3;  // A up, then the second pass's A down, A up
    trigger(macroAction({step(0x04)}, "hold"));
    key(KEY_F18, 1);
    waitHeld();
    key(KEY_F18, 2);  // auto-repeat changes nothing
    // Without this the check below could run before the tap had seen the auto-repeat, and would
    // prove nothing.
    testing_support::keysTaken(*src);
    EXPECT_TRUE(performer->player().macroRunning("*/m1/hold"));
    key(KEY_F18, 0);
    testing_support::keysTaken(*src);
    nudge();
    // The hold ends with A down in the second pass, so the last release here comes from the stop,
    // not from the macro's own step.
    EXPECT_EQ(settle(), (std::vector<W>{{KEY_A, 1}, {KEY_A, 0}, {KEY_A, 1}, {KEY_A, 0}}));
    bool stopLine = false;
    for (const std::string& line : logLines()) stopLine |= line == "[改键] 宏停止:松开";
    EXPECT_TRUE(stopLine);
}

TEST_F(PerformerPathTest, ThreeEscPressesStopALoopingMacroAndStillType) {
    holdAt = 1;
    trigger(macroAction({step(0x04)}, "toggle"));
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    waitHeld();
    // The clock moves 1.5 seconds in total, so the three presses fall within the three-second
    // limit whenever the tap gets to read them.
    for (int i = 0; i < 3; ++i) {
        key(KEY_ESC, 1);
        key(KEY_ESC, 0);
        clock.advance(0.5);
    }
    testing_support::keysTaken(*src);
    nudge();
    const std::vector<W> got = settle();
    EXPECT_EQ(std::count(got.begin(), got.end(), W{KEY_ESC, 1}), 3);
    // The third Esc stops the macro while that Esc itself passes through the
    // tap: the macro queue's release of A and the Esc may come out in either
    // order, but A is let go and nothing stays down.
    const auto lastA =
        std::find_if(got.rbegin(), got.rend(), [](const W& w) { return w.code == KEY_A; });
    // Ends the test if A was never written, because the next line dereferences the iterator.
    ASSERT_NE(lastA, got.rend());
    EXPECT_EQ(*lastA, (W{KEY_A, 0}));
    EXPECT_EQ(std::count(got.begin(), got.end(), W{KEY_A, 1}),
              std::count(got.begin(), got.end(), W{KEY_A, 0}));
    EXPECT_EQ(got.back().value, 0) << "the last event lets a key go";
    EXPECT_FALSE(performer->player().macroBusy());
}

TEST_F(PerformerPathTest, AnUnpluggedKeyboardStopsTheMacrosAndLeavesNoKeyDown) {
    holdAt = 1;
    trigger(macroAction({step(0xE1, "down"), step(0x04)}, "toggle"));
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    waitHeld();
    // Names device 1, the same one key() types on. The tap answers by calling keyboardGone, which
    // stops the looping macro that holds Shift.
    platform::ScriptedKeySource::push(*src, {platform::RawKey::Kind::deviceGone, 1, 0, 0, 0});
    testing_support::keysTaken(*src);
    nudge();
    EXPECT_EQ(settle(), (std::vector<W>{{KEY_LEFTSHIFT, 1}, {KEY_LEFTSHIFT, 0}}));
    EXPECT_TRUE(tap->port()->heldKeys().empty());
    bool line = false;
    for (const std::string& l : logLines()) line |= l == "[改键] 宏全部停下:设备拔掉";
    EXPECT_TRUE(line);
}

TEST_F(PerformerPathTest, AppsAndLightingCommandsRunOnTheMainThreadOnPressOnly) {
    KMAction app;
    app.type = "app";
    app.path = "/opt/tools/editor";
    trigger(app);
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    // Once settled, the tap has handled both edges, so the empty list below means the job is
    // waiting in mainJobs and not that it has yet to be queued.
    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(opened.empty());  // not on the tap thread
    runMain();
    EXPECT_EQ(opened, (std::vector<std::string>{"/opt/tools/editor"}));

    KMAction cmd;
    cmd.type = "ovik";
    cmd.action = "nextEffect";
    // A profile other than * shows that the trigger's own profile travels with the command; the
    // callback joins the two with an @.
    trigger(cmd, "05AC:024F");
    key(KEY_F18, 1);
    key(KEY_F18, 0);
    EXPECT_TRUE(settle().empty());
    runMain();
    EXPECT_EQ(commands, (std::vector<std::string>{"nextEffect@05AC:024F"}));
    bool line = false;
    for (const std::string& l : logLines())
        line |= l == "[改键] Ovik 功能 nextEffect(配置 05AC:024F)";
    EXPECT_TRUE(line);
}

TEST(KMPerformerTest, TheOwnerKeyNamesProfileMacroAndMode) {
    KMAction a;
    a.type = "macro";
    a.macroId = "m1";
    // With no repeat set, the mode part falls back to count.
    EXPECT_EQ(KMPerformer::ownerKey("*", a), "*/m1/count");
    a.repeat = KMRepeat{"toggle", std::nullopt};
    // A missing id leaves its part empty but keeps the slashes, so an empty profile and no id give
    // //toggle.
    a.macroId.reset();
    EXPECT_EQ(KMPerformer::ownerKey("", a), "//toggle");
}

}  // namespace
}  // namespace ovik
