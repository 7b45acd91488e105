// The task bar setting: every ordinary window of the program is listed in
// the task bar and window switcher while the setting is on (the default),
// kept out of both while it is off, as it opens and at once when the
// setting changes; menus and tool tips are never touched.
#include "ui/taskbar_icon.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QWidget>

#include "platform/files/settings.h"
#include "platform/screen/taskbar.h"
#include "support/gui_app.h"

namespace ovik {
namespace {

class TaskbarIconTest : public testing::Test {
  protected:
    TaskbarIconTest() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        platform::installTaskbar(bar);
        TaskbarIcon::boot();
    }
    ~TaskbarIconTest() override { platform::installTaskbar(nullptr); }
    std::shared_ptr<platform::FakeTaskbar> bar = std::make_shared<platform::FakeTaskbar>();
};

TEST_F(TaskbarIconTest, WindowsAreListedUntilTheSettingIsTurnedOff) {
    EXPECT_TRUE(TaskbarIcon::enabled()) << "on until the user turns it off";
    QWidget page;
    page.setWindowTitle(QStringLiteral("灯效"));
    page.show();
    ASSERT_NE(page.windowHandle(), nullptr);
    EXPECT_EQ(bar->listed(page.windowHandle()), true);

    // Off: the open window leaves the task bar at once, and so does every
    // window opened afterwards, dialogs included.
    TaskbarIcon::setEnabled(false);
    EXPECT_FALSE(platform::settings().boolean(TaskbarIcon::kKey, true));
    EXPECT_EQ(bar->listed(page.windowHandle()), false);
    QDialog about;
    about.show();
    EXPECT_EQ(bar->listed(about.windowHandle()), false);

    // A window opened again after it was closed is given the setting again.
    page.hide();
    bar->windows.clear();
    page.show();
    EXPECT_EQ(bar->listed(page.windowHandle()), false);

    // On again: both come back.
    TaskbarIcon::setEnabled(true);
    EXPECT_EQ(bar->listed(page.windowHandle()), true);
    EXPECT_EQ(bar->listed(about.windowHandle()), true);
}

TEST_F(TaskbarIconTest, MenusAndHiddenWindowsAreLeftAlone) {
    TaskbarIcon::setEnabled(false);
    QMenu menu;
    menu.addAction(QStringLiteral("退出"));
    menu.popup(QPoint(0, 0));
    EXPECT_EQ(bar->listed(menu.windowHandle()), std::nullopt);
    QWidget hidden;
    hidden.winId();  // a native window that is not shown
    TaskbarIcon::refresh();
    EXPECT_EQ(bar->listed(hidden.windowHandle()), std::nullopt);
    menu.hide();
}

TEST_F(TaskbarIconTest, TheSwitchIsOfferedOnlyWhereTheDesktopHasTheControl) {
    EXPECT_TRUE(TaskbarIcon::offered());
    bar->offered = false;
    EXPECT_FALSE(TaskbarIcon::offered());
    // Qt's offscreen platform is no X11 desktop: the real backend offers
    // nothing.
    platform::installTaskbar(platform::makeX11Taskbar());
    EXPECT_FALSE(TaskbarIcon::offered());
}

}  // namespace
}  // namespace ovik
