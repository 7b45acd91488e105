/*
 * Tests macro playback from the inside out. First come the pieces without threads: what a key edge
 * does in each repeat mode, which releases a stop owes, how passes are strung together, and how
 * Esc presses are counted. Then a KMPlayer runs whole macros on its own thread with callbacks that
 * record events, logs and waits and can hold a job at a chosen wait. Such tests start a macro,
 * wait for the hold, stop or release it, drain, and then read the records. The last test leaves
 * the wait callback unset to use the player's real waiting.
 */
#include "keymap/km_player.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/deadline.h"

namespace ovik {
namespace {

using KMMacro::Ev;
using KMMacro::Kind;

KMStep step(int64_t usage, std::optional<std::string> edge = std::nullopt) {
    KMStep s;
    s.usage = usage;
    s.edge = std::move(edge);
    return s;
}

// The mode is free text and is not checked here, which lets a test pass an unknown one such as
// "whatever".
KMRepeat repeat(const std::string& mode, std::optional<int64_t> count = std::nullopt) {
    KMRepeat r;
    r.mode = mode;
    r.count = count;
    return r;
}

// Sets neither an id nor a name, so the log and the on-screen text fall back to a generic name.
// The owner key is given to startMacro() separately.
KMAction macro(std::vector<KMStep> steps, std::optional<int64_t> interval,
               std::optional<KMRepeat> rep) {
    KMAction a;
    a.type = "macro";
    a.steps = std::move(steps);
    a.interval = interval;
    a.repeat = std::move(rep);
    return a;
}

TEST(KMLoopLogicTest, WhatAPressOrReleaseDoesByMode) {
    using K = KMLoopLogic::Cmd::Kind;
    // An empty want means that the edge does nothing. A start without a number sets no limit on
    // the passes.
    struct Case {
        std::optional<KMRepeat> repeat;
        bool down, rep, running;
        KMLoopLogic::Cmd want;
    };
    // Hold starts on a press and stops on the release, while toggle ignores releases and stops on
    // a second press. Auto-repeats do nothing in these rows. A count is kept within 1 to 999, so 0
    // becomes 1 and 5000 becomes 999, and a missing repeat means one pass. An unknown mode starts
    // without a limit, even while running.
    const std::vector<Case> cases{
        {repeat("hold"), true, false, false, {K::start, std::nullopt}},
        {repeat("hold"), true, false, true, {}},
        {repeat("hold"), true, true, true, {}},
        {repeat("hold"), false, false, true, {K::stop, std::nullopt}},
        {repeat("hold"), false, false, false, {}},
        {repeat("toggle"), true, false, false, {K::start, std::nullopt}},
        {repeat("toggle"), true, false, true, {K::stop, std::nullopt}},
        {repeat("toggle"), true, true, true, {}},
        {repeat("toggle"), false, false, true, {}},
        {std::nullopt, true, false, true, {K::start, 1}},
        {repeat("count", 0), true, false, false, {K::start, 1}},
        {repeat("count", 5000), true, false, false, {K::start, 999}},
        {repeat("count", 3), true, true, false, {}},
        {repeat("count", 3), false, false, true, {}},
        {repeat("whatever"), true, false, true, {K::start, std::nullopt}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(KMLoopLogic::onKey(c.down, c.rep, c.repeat, c.running), c.want) << "case " << i;
    }
}

TEST(KMLoopLogicTest, TheReleaseListLetsGoOfKeysThenModifiersOneByOne) {
    // Left Shift and left Command held, B pressed, A pressed and let go.
    const uint64_t shiftCmd = 0x20002 | 0x100008;
    // Each event holds key code, kind, the modifier flags in force and the delay in milliseconds
    // before it.
    const std::vector<Ev> posted{{0x38, Kind::flags, 0x20002, 0},
                                 {0x37, Kind::flags, shiftCmd, 3},
                                 {0x0B, Kind::down, shiftCmd, 3},
                                 {0x00, Kind::down, shiftCmd, 3},
                                 {0x00, Kind::up, shiftCmd, 8}};
    // A's press and release cancel out, so B is the one key owed, and it goes up with both
    // modifiers still set. Shift then leaves 0x100008 and Command leaves 0. The delays are 0
    // because a stop should not be drawn out.
    EXPECT_EQ(KMLoopLogic::release(posted), (std::vector<Ev>{{0x0B, Kind::up, shiftCmd, 0},
                                                             {0x38, Kind::flags, 0x100008, 0},
                                                             {0x37, Kind::flags, 0, 0}}));
    // Both Shift keys: the shared flag stays until the second goes.
    const uint64_t both = 0x20000 | 0x2 | 0x4;
    // The posted event names just the right Shift, yet both are let go, so modifiers are found
    // from the flags. Taking the left bit 0x2 from 0x20006 leaves 0x20004; the shared 0x20000 goes
    // with the last side bit.
    EXPECT_EQ(KMLoopLogic::release({{0x3C, Kind::flags, both, 0}}),
              (std::vector<Ev>{{0x38, Kind::flags, 0x20004, 0}, {0x3C, Kind::flags, 0, 0}}));
    EXPECT_TRUE(KMLoopLogic::release({{0x00, Kind::down, 0, 0}, {0x00, Kind::up, 0, 8}}).empty());
}

TEST(KMRunLoopTest, LaterPassesStartAfterTheGapAndCountPassesEnd) {
    // The event list starts with a delay of 0, which holds for the first pass. In passes two and
    // three that delay becomes the gap of 20, while the 8 before the release stays the same.
    KMRunLoop loop({{0x00, Kind::down, 0, 0}, {0x00, Kind::up, 0, 8}}, repeat("count", 3), 20);
    std::vector<Ev> got;
    while (auto ev = loop.next()) got.push_back(*ev);
    EXPECT_EQ(got, (std::vector<Ev>{{0x00, Kind::down, 0, 0},
                                    {0x00, Kind::up, 0, 8},
                                    {0x00, Kind::down, 0, 20},
                                    {0x00, Kind::up, 0, 8},
                                    {0x00, Kind::down, 0, 20},
                                    {0x00, Kind::up, 0, 8}}));
    EXPECT_EQ(loop.pass, 3);
}

TEST(KMRunLoopTest, AStopWithdrawsTheEventInHandAndReleasesWhatIsHeld) {
    const std::vector<Ev> evs{{0x00, Kind::down, 0, 0},
                              {0x00, Kind::up, 0, 8},
                              {0x0B, Kind::down, 0, 10},
                              {0x0B, Kind::up, 0, 8}};
    // Stop while waiting before B's press: it is taken back, nothing to release.
    KMRunLoop a(evs, repeat("toggle"), 10);
    for (int i = 0; i < 2; ++i) (void)a.next();
    const Ev bDown = *a.next();
    a.stop();
    // next() counts an event as played when it hands it out. Withdrawing takes that back, so B is
    // not thought to be down and no release follows.
    EXPECT_TRUE(a.withdraw(bDown));
    EXPECT_EQ(a.next(), std::nullopt);
    // Stop after B's press was posted, before its release: the release comes
    // with the press's flags.
    KMRunLoop b(evs, repeat("toggle"), 10);
    for (int i = 0; i < 3; ++i) (void)b.next();
    const Ev bUp = *b.next();
    b.stop();
    // Here the event taken back is B's release, so B counts as still down and the release list has
    // to supply it, now with no delay.
    EXPECT_TRUE(b.withdraw(bUp));
    EXPECT_EQ(b.next(), (Ev{0x0B, Kind::up, 0, 0}));
    EXPECT_EQ(b.next(), std::nullopt);
    EXPECT_FALSE(b.withdraw(bUp));  // the release list, once made, is played whole
}

TEST(KMEscCounterTest, ThreePressesWithinThreeSecondsCount) {
    KMEscCounter in;
    EXPECT_FALSE(in.press(0));
    EXPECT_FALSE(in.press(1));
    EXPECT_TRUE(in.press(2.9));
    // The list is emptied once it has counted to three, so a fourth press starts a new count
    // instead of firing again.
    EXPECT_TRUE(in.times.empty());
    KMEscCounter out;
    EXPECT_FALSE(out.press(0));
    EXPECT_FALSE(out.press(1));
    // By 4.5 both earlier presses are more than three seconds old.
    EXPECT_FALSE(out.press(4.5));
}

// A player whose waits advance nothing real: each wait is recorded, and a
// test may hold the job at a chosen wait until it is stopped.
class PlayerTest : public ::testing::Test {
  protected:
    PlayerTest() {
        KMPlayer::Env env;
        env.post = [this](const Ev& ev) {
            std::lock_guard l(mu);
            posted.push_back(ev);
        };
        env.log = [this](const std::string& line) {
            std::lock_guard l(mu);
            log.push_back(line);
        };
        // Unlike a stop, release() lets the macro play on to its end. Since released stays true,
        // later waits do not block either.
        env.wait = [this](double s, const std::function<bool()>& stopped) {
            std::unique_lock l(mu);
            waits.push_back(s);
            if (holdAt && waits.size() == *holdAt) {
                held = true;
                cv.notify_all();
                (void)testing_support::waitOn(
                    cv, l, [&] { return released || stopped(); },
                    "the held macro wait to be let go");
            }
        };
        env.hud = [this](const std::string& t, const std::string& sym, const std::string& text) {
            std::lock_guard l(mu);
            huds.push_back(t + "|" + sym + "|" + text);
        };
        player = std::make_unique<KMPlayer>(env);
    }
    // A job still held in a wait is let go first, so that tearing down the player does not have to
    // sit out the deadline.
    ~PlayerTest() override {
        release();
        player.reset();
    }
    // Until a job waits where it is held (a failure after kWaitLimit).
    void waitHeld() {
        std::unique_lock l(mu);
        (void)testing_support::waitOn(
            cv, l, [&] { return held; }, "a job to reach its held wait");
    }
    // Wakes a held job so that it sees its stop.
    void nudge() {
        std::lock_guard l(mu);
        cv.notify_all();
    }
    // Lets a held job go on.
    void release() {
        std::lock_guard l(mu);
        released = true;
        cv.notify_all();
    }
    bool logged(const std::string& text) {
        std::lock_guard l(mu);
        for (const std::string& line : log) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::mutex mu;  // guards everything below
    std::condition_variable cv;
    std::vector<Ev> posted;
    std::vector<std::string> log;
    std::vector<double> waits;
    std::vector<std::string> huds;
    std::optional<size_t> holdAt;
    bool held = false;
    bool released = false;
    // Declared last and so destroyed first, while the mutex and the vectors its callbacks use
    // still exist.
    std::unique_ptr<KMPlayer> player;
};

TEST_F(PlayerTest, ACountMacroPlaysItsPassesWithTheirWaits) {
    player->startMacro(macro({step(0x04)}, 20, repeat("count", 3)), "*/m1/count");
    player->drain();
    EXPECT_EQ(posted.size(), 6u);
    // Six events give five waits, because the very first has a delay of 0 and is not waited for.
    // Delays are in milliseconds and waits in seconds, so 8 becomes 0.008.
    EXPECT_EQ(waits, (std::vector<double>{0.008, 0.020, 0.008, 0.020, 0.008}));
    EXPECT_TRUE(logged("[改键] 宏「宏」开始:1 步 / 2 个事件,每步间隔 20ms,放 3 遍"));
    EXPECT_TRUE(logged("[改键] 宏「宏」结束(放了 3 遍)"));
    EXPECT_FALSE(player->macroBusy());
}

TEST_F(PlayerTest, AnIntervalOfZeroOrLessPlaysAtTheDefaultInterval) {
    for (int64_t interval : {0, -5}) {
        {
            std::lock_guard l(mu);
            waits.clear();
        }
        player->startMacro(macro({step(0x04), step(0x05)}, interval, std::nullopt), "o");
        player->drain();
        // The lock ends with the loop body. logged() takes the same mutex, so calling it while
        // this is held would deadlock.
        std::lock_guard l(mu);
        EXPECT_EQ(waits, (std::vector<double>{0.008, 0.010, 0.008})) << interval;
    }
    EXPECT_TRUE(logged("每步间隔 10ms"));
    // The log has to show the interval in use, not the one stored in the action.
    EXPECT_FALSE(logged("每步间隔 0ms"));
    EXPECT_FALSE(logged("每步间隔 -5ms"));
}

TEST_F(PlayerTest, AStoppedToggleLetsGoOfWhatItHolds) {
    // Left Shift held over A: stopped in the wait before A's release.
    holdAt = 2;
    player->startMacro(macro({step(0xE1, "down"), step(0x04)}, 10, repeat("toggle")), "p/m/toggle");
    waitHeld();
    EXPECT_TRUE(player->macroRunning("p/m/toggle"));
    player->stopMacro("p/m/toggle", "再按一次");
    // The macro stops counting as running at once, although its job is still in the held wait and
    // has yet to post its releases.
    EXPECT_FALSE(player->macroRunning("p/m/toggle"));
    nudge();
    player->drain();
    // A's own release was waiting with a delay of 8 and was withdrawn; the one seen here has delay
    // 0 and comes from the release list, ahead of Shift.
    EXPECT_EQ(posted, (std::vector<Ev>{{0x38, Kind::flags, 0x20002, 0},
                                       {0x00, Kind::down, 0x20002, 10},
                                       {0x00, Kind::up, 0x20002, 0},
                                       {0x38, Kind::flags, 0, 0}}));
    EXPECT_TRUE(logged("[改键] 宏停止:再按一次"));
    EXPECT_TRUE(logged(",中途叫停,已补发松开"));
    EXPECT_EQ(huds, (std::vector<std::string>{"宏|repeat|宏 循环中 · 再按一次停止",
                                              "宏|stop.fill|宏 已停止"}));
}

TEST_F(PlayerTest, ANewMacroEndsEveryLoopingOne) {
    holdAt = 1;
    player->startMacro(macro({step(0x04)}, 10, repeat("hold")), "a/m/hold");
    waitHeld();
    // The first job is still held, so the new one can only be queued. It counts as running all the
    // same, while the looping macro is marked stopped at once.
    player->startMacro(macro({step(0x05)}, 10, std::nullopt), "b/n/count");
    EXPECT_FALSE(player->macroRunning("a/m/hold"));
    EXPECT_TRUE(player->macroRunning("b/n/count"));
    nudge();
    player->drain();
    // A's press, its release after the stop, then B once.
    EXPECT_EQ(posted, (std::vector<Ev>{{0x00, Kind::down, 0, 0},
                                       {0x00, Kind::up, 0, 0},
                                       {0x0B, Kind::down, 0, 0},
                                       {0x0B, Kind::up, 0, 8}}));
}

TEST_F(PlayerTest, TheSeventeenthJobIsRefused) {
    holdAt = 1;
    player->startMacro(macro({step(0x04)}, 10, std::nullopt), "o");
    waitHeld();
    // The held job and these fifteen make sixteen, which is the limit: the next start is refused
    // and logged, not put off.
    for (int i = 0; i < 15; ++i) player->startMacro(macro({step(0x04)}, 10, std::nullopt), "o");
    EXPECT_FALSE(logged("宏排队太多"));
    player->startMacro(macro({step(0x04)}, 10, std::nullopt), "o");
    EXPECT_TRUE(logged("[改键] 宏排队太多,这次不放"));
    release();
    player->drain();
    std::lock_guard l(mu);
    // Two events for each of the sixteen macros; the refused one would have brought the total to
    // 34. Macros that do not loop wait their turn instead of ending one another.
    EXPECT_EQ(posted.size(), 32u);  // sixteen played
}

TEST_F(PlayerTest, ThreeEscPressesStopEveryMacroOnlyWhileOneRuns) {
    EXPECT_FALSE(player->escPressed(0));
    EXPECT_FALSE(player->escPressed(1));
    EXPECT_FALSE(player->escPressed(2));  // nothing ran: not counted
    holdAt = 1;
    player->startMacro(macro({step(0x04)}, 10, repeat("toggle")), "t");
    waitHeld();
    EXPECT_FALSE(player->escPressed(10));
    EXPECT_FALSE(player->escPressed(11));
    // The time runs from 10 to 12.9, within the three seconds. The times are passed in, so no
    // clock is involved.
    EXPECT_TRUE(player->escPressed(12.9));
    nudge();
    player->drain();
    EXPECT_TRUE(logged("[改键] 宏全部停下:连按 3 次 Esc"));
    EXPECT_EQ(posted.back(), (Ev{0x00, Kind::up, 0, 0}));
}

// Covers both an empty step list and one that was never set. Neither leaves so much as a log line.
TEST_F(PlayerTest, AMacroWithoutStepsStartsNothing) {
    player->startMacro(macro({}, 10, std::nullopt), "o");
    KMAction none;
    none.type = "macro";
    player->startMacro(none, "o");
    player->drain();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(log.empty());
}

// The real wait: a stop cuts a long wait short, and a stop with wait returns
// once the releases are posted.
TEST(KMPlayerRealWaitTest, StopAllLetsGoOfHeldKeysBeforeItReturns) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Ev> posted;
    KMPlayer::Env env;
    env.post = [&](const Ev& ev) {
        std::lock_guard l(mu);
        posted.push_back(ev);
        cv.notify_all();
    };
    // Built after the mutex, the condition variable and the vector, so it is destroyed before the
    // things its post callback refers to.
    KMPlayer player(env);
    // Shift goes down without a wait, and the next press is ten seconds off. That leaves ample
    // time to stop while Shift alone is held.
    player.startMacro(
        macro({step(0xE1, "down"), step(0x04, "down"), step(0x05)}, 10000, repeat("toggle")), "q");
    {
        std::unique_lock l(mu);
        // Without this, the stop could arrive before the job had posted anything, and there would
        // be no held key to let go.
        EXPECT_TRUE(testing_support::waitOn(
            cv, l, [&] { return !posted.empty(); }, "Shift to go down"));
    }
    player.stopLoop("退出", true);
    player.drain();
    std::lock_guard l(mu);
    // Neither A nor B appears, so the long wait was cut short and the press behind it was dropped.
    EXPECT_EQ(posted,
              (std::vector<Ev>{{0x38, Kind::flags, 0x20002, 0}, {0x38, Kind::flags, 0, 0}}));
}

}  // namespace
}  // namespace ovik
