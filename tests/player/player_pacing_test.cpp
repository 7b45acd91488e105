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
    EXPECT_NEAR(clock.now() - t, 0.2, kTick) << "a stopped player rests 0.2 s";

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

}  // namespace
}  // namespace ovik::playertest
