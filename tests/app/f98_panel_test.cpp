// The F98 on-board lighting window, clicked as a user clicks it: what each
// control sends to the simulated receiver (byte for byte, as the receiver
// decodes it), what the window says without a receiver, the preview running
// only while the window is open, and the tray's "F98Pro V3…" item opening it
// and showing each change.
#include "app/f98_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include "app/app.h"
#include "app/shell_hooks.h"
#include "app_test_support.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/aula/sim/sim_aula_rx.h"
#include "drivers/aula_fixture.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "ui/buttons.h"
#include "ui/color_well.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// The receiver's on-board body: 05 10 00, mode, colour, four zeros,
// multicolour, brightness, speed, direction, two zeros, AA 55.
Bytes body(int mode, int r, int g, int b, int colorful, int bright, int speed, int dir) {
    return {0x05, 0x10, 0x00, uint8_t(mode),     uint8_t(r),      uint8_t(g),     uint8_t(b),   0,
            0,    0,    0,    uint8_t(colorful), uint8_t(bright), uint8_t(speed), uint8_t(dir), 0,
            0,    0xAA, 0x55};
}

class F98PanelWindow : public aulatest::AulaWorld {
  protected:
    F98PanelWindow() { testing_support::guiApp(); }

    // Main-thread timers on the fake clock.
    struct Job {
        double due;
        double every;
        std::function<void()> fn;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Job>> jobs;
    void advance(double s) {
        const double end = clock.now() + s;
        for (;;) {
            std::shared_ptr<Job> next;
            for (const auto& j : jobs) {
                if (!j->cancelled && j->due <= end && (!next || j->due < next->due)) next = j;
            }
            if (!next) break;
            clock.set(std::max(clock.now(), next->due));
            if (next->every > 0) {
                next->due += next->every;
            } else {
                next->cancelled = true;
            }
            next->fn();
        }
        clock.set(end);
    }
    int liveRepeating() const {
        int n = 0;
        for (const auto& j : jobs) n += !j->cancelled && j->every > 0;
        return n;
    }

    std::unique_ptr<platform::Settings> store = platform::makeMemorySettings();

    F98PanelModel::Env env() {
        F98PanelModel::Env e;
        e.settings = store.get();
        e.clock = &clock;
        e.later = [this](double s, std::function<void()> fn) {
            auto j = std::make_shared<Job>(Job{clock.now() + s, 0, std::move(fn)});
            jobs.push_back(j);
            return [j] { j->cancelled = true; };
        };
        e.every = [this](double s, std::function<void()> fn) {
            auto j = std::make_shared<Job>(Job{clock.now() + s, s, std::move(fn)});
            jobs.push_back(j);
            return [j] { j->cancelled = true; };
        };
        // The device work runs at once, on this thread.
        e.background = [](std::function<void()> fn) { fn(); };
        e.toMain = [](std::function<void()> fn) { fn(); };
        e.receiverPresent = [] { return Aula::isPresent(); };
        e.send = [](std::span<const uint8_t> b) { return Aula::send(b); };
        e.syncTime = [](std::time_t when) { return Aula::syncTime(when); };
        return e;
    }

    static void click(QWidget* w) { testing_support::click(w); }
};

TEST_F(F98PanelWindow, ASwatchSendsItsColourWithMulticolourOff) {
    sim::SimAulaRx rx(*hid);
    F98Panel panel(env());
    int changes = 0;
    panel.onChange = [&] { ++changes; };
    panel.show();
    ASSERT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("F98Pro V3"));
    EXPECT_FALSE(panel.offlineLabel()->isVisible());
    EXPECT_TRUE(panel.colorfulBox()->isChecked());

    // Row 5 of the presets: 蓝 (0, 0, 255).
    ASSERT_EQ(panel.swatchButtons().size(), 8u);
    EXPECT_EQ(panel.swatchButtons()[5]->toolTip(), QStringLiteral("蓝"));
    click(panel.swatchButtons()[5]);
    EXPECT_EQ(rx.onboard(), body(12, 0, 0, 255, 0, 5, 4, 0));
    EXPECT_FALSE(panel.colorfulBox()->isChecked());
    EXPECT_EQ(panel.colorWell()->color(), QColor(0, 0, 255));
    EXPECT_EQ(changes, 1);

    // Multicolour back on, then the direction: each goes out once the gap
    // since the last write has passed.
    advance(0.1);
    click(panel.colorfulBox());
    EXPECT_EQ(rx.onboard(), body(12, 0, 0, 255, 1, 5, 4, 0));
    advance(0.1);
    click(panel.dirBox());
    EXPECT_EQ(rx.onboard(), body(12, 0, 0, 255, 1, 5, 4, 1));
    EXPECT_EQ(changes, 3);
}

