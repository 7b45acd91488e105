// Key capture, macro recording and the shortcut guard, as tables of events
// and what they give; the key feed between the event tap and an editor.
#include "keymap/km_capture.h"

#include <gtest/gtest.h>

#include "keymap/km_tables.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using Kind = KMCapture::Kind;
using Mode = KMCapture::Mode;
using Result = KMCapture::Result;

// Raw flags with the key's own device bit, as the tap reports them.
constexpr uint64_t kLShift = 0x20000 | 0x2, kLCtrl = 0x40000 | 0x1, kLCmd = 0x100000 | 0x8,
                   kRAlt = 0x80000 | 0x40;
// HID keyboard usages, not characters or virtual key codes. The modifiers sit in 0xE0 to 0xE7,
// with 0xE6 the right-hand Alt, so left and right count as different keys.
constexpr int64_t A = 0x04, K = 0x0E, Esc = 0x29, Caps = 0x39, LCtrl = 0xE0, LShift = 0xE1,
                  LCmd = 0xE3, RAlt = 0xE6;

// One row of input. The flags are the state after the event, so letting go of Shift is again a
// flags event for LShift, but with its bits cleared. Plain keys can leave out flags and rep.
struct Ev {
    Kind kind;
    int64_t usage;
    uint64_t flags = 0;
    bool rep = false;
};

// Feeds every event; the last result, and whether any came before the end.
std::optional<Result> capture(Mode mode, const std::vector<Ev>& evs, bool* early = nullptr) {
    // One capture takes the whole sequence, because what a release means depends on the modifiers
    // pressed before it.
    KMCapture c(mode);
    std::optional<Result> r;
    for (size_t i = 0; i < evs.size(); ++i) {
        // Each event overwrites r, so the returned value is what the last event gave, and an empty
        // list gives no result.
        r = c.feed(evs[i].kind, evs[i].usage, evs[i].flags, evs[i].rep);
        if (r && i + 1 < evs.size() && early) *early = true;
    }
    return r;
}

// In single mode a key going down decides at once and drops the modifiers, while a modifier
// decides only when it is let go alone. In combo mode a key needs at least one modifier, and
// Escape cancels only when no modifier is held.
TEST(KMCaptureTable, EventsToResults) {
    struct Case {
        const char* what;
        Mode mode;
        std::vector<Ev> evs;
        std::optional<Result> want;
    };
    // Modifier names come in a fixed order, not the order of pressing: Cmd goes down before Shift
    // below, yet the result lists shift first. The side is dropped too, so the right Alt is just
    // alt. The row with 0x6B shows that a trigger key does not spoil a modifier that is waiting to
    // count alone.
    const std::vector<Case> cases{
        {"shift then A",
         Mode::single,
         {{Kind::flags, LShift, kLShift}, {Kind::down, A}},
         Result::doneWith(A)},
        {"shift tapped alone",
         Mode::single,
         {{Kind::flags, LShift, kLShift}, {Kind::flags, LShift, 0}},
         Result::doneWith(LShift)},
        {"shift, ctrl, ctrl up, shift up",
         Mode::single,
         {{Kind::flags, LShift, kLShift},
          {Kind::flags, LCtrl, kLShift | kLCtrl},
          {Kind::flags, LCtrl, kLShift},
          {Kind::flags, LShift, 0}},
         std::nullopt},
        {"cmd shift K",
         Mode::combo,
         {{Kind::flags, LCmd, kLCmd}, {Kind::flags, LShift, kLCmd | kLShift}, {Kind::down, K}},
         Result::doneWith(K, {"shift", "cmd"})},
        {"K alone", Mode::combo, {{Kind::down, K}}, std::nullopt},
        {"right alt A",
         Mode::combo,
         {{Kind::flags, RAlt, kRAlt}, {Kind::down, A}},
         Result::doneWith(A, {"alt"})},
        {"escape single", Mode::single, {{Kind::down, Esc}}, Result::cancelled()},
        {"escape combo", Mode::combo, {{Kind::down, Esc}}, Result::cancelled()},
        {"cmd escape single",
         Mode::single,
         {{Kind::flags, LCmd, kLCmd}, {Kind::down, Esc}},
         Result::doneWith(Esc)},
        {"cmd escape combo",
         Mode::combo,
         {{Kind::flags, LCmd, kLCmd}, {Kind::down, Esc}},
         Result::doneWith(Esc, {"cmd"})},
        {"caps single", Mode::single, {{Kind::flags, Caps, 0x10000}}, Result::doneWith(Caps)},
        {"caps combo", Mode::combo, {{Kind::flags, Caps, 0x10000}}, std::nullopt},
        {"auto-repeat", Mode::single, {{Kind::down, A, 0, true}}, std::nullopt},
        {"trigger key", Mode::single, {{Kind::down, 0x6A}}, std::nullopt},
        {"key up", Mode::single, {{Kind::up, A}}, std::nullopt},
        {"shift then key up then shift up",
         Mode::single,
         {{Kind::flags, LShift, kLShift}, {Kind::down, 0x6B}, {Kind::flags, LShift, 0}},
         Result::doneWith(LShift)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capture(c.mode, c.evs), c.want) << c.what;
    }
}

