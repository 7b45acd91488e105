/*
 * Checks how command-line switches run after launch: first the matching rule on a small table,
 * then the program's own table, then whole launches. The launches use a scheduler that the test
 * advances by hand, and the repeating timers found in it tell whether a launch went on or was
 * ended by a switch.
 */
#include "devtools/after_launch.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_test_support.h"
#include "platform/files/settings.h"
#include "support/temp_dir.h"

namespace ovik {
namespace {

using testing_support::ShellRig;

// Rows are tried in table order, whatever the order of the arguments. A row runs when its exact
// name is present with enough arguments after it: "--b" at the end of the line is refused, and
// "--b --a" runs a, whose row comes first. A row that takes no value gets an empty string,
// recorded as "a:".
TEST(AfterLaunchSwitch, TheFirstRowInTableOrderWithItsValueRuns) {
    std::vector<std::string> ran;
    const auto record = [&ran](const std::string& tag) {
        return [&ran, tag](const std::string& v) { ran.push_back(tag + ":" + v); };
    };
    // "--c" has no body: it is not offered.
    const std::vector<PostLaunchSwitch> rows = {
        {"--a", 0, record("a")},
        {"--b", 1, record("b")},
        {"--c", 1, {}},
    };
    struct Case {
        std::vector<std::string> args;
        bool taken;
        std::vector<std::string> ran;
    };
    const std::vector<Case> cases = {
        {{"ovik"}, false, {}},
        {{"ovik", "--b", "x.png"}, true, {"b:x.png"}},
        {{"ovik", "--b"}, false, {}},
        {{"ovik", "x.png", "--b"}, false, {}},
        {{"ovik", "--bb", "x.png"}, false, {}},
        {{"ovik", "--a"}, true, {"a:"}},
        {{"ovik", "--a", "x.png"}, true, {"a:"}},
        {{"ovik", "--b", "x.png", "--a"}, true, {"a:"}},
        {{"ovik", "--a", "--b", "x.png"}, true, {"a:"}},
        {{"ovik", "--c", "x.png"}, false, {}},
        {{"ovik", "--c", "x.png", "--b", "y.png"}, true, {"b:y.png"}},
        {{"ovik", "--b", "--a"}, true, {"a:"}},
    };
    for (const Case& c : cases) {
        ran.clear();
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(runPostLaunchSwitch(rows, c.args), c.taken) << line;
        EXPECT_EQ(ran, c.ran) << line;
    }
}

class AfterLaunchApp : public testing::Test {
  protected:
    // gtest builds the fixture anew for each test, so the settings are replaced every time. As a
    // member, rig is constructed before this body runs.
    AfterLaunchApp() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
    }
    ShellRig rig;
};

// The order is checked too, because the earlier row wins when several switches are given. The
// number is how many values a switch takes.
TEST_F(AfterLaunchApp, TheProgramOffersItsSwitchesInThisOrder) {
    App app(rig.env());
    const PostLaunchContext context{app, app.lightBoards(), app.scheduler()};
    std::vector<std::pair<std::string, size_t>> got;
    for (const PostLaunchSwitch& sw : afterLaunchSwitches(context)) {
        EXPECT_TRUE(sw.body) << sw.name;
        got.emplace_back(sw.name, sw.values);
    }
    const std::vector<std::pair<std::string, size_t>> want = {
        {"--colorlist-selftest", 0}, {"--fxlook-selftest", 0},     {"--leak-soak", 0},
        {"--mem-selftest", 0},       {"--colorslots-snapshot", 1}, {"--lights-snapshot", 1},
        {"--lights-collapse", 1},    {"--lights-click", 1},        {"--f98-snapshot", 1},
        {"--k20-snapshot", 1},
    };
    EXPECT_EQ(got, want);
}

TEST_F(AfterLaunchApp, APlainStartRunsNoSwitchAndTheLaunchGoesOn) {
    // "--lights" is only the beginning of some switch names, so it must not match any of them.
    AppEnv env = rig.env({"ovik", "--lights"});
    env.afterLaunch = runAfterLaunchSwitches;
    App app(std::move(env));
    app.startUp();
    EXPECT_EQ(rig.scheduler.repeatPeriods(), (std::vector<double>{5, 600, 120}));
}

// The F98 panel's picture waits for the answers that say whether the
// receiver is there, then is written from the event loop.
TEST_F(AfterLaunchApp, TheF98PictureWaitsForTheFirstAnswers) {
    test::TempDir dir;
    const std::filesystem::path out = dir.path() / "panel.png";
    std::vector<std::function<void()>> looks;
    AppEnv env = rig.env({"ovik", "--f98-snapshot", out.string()});
    // Holds the look back instead of answering it, so the test decides when the answers arrive.
    // looks is declared before app and outlives it.
    env.deviceLooks = [&](std::function<DeviceAnswers()> ask,
                          std::function<void(DeviceAnswers)> done) {
        looks.push_back([ask, done] { done(ask()); });
    };
    env.afterLaunch = runAfterLaunchSwitches;
    App app(std::move(env));
    app.startUp();
    EXPECT_TRUE(rig.scheduler.repeatPeriods().empty()) << "the switch ended the launch";
    EXPECT_EQ(rig.scheduler.pendingOnce(), 0u) << "nothing before the answers";
    ASSERT_EQ(looks.size(), 1u);
    looks[0]();
    EXPECT_FALSE(std::filesystem::exists(out)) << "not from within the answers' hand-over";
    ASSERT_EQ(rig.scheduler.pendingOnce(), 1u);
    // Advancing by 0 runs what is already due, so the picture needs another turn but no waiting
    // time.
    rig.scheduler.advance(0);
    const QImage shot(QString::fromStdString(out.string()));
    ASSERT_FALSE(shot.isNull()) << out;
    EXPECT_GT(shot.width(), 0);
    EXPECT_GT(shot.height(), 0);
}

// "--k20" opens the speaker's window 2 s after launch and the launch goes
// on; without it the window stays shut.
TEST_F(AfterLaunchApp, TheSpeakerSwitchOpensItsWindowTwoSecondsOnAndTheLaunchGoesOn) {
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "--k20" : "no switch");
        int shown = 0;
        rig.hooks.speakerShowWindow = [&shown] { ++shown; };
        AppEnv env = rig.env(asked ? std::vector<std::string>{"ovik", "--k20"}
                                   : std::vector<std::string>{"ovik"});
        env.afterLaunch = runAfterLaunchSwitches;
        App app(std::move(env));
        app.startUp();
        EXPECT_EQ(rig.scheduler.repeatPeriods(), (std::vector<double>{5, 600, 120}))
            << "the launch went on";
        // Stops at 1.9 s and then 2.1 s, on either side of the 2 s mark.
        rig.scheduler.advance(1.9);
        EXPECT_EQ(shown, 0);
        rig.scheduler.advance(0.2);
        EXPECT_EQ(shown, asked ? 1 : 0);
        // Both passes share the rig. Timers left here would add to the periods the next pass
        // compares, and would outlive this pass's app and counter.
        rig.scheduler.clear();
    }
}

}  // namespace
}  // namespace ovik
