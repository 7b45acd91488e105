/*
 * Drives the game load reduction with a fake clock, fake front windows and a settable CPU counter,
 * so that no test waits or depends on the real desktop. Most tests set up the inputs, poll a
 * private GameEcoPoller and then check its state or the log text it wrote. The last two use the
 * program-wide GameEco instead, whose timer is started through the main queue; they must drain
 * that queue before the start can be seen.
 */
#include "boards/game_eco.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/lights_log.h"
#include "platform/files/data_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "support/gui_app.h"

namespace ovik {
namespace {

using platform::FrontWindow;

// Differs from the pid 77 that window() hands out, so those windows count as another program's.
constexpr int64_t kSelf = 4242;

// The poller is declared last on purpose: members are built in order, and it takes the clock's
// address and the window service when constructed. Its lambdas read cpuUsed and gameOn at each
// call, so a test can change them between polls.
class GameEcoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LightsLog::setPathForTesting(logPath);
        windows->setScreens({{2560, 1440}, {1920, 1080}});
    }
    // Pending lines are flushed before the path changes, so they land in this test's file. The
    // setting is removed because a stored "off" would keep later tests from ever becoming active.
    void TearDown() override {
        LightsLog::flush();
        LightsLog::setPathForTesting({});
        std::filesystem::remove(logPath);
        platform::settings().remove("lights.gameEco");
    }

