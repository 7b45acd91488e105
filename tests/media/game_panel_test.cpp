/*
 * Drives the game panel's switches, segments and demo button, and checks what they write to the
 * settings, what the labels say and when the link polls the game client. Time moves through a fake
 * clock, and the tests call refresh(false) themselves to bring changes in the link or the clock
 * into the labels. The rendering test paints the sections into images, so no window has to be
 * shown.
 */
#include "media/game_panel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <filesystem>

#include "media/game_fixture.h"
#include "media/qt_app.h"
#include "support/click.h"
#include "ui/buttons.h"

namespace ovik {
namespace {

// The link and the panel are pointers because widgets need the Qt application, which exists only
// once SetUp has called ensureApp. The panel refers to the link and is declared after it, so it is
// destroyed first.
struct GamePanelTest : ::testing::Test {
    test::GameSettings settings;
    platform::FakeClock clock{9000.0};
    test::ScriptedFetch fetch;
    std::unique_ptr<GameLink> link;
    std::unique_ptr<GamePanel> panel;

    void SetUp() override {
        test::ensureApp();
        link = std::make_unique<GameLink>(clock, fetch.fetch());
        panel = std::make_unique<GamePanel>(*link);
    }
    // The sections are deleted here by the fixture, while the panel that lists them is still
    // alive.
    void TearDown() override {
        for (QWidget* w : panel->sections()) delete w;
    }
    // The colour is read from the label's palette as a name; tests compare two of them, so no
    // exact shade is fixed.
    QString stateColourName() const {
        return panel->lolState()->palette().color(QPalette::WindowText).name();
    }
};

TEST_F(GamePanelTest, DefaultsShowOffWithDisabledSwitches) {
    EXPECT_FALSE(panel->mainSw()->isChecked());
    EXPECT_TRUE(panel->lolSw()->isChecked());
    EXPECT_FALSE(panel->lolSw()->isEnabled());
    EXPECT_EQ(panel->lolState()->text(), "关");
    for (GameFx fx : kGameFxLol) {
        EXPECT_TRUE(panel->fxSw(fx)->isChecked()) << gameFxRaw(fx);
        EXPECT_FALSE(panel->fxSw(fx)->isEnabled()) << gameFxRaw(fx);
    }
    // isHidden asks whether the widget itself was hidden. isVisible would be false in any case, as
    // no window is shown.
    EXPECT_TRUE(panel->playTip()->isHidden());
    EXPECT_EQ(panel->simB()->text(), "模拟一局");
    EXPECT_EQ(panel->simB()->symbol(), std::optional<QString>("play.fill"));
}

TEST_F(GamePanelTest, SwitchesWriteSettingsAndStateFollowsTheLink) {
    panel->mainSw()->click();
    // The default passed is the opposite of the value expected, so a key that was never written
    // fails the check. The same holds for the effect's key below.
    EXPECT_TRUE(platform::settings().boolean("game.on", false));
    EXPECT_TRUE(panel->lolSw()->isEnabled());
    EXPECT_EQ(panel->lolState()->text(), "等待对局");
    const QString waiting = stateColourName();
    link->setConnected(true, "");
    panel->refresh(false);
    EXPECT_EQ(panel->lolState()->text(), "● 已连接");
    EXPECT_NE(stateColourName(), waiting) << "green once connected";
    // An effect switch writes its own key.
    panel->fxSw(GameFx::kill)->click();
    EXPECT_FALSE(platform::settings().boolean("game.fx.kill", true));
    EXPECT_FALSE(GameLink::fxOn(GameFx::kill));
    panel->lolSw()->click();
    EXPECT_EQ(panel->lolState()->text(), "关");
}

// The game client is asked only while the switches let it be: frames that
// ask with the master switch off poll nothing and plan no poll, switching it
// on polls at the next frame's question, and switching it (or the game's
// own switch) off ends the chain at its next poll.
TEST_F(GamePanelTest, TheGameClientIsPolledOnlyWhileTheSwitchesAreOn) {
    link->start();
    // Plays a board that asks the link twice a second. The question comes before the clock moves,
    // and settle lets a due poll finish so that the count can be read.
    auto frames = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.5) {
            (void)link->active();
            clock.advance(0.5);
            link->poller().settle();
        }
    };
    frames(30);
    EXPECT_FALSE(link->polling()) << "master switch off";
    EXPECT_EQ(fetch.count(), 0);

    testing_support::click(panel->mainSw());
    ASSERT_TRUE(platform::settings().boolean("game.on", false));
    (void)link->active();
    EXPECT_TRUE(link->polling());
    link->poller().settle();
    EXPECT_EQ(fetch.count(), 1) << "the first question once on polls at once";
    // The script is empty, so each request fails and the next is due 3 s later: 1 + 6 / 3 = 3
    // requests.
    frames(6);
    EXPECT_EQ(fetch.count(), 3) << "every 3 s while nothing answers";

    testing_support::click(panel->lolSw());
    ASSERT_FALSE(platform::settings().boolean("game.lol", true));
    // The planned poll falls due within these 3 s, finds the switch off, sends no request and
    // plans no successor, so the count stays at 3.
    frames(3);
    EXPECT_FALSE(link->polling()) << "the game's switch off ends the chain at its next poll";
    frames(30);
    EXPECT_FALSE(link->polling());
    EXPECT_EQ(fetch.count(), 3);

