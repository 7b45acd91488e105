// When a page opened from the tray fills its effect list: not in the turn
// that shows the window, nor with its first picture or a setting card's
// turn, but in a turn of its own after the window's first picture and the
// last card's turn; a page opened again shows its lines at once, and Tab
// before the list's turn fills it (and builds the waiting cards) at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <optional>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "support/gui_app.h"
#include "support/page_rows.h"

namespace ovik::lightstest {
namespace {

// Counts the pictures a window is given.
class Pictures final : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

class PageListTurn : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        for (auto& l : made) {
            if (l->page && l->page->window()) l->page->window()->hide();
            l->page.reset();
        }
        LightsFixture::TearDown();
    }

    static int lines(const Lights& l) { return l.page->column().table()->count(); }
};

// The page's turns, one pass of the event loop each, from the tray's open
// until the list has its lines: in each, whether the window had had its
// first picture, how many cards still waited and how many lines the list
// had.
TEST_F(PageListTurn, TheListFillsInATurnOfItsOwnAfterTheFirstPictureAndTheLastCard) {
    auto l = make("kb");
    l->opener.openPage();
    ASSERT_TRUE(l->page && l->page->window() && l->page->window()->isVisible());
    Pictures pictures;
    l->page->window()->installEventFilter(&pictures);
    EXPECT_EQ(lines(*l), 0) << "the turn that shows the window fills no line";
    EXPECT_EQ(l->page->pendingCardCount(), 3) << "the three setting cards wait their turns";
    EXPECT_TRUE(l->page->rowsWaiting());

    std::optional<int> lastCardTurn, firstPictureTurn, filledTurn;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int turn = 1; !filledTurn; ++turn) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the list never filled";
        const int cardsBefore = l->page->pendingCardCount();
        QCoreApplication::processEvents();
        if (!firstPictureTurn && pictures.count > 0) firstPictureTurn = turn;
        if (!lastCardTurn && cardsBefore > 0 && l->page->pendingCardCount() == 0) {
            lastCardTurn = turn;
        }
        if (lines(*l) > 0) {
            filledTurn = turn;
            EXPECT_EQ(l->page->pendingCardCount(), 0) << "the list came before a card's turn";
            EXPECT_EQ(cardsBefore, 0) << "the list came in a card's turn";
        }
    }
    ASSERT_TRUE(firstPictureTurn.has_value()) << "the window was never drawn";
    ASSERT_TRUE(lastCardTurn.has_value());
    EXPECT_GT(*filledTurn, *firstPictureTurn) << "the list came with the first picture";
    EXPECT_GT(*filledTurn, *lastCardTurn) << "the list came with the last card";
    EXPECT_FALSE(l->page->rowsWaiting());
    // Every line of the list, not a part of it.
    EXPECT_EQ(static_cast<size_t>(lines(*l)), l->page->column().rows().size());
    l->page->window()->removeEventFilter(&pictures);

    // Hidden and opened again from the tray: the lines are there in the
    // turn that shows the window.
    l->page->window()->hide();
    QCoreApplication::processEvents();
    l->opener.openPage();
    EXPECT_TRUE(l->page->window()->isVisible());
    EXPECT_GT(lines(*l), 0) << "a page opened again shows its lines at once";
    EXPECT_FALSE(l->page->rowsWaiting());
}

// Tab pressed in the window before the list's turn: the list and the
// waiting cards are there at once, so the keyboard walks controls that
// exist; the list's own turn then changes nothing.
TEST_F(PageListTurn, TabBeforeTheListsTurnFillsItAndBuildsTheCardsAtOnce) {
    auto l = make("kb");
    l->opener.openPage();
    ASSERT_TRUE(l->page && l->page->window() && l->page->window()->isVisible());
    ASSERT_EQ(lines(*l), 0);
    ASSERT_EQ(l->page->pendingCardCount(), 3);
    QTest::keyClick(l->page->window(), Qt::Key_Tab);
    EXPECT_GT(lines(*l), 0) << "Tab filled the list";
    EXPECT_EQ(static_cast<size_t>(lines(*l)), l->page->column().rows().size());
    EXPECT_EQ(l->page->pendingCardCount(), 0) << "and built the waiting cards";
    EXPECT_FALSE(l->page->rowsWaiting());
    const int filled = lines(*l);
    ASSERT_TRUE(testing_support::waitForRows(*l->page));
    EXPECT_EQ(lines(*l), filled);
    // A line's view takes its clicks at once.
    EXPECT_NE(testing_support::firstReactiveRowView(*l->page), nullptr);
}

}  // namespace
}  // namespace ovik::lightstest