// Follows the state behind the row with Shift and Ctrl above. pendingMod holds the modifier that
// would be the result if it were released now, and a second modifier empties it for good, so
// neither release gives a key.
TEST(KMCaptureTable, AKeyPressedInBetweenStopsAModifierFromCountingAlone) {
    KMCapture c(Mode::single);
    EXPECT_FALSE(c.feed(Kind::flags, LShift, kLShift, false));
    EXPECT_FALSE(c.feed(Kind::down, A, kLShift, true));  // a repeat changes nothing
    EXPECT_EQ(c.pendingMod, LShift);
    // The flags now hold both modifiers, and Ctrl joining is what clears the pending Shift.
    EXPECT_FALSE(c.feed(Kind::flags, LCtrl, kLShift | kLCtrl, false));
    EXPECT_FALSE(c.pendingMod);
    // Losing the pending state does not forget the keys: both are still held, listed in the order
    // they went down.
    EXPECT_EQ(c.held, (std::vector<int64_t>{LShift, LCtrl}));
}

// Without an edge the step is a whole press. Modifiers get two steps, down and up, so that the
// keys recorded between them are played while they are held.
KMStep step(int64_t usage, std::optional<std::string> edge = {}) {
    KMStep s;
    s.usage = usage;
    s.edge = std::move(edge);
    return s;
}

// A plain key gives one step when it goes down and nothing on release. A modifier gives a step at
// both ends, except for the release of one that was already down at the start, whose press was
// never recorded.
TEST(KMRecorderTable, KeysAndModifiersToSteps) {
    KMRecorder r({A, LCmd});  // A and left Cmd were down when recording began
    struct Row {
        Ev ev;
        std::optional<KMStep> want;
    };
    // The rows are one continuous session on the same recorder, so their order matters. The Cmd
    // release in the fifth row is swallowed, but the same event later gives an up step because its
    // press was recorded in between.
    const std::vector<Row> rows{
        {{Kind::down, A, 0, true}, std::nullopt},  // its repeat
        {{Kind::up, A}, std::nullopt},             // its release
        {{Kind::down, A}, step(A)},                // pressed again: a step
        {{Kind::up, A}, std::nullopt},             // releases give nothing
        {{Kind::flags, LCmd, 0}, std::nullopt},    // held Cmd let go
        {{Kind::flags, LCmd, kLCmd}, step(LCmd, "down")},
        {{Kind::flags, LShift, kLCmd | kLShift}, step(LShift, "down")},
        {{Kind::down, K, kLCmd | kLShift}, step(K)},
        {{Kind::flags, LShift, kLCmd}, step(LShift, "up")},
        {{Kind::flags, LCmd, 0}, step(LCmd, "up")},
        {{Kind::down, 0x68}, std::nullopt},            // a trigger key
        {{Kind::flags, Caps, 0x10000}, std::nullopt},  // not a modifier
        {{Kind::down, K, 0, true}, std::nullopt},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Ev& e = rows[i].ev;
        EXPECT_EQ(r.feed(e.kind, e.usage, e.flags, e.rep), rows[i].want) << "row " << i;
    }
}

