// How the lights page is opened: from the tray's keyboard item, by a second
// start of the program, and, where the desktop shows no system tray and
// nothing else could open it, by the launch itself (the first present
// board's page, said in the log); with a tray the launch opens none.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app_test_support.h"
#include "log/lights_log.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using testing_support::ShellRig;
using testing_support::TestBoard;

class AppOpensPage : public testing::Test {
  protected:
    AppOpensPage() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
    }
    ~AppOpensPage() override { LightsLog::setPathForTesting({}); }
    std::string log() {
        LightsLog::flush();
        std::ifstream in(rig.dir / "lights.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool shown(const std::shared_ptr<Lights>& l) {
        return l->page && l->page->window() && l->page->window()->isVisible();
    }
    ShellRig rig;
};

TEST_F(AppOpensPage, TheFirstPresentBoardsPageOpensAndTheLogSaysSo) {
    rig.tray = false;
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta"),
                  TestBoard::make("c", "Gamma")};
    *rig.boards[1].present = true;
    *rig.boards[2].present = true;
    App app(rig.env());
    app.startUp();
    rig.main.run(1);
    rig.scheduler.advance(2.0);
    const auto& boards = app.lightBoards();
    EXPECT_FALSE(shown(boards[0])) << "absent boards are passed over";
    EXPECT_TRUE(shown(boards[1]));
    EXPECT_FALSE(shown(boards[2])) << "only the first present board's page";
    EXPECT_NE(log().find("桌面没有系统托盘,直接打开灯效页: Beta"), std::string::npos) << log();
    for (const auto& l : boards) l->page.reset();
}

TEST_F(AppOpensPage, WithoutAPresentBoardTheFirstBoardsPageOpens) {
    rig.tray = false;
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta")};
    App app(rig.env());
    app.startUp();
    rig.main.run(1);
    rig.scheduler.advance(2.0);
    EXPECT_TRUE(shown(app.lightBoards()[0]));
    EXPECT_NE(log().find("Alpha(没有找到已连接的键盘)"), std::string::npos) << log();
    for (const auto& l : app.lightBoards()) l->page.reset();
}

TEST_F(AppOpensPage, WithATrayNoPageOpensByItself) {
    rig.boards = {TestBoard::make("a", "Alpha")};
    *rig.boards[0].present = true;
    App app(rig.env());
    app.startUp();
    rig.main.run(1);
    rig.scheduler.advance(60);
    EXPECT_EQ(app.lightBoards()[0]->page, nullptr);
}

// The other ways in: the tray's keyboard item and a second start.
TEST_F(AppOpensPage, TheTrayItemAndASecondStartOpenThePage) {
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta")};
    *rig.boards[1].present = true;
    App app(rig.env());
    app.startUp();
    rig.main.run(1);
    const auto& boards = app.lightBoards();
    QAction* item = nullptr;
    for (QAction* a : app.menu()->actions()) {
        if (a->text().startsWith(QStringLiteral("Beta 灯效…"))) item = a;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(shown(boards[1]));
    boards[1]->page->window()->hide();
    // A second start of the program arrives as a reopen request.
    EXPECT_FALSE(app.handleReopen());
    EXPECT_TRUE(shown(boards[1])) << "the first present board's page comes forward";
    EXPECT_FALSE(shown(boards[0]));
    for (const auto& l : boards) l->page.reset();
}

}  // namespace
}  // namespace ovik