TEST_F(F98PanelWindow, TheModeAndTheSlidersSendTheirValues) {
    sim::SimAulaRx rx(*hid);
    F98Panel panel(env());
    panel.show();
    QComboBox* mode = panel.modeBox();
    ASSERT_EQ(mode->count(), 20);
    EXPECT_EQ(mode->currentText(), QStringLiteral("旋转"));
    // "呼吸" is mode 7: picked from the list as a user picks it.
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Home);
    for (int i = 0; i < 6; ++i) QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_EQ(mode->currentText(), QStringLiteral("呼吸"));
    // The first step went out at once, the rest with the last one after the gap.
    EXPECT_EQ(rx.onboard(), body(1, 255, 0, 0, 1, 5, 4, 0));
    advance(0.1);
    EXPECT_EQ(rx.onboard(), body(7, 255, 0, 0, 1, 5, 4, 0));

    // The brightness slider to its end: 6, shown beside it.
    advance(0.1);
    QSlider* bright = panel.brightSlider();
    bright->setFocus();
    QTest::keyClick(bright, Qt::Key_End);
    EXPECT_EQ(bright->value(), 6);
    advance(0.1);
    EXPECT_EQ(rx.onboard(), body(7, 255, 0, 0, 1, 6, 4, 0));
    EXPECT_EQ(panel.model().view().brightText, "6");

    // Speed down one step at a time to 1: the last one reaches the keyboard.
    advance(0.1);
    QSlider* speed = panel.speedSlider();
    speed->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(speed, Qt::Key_Left);
    EXPECT_EQ(speed->value(), 1);
    advance(0.1);
    EXPECT_EQ(rx.onboard(), body(7, 255, 0, 0, 1, 6, 1, 0));
    EXPECT_EQ(panel.menuStatus(), "呼吸");
}

TEST_F(F98PanelWindow, WithoutAReceiverItSaysSoAndTheClockSyncFails) {
    F98Panel panel(env());
    panel.show();
    EXPECT_TRUE(panel.offlineLabel()->isVisible());
    EXPECT_EQ(panel.offlineLabel()->text(), QStringLiteral("键盘接收器未连接"));
    // A change is still stored.
    click(panel.swatchButtons()[0]);
    EXPECT_FALSE(F98Onboard::read(*store).colorful);
    click(panel.syncButton());
    EXPECT_EQ(panel.timeNoteLabel()->text(), QStringLiteral("失败:接收器没连上"));

    // With the receiver the sync says it worked.
    sim::SimAulaRx rx(*hid);
    click(panel.syncButton());
    EXPECT_EQ(panel.timeNoteLabel()->text(), QStringLiteral("已同步"));
    EXPECT_TRUE(rx.clock().has_value());

    // The launch's clock setting follows its box.
    EXPECT_TRUE(panel.autoTimeBox()->isChecked());
    click(panel.autoTimeBox());
    EXPECT_FALSE(f98AutoSync(*store));
}

TEST_F(F98PanelWindow, ThePreviewRunsWhileTheWindowIsOpen) {
    F98Panel panel(env());
    EXPECT_EQ(liveRepeating(), 0) << "nothing runs before the window opens";
    panel.show();
    EXPECT_EQ(liveRepeating(), 1);
    const QImage first = panel.previewLabel()->pixmap().toImage();
    advance(0.5);
    EXPECT_NE(panel.previewLabel()->pixmap().toImage(), first) << "the preview moves";
    panel.window()->close();
    EXPECT_EQ(liveRepeating(), 0);
    panel.show();
    EXPECT_EQ(liveRepeating(), 1) << "shown again, it runs again";
    panel.show();
    EXPECT_EQ(liveRepeating(), 1) << "never twice";
}

// The tray's item opens the panel, and a change made there shows in the
// menu the next time it is built.
TEST_F(F98PanelWindow, TheTrayItemOpensThePanelAndItsChangesReachTheMenu) {
    platform::installSettings(platform::makeMemorySettings());
    F98Panel panel(env());
    testing_support::ShellRig rig;
    rig.hooks.f98Present = [] { return true; };
    rig.hooks.f98WiredPresent = [] { return true; };
    rig.hooks.f98MenuStatus = [&panel] { return panel.menuStatus(); };
    rig.hooks.f98Show = [&panel] { panel.show(); };
    rig.hooks.f98WatchChanges = [&panel](std::function<void()> rebuild) {
        panel.onChange = std::move(rebuild);
    };
    App app(rig.env());
    app.startUp();
    rig.main.run(1);

    const auto item = [&app]() -> QAction* {
        for (QAction* a : app.menu()->actions()) {
            if (a->text().startsWith(QStringLiteral("F98Pro V3…"))) return a;
        }
        return nullptr;
    };
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->text().endsWith(QStringLiteral("旋转  Ctrl+1")));
    item()->trigger();
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_TRUE(panel.window()->isVisible());

    QComboBox* mode = panel.modeBox();
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_End);
    EXPECT_EQ(mode->currentText(), QStringLiteral("关灯"));
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->text().endsWith(QStringLiteral("关灯  Ctrl+1"))) << item()->text().toStdString();
    panel.window()->close();
}

// The program's own hooks: the item's action opens the one panel of the run.
TEST_F(F98PanelWindow, TheProgramsHooksOpenItsPanel) {
    platform::installSettings(platform::makeMemorySettings());
    const ShellHooks hooks = ShellHooks::standard();
    ASSERT_TRUE(hooks.f98Show);
    ASSERT_TRUE(hooks.f98WatchChanges);
    hooks.f98Show();
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QStringLiteral("F98Pro V3")) shown = w;
    }
    ASSERT_NE(shown, nullptr);
    shown->close();
}

}  // namespace
}  // namespace ovik