// A loose combo is a modifier pressed and released with nothing in between, followed directly by a
// key, as when Shift and A are tapped one after the other. A key pressed inside the modifier is a
// real combo, and a modifier with no key after it gives nothing. In the last case Ctrl is followed
// by Cmd, not by a key, so the pair is Cmd and A.
TEST(KMRecorderTable, LooseCombos) {
    EXPECT_EQ(KMRecorder::looseCombo({step(LShift, "down"), step(LShift, "up"), step(A)}),
              std::make_pair(LShift, A));
    EXPECT_FALSE(KMRecorder::looseCombo({step(LShift, "down"), step(A), step(LShift, "up")}));
    EXPECT_FALSE(KMRecorder::looseCombo({step(LShift, "down"), step(LShift, "up")}));
    // Two modifiers in a row, then a loose one further on.
    EXPECT_EQ(KMRecorder::looseCombo({step(K), step(LCtrl, "down"), step(LCtrl, "up"),
                                      step(LCmd, "down"), step(LCmd, "up"), step(A)}),
              std::make_pair(LCmd, A));
}

// ------------------------------------------------------------ the guard

class GuardTest : public ::testing::Test {
  protected:
    // The guard keeps its flag in the process-wide settings, so each test starts with an empty
    // store and cannot see a mode left by another one.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
    // The callbacks hold the fixture, not the guard, so the guard can be returned by value but
    // must not outlive the fixture.
    KMHotkeyGuard make() {
        KMHotkeyGuard g([this] { return mode; },
                        [this](uint32_t m) {
                            // Recorded before the answer is decided, so sets lists the attempts,
                            // including refused ones.
                            sets.push_back(m);
                            if (accept) mode = m;
                            return accept;
                        });
        g.log = [this](const std::string& l) { log.push_back(l); };
        return g;
    }
    // An empty mode stands for a system whose current mode cannot be read.
    std::optional<uint32_t> mode = 0;
    bool accept = true;
    std::vector<uint32_t> sets;
    std::vector<std::string> log;
};

// Only the first begin saves and switches, and only the matching last end restores. That is why
// two begins and two ends leave just the attempts 1 and 0 in sets.
TEST_F(GuardTest, NestedCapturesRestoreOnceAtTheOutermostEnd) {
    KMHotkeyGuard g = make();
    g.begin();
    // The old mode is stored while the shortcuts are paused, so a later start can put it back. The
    // default of -1 tells a missing entry from a stored mode 0.
    EXPECT_EQ(platform::settings().integer(KMHotkeyGuard::flagKey, -1), 0);
    g.begin();
    g.end();
    EXPECT_TRUE(g.active());
    EXPECT_EQ(mode, 1u);
    g.end();
    EXPECT_FALSE(g.active());
    EXPECT_EQ(sets, (std::vector<uint32_t>{1, 0}));
    EXPECT_FALSE(platform::settings().contains(KMHotkeyGuard::flagKey));
    EXPECT_EQ(log, (std::vector<std::string>{"[改键·录宏] 暂停系统快捷键(原模式 0)",
                                             "[改键·录宏] 恢复系统快捷键(模式 0)"}));
    g.end();  // without a begin: nothing
    EXPECT_EQ(sets.size(), 2u);
}

