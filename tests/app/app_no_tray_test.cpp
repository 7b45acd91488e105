// Where the desktop shows no system tray, nothing else could open a page:
// the launch opens the first present board's page by itself and says so in
// the log; with a tray it opens none.
#include <gtest/gtest.h>

#include <QWidget>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app_test_support.h"
#include "boards/lights_log.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/settings.h"

namespace ovik {
namespace {

using testing_support::ShellRig;
using testing_support::TestBoard;

// Launches the app with the rig's tray on or off, moves the rig's scheduler forward by hand and
// checks which boards have a visible page and what the log names. The launch call, one run of the
// main queue and the scheduler's advance come in that order, and only then are the pages looked
// at. Each test sets the tray flag and the boards before rig.env() is handed to the App.
class AppNoTray : public testing::Test {
  protected:
    AppNoTray() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
    }
    ~AppNoTray() override { LightsLog::setPathForTesting({}); }
    std::string log() {
        LightsLog::flush();
        std::ifstream in(rig.dir / "lights.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A board without a page counts as not shown, and so does one whose window exists but is
    // hidden; the checks stop at the first null.
    static bool shown(const std::shared_ptr<Lights>& l) {
        return l->page && l->page->window() && l->page->window()->isVisible();
    }
    ShellRig rig;
};

TEST_F(AppNoTray, TheFirstPresentBoardsPageOpensAndTheLogSaysSo) {
    rig.tray = false;
    // Alpha stays absent while Beta and Gamma are present, so the expected page is at index 1:
    // neither the first in the list nor the last present one.
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta"),
                  TestBoard::make("c", "Gamma")};
    *rig.boards[1].present = true;
    *rig.boards[2].present = true;
    App app(rig.env());
    app.applicationDidFinishLaunching();
    rig.main.run(1);
    rig.scheduler.advance(2.0);
    const auto& boards = app.lightBoards();
    EXPECT_FALSE(shown(boards[0])) << "absent boards are passed over";
    EXPECT_TRUE(shown(boards[1]));
    EXPECT_FALSE(shown(boards[2])) << "only the first present board's page";
    EXPECT_NE(log().find("桌面没有系统托盘,直接打开灯效页: Beta"), std::string::npos) << log();
    // Pages are dropped before the app and the rig are destroyed at the end of the test.
    for (const auto& l : boards) l->page.reset();
}

// No present flag is raised here, so the choice falls back to index 0, and the log adds a note in
// brackets after the board's name.
TEST_F(AppNoTray, WithoutAPresentBoardTheFirstBoardsPageOpens) {
    rig.tray = false;
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta")};
    App app(rig.env());
    app.applicationDidFinishLaunching();
    rig.main.run(1);
    rig.scheduler.advance(2.0);
    EXPECT_TRUE(shown(app.lightBoards()[0]));
    EXPECT_NE(log().find("Alpha(没有找到已连接的键盘)"), std::string::npos) << log();
    for (const auto& l : app.lightBoards()) l->page.reset();
}

TEST_F(AppNoTray, WithATrayNoPageOpensByItself) {
    rig.boards = {TestBoard::make("a", "Alpha")};
    *rig.boards[0].present = true;
    App app(rig.env());
    app.applicationDidFinishLaunching();
    rig.main.run(1);
    // Thirty times the 2.0 that the tests without a tray allow, so a page that opened late would
    // be caught too.
    rig.scheduler.advance(60);
    // Stricter than shown(): even a page built but kept hidden would fail.
    EXPECT_EQ(app.lightBoards()[0]->page, nullptr);
}

}  // namespace
}  // namespace ovik
