#include "app/app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app_test_support.h"

namespace ovik {
namespace {

QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

TEST(App, LaunchBuildsTrayMenuWithQuitItem) {
    QApplication& qapp = testing_support::guiApp();
    App app;
    app.applicationDidFinishLaunching();

    ASSERT_NE(app.item(), nullptr);
    EXPECT_EQ(app.item()->contextMenu(), app.menu());
    EXPECT_FALSE(app.item()->icon().isNull());

    QAction* quit = findAction(app.menu(), QStringLiteral("退出"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Choosing the item ends the event loop normally; the safety net ends it
    // with another status should the item do nothing.
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &qapp, [] { QCoreApplication::exit(3); });
    safety.start(10000);
    EXPECT_EQ(qapp.exec(), 0);
}

TEST(App, RebuildDoesNotPileUpItems) {
    testing_support::guiApp();
    App app;
    app.applicationDidFinishLaunching();
    const auto count = app.menu()->actions().size();
    app.rebuild();
    app.rebuild();
    EXPECT_EQ(app.menu()->actions().size(), count);
}

TEST(App, IconIsARingWithACentreDot) {
    testing_support::guiApp();
    // At 36 px (twice the design grid) the ring spans 11.2 to 15.2 px from the
    // centre and the dot 3.4 px around it.
    const QImage img = App::ovikIcon().pixmap(36, 36).toImage();
    ASSERT_EQ(img.width(), 36);
    auto alpha = [&](int x, int y) { return qAlpha(img.pixel(x, y)); };
    EXPECT_GT(alpha(17, 17), 200) << "dot";
    EXPECT_GT(alpha(31, 17), 200) << "ring, right";
    EXPECT_GT(alpha(17, 4), 200) << "ring, top";
    EXPECT_EQ(alpha(25, 17), 0) << "gap between ring and dot";
    EXPECT_EQ(alpha(0, 0), 0) << "corner";
}

}  // namespace
}  // namespace ovik
