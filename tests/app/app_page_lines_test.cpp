// The lines of the lights page opened from the tray: whatever the user does
// to the list (a resize, the wheel, a fold, a search), every line that shows
// carries the view that takes its hover or its header clicks, lying under
// the mouse where the line is, and once every line has been in sight the
// list has the views a list built whole has.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <memory>
#include <set>
#include <string>

#include "app/app.h"
#include "app_test_support.h"
#include "log/lights_log.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_list.h"
#include "platform/files/settings.h"
#include "support/click.h"
#include "support/page_rows.h"
#include "ui/hover_views.h"

namespace ovik {
namespace {

using testing_support::ShellRig;
using testing_support::TestBoard;

class PageLines : public testing::Test {
  protected:
    PageLines() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
    }
    ~PageLines() override { LightsLog::setPathForTesting({}); }

    // The program started with one present board, "Alpha".
    std::unique_ptr<App> startWithAlpha() {
        rig.boards = {TestBoard::make("a", "Alpha")};
        *rig.boards[0].present = true;
        auto app = std::make_unique<App>(rig.env());
        app->startUp();
        rig.main.run(1);
        return app;
    }

    // The tray menu's row that opens Alpha's page.
    static QAction* alphaRow(App& app) {
        QAction* row = nullptr;
        for (QAction* a : app.menu()->actions()) {
            if (a->text().startsWith(QStringLiteral("Alpha 灯效…"))) row = a;
        }
        return row;
    }

    // Alpha's page as its tray row's trigger leaves it, before the loop
    // turns; nullptr when the row or the page is missing.
    static LightsPage* triggerAlpha(App& app) {
        QAction* row = alphaRow(app);
        if (row == nullptr) return nullptr;
        row->trigger();
        return app.lightBoards()[0]->page.get();
    }

    // The board's page, opened from its row of the tray menu.
    static LightsPage* openFromTray(App& app, const std::shared_ptr<Lights>& board) {
        QAction* row = alphaRow(app);
        if (row == nullptr) return nullptr;
        row->trigger();
        QCoreApplication::processEvents();
        if (!board->page || !board->page->window() || !board->page->window()->isVisible()) {
            return nullptr;
        }
        if (!testing_support::waitForRows(*board->page)) return nullptr;
        return board->page.get();
    }