    testing_support::click(panel->lolSw());
    frames(0.5);
    EXPECT_TRUE(link->polling());
    EXPECT_EQ(fetch.count(), 4) << "on again: the next frame's question polls";

    testing_support::click(panel->mainSw());
    frames(3);
    EXPECT_FALSE(link->polling()) << "the master switch off ends it too";
    frames(30);
    EXPECT_EQ(fetch.count(), 4);
}

// A periodic refresh with nothing changed touches no control.
TEST_F(GamePanelTest, RefreshWithoutChangeTouchesNothing) {
    // A marker text: a refresh that rewrote the label would replace it.
    panel->simNote()->setText("scribble");
    panel->refresh(false);
    EXPECT_EQ(panel->simNote()->text(), "scribble");
    // A changed needPlay is enough to make the next refresh update the controls, the note
    // included.
    panel->needPlay = true;
    panel->refresh(false);
    EXPECT_FALSE(panel->playTip()->isHidden());
    EXPECT_NE(panel->simNote()->text(), "scribble");
}

// The demo: it runs with the master switch off, the note counts whole
// seconds, the kind's remark follows the segment, and tapping again stops.
TEST_F(GamePanelTest, DemoMatch) {
    const QString lolScript = panel->simNote()->text();
    // The segments and the button are clicked where a user clicks them.
    PanelSegments* seg = panel->simSeg();
    // The control was never laid out, so it needs a size before click positions mean anything.
    seg->resize(seg->sizeHint());
    // Three quarters of the width is the middle of the second of two segments.
    testing_support::click(seg, QPoint(seg->width() * 3 / 4, seg->height() / 2));
    EXPECT_EQ(seg->selected(), 1);
    EXPECT_EQ(GameLink::simKind(), GameState::Kind::cs2);
    EXPECT_NE(panel->simNote()->text(), lolScript) << "the script swaps at once";
    panel->simB()->resize(panel->simB()->sizeHint());
    testing_support::click(panel->simB());
    EXPECT_TRUE(link->simulating());
    EXPECT_EQ(panel->simB()->text(), "停止模拟");
    EXPECT_EQ(panel->simB()->symbol(), std::optional<QString>("stop.fill"));
    EXPECT_EQ(panel->simNote()->text(), "模拟中 · 0 / 25 秒（CS2 只在模拟里可看）");
    clock.advance(3.5);
    panel->refresh(false);
    // 3.5 s reads as 3: the seconds are cut off, not rounded.
    EXPECT_EQ(panel->simNote()->text(), "模拟中 · 3 / 25 秒（CS2 只在模拟里可看）");
    EXPECT_TRUE(link->active()) << "runs with the master switch off";
    // Picking the other kind during a match changes the remark but does not restart the count,
    // which stays at 3.
    testing_support::click(seg, QPoint(seg->width() / 4, seg->height() / 2));
    EXPECT_EQ(seg->selected(), 0);
    EXPECT_EQ(panel->simNote()->text(), "模拟中 · 3 / 25 秒");
    testing_support::click(panel->simB());
    EXPECT_FALSE(link->simulating());
    EXPECT_EQ(panel->simB()->text(), "模拟一局");
    EXPECT_EQ(panel->simNote()->text(), lolScript);
}

// Every section and drawn control renders at 1x and 2x.
TEST_F(GamePanelTest, RendersAtOneAndTwoTimes) {
    // Makes the play tip show, so that it is rendered too.
    panel->needPlay = true;
    panel->refresh(true);
    int n = 0;
    for (QWidget* w : panel->sections()) {
        w->resize(320, w->sizeHint().height());
        for (qreal dpr : {1.0, 2.0}) {
            // The image is sized in device pixels, while the ratio set on it lets the widget paint
            // in its own units: 320 units become 640 pixels at 2x.
            QImage img(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::transparent);
            w->render(&img);
            int drawn = 0;
            // Samples every third pixel both ways, 107 columns for a width of 320 at 1x, and
            // counts those not fully transparent. A section that painted nothing would count 0.
            for (int y = 0; y < img.height(); y += 3) {
                for (int x = 0; x < img.width(); x += 3) drawn += qAlpha(img.pixel(x, y)) > 0;
            }
            EXPECT_GT(drawn, 100) << "section " << n << " at " << dpr;
            // The images are kept for looking at. The result of saving is ignored, so a directory
            // that can't be written does not fail the test.
            const auto file =
                std::filesystem::temp_directory_path() /
                ("ovik-game-panel-" + std::to_string(n) + "@" + std::to_string(int(dpr)) + "x.png");
            (void)img.save(QString::fromStdString(file.string()));
        }
        ++n;
    }
    PanelSwitch sw;
    sw.setChecked(true);
    QImage img(sw.size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    sw.render(&img);
    EXPECT_GT(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 0);
}

TEST_F(GamePanelTest, SegmentsPickByClick) {
    PanelSegments seg({"a", "b"});
    seg.resize(200, 24);
    int changed = 0;
    seg.onChange = [&changed] { ++changed; };
    // x = 150 of 200 lies in the second segment. The event is sent straight to the widget and
    // handled before sendEvent returns, and the press alone makes the choice.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 10), QPointF(150, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&seg, &press);
    EXPECT_EQ(seg.selected(), 1);
    EXPECT_EQ(changed, 1);
    QCoreApplication::sendEvent(&seg, &press);
    EXPECT_EQ(changed, 1) << "the same segment again changes nothing";
}

}  // namespace
}  // namespace ovik
