// When the player's frames go out: one wait per frame until a deadline that
// counts from the previous frame's deadline, a fresh start after a frame that
// ran late, key reports decoded during the wait and shown at the deadline,
// and rests that a command cuts short. All on a fake clock that the effect and
// the link move on, as rendering and writing would.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hid/sim_hid.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

// Wall-clock seconds near 1.7e9 resolve to about 2.4e-7 s in a double.
constexpr double kTick = 1e-6;
constexpr double kInterval = 0.025;
constexpr double kRenderCost = 0.002;
constexpr double kSendCost = 0.003;

// A link whose write takes time on the test's clock and that notes when each
// frame reached it.
class TimedLink : public RecordingLink {
  public:
    explicit TimedLink(platform::Clock& clock) : clock_(clock) {}
    bool send(const Frame& frame) override {
        sentAt.push_back(clock_.now());
        clock_.sleepFor(kSendCost);
        const bool ok = RecordingLink::send(frame);
        once(onSent);
        return ok;
    }
    void stopped() override {
        RecordingLink::stopped();
        once(onStopped);
    }
    // Player thread only (the test is that thread).
    std::vector<double> sentAt;
    // Each runs once, on the player thread with no player lock held: where a
    // test gives a command in the middle of a step.
    std::function<void()> onSent, onStopped;

  private:
    static void once(std::function<void()>& hook) {
        if (!hook) return;
        auto fn = std::move(hook);
        hook = nullptr;
        fn();
    }
    platform::Clock& clock_;
};

// An effect that takes `cost(n)` of clock time to render its n-th frame and
// notes when each render began and which slots were pressed.
struct Costly {
    std::vector<double> renderedAt;
    std::vector<std::vector<int64_t>> pressed;
};

ReactiveEffect costly(platform::Clock& clock, std::shared_ptr<Costly> seen,
                      std::function<double(size_t)> cost) {
    ReactiveEffect fx;
    fx.name = "耗时";
    fx.render = [&clock, seen, cost](double, const Presses& presses, const HeldSlots&, double,
                                     const KeySlots&) {
        seen->renderedAt.push_back(clock.now());
        std::vector<int64_t> slots;
        for (const Press& p : presses) slots.push_back(p.slot);
        seen->pressed.push_back(slots);
        clock.sleepFor(cost(seen->renderedAt.size() - 1));
        return filled(7);
    };
    return fx;
}

class PacingTest : public ::testing::Test {
  protected:
    void build(platform::Clock& clock) {
        link = std::make_shared<TimedLink>(clock);
        link->interval = kInterval;
        board = makeBoard("pacekb", [this] { return link; });
        player = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    }

    LogCapture log;
    HookClock clock;
    KeyActivity activity{clock};
    std::shared_ptr<TimedLink> link;
    std::shared_ptr<Board> board;
    std::shared_ptr<LightPlayer> player;
};

TEST_F(PacingTest, FramesGoOutOneIntervalApartWhateverRenderingAndSendingCost) {
    build(clock);
    auto seen = std::make_shared<Costly>();
    player->play(costly(clock, seen, [](size_t) { return kRenderCost; }));
    for (int i = 0; i < 200; ++i) player->step();

    const std::vector<double>& at = link->sentAt;
    ASSERT_EQ(at.size(), 200u);
    // From the second frame on the schedule stands: each frame's render
    // begins at its deadline and its send comes the render's cost later, so
    // the gaps are the interval itself, not the interval plus the work.
    for (size_t k = 2; k < at.size(); ++k) {
        ASSERT_NEAR(at[k] - at[k - 1], kInterval, kTick) << "frame " << k;
    }
    EXPECT_NEAR(at.back() - at[1], 198 * kInterval, 200 * kTick) << "no drift over 5 s";
    for (size_t k = 2; k < seen->renderedAt.size(); ++k) {
        ASSERT_NEAR(seen->renderedAt[k] - seen->renderedAt[k - 1], kInterval, kTick);
    }
}

TEST_F(PacingTest, AFrameThatOverranStartsTheScheduleAfreshInsteadOfBursting) {
    build(clock);
    auto seen = std::make_shared<Costly>();
    // Frame 10 takes almost three intervals to render.
    player->play(costly(clock, seen, [](size_t n) { return n == 10 ? 0.070 : kRenderCost; }));
    for (int i = 0; i < 30; ++i) player->step();

    const std::vector<double>& at = link->sentAt;
    ASSERT_EQ(at.size(), 30u);
    EXPECT_NEAR(at[10] - at[9], kInterval - kRenderCost + 0.070, kTick);
    // The missed deadlines are not made up: the frame after the late one is
    // due one interval after the late one went out (plus its own render).
    EXPECT_NEAR(at[11] - at[10], kInterval + kRenderCost, kTick);
    for (size_t k = 12; k < at.size(); ++k) {
        ASSERT_NEAR(at[k] - at[k - 1], kInterval, kTick) << "frame " << k;
    }
}

