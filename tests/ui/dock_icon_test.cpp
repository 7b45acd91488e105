// The task bar setting: every ordinary window of the program is listed in
// the task bar and window switcher while the setting is on (the default),
// kept out of both while it is off, as it opens and at once when the
// setting changes; menus and tool tips are never touched.
#include "ui/dock_icon.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QWidget>

#include "platform/settings.h"
#include "platform/taskbar.h"
#include "support/gui_app.h"

namespace ovik {
namespace {

class DockIconTest : public testing::Test {
  protected:
    DockIconTest() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        platform::installTaskbar(bar);
        DockIcon::boot();
    }
    ~DockIconTest() override { platform::installTaskbar(nullptr); }
    std::shared_ptr<platform::FakeTaskbar> bar = std::make_shared<platform::FakeTaskbar>();
};

TEST_F(DockIconTest, WindowsAreListedUntilTheSettingIsTurnedOff) {
    EXPECT_TRUE(DockIcon::enabled()) << "on until the user turns it off";
    QWidget page;
    page.setWindowTitle(QStringLiteral("灯效"));
    page.show();
    ASSERT_NE(page.windowHandle(), nullptr);
    EXPECT_EQ(bar->listed(page.windowHandle()), true);

    // Off: the open window leaves the task bar at once, and so does every
    // window opened afterwards, dialogs included.
    DockIcon::setEnabled(false);
    EXPECT_FALSE(platform::settings().boolean(DockIcon::kKey, true));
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
    DockIcon::setEnabled(true);
    EXPECT_EQ(bar->listed(page.windowHandle()), true);
    EXPECT_EQ(bar->listed(about.windowHandle()), true);
}

TEST_F(DockIconTest, MenusAndHiddenWindowsAreLeftAlone) {
    DockIcon::setEnabled(false);
    QMenu menu;
    menu.addAction(QStringLiteral("退出"));
    menu.popup(QPoint(0, 0));
    EXPECT_EQ(bar->listed(menu.windowHandle()), std::nullopt);
    QWidget hidden;
    hidden.winId();  // a native window that is not shown
    DockIcon::refresh();
    EXPECT_EQ(bar->listed(hidden.windowHandle()), std::nullopt);
    menu.hide();
}

TEST_F(DockIconTest, TheSwitchIsOfferedOnlyWhereTheDesktopHasTheControl) {
    EXPECT_TRUE(DockIcon::offered());
    bar->offered = false;
    EXPECT_FALSE(DockIcon::offered());
    // Qt's offscreen platform is no X11 desktop: the real backend offers
    // nothing.
    platform::installTaskbar(platform::makeX11Taskbar());
    EXPECT_FALSE(DockIcon::offered());
}

}  // namespace
}  // namespace ovik