    // The wheel turned over the middle of the list, as the window system
    // delivers it.
    static void wheel(QListWidget* table, int notches) {
        QWidget* over = table->viewport();
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent e(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(over, &e);
        QCoreApplication::processEvents();
    }

    // The kinds of view a line has: a header's, an effect's, or none.
    enum class ViewKind { none, header, hover, other };
    static ViewKind viewKind(QWidget* v) {
        if (v == nullptr) return ViewKind::none;
        if (qobject_cast<GroupHeaderView*>(v) != nullptr) return ViewKind::header;
        if (qobject_cast<HoverRowView*>(v) != nullptr) return ViewKind::hover;
        return ViewKind::other;
    }
    static ViewKind wanted(const page::Row& r) {
        if (r.kind == page::Row::Kind::header) return ViewKind::header;
        if (r.playable()) return ViewKind::hover;
        return ViewKind::none;
    }

    // Every line in sight has the view of its kind, and the mouse at the
    // line's middle is over that view. Returns how many lines showed; the
    // lines that showed with their views go into `seen`.
    static int expectViewsInSight(LightsPage& page, const std::string& when,
                                  std::set<int>* seen = nullptr) {
        QListWidget* table = page.column().table();
        EXPECT_EQ(static_cast<size_t>(table->count()), page.column().rows().size()) << when;
        const QRect shown = table->viewport()->rect();
        int inSight = 0;
        for (int line = 0; line < table->count(); ++line) {
            QListWidgetItem* item = table->item(line);
            const QRect at = table->visualItemRect(item);
            if (!at.intersects(shown)) continue;
            ++inSight;
            const page::Row& r = page.column().rows()[static_cast<size_t>(line)];
            QWidget* view = table->itemWidget(item);
            EXPECT_EQ(viewKind(view), wanted(r))
                << when << ": line " << line << " (" << item->text().toStdString() << ")";
            if (seen != nullptr && viewKind(view) == wanted(r)) seen->insert(line);
            if (view == nullptr || !shown.contains(at.center())) continue;
            EXPECT_TRUE(view->isVisibleTo(table)) << when << ": line " << line;
            EXPECT_EQ(table->viewport()->childAt(at.center()), view)
                << when << ": the view of line " << line << " is not where the line shows";
        }
        return inSight;
    }

    ShellRig rig;
};

// Opening the page keeps its first turn short: the window comes up with the
// list empty, and the lines arrive in a later turn, after the window's first
// picture and the setting cards' turns, each in sight with its view.
TEST_F(PageLines, TheListFillsAfterTheWindowsFirstPictureAndAtOnceWhenOpenedAgain) {
    const std::unique_ptr<App> app = startWithAlpha();
    LightsPage* opened = triggerAlpha(*app);
    ASSERT_NE(opened, nullptr);
    LightsPage& page = *opened;
    ASSERT_TRUE(page.window()->isVisible());
    QListWidget* table = page.column().table();
    EXPECT_EQ(table->count(), 0) << "the lines wait for the window's first picture";
    ASSERT_TRUE(testing_support::waitForRows(page));
    EXPECT_EQ(page.pendingCardCount(), 0) << "the cards had their turns first";
    EXPECT_GT(expectViewsInSight(page, "filled"), 0);

    // Closed and opened again: the lines are there in the same turn.
    page.window()->hide();
    QCoreApplication::processEvents();
    ASSERT_EQ(triggerAlpha(*app), &page);
    EXPECT_GT(table->count(), 0) << "a page built before shows its lines at once";
    page.window()->hide();
    QCoreApplication::processEvents();
}

// Tab before the lines' turn fills the list with the waiting cards, so the
// keyboard walks controls that are there.
TEST_F(PageLines, TabBeforeTheWindowsFirstPictureFillsTheListAtOnce) {
    const std::unique_ptr<App> app = startWithAlpha();
    LightsPage* opened = triggerAlpha(*app);
    ASSERT_NE(opened, nullptr);
    LightsPage& page = *opened;
    QListWidget* table = page.column().table();
    ASSERT_EQ(table->count(), 0);
    QTest::keyClick(page.window(), Qt::Key_Tab);
    EXPECT_GT(table->count(), 0) << "Tab filled the list";
    EXPECT_EQ(page.pendingCardCount(), 0) << "and built the waiting cards";
    EXPECT_GT(expectViewsInSight(page, "after Tab"), 0);
    page.window()->hide();
    QCoreApplication::processEvents();
}

TEST_F(PageLines, EveryLineInSightHasItsViewThroughResizesScrollsFoldsAndSearches) {
    const std::unique_ptr<App> appHeld = startWithAlpha();
    App& app = *appHeld;
    const auto board = app.lightBoards()[0];
    LightsPage* opened = openFromTray(app, board);
    ASSERT_NE(opened, nullptr) << "the page opened from its tray row";
    LightsPage& page = *opened;
    QListWidget* table = page.column().table();
    EXPECT_GT(expectViewsInSight(page, "opened"), 0);

    // Every group opened, so that the list is long enough to scroll.
    // The header's line and view are looked up after the scroll's events.
    const auto isClosed = [&page](const page::Row& r) {
        return r.kind == page::Row::Kind::header &&
               page.column().collapsedGroups().count(r.text) > 0;
    };
    for (int round = 0; round < 50; ++round) {
        if (testing_support::lineWhere(page, isClosed) < 0) break;
        QWidget* head = testing_support::rowViewWhere(page, isClosed);
        ASSERT_NE(qobject_cast<GroupHeaderView*>(head), nullptr) << "a closed group's header line";
        const int closed = testing_support::lineWhere(page, isClosed);
        testing_support::click(head);
        QCoreApplication::processEvents();
        expectViewsInSight(page, "group opened at line " + std::to_string(closed));
    }
    ASSERT_GT(table->verticalScrollBar()->maximum(), 0) << "the opened list scrolls";

    // The window made small, then tall: the lines that come into sight
    // with the taller list have their views at once.
    for (const QSize size : {QSize(1060, 700), QSize(1320, 720), QSize(1100, 1000)}) {
        page.window()->resize(size);
        QCoreApplication::processEvents();
        expectViewsInSight(page, "resized to " + std::to_string(size.height()));
    }

    // The wheel up to the top, then down to the end a notch at a time. The
    // stores' late answers (the clips found by the scan among them) may
    // change the list on the way; the sweep is then made again over it.
    std::set<int> seen;
    int lines = 0;
    for (int sweep = 0; sweep < 3; ++sweep) {
        lines = table->count();
        seen.clear();
        int turns = 0;
        while (table->verticalScrollBar()->value() > 0 && turns < 400) {
            wheel(table, 3);
            ++turns;
            expectViewsInSight(page, "wheel up " + std::to_string(turns), &seen);
            if (HasFailure()) return;
        }
        ASSERT_EQ(table->verticalScrollBar()->value(), 0);
        expectViewsInSight(page, "at the top", &seen);
        turns = 0;
        while (table->verticalScrollBar()->value() < table->verticalScrollBar()->maximum() &&
               turns < 400) {
            wheel(table, -1);
            ++turns;
            expectViewsInSight(page, "wheel down " + std::to_string(turns), &seen);
            if (HasFailure()) return;
        }
        ASSERT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
        if (table->count() == lines) break;
    }

    // Every line of the list showed with the view a list built whole gives
    // it (a rebuild on the way may have let the lines out of sight go since).
    ASSERT_EQ(table->count(), lines) << "the list kept changing";
    for (int line = 0; line < lines; ++line) {
        EXPECT_TRUE(seen.contains(line)) << "line " << line << " never showed with its view";
    }

    // A fold near the bottom, clicked on its header's view: the lines that
    // move up into sight have their views.
    int lastHead = -1;
    for (int line = 0; line < table->count(); ++line) {
        if (page.column().rows()[static_cast<size_t>(line)].kind == page::Row::Kind::header &&
            table->visualItemRect(table->item(line)).intersects(table->viewport()->rect())) {
            lastHead = line;
        }
    }
    ASSERT_GE(lastHead, 0) << "a header shows at the end of the list";
    const std::string folded = page.column().rows()[static_cast<size_t>(lastHead)].text;
    testing_support::click(table->itemWidget(table->item(lastHead)));
    QCoreApplication::processEvents();
    EXPECT_LT(table->count(), lines) << "the group " << folded << " closed";
    expectViewsInSight(page, "after closing " + folded);

    // A search typed into the field: the few lines left have their views.
    QLineEdit* search = nullptr;
    for (auto* e : page.window()->findChildren<QLineEdit*>()) {
        if (e->placeholderText() == QStringLiteral("搜索名称或关键词")) search = e;
    }
    ASSERT_NE(search, nullptr);
    // Chinese comes from the input method as its committed text.
    search->setFocus();
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("波浪"));
    QApplication::sendEvent(search, &typed);
    QCoreApplication::processEvents();
    ASSERT_GT(table->count(), 0);
    ASSERT_LT(table->count(), lines);
    EXPECT_GT(expectViewsInSight(page, "searched"), 0);
    // Cleared again, the whole list is back with its views in sight.
    search->clear();
    QCoreApplication::processEvents();
    expectViewsInSight(page, "search cleared");
    for (const auto& l : app.lightBoards()) l->page.reset();
}

}  // namespace
}  // namespace ovik