TEST_F(PacingTest, AKeyReportThatArrivesDuringTheWaitIsInTheFrameAtTheNextDeadline) {
    auto hid = platform::SimHid::create(clock);
    platform::ScopedHidService scoped{hid};
    platform::SimDeviceProfile kb;
    kb.vendorId = 0x1234;  // the test board's
    kb.productId = 0x5678;
    kb.product = "Sim Keyboard";
    kb.usagePage = 1;
    kb.usage = 6;
    kb.maxInputReportSize = 8;
    auto dev = hid->add(kb);

    build(clock);
    auto seen = std::make_shared<Costly>();
    player->play(costly(clock, seen, [](size_t) { return kRenderCost; }));
    player->step();
    player->step();

    // The key goes down while the player waits after the third frame. The
    // report is posted to the player thread's run loop; nothing may lose it
    // or hold it back past the next deadline.
    link->onSent = [&] { clock.onSleep = [&] { dev->pushInput({0, 0, 5, 0, 0, 0, 0, 0}); }; };
    player->step();
    player->step();

    ASSERT_EQ(seen->renderedAt.size(), 4u);
    EXPECT_TRUE(seen->pressed[2].empty());
    EXPECT_EQ(seen->pressed[3], std::vector<int64_t>{1});  // usage 5 is slot 1
    EXPECT_NEAR(seen->renderedAt[3], seen->renderedAt[2] + kInterval, kTick);
}

TEST_F(PacingTest, ACommandCutsARestShortButNeverAFrameWait) {
    build(clock);
    auto seen = std::make_shared<Costly>();
    auto fx = [&] { return costly(clock, seen, [](size_t) { return 0.0; }); };
    player->play(fx());
    player->step();
    player->stop();
    double t = clock.now();
    player->step();  // hands back
    EXPECT_GE(clock.now() - t, 3600.0) << "a stopped player rests until a command";

    // A play command while the stopped step hands back: its rest ends at
    // once and the next step renders.
    player->play(fx());
    player->step();
    ASSERT_EQ(seen->renderedAt.size(), 2u);
    link->onStopped = [&] { fromAnotherThread([&] { player->play(fx()); }); };
    player->stop();
    t = clock.now();
    player->step();
    EXPECT_NEAR(clock.now() - t, 0.0, kTick);
    player->step();
    EXPECT_EQ(seen->renderedAt.size(), 3u);

    // While frames play, a command waits for the frame's deadline: the link
    // is never sent frames faster than its rate.
    link->onSent = [&] { fromAnotherThread([&] { player->setOverlay(std::nullopt); }); };
    t = clock.now();
    player->step();
    EXPECT_NEAR(clock.now() - t, kInterval, kTick);
    EXPECT_EQ(seen->renderedAt.size(), 4u);
}

// A stopped keyboard shows its own lights, so its player has nothing to do:
// after the hand-back it rests until a command, however long that takes,
// rather than looking again a few times a second; the command is taken at
// the next step.
TEST_F(PacingTest, AStoppedPlayerTakesNoStepUntilACommand) {
    build(clock);
    auto seen = std::make_shared<Costly>();
    auto fx = [&] { return costly(clock, seen, [](size_t) { return 0.0; }); };
    player->play(fx());
    player->step();
    player->stop();
    player->step();  // hands back
    ASSERT_EQ(link->stops, 1);

    // Two days with nothing happening: the steps the player takes meanwhile.
    const double t0 = clock.now();
    int steps = 0;
    while (clock.now() - t0 < 2 * 86400.0 && steps < 50) {
        player->step();
        ++steps;
    }
    EXPECT_LE(steps, 2) << "steps of a stopped player in two days";
    EXPECT_EQ(link->sent(), 1u);
    EXPECT_EQ(link->stops, 1) << "the keyboard is handed back once";

    // A play after the long rest: the next step renders and sends at once.
    const double playAt = clock.now();
    player->play(fx());
    player->step();
    ASSERT_EQ(seen->renderedAt.size(), 2u);
    EXPECT_NEAR(seen->renderedAt[1], playAt, kTick);
    EXPECT_EQ(link->sent(), 2u);
}

// Every command that changes what a stopped player does ends its rest: given
// from another thread while the stopped step hands the keyboard back, the
// step ends without resting, and the next step acts on it.
TEST_F(PacingTest, EveryCommandForAStoppedPlayerEndsItsRest) {
    auto seen = std::make_shared<Costly>();
    auto fx = [&] { return costly(clock, seen, [](size_t) { return 0.0; }); };
    BarEffect bars{"波浪", false,
                   [](double, const Presses&, double) { return std::vector<double>(18, 0.5); }};
    struct Case {
        const char* name;
        std::function<void()> command;
        std::function<bool()> acted;  // after the next step; empty: nothing to see
    };
    const std::vector<Case> cases = {
        {"play", [&] { player->play(fx()); }, [&] { return link->sent() == 2; }},
        {"play bars", [&] { player->play(bars); },
         [&] {
             std::lock_guard g(link->mu);
             return link->bars.size() == 1;
         }},
        {"overlay only", [&] { player->setOverlayOnly(true); }, [&] { return link->sent() == 2; }},
        {"hold", [&] { (void)player->hold("测试", 0); }, [&] { return player->awaitHeld(0); }},
        {"away", [&] { player->setAway(true); }, {}},
        {"overlay", [&] { player->setOverlay(std::nullopt); }, {}},
        {"retransform",
         [&] {
             player->retransform(Transform{true, false, false});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(clock);
        player->play(fx());
        player->step();
        player->stop();
        link->onStopped = [&] { fromAnotherThread(c.command); };
        const double t = clock.now();
        player->step();
        EXPECT_NEAR(clock.now() - t, 0.0, kTick) << "the rest went on after the command";
        player->step();
        if (c.acted) {
            EXPECT_TRUE(c.acted());
        }
    }
}

}  // namespace
}  // namespace ovik::playertest
