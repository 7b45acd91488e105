// The lights page's mouse card inside the program: its switch is the mouse
// follower's own setting, and flipping it is logged and looks for the mouse.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/app.h"
#include "app_test_support.h"
#include "drivers/mouse/mouse_link.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_kbcards.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"
#include "support/click.h"
#include "support/pump_until.h"
#include "ui/opts_controls.h"

namespace ovik {
namespace {

using testing_support::ShellRig;
using testing_support::TestBoard;

using testing_support::click;

// Starts the program on a rig with stub mouse hooks, opens a board's page through its menu item
// and clicks the card's switch, then reads the outcome from MouseLight's setting, a probe counter
// and the log file. The fixture's constructor installs in-memory settings, points the log into
// rig.dir and copies the shared keyboard hooks. Its destructor restores the hooks and clears the
// log path while the rig still exists, since members go after the destructor's body.
class AppMouseCard : public testing::Test {
  protected:
    AppMouseCard() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
        saved_ = page::kbHooks();
    }
    ~AppMouseCard() override {
        page::kbHooks() = saved_;
        LightsLog::setPathForTesting({});
    }
    std::string log() {
        // Flushed first, so that lines still held by the logger are in the file when it is read.
        LightsLog::flush();
        std::ifstream in(rig.dir / "lights.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    ShellRig rig;

  private:
    page::KbHooks saved_;
};

TEST_F(AppMouseCard, TheSwitchIsTheFollowersSettingAndIsLogged) {
    // The looks run on the HID worker, as in the program.
    auto probes = std::make_shared<std::atomic<int>>(0);
    // The lambda holds its own share of the counter, so a look that runs late on the worker still
    // has a live object to count in.
    rig.hooks.mouseProbe = [probes] { ++*probes; };
    rig.hooks.mouseLine = [] {
        return std::optional<StateFile::MouseLine>(
            StateFile::MouseLine{std::string("有线"), false, "等待键盘播放"});
    };
    rig.boards = {TestBoard::make("a", "Alpha")};
    *rig.boards[0].present = true;
    // Off before the App is made, so the first click below can only switch it on.
    MouseLight::setFollow(false);
    App app(rig.env());
    app.startUp();
    rig.main.run(1);
    // The start's battery refresh looked once.
    ASSERT_TRUE(testing_support::pumpUntil([&probes] { return probes->load() >= 1; }));
    QAction* item = nullptr;
    for (QAction* a : app.menu()->actions()) {
        if (a->text().startsWith(QStringLiteral("Alpha 灯效…"))) item = a;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    rig.main.run(1);
    const auto& l = app.lightBoards()[0];
    ASSERT_TRUE(l->page);
    page::KeyboardCards* cards = l->page->regions().kbCards;
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(cards->mouseSw, nullptr);
    EXPECT_FALSE(cards->mouseSw->isOn());
    // Taken after the start's look has been counted: with 1 here, switching on must bring it to 2,
    // and switching off must leave it there.
    const int before = probes->load();

    click(cards->mouseSw);
    EXPECT_TRUE(MouseLight::follow());
    EXPECT_TRUE(testing_support::pumpUntil([&] { return probes->load() == before + 1; }))
        << "switching on looks for the mouse";
    EXPECT_NE(log().find("[mouse] 跟随键盘 → 开"), std::string::npos) << log();

    click(cards->mouseSw);
    EXPECT_FALSE(MouseLight::follow());
    EXPECT_EQ(probes->load(), before + 1);
    EXPECT_NE(log().find("[mouse] 跟随键盘 → 关"), std::string::npos) << log();

    // Changed by the follower's own controls, the card shows it.
    MouseLight::setFollow(true);
    // Makes the card read the setting again, as the change did not come through its switch.
    cards->updateMouseRow();
    EXPECT_TRUE(cards->mouseSw->isOn());
    // The page goes while the app that holds its board is still alive.
    l->page.reset();
}

}  // namespace
}  // namespace ovik
