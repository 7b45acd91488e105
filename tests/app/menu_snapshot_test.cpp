// Pictures of the tray menu and the title for a person to look at:
// /tmp/ovik-menu.png (the menu with readings, a keyboard, the speaker and an
// update) and /tmp/ovik-title.png (the title the wide way and the tray icon).
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "app/app.h"
#include "app/style.h"
#include "app_test_support.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using testing_support::ShellRig;
using testing_support::TestBoard;

Reading reading(std::string name, int pct, double updated, bool mouse, Reading::Source src,
                std::optional<std::string> detail = std::nullopt) {
    Reading r;
    r.name = std::move(name);
    r.percent = pct;
    r.updated = updated;
    r.isMouse = mouse;
    r.source = src;
    r.detail = std::move(detail);
    return r;
}

TEST(MenuSnapshot, TheMenuAndTheTitleAsPictures) {
    testing_support::guiApp();
    platform::installSettings(platform::makeMemorySettings());
    ShellRig rig;
    const double now = rig.clock.now();
    rig.hidReadings = {
        reading("MX Master 3 Wireless", 68, now - 400, true, Reading::Source::hidpp, "3.912 V"),
        reading("K99", 12, now - 7300, false, Reading::Source::mchose, "充电中"),
        reading("F98Pro V3", 27, now - 30, false, Reading::Source::aula)};
    rig.boards = {TestBoard::make("k99", "K99 V3"), TestBoard::make("mix87", "MIX87")};
    *rig.boards[0].present = true;
    rig.hooks.speakerPresent = [] { return true; };
    rig.hooks.speakerMenuStatus = [] { return std::string("已连接 · 音量 40"); };
    rig.hooks.updateMenuTitle = [] { return std::optional<std::string>("安装新版本 0.2.0…"); };
    rig.access = false;

    App app(rig.env());
    app.startUp();
    rig.main.run(1);

    QMenu* menu = app.menu();
    menu->ensurePolished();
    menu->adjustSize();
    const QImage shot = menu->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 250);
    // One row per visible item at least 15 px high.
    int rows = 0;
    for (QAction* a : menu->actions()) rows += a->isVisible() && !a->isSeparator();
    EXPECT_GE(shot.height(), rows * 15);
    EXPECT_TRUE(shot.save(QStringLiteral("/tmp/ovik-menu.png")));

    // The title the wide way, on a light and a dark bar, and the tray icon.
    QPalette light, dark;
    light.setColor(QPalette::WindowText, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    const QImage onLight = Style::titleImage(Style::title(app.display(), light));
    const QImage onDark = Style::titleImage(Style::title(app.display(), dark));
    const QPixmap icon = app.item()->icon().pixmap(64, 64);
    QImage sheet(std::max(onLight.width(), 64) + 20, onLight.height() * 2 + 64 + 40,
                 QImage::Format_ARGB32);
    sheet.fill(QColor(0xEC, 0xEC, 0xEC));
    QPainter p(&sheet);
    p.drawImage(10, 10, onLight);
    p.fillRect(0, onLight.height() + 20, sheet.width(), onLight.height(), QColor(0x2B, 0x2B, 0x2B));
    p.drawImage(10, onLight.height() + 20, onDark);
    p.drawPixmap(10, onLight.height() * 2 + 30, icon);
    p.end();
    EXPECT_TRUE(sheet.save(QStringLiteral("/tmp/ovik-title.png")));
}

}  // namespace
}  // namespace ovik