    std::string log() {
        // Lines may still be waiting to be written, so the file is read only after a flush.
        LightsLog::flush();
        std::ifstream in(logPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Polls `n` times, 2 s apart, as the timer would.
    void poll(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.advance(2);
            eco.poll();
        }
    }
    static FrontWindow window(int64_t w, int64_t h, std::string app = "Game") {
        return FrontWindow{.pid = 77, .app = std::move(app), .width = w, .height = h};
    }

    const std::filesystem::path logPath = platform::dataDir() / "game-eco-log.txt";
    platform::FakeClock clock{1000.0};
    double cpuUsed = 0;
    bool gameOn = false;
    std::shared_ptr<platform::FakeFrontWindowService> windows =
        std::make_shared<platform::FakeFrontWindowService>();
    GameEcoPoller eco{{.clock = &clock,
                       .cpuSeconds = [this] { return cpuUsed; },
                       .cores = [] { return 4; },
                       .gameLink = [this] { return gameOn; },
                       .windows = windows,
                       .pid = kSelf}};
};

TEST_F(GameEcoTest, WhichFrontWindowsCount) {
    struct Case {
        const char* what;
        std::optional<FrontWindow> front;
        bool active;
    };
    FrontWindow ours = window(2560, 1440);
    ours.pid = kSelf;
    FrontWindow desktop = window(2560, 1440, "Files");
    desktop.normal = false;
    FrontWindow flagged = window(1280, 720);
    flagged.fullScreen = true;
    const Case cases[] = {
        {"no window", std::nullopt, false},
        {"borderless, exactly the main screen", window(2560, 1440), true},
        {"larger than the secondary screen only", window(1920, 1080), true},
        {"one pixel short of every screen", window(1919, 1440), false},
        {"the window manager's full-screen state", flagged, true},
        {"our own window", ours, false},
        {"the desktop", desktop, false},
    };
    for (const Case& c : cases) {
        // Each case needs a poller of its own: leaving takes two polls, so a shared one would
        // still be active from the previous window.
        GameEcoPoller fresh{
            {.clock = &clock, .cpuSeconds = [] { return 0.0; }, .windows = windows, .pid = kSelf}};
        windows->setFront(c.front);
        fresh.poll();
        EXPECT_EQ(fresh.active(), c.active) << c.what;
    }
}

// Entering takes one poll, leaving takes two in a row without a reason. The Racer window in the
// middle sets the count back, so the empty desktop after it again needs both polls.
TEST_F(GameEcoTest, EntersAtOnceAndLeavesAtTheSecondPollWithoutAReason) {
    windows->setFront(window(2560, 1440, "Racer"));
    poll();
    EXPECT_TRUE(eco.active());
    EXPECT_NE(
        log().find("[游戏降载] 进入游戏降载(全屏窗口 · Racer):灯效约 20 帧/秒、播放线程降优先级;"
                   "Ovik CPU 0.0%"),
        std::string::npos);

    windows->setFront(window(800, 600, "Editor"));
    poll();
    EXPECT_TRUE(eco.active());  // one poll without a reason is not enough
    windows->setFront(window(2560, 1440, "Racer"));
    poll();
    windows->setFront(std::nullopt);
    poll();
    EXPECT_TRUE(eco.active());  // the reason in between reset the count
    poll();
    EXPECT_FALSE(eco.active());
    // The exit line names the reason recorded on entry, not the window that was in front at the
    // end.
    EXPECT_NE(log().find("[游戏降载] 退出游戏降载(前台不再是全屏窗口,进入时:全屏窗口 · Racer):"
                         "灯效恢复原帧率;Ovik CPU 0.0%"),
              std::string::npos);
}

TEST_F(GameEcoTest, AWindowWithoutANameIsAQuestionMark) {
    windows->setFront(window(2560, 1440, ""));
    poll();
    EXPECT_NE(log().find("进入游戏降载(全屏窗口 · ?)"), std::string::npos);
}

TEST_F(GameEcoTest, TheGameLinkCountsWhateverIsInFront) {
    gameOn = true;
    windows->setFront(window(10, 10));
    poll();
    EXPECT_TRUE(eco.active());
    EXPECT_NE(log().find("进入游戏降载(游戏联动对局中)"), std::string::npos);
    // The reason recorded on entry stays while active.
    gameOn = false;
    // The full-screen window now keeps the reduction going in place of the game link, yet the exit
    // line must still name the link.
    windows->setFront(window(2560, 1440, "Racer"));
    poll();
    gameOn = false;
    windows->setFront(std::nullopt);
    poll(2);
    EXPECT_NE(log().find("进入时:游戏联动对局中"), std::string::npos);
}

// Switching the setting off skips the two-poll delay, and the full-screen window still in front
// must not bring the reduction back.
TEST_F(GameEcoTest, SettingOffEndsAtTheNextPollAndFindsNoReason) {
    windows->setFront(window(2560, 1440));
    poll();
    ASSERT_TRUE(eco.active());
    platform::settings().set("lights.gameEco", false);
    poll();
    EXPECT_FALSE(eco.active());
    EXPECT_NE(log().find("退出游戏降载(开关关了,进入时:全屏窗口 · Game)"), std::string::npos);
    poll(3);
    EXPECT_FALSE(eco.active());
}

TEST_F(GameEcoTest, CpuShareIsTheAverageOverTheLastSixSamples) {
    // 0.2 CPU seconds per 2 s poll on 4 cores: 2.5 %.
    for (int i = 0; i < 10; ++i) {
        cpuUsed += 0.2;
        poll();
    }
    EXPECT_NEAR(eco.cpu(), 2.5, 1e-9);
    // A burst: the window holds the last six samples, five intervals of 2 s.
    cpuUsed += 4.0;
    poll();
    // Four ordinary intervals of 0.2 and one of 4.0 make 4.8 CPU seconds in 10 s; over 4 cores
    // that is 12 %.
    EXPECT_NEAR(eco.cpu(), (4 * 0.2 + 4.0) / 10.0 / 4 * 100, 1e-9);
    EXPECT_EQ(eco.tail(), ";Ovik CPU 12.0%");
}

// The core count is asked at the first poll and again once a minute has
// passed; the share in between is worked out with the count last asked.
TEST_F(GameEcoTest, TheCoreCountIsAskedOnceAMinute) {
    int asked = 0;
    int cores = 4;
    GameEcoPoller counted{{.clock = &clock,
                           .cpuSeconds = [this] { return cpuUsed; },
                           .cores =
                               [&] {
                                   ++asked;
                                   return cores;
                               },
                           .windows = windows,
                           .pid = kSelf}};
    // The first poll asks for the cores and starts the minute.
    counted.poll();
    EXPECT_EQ(asked, 1);
    cores = 2;  // unseen until the minute is up
    // 29 more polls 2 s apart: 58 s after the first, 0.4 CPU seconds each.
    for (int i = 0; i < 29; ++i) {
        clock.advance(2);
        cpuUsed += 0.4;
        counted.poll();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_NEAR(counted.cpu(), 0.4 / 2 / 4 * 100, 1e-9);  // 5 % of four cores
    clock.advance(2);                                     // 60 s after the first poll
    cpuUsed += 0.4;
    counted.poll();
    EXPECT_EQ(asked, 2);
    // The new count applies to the whole window at once, including samples taken while the old one
    // was in force.
    EXPECT_NEAR(counted.cpu(), 0.4 / 2 / 2 * 100, 1e-9);  // 10 % of two cores
}

// The 50 seconds used before the first sample must not count, as only differences between samples
// do. A span of exactly 0.5 s is still too short, and 0.51 s is enough. poll() is called on the
// poller directly because the helper would step the clock by 2 s.
TEST_F(GameEcoTest, CpuStaysZeroUntilTheSamplesSpanHalfASecond) {
    cpuUsed = 50;
    eco.poll();
    clock.advance(0.5);
    cpuUsed = 51;
    eco.poll();
    EXPECT_EQ(eco.cpu(), 0.0);
    EXPECT_EQ(eco.tail(), ";Ovik CPU 0.0%");
    clock.advance(0.01);
    eco.poll();
    EXPECT_GT(eco.cpu(), 0.0);
}

// While active, the frame interval is doubled but held to the second argument: 0.02 becomes 0.04,
// and 0.04 would become 0.08 but stops at 0.05. While inactive it comes back unchanged.
TEST_F(GameEcoTest, StretchAndTailWhileActive) {
    EXPECT_EQ(eco.stretch(0.02, 0.05), 0.02);
    windows->setFront(window(2560, 1440));
    poll();
    EXPECT_DOUBLE_EQ(eco.stretch(0.02, 0.05), 0.04);
    EXPECT_DOUBLE_EQ(eco.stretch(0.04, 0.05), 0.05);
    EXPECT_EQ(eco.tail(), ";Ovik CPU 0.0%,游戏降载中");
}

TEST(GameEcoSetting, DefaultsToOnAndTheSetterLogs) {
    const auto path = platform::dataDir() / "game-eco-setting.txt";
    LightsLog::setPathForTesting(path);
    EXPECT_TRUE(GameEco::enabled());
    platform::settings().set("lights.gameEco", std::string("yes"));  // not a boolean
    // A stored value of the wrong type reads as the default, which is on.
    EXPECT_TRUE(GameEco::enabled());
    auto none = std::make_shared<platform::FakeFrontWindowService>();
    platform::installFrontWindows(none);
    GameEco::setEnabled(false);
    EXPECT_FALSE(GameEco::enabled());
    GameEco::setEnabled(true);
    platform::installFrontWindows(nullptr);
    // Both changes must be in the file before it is opened, and the path is put back only after
    // reading.
    LightsLog::flush();
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    LightsLog::setPathForTesting({});
    std::filesystem::remove(path);
    platform::settings().remove("lights.gameEco");
    EXPECT_NE(ss.str().find("[游戏降载] 游戏时降低灯效占用 → 关"), std::string::npos);
    EXPECT_NE(ss.str().find("[游戏降载] 游戏时降低灯效占用 → 开"), std::string::npos);
    EXPECT_FALSE(GameEco::active());
}

// The program's poll runs only while frames ask: a question starts its
// timer, and three polls in a row nobody asked about stop it.
TEST(GameEcoDemand, ThePollRunsOnlyWhileFramesAsk) {
    (void)testing_support::guiApp();
    auto none = std::make_shared<platform::FakeFrontWindowService>();
    platform::installFrontWindows(none);
    GameEco::start();
    // Whatever ran before: quiet polls end it.
    for (int i = 0; i < GameEco::kQuietPolls + 1; ++i) GameEco::pollStep();
    platform::drainMainQueue();
    ASSERT_FALSE(GameEco::polling());

    // The question is answered at once with the current state; it merely queues the start of the
    // timer, which happens when the main queue is drained.
    EXPECT_FALSE(GameEco::active());
    EXPECT_FALSE(GameEco::polling()) << "started on the main thread";
    platform::drainMainQueue();
    EXPECT_TRUE(GameEco::polling());

    // A question between polls keeps it going however long it runs.
    for (int i = 0; i < 2 * GameEco::kQuietPolls; ++i) {
        (void)GameEco::stretch(0.04, 0.05);
        // The question just before this step wipes out the quiet count, so twice the limit of
        // polls does not stop the timer.
        GameEco::pollStep();
        EXPECT_TRUE(GameEco::polling()) << i;
    }
    for (int i = 0; i < GameEco::kQuietPolls - 1; ++i) GameEco::pollStep();
    EXPECT_TRUE(GameEco::polling()) << "two quiet polls";
    GameEco::pollStep();
    EXPECT_FALSE(GameEco::polling()) << "the third stops it";
    // Draining once more shows that no start was left in the queue to bring the timer back.
    platform::drainMainQueue();
    EXPECT_FALSE(GameEco::polling());

    (void)GameEco::active();
    platform::drainMainQueue();
    EXPECT_TRUE(GameEco::polling()) << "asked again";
    // Ends with enough quiet polls to stop the timer, so it does not run on into other tests.
    for (int i = 0; i < GameEco::kQuietPolls; ++i) GameEco::pollStep();
    platform::installFrontWindows(nullptr);
}

}  // namespace
}  // namespace ovik