// A mode that cannot be read leaves nothing to go back to, so the guard counts as active without
// switching or logging. A refused switch still leaves a saved mode, and that mode is set again on
// restore.
TEST_F(GuardTest, UnreadableModeSwitchesNothingAndARefusedSwitchStillRestores) {
    mode.reset();
    KMHotkeyGuard g = make();
    g.begin();
    EXPECT_TRUE(g.active());
    EXPECT_TRUE(sets.empty());
    g.forceRestore();
    EXPECT_FALSE(g.active());
    EXPECT_TRUE(sets.empty());
    EXPECT_TRUE(log.empty());

    mode = 3;
    accept = false;
    KMHotkeyGuard h = make();
    h.begin();
    EXPECT_TRUE(log.empty());  // the switch was refused: no line
    EXPECT_EQ(h.saved, 3u);
    h.forceRestore();
    // Both attempts are listed although the setter refused them: 1 for the pause, then the saved
    // 3.
    EXPECT_EQ(sets, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(log, (std::vector<std::string>{"[改键·录宏] 恢复系统快捷键(模式 3)"}));
}

TEST_F(GuardTest, AModeLeftByACrashIsRestoredAtTheNextStart) {
    // Writing the key by hand plays a run that ended between begin and end.
    platform::settings().set(KMHotkeyGuard::flagKey, int64_t(2));
    KMHotkeyGuard g = make();
    g.recoverAfterCrash();
    EXPECT_EQ(sets, (std::vector<uint32_t>{2}));
    EXPECT_FALSE(platform::settings().contains(KMHotkeyGuard::flagKey));
    EXPECT_EQ(log,
              (std::vector<std::string>{"[改键·录宏] 上次没恢复系统快捷键,启动时恢复(模式 2)"}));
    g.recoverAfterCrash();  // nothing kept any more
    EXPECT_EQ(sets.size(), 1u);
}

// The shared guard lives as long as the process, so the begin here needs its end, or later users
// would find it active.
TEST(KMHotkeysHere, UnavailableAndSwitchingNothing) {
    platform::installSettings(platform::makeMemorySettings());
    EXPECT_FALSE(KMHotkeys::available());
    KMHotkeyGuard& g = KMHotkeys::shared();
    g.begin();
    EXPECT_TRUE(g.active());
    EXPECT_FALSE(g.saved);
    EXPECT_FALSE(platform::settings().contains(KMHotkeyGuard::flagKey));
    g.end();
    EXPECT_FALSE(g.active());
}

// ------------------------------------------------------------ the key feed

class FeedTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
    KMKeyFeed make() {
        KMKeyFeed::Hooks h;
        h.setSink = [this](KMKeyFeed::Sink s) {
            // An empty sink is how the feed detaches from the tap, and the list keeps the order of
            // all hook calls.
            calls.push_back(s ? "sink" : "unsink");
            sink = std::move(s);
        };
        h.tapStart = [this] { calls.push_back("tap"); };
        h.pause = [this](bool on) { calls.push_back(on ? "pause" : "resume"); };
        h.guard = &guard;
        return KMKeyFeed(std::move(h));
    }
    // Plays the tap, which reports virtual key codes instead of usages. The usage must be in the
    // key table, since the lookup is dereferenced unchecked.
    void vk(Kind kind, int64_t usage, uint64_t flags = 0) {
        ASSERT_TRUE(sink);
        sink(kind, *KMKeys::vk(usage), flags, false);
    }
    std::optional<uint32_t> mode = 0;
    // A real guard over a pretend mode, so the tests can see that the feed begins and ends it.
    KMHotkeyGuard guard{[this] { return mode; },
                        [this](uint32_t m) {
                            mode = m;
                            return true;
                        }};
    KMKeyFeed::Sink sink;
    std::vector<std::string> calls;
};

TEST_F(FeedTest, ACaptureTakesTheTapsEventsUntilDecided) {
    KMKeyFeed feed = make();
    std::vector<Result> got;
    feed.captureKey(Mode::combo, [&](const Result& r) { got.push_back(r); });
    // The sink is in place before the pause, so the pause keeps the tap.
    EXPECT_EQ(calls, (std::vector<std::string>{"sink", "pause", "tap"}));
    EXPECT_TRUE(guard.active());
    EXPECT_TRUE(feed.active());
    // A copy is needed because the end of the capture replaces the fixture's sink with an empty
    // one.
    KMKeyFeed::Sink held = sink;         // what the tap may still have queued
    sink(Kind::down, 0x7FFF, 0, false);  // no key of the table: dropped
    vk(Kind::flags, LCmd, kLCmd);
    vk(Kind::down, K, kLCmd);
    // Cmd alone decides nothing; K does, and the capture then ends by itself without a call to
    // end().
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Result::doneWith(K, {"cmd"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"sink", "pause", "tap", "unsink", "resume"}));
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(mode, 0u);
    // A late event of the ended capture is ignored.
    held(Kind::down, *KMKeys::vk(A), 0, false);
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(FeedTest, ARecordingStepsUntilEnded) {
    KMKeyFeed feed = make();
    std::vector<KMStep> steps;
    feed.recordMacro({}, [&](const KMStep& s) { steps.push_back(s); });
    vk(Kind::flags, LShift, kLShift);
    vk(Kind::down, A, kLShift);
    vk(Kind::up, A, kLShift);
    vk(Kind::flags, LShift, 0);
    // Unlike a capture, a recording has no event that decides it, so it runs until end() takes the
    // sink away.
    feed.end();
    EXPECT_FALSE(sink);
    EXPECT_EQ(steps, (std::vector<KMStep>{step(LShift, "down"), step(A), step(LShift, "up")}));
}

}  // namespace
}  // namespace ovik
