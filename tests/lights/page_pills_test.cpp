// The pills of the page's 「更多」 pop-over, clicked the way a user clicks
// them: what the click starts is read back from the boards, the pill and the
// windows it opens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "calibrate/calib_window.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_pops.h"
#include "support/click.h"
#include "support/gui_app.h"

namespace ovik::lightstest {
namespace {

using testing_support::click;
using testing_support::visibleButton;

// The pop-over that carries the sync and calibration cards.
constexpr int kMorePop = 4;

// Stands in for what the calibration window would ask, reveal or restart, so a test can open that
// window for real with no dialog to answer. A test makes its boards, opens the pop-over on one
// with openMore(), then finds a pill by its text and clicks it.
class PagePills : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
        CalibWindow::Hooks h;
        h.ask = [](QWidget*, const CalibWindow::Alert&) { return 0; };
        h.reveal = [](const std::filesystem::path&, const std::function<void(bool)>&) {};
        h.restart = [] { return false; };
        h.timeText = [] { return std::string("2026-01-01 10:00"); };
        h.clock = &clock;
        CalibWindow::setHooksForTesting(h);
    }
    void TearDown() override {
        // Order matters here: windows are looked up by board id and closed first, their deletion
        // is carried out next, and the hooks and pages they may use go only after that.
        for (const auto& l : made) {
            if (auto* w = CalibWindow::openFor(l->board->id)) w->close();
        }
        // processEvents() alone does not carry out a deleteLater() posted outside a running event
        // loop, so deferred deletions are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // The hooks hold a pointer to the fixture's clock and would outlive it if they stayed
        // installed.
        CalibWindow::setHooksForTesting(std::nullopt);
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }

    // The board's page, shown, with its 「更多」 pop-over open.
    static LightsPage& openMore(Lights& l) {
        l.opener.showPreview();
        l.page->window()->resize(1315, 760);
        QCoreApplication::processEvents();
        l.page->openPop(kMorePop);
        l.page->tick();
        QCoreApplication::processEvents();
        // EXPECT, not ASSERT: a fatal assertion returns void, which a function returning a
        // reference cannot do.
        EXPECT_EQ(l.page->regions().pops->index(), kMorePop);
        return *l.page;
    }

    // A failed ASSERT leaves only press(), so the calling test runs on and has to check the
    // outcome itself.
    static void press(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        click(b);
        QCoreApplication::processEvents();
    }
};

TEST_F(PagePills, TheSyncPillCopiesTheEffectAndSaysWhereTo) {
    auto a = make("pa");
    auto b = make("pb");
    const ReactiveEffect e = plainAmbient();
    a->play(e);
    // A speed is set as well, so the check on the other board covers more than the effect's name.
    a->player->setSpeed(2.0);
    openMore(*a);

    const QString title = QString::fromUtf8(LookSync::kSyncTitle);
    QAbstractButton* pill = visibleButton(title);
    ASSERT_NE(pill, nullptr) << "another board is present and auto-sync is off";
    // The target must be idle beforehand, or its playing afterwards would not prove that the click
    // started it.
    ASSERT_FALSE(b->player->state().playing());
    press(pill);

    // The pill is found once, before the click: its text changes from the title to the target's
    // name, so the title would no longer match it.
    EXPECT_EQ(pill->text(), QString::fromStdString("已同步到 " + b->board->title));
    EXPECT_EQ(b->player->state().currentName(), e.name);
    EXPECT_DOUBLE_EQ(b->player->state().speed(), 2.0);
    EXPECT_EQ(S().text("lights.pb.last"), "反应式:" + e.name);
}

TEST_F(PagePills, TheSyncPillWaitsForSomethingToPlay) {
    auto a = make("pa");
    auto b = make("pb");
    openMore(*a);
    QAbstractButton* pill = visibleButton(QString::fromUtf8(LookSync::kSyncTitle));
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(pill->isEnabled()) << "nothing plays, nothing to copy";
    // A plain click, since press() would fail the test on a disabled button.
    click(pill);
    EXPECT_FALSE(b->player->state().playing());
    EXPECT_EQ(pill->text(), QString::fromUtf8(LookSync::kSyncTitle));
}

TEST_F(PagePills, TheCalibrationPillOpensTheBoardsCalibrationWindow) {
    auto a = make("pa");
    openMore(*a);
    // No window may exist yet, so the one found below comes from the click.
    ASSERT_EQ(CalibWindow::openFor("pa"), nullptr);
    press(visibleButton(QStringLiteral("开始校准")));
    CalibWindow* w = CalibWindow::openFor("pa");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    ASSERT_FALSE(w->heldPages().empty());
    EXPECT_EQ(w->heldPages().front().board->id, "pa");
}

}  // namespace
}  // namespace ovik::lightstest
