#include "app/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/battery/ble_reader.h"
#include "app/login_item.h"
#include "app/state_file.h"
#include "app_test_support.h"
#include "calibrate/calib_window.h"
#include "effects/reactive_effect.h"
#include "keymap/keymap_engine.h"
#include "lights/lights.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/input/input_access.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "support/gate.h"

namespace ovik {
namespace {

using testing_support::ShellRig;
using testing_support::TestBoard;

QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

QStringList visibleTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (!a->isVisible()) continue;
        out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    }
    return out;
}

Reading reading(std::string name, int pct, double updated, bool mouse = false,
                Reading::Source src = Reading::Source::hidpp) {
    Reading r;
    r.name = std::move(name);
    r.percent = pct;
    r.updated = updated;
    r.isMouse = mouse;
    r.source = src;
    return r;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AppTest : public testing::Test {
  protected:
    AppTest() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
    }
    // Launches and lets the first battery scan come back.
    void launch(App& app) {
        app.startUp();
        rig.main.run(1);
    }
    ShellRig rig;
};

TEST_F(AppTest, LaunchBuildsTrayMenuWithQuitItem) {
    QApplication& qapp = testing_support::guiApp();
    App app(rig.env());
    launch(app);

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

TEST_F(AppTest, RebuildDoesNotPileUpItems) {
    App app(rig.env());
    launch(app);
    const auto count = app.menu()->actions().size();
    app.rebuild();
    app.rebuild();
    EXPECT_EQ(app.menu()->actions().size(), count);
}

TEST_F(AppTest, IconIsARingWithACentreDot) {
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

TEST_F(AppTest, TheMenuListsTheReadingsThenTheCommands) {
    const double now = rig.clock.now();
    Reading mouse = reading("MX Anywhere 3 LIGHTSPEED Wireless", 61, now, true);
    mouse.detail = "3.912 V";
    mouse.estimated = true;
    rig.hidReadings = {mouse,
                       reading("K99 Wireless Pro", 15, now - 3600, false, Reading::Source::mchose)};
    App app(rig.env());
    launch(app);
    EXPECT_EQ(visibleTexts(app.menu()),
              (QStringList{QStringLiteral("鼠标  MX Anywhere 3\t61%  ·  刚刚"),
                           QStringLiteral("键盘  K99\t15%  ·  1 小时前"), QStringLiteral("---"),
                           QStringLiteral("立即刷新"), QStringLiteral("开机启动"),
                           QStringLiteral("检查更新…"), QStringLiteral("关于 Ovik"),
                           QStringLiteral("---"), QStringLiteral("退出")}));
    const auto actions = app.menu()->actions();
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[0]->toolTip(),
              QStringLiteral("MX Anywhere 3 LIGHTSPEED Wireless\n3.912 V(由电压推算)\nHID++ 直读"));
    EXPECT_EQ(actions[1]->toolTip(), QStringLiteral("K99 Wireless Pro\n接收器私有协议"));
    EXPECT_EQ(findAction(app.menu(), QStringLiteral("立即刷新"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_R));
    // The tray icon carries the title; its tool tip spells it out.
    EXPECT_EQ(app.item()->toolTip(), QStringLiteral("🖱 61%  ⌨ 15%"));

    // The mouse goes quiet: after the next scan its row is stale.
    rig.hidReadings = {};
    app.refresh();
    rig.main.run(1);
    EXPECT_EQ(visibleTexts(app.menu()).first(),
              QStringLiteral("鼠标  MX Anywhere 3\t61%  ·  未应答,可能在休眠"));
}

TEST_F(AppTest, AKeyboardItemCarriesItsUsageHint) {
    // The F87 Pro has a usage hint; a board without one keeps a bare item.
    const std::string hint = "三模键盘拔线前先点「停止」，避免键盘卡住";
    rig.boards = {TestBoard::make("f87pro", "F87 Pro", hint), TestBoard::make("a", "Alpha")};
    *rig.boards[0].present = true;
    *rig.boards[1].present = true;
    App app(rig.env());
    launch(app);
    EXPECT_EQ(findAction(app.menu(), QStringLiteral("F87 Pro 灯效…\t板载灯效  Ctrl+1"))->toolTip(),
              QString::fromStdString(hint));
    EXPECT_TRUE(
        findAction(app.menu(), QStringLiteral("Alpha 灯效…\t板载灯效  Ctrl+2"))->toolTip() !=
        QString::fromStdString(hint));
}

// A board that is there but never played has no device link yet. The menu
// and the state file ask whether its link reaches the keyboard; asking must
// not make the link on the main thread (making it reads the board's
// calibration file and sets up its family's driver, and a player making it
// meanwhile would hold the main thread until it is done). Such a board does
// not count as connected.
TEST_F(AppTest, OpeningTheMenuMakesNoDeviceLinkOnTheMainThread) {
    struct Made {
        std::atomic<int> onMain{0};
        std::atomic<int> elsewhere{0};
    };
    auto made = std::make_shared<Made>();
    auto present = std::make_shared<bool>(true);
    rig.boards = {TestBoard::make("a", "Alpha")};
    rig.boards[0].present = present;
    rig.boards[0].board = std::make_shared<Board>(
        "a", "Alpha", KeySlots{}, 0x1234, 0x5678, -1, "lights.a.",
        [made] {
            ++(platform::isMainThread() ? made->onMain : made->elsewhere);
            return std::shared_ptr<FrameLink>(std::make_shared<SoakLink>());
        },
        [present] { return *present; });
    App app(rig.env());
    launch(app);
    for (int i = 0; i < 2; ++i) {
        app.menu()->popup(QPoint(10, 10));
        QCoreApplication::processEvents();
        ASSERT_TRUE(app.menu()->isVisible());
        EXPECT_NE(findAction(app.menu(), QStringLiteral("Alpha 灯效…\t板载灯效  Ctrl+1")),
                  nullptr);
        app.menu()->hide();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(made->onMain.load(), 0);
    ASSERT_EQ(app.lightBoards().size(), 1u);
    EXPECT_FALSE(app.lightBoards()[0]->player->connected());
    EXPECT_EQ(made->onMain.load(), 0);
}

// Boards of one model share its title; their rows add each board's product
// id, so that two of them can be told apart in words a user can read, and
// their place among them where the product id is the same too. A title of
// its own stays bare.
TEST_F(AppTest, BoardsThatShareATitleAreNamedApartInTheMenu) {
    rig.boards = {TestBoard::make("mad60he-1054", "MAD 60 HE", std::nullopt, 0x1054),
                  TestBoard::make("a", "Alpha"),
                  TestBoard::make("mad60he-11c2", "MAD 60 HE", std::nullopt, 0x11C2),
                  TestBoard::make("mad60he-1202", "MAD 60 HE", std::nullopt, 0x1202)};
    for (int i : {0, 1, 2}) *rig.boards[size_t(i)].present = true;
    App app(rig.env());
    launch(app);
    EXPECT_EQ(visibleTexts(app.menu()).mid(2, 6),
              (QStringList{QStringLiteral("MAD 60 HE · PID 1054 灯效…\t板载灯效  Ctrl+1"),
                           QStringLiteral("校准 MAD 60 HE · PID 1054 灯位…\tCtrl+Alt+1"),
                           QStringLiteral("Alpha 灯效…\t板载灯效  Ctrl+2"),
                           QStringLiteral("校准 Alpha 灯位…\tCtrl+Alt+2"),
                           QStringLiteral("MAD 60 HE · PID 11C2 灯效…\t板载灯效  Ctrl+3"),
                           QStringLiteral("校准 MAD 60 HE · PID 11C2 灯位…\tCtrl+Alt+3")}));
    // Alone among the present boards, a shared title is enough.
    *rig.boards[2].present = false;
    app.refresh();
    rig.main.run(1);
    EXPECT_EQ(visibleTexts(app.menu()).mid(2, 1),
              (QStringList{QStringLiteral("MAD 60 HE 灯效…\t板载灯效  Ctrl+1")}));
}

// Two boards of one model and one product id are told apart by their
// place among them.
TEST_F(AppTest, BoardsOfOneModelAndProductIdAreNumberedInTheMenu) {
    rig.boards = {TestBoard::make("kb-one", "K99 V3", std::nullopt, 0x0C02),
                  TestBoard::make("kb-two", "K99 V3", std::nullopt, 0x0C02)};
    for (auto& b : rig.boards) *b.present = true;
    App app(rig.env());
    launch(app);
    EXPECT_EQ(visibleTexts(app.menu()).mid(2, 4),
              (QStringList{QStringLiteral("K99 V3 · 第 1 块 灯效…\t板载灯效  Ctrl+1"),
                           QStringLiteral("校准 K99 V3 · 第 1 块 灯位…\tCtrl+Alt+1"),
                           QStringLiteral("K99 V3 · 第 2 块 灯效…\t板载灯效  Ctrl+2"),
                           QStringLiteral("校准 K99 V3 · 第 2 块 灯位…\tCtrl+Alt+2")}));
}

TEST_F(AppTest, WithoutReadingsTheMenuSaysWhy) {
    App app(rig.env());
    app.startUp();
    EXPECT_TRUE(app.scanning());
    EXPECT_EQ(visibleTexts(app.menu()).first(), QStringLiteral("正在读取…"));
    rig.main.run(1);
    EXPECT_FALSE(app.scanning());
    // No devices: one separator between the readings and the commands.
    EXPECT_EQ(visibleTexts(app.menu()).mid(0, 3),
              (QStringList{QStringLiteral("没有读到任何设备"), QStringLiteral("---"),
                           QStringLiteral("立即刷新")}));
    EXPECT_EQ(app.item()->toolTip(), QStringLiteral("Ovik"));
}

TEST_F(AppTest, PresentDevicesGetNumberedItems) {
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta"),
                  TestBoard::make("c", "Gamma")};
    *rig.boards[0].present = true;
    *rig.boards[2].present = true;
    rig.hooks.f98Present = [] { return true; };
    rig.hooks.f98WiredPresent = [] { return false; };
    rig.hooks.f98MenuStatus = [] { return std::string("常亮"); };
    rig.hooks.speakerPresent = [] { return true; };
    rig.hooks.speakerMenuStatus = [] { return std::string("已连接"); };
    rig.hooks.speakerShowWindow = [] {};
    App app(rig.env());
    launch(app);

    const QStringList texts = visibleTexts(app.menu());
    const QStringList devices = texts.mid(2, 7);
    // Each keyboard row has its calibration row right below; every row
    // names its own key.
    EXPECT_EQ(devices, (QStringList{QStringLiteral("Alpha 灯效…\t板载灯效  Ctrl+1"),
                                    QStringLiteral("校准 Alpha 灯位…\tCtrl+Alt+1"),
                                    QStringLiteral("Gamma 灯效…\t板载灯效  Ctrl+2"),
                                    QStringLiteral("校准 Gamma 灯位…\tCtrl+Alt+2"),
                                    QStringLiteral("F98Pro V3…\t常亮  Ctrl+3"),
                                    // 22 characters on the right: cut to 19 and "…".
                                    QStringLiteral("F98 Pro\t2.4G 下不能实时控灯,请插 USB…"),
                                    QStringLiteral("K20 GT 音箱…\t已连接  Ctrl+4")}));
    auto key = [&](const QString& text) { return findAction(app.menu(), text)->shortcut(); };
    EXPECT_EQ(key(devices[0]), QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(key(devices[1]), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1));
    EXPECT_EQ(key(devices[2]), QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_EQ(key(devices[3]), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_2));
    EXPECT_EQ(key(devices[4]), QKeySequence(Qt::CTRL | Qt::Key_3));
    EXPECT_EQ(key(devices[6]), QKeySequence(Qt::CTRL | Qt::Key_4));
    EXPECT_FALSE(findAction(app.menu(), devices[5])->isEnabled());

    // Holding Alt changes nothing and leaves the menu as it is.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(app.menu(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(app.menu(), &release);
    EXPECT_EQ(visibleTexts(app.menu()), texts);
}

TEST_F(AppTest, TheMenusKeysWorkWhileItIsOpen) {
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("c", "Gamma")};
    *rig.boards[0].present = true;
    *rig.boards[1].present = true;
    int speakerShown = 0;
    int refreshes = 0;
    rig.hooks.speakerPresent = [] { return true; };
    rig.hooks.speakerShowWindow = [&] { ++speakerShown; };
    rig.hooks.speakerRefresh = [&] { ++refreshes; };
    App app(rig.env());
    launch(app);
    const auto& boards = app.lightBoards();
    auto lights = [&](const std::string& id) {
        for (const auto& l : boards) {
            if (l->board->id == id) return l;
        }
        return std::shared_ptr<Lights>();
    };
    ASSERT_TRUE(lights("a") && lights("c"));
    ASSERT_FALSE(lights("c")->page);

    app.menu()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.menu()->isVisible());
    QTest::keyClick(app.menu(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(lights("c")->page) << "Ctrl+2 opens the second keyboard's page";
    EXPECT_FALSE(app.menu()->isVisible()) << "and closes the menu";

    app.menu()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    // Ctrl goes down, then Alt: the menu stays open for the number.
    QTest::keyPress(app.menu(), Qt::Key_Control, Qt::NoModifier);
    QTest::keyPress(app.menu(), Qt::Key_Alt, Qt::ControlModifier);
    EXPECT_TRUE(app.menu()->isVisible());
    QTest::keyClick(app.menu(), Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    CalibWindow* calib = CalibWindow::openFor("a");
    EXPECT_NE(calib, nullptr) << "Ctrl+Alt+1 opens the first keyboard's calibration";
    if (calib != nullptr) calib->close();
    QCoreApplication::processEvents();

    app.menu()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    QTest::keyClick(app.menu(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(speakerShown, 1);

    app.menu()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    const int refreshesBefore = refreshes;  // opening the menu refreshes too
    QTest::keyClick(app.menu(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(refreshes, refreshesBefore + 1) << "Ctrl+R refreshes";
    EXPECT_FALSE(app.menu()->isVisible());
}

// Ctrl+Alt+1 in the tray opens the calibration while Ctrl, Alt and 1 are
// still held: letting them go in the window, at a person's pace, records
// nothing; the first key pressed there answers LED 0.
TEST_F(AppTest, TheCalibrationShortcutsKeysAreNotRecorded) {
    rig.boards = {TestBoard::make("a", "Alpha")};
    *rig.boards[0].present = true;
    // The walk's quiet time after each answer runs on the rig's clock.
    CalibWindow::Hooks hooks = CalibWindow::standardHooks();
    hooks.clock = &rig.clock;
    CalibWindow::setHooksForTesting(hooks);
    App app(rig.env());
    launch(app);
    struct Restore {
        ~Restore() {
            if (CalibWindow* w = CalibWindow::openFor("a")) w->close();
            CalibWindow::setHooksForTesting(std::nullopt);
        }
    } restore;
    app.menu()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    QTest::keyPress(app.menu(), Qt::Key_Control, Qt::NoModifier);
    QTest::keyPress(app.menu(), Qt::Key_Alt, Qt::ControlModifier);
    QTest::keyClick(app.menu(), Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    ASSERT_NE(CalibWindow::openFor("a"), nullptr) << "Ctrl+Alt+1 opens the calibration";
    // X11 key codes: the input key code + 8 (1 is 2, Alt 56, Ctrl 29, A 30).
    const struct {
        Qt::Key key;
        quint32 x11;
    } released[] = {{Qt::Key_1, 2 + 8}, {Qt::Key_Alt, 56 + 8}, {Qt::Key_Control, 29 + 8}};
    for (const auto& r : released) {
        rig.clock.advance(0.3);
        QKeyEvent up(QEvent::KeyRelease, r.key, Qt::NoModifier, r.x11, 0, 0);
        QCoreApplication::sendEvent(CalibWindow::openFor("a"), &up);
        QCoreApplication::processEvents();
    }
    ASSERT_NE(CalibWindow::openFor("a"), nullptr);
    EXPECT_TRUE(CalibWindow::openFor("a")->model().map().empty());
    EXPECT_EQ(CalibWindow::openFor("a")->model().slot(), 0);
    rig.clock.advance(0.3);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 30 + 8, 0, 0);
    QCoreApplication::sendEvent(CalibWindow::openFor("a"), &a);
    EXPECT_EQ(CalibWindow::openFor("a")->model().map(), (Calibration::Map{{0, 4}}));
    CalibWindow::openFor("a")->close();
    QCoreApplication::processEvents();
}

TEST_F(AppTest, OnlyTheSpeakerTakesTheFirstNumber) {
    rig.hooks.speakerPresent = [] { return true; };
    rig.hooks.speakerShowWindow = [] {};
    App app(rig.env());
    launch(app);
    QAction* speaker = app.menu()->actions().at(2);
    EXPECT_TRUE(speaker->text().startsWith(QStringLiteral("K20 GT 音箱…")));
    EXPECT_EQ(speaker->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
}

TEST_F(AppTest, WithoutItsWindowTheSpeakerRowOnlyShowsItsStatus) {
    rig.hooks.speakerPresent = [] { return true; };
    rig.hooks.speakerMenuStatus = [] { return std::string("已连接"); };
    App app(rig.env());
    launch(app);
    QAction* speaker = app.menu()->actions().at(2);
    EXPECT_EQ(speaker->text(), QStringLiteral("K20 GT 音箱\t已连接"));
    EXPECT_FALSE(speaker->isEnabled());
    EXPECT_TRUE(speaker->shortcut().isEmpty());
    EXPECT_FALSE(speaker->toolTip().isEmpty());
}

// The access check lists the devices and opens every keyboard's node: it
// runs at launch and when a device comes or goes, never for a menu build or
// the state file's writes, which show the kept answer.
TEST_F(AppTest, TheAccessCheckRunsWhenDevicesComeOrGoNotForEveryRebuild) {
    auto sim = platform::SimHid::create(rig.clock);
    platform::ScopedHidService use(sim);
    int checks = 0;
    AppEnv env = rig.env();
    env.hasAccess = [&] {
        ++checks;
        return rig.access;
    };
    App app(std::move(env));
    launch(app);
    EXPECT_EQ(checks, 1) << "the launch's look";
    const QString warning = QStringLiteral(
        "⚠︎ 缺少读键盘的设备权限(/dev/hidraw*)，读不到键盘、鼠标的电量和按键");
    rig.access = false;
    for (int i = 0; i < 3; ++i) app.rebuild();
    rig.scheduler.advance(30);  // six of the state file's writes
    app.menuAboutToShow();
    app.menuAboutToHide();
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(visibleTexts(app.menu()).contains(warning)) << "the kept answer stands";

    // A keyboard arrives: once the arrivals settled, the devices are
    // looked at again.
    const auto kb = sim->add({.vendorId = 0x1234, .productId = 0x0101});
    rig.main.run(1);
    rig.scheduler.advance(1.49);
    EXPECT_EQ(checks, 1);
    rig.scheduler.advance(0.02);
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(visibleTexts(app.menu()).contains(warning));

    // While it is missing, opening the menu looks again (a rule installed
    // since says nothing through arrivals); granted, it stops.
    rig.access = true;
    app.menuAboutToShow();
    EXPECT_EQ(checks, 3);
    app.menuAboutToHide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(visibleTexts(app.menu()).contains(warning));
    app.menuAboutToShow();
    app.menuAboutToHide();
    EXPECT_EQ(checks, 3);

    // It goes: looked at once more after the removal settled.
    kb->unplug();
    rig.main.run(1);
    rig.scheduler.advance(1.51);
    EXPECT_EQ(checks, 4);
}

TEST_F(AppTest, MissingPermissionsAddWarnings) {
    rig.access = false;
    App app(rig.env());
    launch(app);
    EXPECT_EQ(rig.accessRequests, 1) << "the launch asks for access once";
    rig.central->changeState(BleCentral::State::unauthorized);
    app.rebuild();
    const QStringList texts = visibleTexts(app.menu());
    const auto at = texts.indexOf(
        QStringLiteral("⚠︎ "
                       "缺少读键盘的设备权限(/dev/hidraw*)，读不到键盘、鼠标的电量和按键"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(
        texts.mid(at + 1, 4),
        (QStringList{QStringLiteral("怎样装 udev 规则…"), QStringLiteral("---"),
                     QStringLiteral("⚠︎ 没有蓝牙权限"), QStringLiteral("立即刷新")}));
}

// The shared engine looks at the machine and asks the tap on a queue of its
// own, and reports on the main thread: the events that bring its answers
// back are handled until it has reported.
void settleApply(const KeymapEngine& engine) {
    for (int i = 0; i < 100 && engine.applyPending(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(engine.applyPending());
}

TEST_F(AppTest, RemappingThatCannotRunSaysWhyInTheMenu) {
    App app(rig.env());
    launch(app);
    const QString row = QStringLiteral(
        "⚠︎ 改键没生效：不能打开 /dev/uinput;请安装 Ovik 的 udev 规则 "
        "70-ovik-hidraw.rules");
    EXPECT_LT(visibleTexts(app.menu()).indexOf(row), 0);
    platform::setInputAccessForTesting(
        false, "不能打开 /dev/uinput;请安装 Ovik 的 udev 规则 70-ovik-hidraw.rules");
    KeymapEngine& engine = KeymapEngine::shared();
    KMConfig swap;
    swap.enabled = true;
    KMProfile p;
    p.id = "*";
    p.name = "所有键盘";
    p.base["57"].type = "key";
    p.base["57"].usage = 0x29;
    swap.profiles.push_back(p);
    engine.setConfigForSnapshot(swap, {});
    engine.apply("测试", false);
    settleApply(engine);
    app.rebuild();
    EXPECT_GE(visibleTexts(app.menu()).indexOf(row), 0)
        << visibleTexts(app.menu()).join("|").toStdString();
    // Access there again: the row goes.
    platform::setInputAccessForTesting(true);
    engine.setConfigForSnapshot(KMConfig(), {});
    engine.apply("测试", false);
    settleApply(engine);
    app.rebuild();
    EXPECT_LT(visibleTexts(app.menu()).indexOf(row), 0);
    platform::resetInputAccessForTesting();
}

// The tap gave every keyboard back because its virtual keyboard refused a
// write: the menu says why, as for any remapping that cannot run, until an
// apply starts the remapping again.
TEST_F(AppTest, AVirtualKeyboardThatFailedSaysWhyInTheMenu) {
    App app(rig.env());
    launch(app);
    const std::string why =
        "虚拟键盘写不进去(/dev/uinput: Input/output error),键盘已全部交还系统,改键先停下";
    const QString row = QString::fromStdString("⚠︎ 改键没生效：" + why);
    EXPECT_LT(visibleTexts(app.menu()).indexOf(row), 0);
    KeymapEngine& engine = KeymapEngine::shared();
    int changes = 0;
    const auto before = engine.onChange;
    engine.onChange = [&changes] { ++changes; };
    engine.tapFailed(why);
    engine.onChange = before;
    EXPECT_EQ(changes, 1) << "the keymap window hears of it";
    EXPECT_EQ(engine.blocked(), why);
    app.rebuild();
    EXPECT_GE(visibleTexts(app.menu()).indexOf(row), 0);
    engine.tapFailed("");
}

// A setting that never reached its file is said in the tray menu, where most
// choices are made, until a later write takes it.
TEST_F(AppTest, ASettingTheFileCannotTakeIsSaidInTheMenu) {
    char tmpl[] = "/tmp/ovik-app-settings-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    const std::filesystem::path folder = root / "config", away = root / "config.away";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "Ovik.ini").string();
    platform::installSettings(platform::makeIniSettings(file));
    App app(rig.env());
    launch(app);
    const auto said = [&] {
        app.rebuild();
        for (const QString& t : visibleTexts(app.menu())) {
            if (t.startsWith(QStringLiteral("⚠︎ 设置文件 ") + QString::fromStdString(file) +
                             QStringLiteral(" 写不进去（")))
                return true;
        }
        return false;
    };
    // The file is written in the background; the flush makes each write
    // happen before the menu is looked at.
    platform::settings().set("lights.test.first", 1);
    EXPECT_TRUE(platform::flushSettings());
    EXPECT_FALSE(said());
    std::filesystem::rename(folder, away);
    std::ofstream(folder) << "x";
    platform::settings().set("lights.test.second", 2);
    EXPECT_FALSE(platform::flushSettings());
    EXPECT_TRUE(said()) << visibleTexts(app.menu()).join("|").toStdString();
    std::filesystem::remove(folder);
    std::filesystem::rename(away, folder);
    platform::settings().set("lights.test.third", 3);
    EXPECT_TRUE(platform::flushSettings());
    EXPECT_FALSE(said());
    platform::installSettings(platform::makeMemorySettings());
    std::filesystem::remove_all(root);
}

TEST_F(AppTest, AnUpdateReplacesTheCheckItem) {
    rig.hooks.updateMenuTitle = [] { return std::optional<std::string>("安装 1.2.0 并重启"); };
    App app(rig.env());
    launch(app);
    const QStringList texts = visibleTexts(app.menu());
    EXPECT_TRUE(texts.contains(QStringLiteral("安装 1.2.0 并重启")));
    EXPECT_FALSE(texts.contains(QStringLiteral("检查更新…")));
    EXPECT_LT(texts.indexOf(QStringLiteral("安装 1.2.0 并重启")),
              texts.indexOf(QStringLiteral("立即刷新")));
}

TEST_F(AppTest, AnOpenMenuIsNotChangedUnderThePointer) {
    App app(rig.env());
    launch(app);
    rig.hidReadings = {reading("New Mouse", 80, rig.clock.now(), true)};
    app.menuAboutToShow();  // starts a scan of its own
    const QStringList before = visibleTexts(app.menu());
    rig.main.run(1);
    ASSERT_EQ(app.display().size(), 1u) << "the title follows at once";
    EXPECT_EQ(app.item()->toolTip(), QStringLiteral("🖱 80%"));
    EXPECT_EQ(visibleTexts(app.menu()), before) << "the items wait";
    app.menuAboutToHide();
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleTexts(app.menu()).first(), QStringLiteral("鼠标  New Mouse\t80%  ·  刚刚"));
}

TEST_F(AppTest, ARefreshDuringAScanStartsNoOtherScan) {
    App app(rig.env());
    app.startUp();
    ASSERT_TRUE(app.scanning());
    const auto bt = BleCentral::Peripheral{"p", "Pad"};
    rig.central->setConnected({bt});
    rig.central->changeState(BleCentral::State::poweredOn);
    rig.central->answerList();
    rig.central->connects.clear();
    rig.central->cancels.clear();
    rig.central->answerValue(bt, std::vector<uint8_t>{44});
    app.refresh();
    EXPECT_EQ(rig.central->listings, 1) << "the Bluetooth pass still runs";
    rig.central->answerList();
    EXPECT_EQ(rig.central->connects.size(), 1u);
    ASSERT_EQ(app.display().size(), 1u) << "and the rows are drawn without waiting";
    EXPECT_EQ(rig.main.run(1), 1u);
    EXPECT_EQ(rig.main.run(), 0u) << "one scan only";
}

TEST_F(AppTest, AChangeElsewhereRebuildsTheMenu) {
    std::function<void()> changed;
    auto speaker = std::make_shared<bool>(false);
    rig.hooks.watchChanges = [&](std::function<void()> fn) { changed = std::move(fn); };
    rig.hooks.speakerPresent = [speaker] { return *speaker; };
    App app(rig.env());
    launch(app);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(visibleTexts(app.menu()).join('|').contains(QStringLiteral("K20 GT")));
    *speaker = true;
    changed();
    EXPECT_TRUE(visibleTexts(app.menu()).join('|').contains(QStringLiteral("K20 GT 音箱")));
}

TEST_F(AppTest, TheLaunchRestoresTheF98LightingOnceUnlessItsHookEndsIt) {
    int restores = 0;
    rig.hooks.f98LaunchRestore = [&] { ++restores; };
    {
        App app(rig.env());
        launch(app);
        app.startUp();
        EXPECT_EQ(restores, 1);
    }
    AppEnv env = rig.env();
    env.afterLaunch = [](App&) { return true; };
    App app(std::move(env));
    app.startUp();
    EXPECT_EQ(restores, 1);
}

TEST(AppAgo, AgesRoundDown) {
    EXPECT_EQ(App::ago(59), QStringLiteral("刚刚"));
    EXPECT_EQ(App::ago(-30), QStringLiteral("刚刚"));
    EXPECT_EQ(App::ago(60), QStringLiteral("1 分钟前"));
    EXPECT_EQ(App::ago(3599), QStringLiteral("59 分钟前"));
    EXPECT_EQ(App::ago(3600), QStringLiteral("1 小时前"));
    EXPECT_EQ(App::ago(7 * 3600 + 59), QStringLiteral("7 小时前"));
}

TEST_F(AppTest, TheLaunchStartsItsTimersAndResumptionJobs) {
    App app(rig.env());
    launch(app);
    EXPECT_EQ(rig.accessRequests, 0) << "access was there";
    auto periods = rig.scheduler.repeatPeriods();
    EXPECT_EQ(periods, (std::vector<double>{5, 600, 120}));
    EXPECT_EQ(rig.scheduler.pendingOnce(), 4u);
}

TEST(AppResumeDelay, TheDeveloperOverrideCanOnlyBringTheFirstResumptionForward) {
    const std::vector<std::pair<const char*, double>> cases = {
        {nullptr, 4}, {"", 4},    {"0.5", 0.5}, {"0", 0},   {"9", 4},
        {"-1", 0},    {"abc", 4}, {"1s", 4},    {"nan", 4}, {"inf", 4},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_DOUBLE_EQ(App::firstResumeDelay(text), want) << (text ? text : "(unset)");
    }
}

TEST_F(AppTest, TheFirstResumptionFollowsTheOverride) {
    ::setenv(App::kResumeDelayVar, "0.5", 1);
    App app(rig.env());
    launch(app);
    ::unsetenv(App::kResumeDelayVar);
    EXPECT_EQ(rig.scheduler.pendingOnce(), 4u);
    rig.scheduler.advance(0.5);
    EXPECT_EQ(rig.scheduler.pendingOnce(), 3u) << "the first job ran at 0.5 s";
}

TEST_F(AppTest, AnAfterLaunchHookThatTakesOverEndsTheLaunchEarly) {
    int ran = 0;
    std::vector<std::string> seen;
    bool trayUp = false;
    bool sameTimers = false;
    AppEnv env = rig.env({"ovik", "--lights-snapshot", "out.png"});
    env.afterLaunch = [&](App& a) {
        ++ran;
        seen = a.arguments();
        trayUp = a.item() != nullptr;
        sameTimers = &a.scheduler() == &rig.scheduler;
        return true;
    };
    App app(std::move(env));
    app.startUp();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"ovik", "--lights-snapshot", "out.png"}));
    EXPECT_TRUE(trayUp) << "the tray item is up when the hook runs";
    EXPECT_TRUE(sameTimers);
    EXPECT_FALSE(app.scanning()) << "no battery scan";
    EXPECT_TRUE(rig.scheduler.repeatPeriods().empty()) << "no timers";
    EXPECT_EQ(rig.scheduler.pendingOnce(), 0u) << "no resumption jobs";
}

TEST_F(AppTest, AnAfterLaunchHookThatDeclinesLetsTheLaunchGoOn) {
    int ran = 0;
    AppEnv env = rig.env({"ovik", "--lights-snapshot"});
    env.afterLaunch = [&](App&) {
        ++ran;
        return false;
    };
    App app(std::move(env));
    launch(app);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(rig.scheduler.repeatPeriods(), (std::vector<double>{5, 600, 120}));
    EXPECT_EQ(rig.scheduler.pendingOnce(), 4u) << "the resumption jobs";
}

// The device answers come when the test hands them over.
TEST_F(AppTest, WhatWaitsForTheAnswersRunsOnceWhenTheFirstAreIn) {
    std::vector<std::function<void()>> looks;
    std::vector<std::string> order;
    std::function<void()> changed;
    rig.hooks.speakerPresent = [] { return true; };
    rig.hooks.f98Answer = [&](bool) { order.push_back("f98Answer"); };
    rig.hooks.watchChanges = [&](std::function<void()> fn) { changed = std::move(fn); };
    AppEnv env = rig.env();
    env.deviceLooks = [&](std::function<DeviceAnswers()> ask,
                          std::function<void(DeviceAnswers)> done) {
        looks.push_back([ask, done] { done(ask()); });
    };
    env.afterLaunch = [&](App& a) {
        a.whenAnswered([&] {
            const bool listed =
                visibleTexts(a.menu()).join('|').contains(QStringLiteral("K20 GT 音箱"));
            order.push_back(listed ? "waited, menu rebuilt" : "waited");
        });
        return true;
    };
    App app(std::move(env));
    app.startUp();
    EXPECT_TRUE(order.empty()) << "no answers yet";
    ASSERT_EQ(looks.size(), 1u);
    looks[0]();
    EXPECT_EQ(order, (std::vector<std::string>{"f98Answer", "waited"}))
        << "after the kept F98 answer, before the menu shows the new answers";
    EXPECT_TRUE(visibleTexts(app.menu()).join('|').contains(QStringLiteral("K20 GT 音箱")));

    // Later answers do not run it again.
    ASSERT_TRUE(changed);
    changed();
    ASSERT_EQ(looks.size(), 2u);
    looks[1]();
    EXPECT_EQ(order, (std::vector<std::string>{"f98Answer", "waited", "f98Answer"}));

    // With the answers in, it runs at once.
    app.whenAnswered([&] { order.push_back("at once"); });
    EXPECT_EQ(order, (std::vector<std::string>{"f98Answer", "waited", "f98Answer", "at once"}));
}

TEST_F(AppTest, OnlyTheCheckUpdateUrlDoesAnything) {
    int checks = 0;
    rig.hooks.checkUpdateInteractive = [&] { ++checks; };
    App app(rig.env({"ovik", "ovik://check-update"}));
    launch(app);
    EXPECT_EQ(checks, 1) << "a URL given at start";
    app.handleURL(QStringLiteral("ovik://check-update?from=about"));
    EXPECT_EQ(checks, 2);
    for (const char* other : {"ovik://open", "ovik://", "http://check-update", "ovik:/check-update",
                              "OVIK://check-update"}) {
        app.handleURL(QString::fromUtf8(other));
    }
    EXPECT_EQ(checks, 2);
}

// --- Launch at login -----------------------------------------------------------

TEST_F(AppTest, TheLaunchRegistersAtLoginUnlessTurnedOff) {
    {
        App app(rig.env());
        launch(app);
        rig.login->waitForReads();
        EXPECT_TRUE(std::filesystem::exists(rig.login->file()));
    }
    std::filesystem::remove(rig.login->file());
    {
        App app(rig.env({"ovik", "--lights"}));
        launch(app);
        rig.login->waitForReads();
        EXPECT_FALSE(std::filesystem::exists(rig.login->file())) << "developer runs never register";
    }
    platform::settings().set(LoginItem::kWantedKey, false);
    {
        App app(rig.env());
        launch(app);
        rig.login->waitForReads();
        EXPECT_FALSE(std::filesystem::exists(rig.login->file()));
    }
}

// The desktop's own autostart settings switch an entry off by marking it;
// that is the user's answer, which the launch must not write over.
TEST_F(AppTest, AnEntryTheDesktopSwitchedOffStaysOff) {
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        std::filesystem::create_directories(rig.login->file().parent_path());
        const std::string text =
            std::string("[Desktop Entry]\nType=Application\nExec=/opt/ovik/bin/ovik\n") + off +
            "\n";
        std::ofstream(rig.login->file()) << text;
        App app(rig.env());
        launch(app);
        rig.login->waitForReads();
        EXPECT_EQ(readFile(rig.login->file()), text) << off;
        EXPECT_FALSE(rig.login->enabled()) << off;
        EXPECT_FALSE(findAction(app.menu(), QStringLiteral("开机启动"))->isChecked()) << off;
    }
}

// A build folder is started at login only once the user asks for it.
TEST_F(AppTest, ABuildFolderRegistersAtLoginOnlyWhenTheUserTurnsItOn) {
    rig.buildTree = true;
    App app(rig.env());
    launch(app);
    rig.login->waitForReads();
    EXPECT_FALSE(std::filesystem::exists(rig.login->file()));
    EXPECT_FALSE(findAction(app.menu(), QStringLiteral("开机启动"))->isChecked());

    findAction(app.menu(), QStringLiteral("开机启动"))->trigger();
    rig.login->waitForReads();
    rig.loginMain.run(1);
    EXPECT_TRUE(std::filesystem::exists(rig.login->file()));
    EXPECT_TRUE(findAction(app.menu(), QStringLiteral("开机启动"))->isChecked());
}

TEST_F(AppTest, TheLoginItemTogglesAndRemembersTheWish) {
    platform::settings().set(LoginItem::kWantedKey, false);
    App app(rig.env());
    launch(app);
    const auto toggle = [&] {
        app.toggleLogin();
        rig.login->waitForReads();
        rig.loginMain.run(1);  // the main thread's half: the wish and the menu
    };
    toggle();
    EXPECT_TRUE(std::filesystem::exists(rig.login->file()));
    EXPECT_TRUE(platform::settings().boolean(LoginItem::kWantedKey, false));
    EXPECT_TRUE(findAction(app.menu(), QStringLiteral("开机启动"))->isChecked());
    toggle();
    EXPECT_FALSE(std::filesystem::exists(rig.login->file()));
    EXPECT_FALSE(platform::settings().boolean(LoginItem::kWantedKey, true));
    EXPECT_FALSE(findAction(app.menu(), QStringLiteral("开机启动"))->isChecked());
}

TEST_F(AppTest, AToggleThatFailsIsToldToTheUser) {
    platform::settings().set(LoginItem::kWantedKey, false);
    // A file where the autostart folder should be: no entry can go there.
    std::ofstream(rig.dir / "autostart") << "x";
    App app(rig.env());
    launch(app);
    findAction(app.menu(), QStringLiteral("开机启动"))->trigger();
    rig.login->waitForReads();
    rig.loginMain.run(1);
    QMessageBox* told = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) told = b;
    }
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(), QStringLiteral("开机启动没能打开"));
    EXPECT_TRUE(told->informativeText().startsWith(
        QStringLiteral("建不了文件夹 ") + QString::fromStdString((rig.dir / "autostart").string())))
        << told->informativeText().toStdString();
    EXPECT_TRUE(told->informativeText().contains(QStringLiteral("(")))
        << told->informativeText().toStdString();
    EXPECT_FALSE(findAction(app.menu(), QStringLiteral("开机启动"))->isChecked());
    EXPECT_FALSE(platform::settings().boolean(LoginItem::kWantedKey, true)) << "the wish stays";
    told->close();
    // The box deletes itself on closing: let it, so no window outlives the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A pipe in the entry's place would block a plain read for ever; the launch
// and the toggle must neither hang nor read it on the main thread.
TEST_F(AppTest, APipeInPlaceOfTheLoginEntryBlocksNothing) {
    std::filesystem::create_directories(rig.login->file().parent_path());
    ASSERT_EQ(::mkfifo(rig.login->file().c_str(), 0600), 0);
    App app(rig.env({"ovik", "--lights"}));
    launch(app);
    rig.login->waitForReads();
    EXPECT_FALSE(rig.login->enabled());
    EXPECT_TRUE(std::filesystem::is_fifo(rig.login->file()));
}

// --- Resumption ------------------------------------------------------------------

class AppResume : public AppTest {
  protected:
    void SetUp() override {
        logPath = rig.dir / "lights.log";
        LightsLog::setPathForTesting(logPath);
        ASSERT_FALSE(ReactiveEffect::all().empty());
        effect = ReactiveEffect::all().front().name;
        // The boards are asked where the job that asks runs, and the answers
        // are handed over at once, so each job's resumption is seen when
        // the test moves time past it.
        LookSync::resetPresenceForTesting();
        LookSync::setPresenceScanner([](std::function<void()> scan) {
            scan();
            platform::drainMainQueue();
        });
    }
    ~AppResume() override {
        LookSync::setPresenceScanner({});
        LookSync::resetPresenceForTesting();
        LightsLog::setPathForTesting({});
    }
    std::string log() {
        LightsLog::flush();
        return readFile(logPath);
    }
    void remember(const TestBoard& b) {
        platform::settings().set(b.board->prefix + "last", "反应式:" + effect);
    }

    std::filesystem::path logPath;
    std::string effect;
};

TEST_F(AppResume, JobsAfterLaunchResumeThePresentBoards) {
    rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta")};
    remember(rig.boards[0]);
    remember(rig.boards[1]);
    App app(rig.env());
    launch(app);
    const int askedAtLaunch = *rig.boards[0].asked;
    EXPECT_FALSE(app.lightBoards()[0]->player->playing()) << "nothing present yet";

    rig.scheduler.advance(3.9);
    EXPECT_EQ(*rig.boards[0].asked, askedAtLaunch);
    *rig.boards[0].present = true;
    rig.scheduler.advance(0.1);  // the 4 s job
    EXPECT_TRUE(app.lightBoards()[0]->player->playing());
    EXPECT_FALSE(app.lightBoards()[1]->player->playing()) << "absent boards are skipped";
    EXPECT_NE(log().find("[a] 在线,接着放上次的灯效 " + effect + "(启动后 4 秒)"),
              std::string::npos)
        << log();

    // The later jobs find it playing: no second log line.
    rig.scheduler.advance(60);
    EXPECT_EQ(log().find("[a]", log().find("[a]") + 1), std::string::npos);
}

TEST_F(AppResume, ABurstOfArrivalsLeadsToOneResumption) {
    auto sim = platform::SimHid::create(rig.clock);
    platform::ScopedHidService use(sim);
    rig.boards = {TestBoard::make("a", "Alpha")};
    App app(rig.env());
    launch(app);
    rig.scheduler.advance(61);  // past the launch jobs
    const int before = *rig.boards[0].asked;

    for (int i = 0; i < 3; ++i) {
        sim->add({.vendorId = 0x1234, .productId = uint32_t(0x100 + i)});
        rig.main.run(1);  // the arrival reaches the main thread
        rig.scheduler.advance(0.4);
    }
    // 1.5 s after the third arrival, not before.
    rig.scheduler.advance(1.5 - 0.4 - 0.01);
    EXPECT_EQ(*rig.boards[0].asked, before);
    rig.scheduler.advance(0.02);
    EXPECT_EQ(*rig.boards[0].asked, before + 1);
    rig.scheduler.advance(10);
    EXPECT_EQ(*rig.boards[0].asked, before + 1);
}

TEST_F(AppResume, AnArrivalAlsoRefreshesTheSpeaker) {
    auto sim = platform::SimHid::create(rig.clock);
    platform::ScopedHidService use(sim);
    int refreshes = 0;
    rig.hooks.speakerRefresh = [&refreshes] { ++refreshes; };
    App app(rig.env());
    launch(app);
    rig.scheduler.advance(61);
    const int before = refreshes;
    for (int i = 0; i < 2; ++i) {
        sim->add({.vendorId = 0x3837, .productId = 0x60C6, .interfaceNumber = i});
        rig.main.run(1);
        rig.scheduler.advance(0.2);
    }
    rig.scheduler.advance(1.5 - 0.2 - 0.01);
    EXPECT_EQ(refreshes, before) << "not before the arrivals settled";
    rig.scheduler.advance(0.02);
    EXPECT_EQ(refreshes, before + 1) << "one refresh for the burst";
}

TEST_F(AppResume, HeldStoppedAndPlayingBoardsFollowTheirRules) {
    rig.boards = {TestBoard::make("held", "Held"), TestBoard::make("stopped", "Stopped"),
                  TestBoard::make("playing", "Playing"), TestBoard::make("nolast", "NoLast")};
    for (auto& b : rig.boards) *b.present = true;
    remember(rig.boards[0]);
    remember(rig.boards[1]);
    remember(rig.boards[2]);
    platform::settings().set(rig.boards[1].board->prefix + "stopped", true);
    App app(rig.env());
    const auto& c = app.lightBoards();
    ASSERT_TRUE(c[0]->player->hold("校准"));
    c[2]->player->play(ReactiveEffect::all().front());

    app.resumePresent();
    EXPECT_FALSE(c[0]->player->playing()) << "held by another component";
    EXPECT_FALSE(c[1]->player->playing()) << "the user stopped it";
    EXPECT_TRUE(c[2]->player->playing());
    EXPECT_FALSE(c[3]->player->playing()) << "nothing to resume";
    EXPECT_EQ(log(), "") << "none of them is logged";

    // Released, the held board resumes and is logged once, even after a replug.
    c[0]->player->unhold();
    app.resumePresent();
    EXPECT_TRUE(c[0]->player->playing());
    c[0]->player->stop();
    app.resumePresent();
    EXPECT_TRUE(c[0]->player->playing());
    const std::string text = log();
    EXPECT_NE(text.find("[held] 在线"), std::string::npos);
    EXPECT_EQ(text.find("[held]", text.find("[held]") + 1), std::string::npos);
}

TEST_F(AppResume, AMissingLastNameLogsAQuestionMark) {
    // The line names the board's record as it is when the line is written;
    // a record gone by then shows as "?".
    rig.boards = {TestBoard::make("a", "Alpha")};
    *rig.boards[0].present = true;
    remember(rig.boards[0]);
    App app(rig.env());
    app.lightBoards()[0]->player->willPlay = [&](const std::string&) {
        platform::settings().remove(rig.boards[0].board->prefix + "last");
    };
    app.resumePresent();
    EXPECT_NE(log().find("[a] 在线,接着放上次的灯效 ?(启动后 0 秒)"), std::string::npos) << log();
}

// --- State file ----------------------------------------------------------------------

// A link that never reaches a keyboard, as an absent board's does.
class UnpluggedLink final : public FrameLink {
  public:
    bool connected() const override { return false; }
    bool send(const Frame&) override { return false; }
    void release() override {}
};

// Plays a frame through the player's link, on the test's thread standing in
// for the player's (which is not started yet), and stops it again: the link
// is made, as by a board that played.
void playOneFrameThenStop(LightPlayer& player) {
    player.play(ReactiveEffect::all().front());
    {
        platform::PlayerThreadScope asPlayer;
        for (int i = 0; i < 40 && player.lastSent().empty(); ++i) player.runOnce();
    }
    ASSERT_FALSE(player.lastSent().empty());
    player.stop();
}

// A link that holds its keyboard from the start and counts the times it was
// asked.
class OpenLink final : public FrameLink {
  public:
    explicit OpenLink(std::shared_ptr<int> asked) : asked_(std::move(asked)) {}
    bool connected() const override {
        ++*asked_;
        return true;
    }
    bool send(const Frame&) override { return true; }
    void release() override {}

  private:
    std::shared_ptr<int> asked_;
};

// The state file has a line for every board, in catalogue order. The link of
// an absent board whose player never ran is not asked: nothing has sent
// through it.
TEST_F(AppTest, TheStateFileListsEveryBoard) {
    const auto dLinked = std::make_shared<testing_support::Gate>();
    const auto make = [dLinked](const std::string& id, bool present,
                                std::shared_ptr<int> openAsked) {
        return std::make_shared<const Board>(
            id, "Board " + id, KeySlots{}, 0x1234, 0x5678, -1, "lights." + id + ".",
            [id, openAsked, dLinked]() -> std::shared_ptr<FrameLink> {
                if (id == "d") dLinked->open();
                if (openAsked) return std::make_shared<OpenLink>(openAsked);
                return std::make_shared<UnpluggedLink>();
            },
            [present] { return present; });
    };
    const auto dAsked = std::make_shared<int>(0), fAsked = std::make_shared<int>(0);
    const std::vector<std::shared_ptr<const Board>> boards = {
        make("a", false, nullptr), make("b", true, nullptr),  make("c", false, nullptr),
        make("d", false, dAsked),  make("e", false, nullptr), make("f", false, fAsked)};
    AppEnv env = rig.env();
    env.boards = [boards] { return boards; };
    App app(std::move(env));
    launch(app);
    // d's player has run (its thread started and made its link with a
    // frame, then it was stopped), f's never did.
    const auto& d = app.lightBoards()[3]->player;
    playOneFrameThenStop(*d);
    ASSERT_TRUE(dLinked->wait("d's player to make its link"));
    d->startThread();
    app.writeState();
    StateFile::writer().flush();
    const std::string text = readFile(rig.statePath());
    EXPECT_NE(text.find("\n灯效[Board a]: 已停止(板载灯效)  发送通道=未连接\n"
                        "灯效[Board b]: 已停止(板载灯效)  发送通道=未连接\n"
                        "灯效[Board c]: 已停止(板载灯效)  发送通道=未连接\n"
                        "灯效[Board d]: 已停止(板载灯效)  发送通道=已连接\n"
                        "灯效[Board e]: 已停止(板载灯效)  发送通道=未连接\n"
                        "灯效[Board f]: 已停止(板载灯效)  发送通道=未连接\n"),
              std::string::npos)
        << text;
    EXPECT_GT(*dAsked, 0);
    EXPECT_EQ(*fAsked, 0) << "an absent board that never played has nothing open to ask about";
}

TEST_F(AppTest, EveryRenderWritesTheStateFile) {
    rig.boards = {TestBoard::make("a", "Alpha")};
    rig.hidReadings = {reading("MX", 15, rig.clock.now(), true)};
    rig.hooks.speakerStateDump = [] { return std::string("未连接"); };
    App app(rig.env());
    // It has played, so its link is asked whether it holds the keyboard.
    const auto& player = app.lightBoards()[0]->player;
    playOneFrameThenStop(*player);
    ASSERT_TRUE(rig.boards[0].linked->wait("the player to make its link"));
    player->startThread();
    launch(app);
    StateFile::writer().flush();
    const std::string text = readFile(rig.statePath());
    EXPECT_TRUE(text.starts_with("title=M15%\nMX\t15%\t-\tstale=false\tage=0s\nscanning=false\n"))
        << text;
    EXPECT_NE(text.find("\n灯效[Alpha]: 已停止(板载灯效)  发送通道=已连接\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nK20 GT: 未连接\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("鼠标 Logo 灯"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(rig.statePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Every opening of the tray menu redraws it and hands the state file its
// text, on the state file's queue: while that queue is busy a burst of
// openings is one write of the newest text, and nothing is written on the
// GUI thread.
TEST_F(AppTest, ABurstOfMenuOpeningsWritesTheStateFileOnce) {
    rig.boards = {TestBoard::make("a", "Alpha")};
    rig.hidReadings = {reading("MX", 15, rig.clock.now(), true)};
    App app(rig.env());
    launch(app);
    StateFile::writer().flush();
    ASSERT_NE(readFile(rig.statePath()).find("\nMX\t15%\t-\tstale=false\tage=0s\n"),
              std::string::npos)
        << readFile(rig.statePath());
    const uint64_t before = StateFile::writer().writes();

    // The state file's queue is busy until the test lets it go (on every
    // way out of the test).
    testing_support::Gate busy;
    platform::sharedQueue("ovik.state").async([&busy] {
        (void)busy.wait("the test to free the state queue");
    });
    const auto letGo = [&busy] { busy.open(); };
    for (int i = 0; i < 4; ++i) {
        rig.clock.advance(10);
        app.menu()->popup(QPoint(10, 10));
        QCoreApplication::processEvents();
        EXPECT_TRUE(app.menu()->isVisible());
        app.menu()->hide();
        QCoreApplication::processEvents();
    }
    EXPECT_NE(readFile(rig.statePath()).find("\tage=0s\n"), std::string::npos)
        << "nothing written while the queue was busy";
    EXPECT_EQ(StateFile::writer().writes(), before);
    letGo();
    ASSERT_TRUE(platform::sharedQueue("ovik.state").sync([] {}));
    EXPECT_EQ(StateFile::writer().writes(), before + 1);
    const std::string text = readFile(rig.statePath());
    EXPECT_NE(text.find("\nMX\t15%\t-\tstale=false\tage=40s\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ovik
