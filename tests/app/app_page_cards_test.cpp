// The setting cards of the lights page opened from the tray: the turn that
// opens the window shows each card's place and header, the cards get their
// rows over the next few turns of the event loop, and a control is usable
// from the start: a click on a card still waiting reaches the control that
// comes to lie under it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_test_support.h"
#include "log/lights_log.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/files/settings.h"
#include "ui/cards.h"
#include "ui/opts_controls.h"
#include "effects/music_style.h"
#include "effects/reactive_effect.h"

namespace ovik {
namespace {

using testing_support::ShellRig;
using testing_support::TestBoard;

// The most turns of the event loop the cards may take after the window shows.
constexpr int kTurnsBound = 6;

class PageCards : public testing::Test {
  protected:
    PageCards() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
        rig.boards = {TestBoard::make("a", "Alpha"), TestBoard::make("b", "Beta")};
        *rig.boards[0].present = true;
        *rig.boards[1].present = true;
    }
    ~PageCards() override {
        if (app_) {
            for (const auto& l : app_->lightBoards()) l->page.reset();
        }
        LightsLog::setPathForTesting({});
    }

    App& start() {
        app_ = std::make_unique<App>(rig.env());
        app_->startUp();
        rig.main.run(1);
        return *app_;
    }

    // The board's page, opened from its row of the tray menu; the event
    // loop has not turned since.
    LightsPage* openFromTray(const QString& title, const std::shared_ptr<Lights>& board) {
        QAction* row = nullptr;
        for (QAction* a : app_->menu()->actions()) {
            if (a->text().startsWith(title + QStringLiteral(" 灯效…"))) row = a;
        }
        if (row == nullptr) return nullptr;
        row->trigger();
        if (!board->page || !board->page->window() || !board->page->window()->isVisible()) {
            return nullptr;
        }
        return board->page.get();
    }

    // The page's card whose header reads `title`.
    static SettingsCard* card(LightsPage& page, const QString& title) {
        for (SettingsCard* c : page.window()->findChildren<SettingsCard*>()) {
            for (QLabel* l : c->head()->findChildren<QLabel*>()) {
                if (l->text() == title) return c;
            }
        }
        return nullptr;
    }

  public:
    // The switch on the row captioned `caption` inside `root`.
    static SwitchControl* switchOf(QWidget* root, const QString& caption) {
        for (QLabel* l : root->findChildren<QLabel*>()) {
            if (l->text() != caption || !l->isVisibleTo(root)) continue;
            QWidget* row = l->parentWidget();
            for (int up = 0; up < 3 && row != nullptr; ++up, row = row->parentWidget()) {
                const auto sw = row->findChildren<SwitchControl*>();
                if (sw.size() == 1) return sw.front();
                if (sw.size() > 1) break;
            }
        }
        return nullptr;
    }

  protected:
    // A click at `at` in the page's window, as the window system hands it
    // over; it turns the event loop.
    static void clickWindowAt(LightsPage& page, QPoint at) {
        QWindow* handle = page.window()->windowHandle();
        ASSERT_NE(handle, nullptr);
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Turns the event loop until the page has no card waiting; the turns it took.
    static int turnsUntilBuilt(LightsPage& page) {
        int turns = 0;
        while (page.pendingCardCount() > 0 && turns < 50) {
            QCoreApplication::processEvents();
            ++turns;
        }
        return turns;
    }

    ShellRig rig;
    std::unique_ptr<App> app_;
};

// A control near the top of each card (in sight without scrolling the
// card), the point of it a click goes to, and what the click does.
struct CardControl {
    const char* card;
    std::function<QWidget*(SettingsCard*)> find;
    std::function<QPoint(QWidget*)> point;
    // Before the click: what it is to change into; after: whether it did.
    std::function<void()> before;
    std::function<bool()> done;
};

// The segment of the music style row after the one chosen now (never the
// custom style, which opens its editor).
int nextStyle() {
    const MusicStyle now = MusicStyles::current();
    int at = 0;
    for (int k = 0; k < 3; ++k) {
        if (MusicStyles::kAll[static_cast<size_t>(k)] == now) at = k;
    }
    return (at + 1) % 3;
}

std::vector<CardControl> cardControls() {
    auto wanted = std::make_shared<int>(0);
    const auto middle = [](QWidget* w) { return w->rect().center(); };
    return {
        {"基础",
         [](SettingsCard* c) -> QWidget* {
             return PageCards::switchOf(c, QStringLiteral("所有灯效用同一套设置"));
         },
         middle, [] {},
         [] { return platform::settings().boolean("lights.fxUnified", false); }},
        {"叠加",
         [](SettingsCard* c) -> QWidget* {
             const auto boxes = c->findChildren<QComboBox*>();
             return boxes.size() == 1 ? boxes.front() : nullptr;
         },
         middle, [] {},
         [] {
             // The overlay list opened under the click.
             for (QWidget* w : QApplication::topLevelWidgets()) {
                 if (w->isVisible() && w->findChild<QAbstractItemView*>() != nullptr &&
                     w->inherits("QComboBoxPrivateContainer")) {
                     w->hide();
                     return true;
                 }
             }
             return false;
         }},
        {"音乐",
         [](SettingsCard* c) -> QWidget* {
             for (SegmentedRow* r : c->findChildren<SegmentedRow*>()) {
                 if (r->count() == 4) return r;  // the four music styles
             }
             return nullptr;
         },
         [wanted](QWidget* w) {
             return QPoint(w->width() * (2 * *wanted + 1) / 8, w->height() / 2);
         },
         [wanted] { *wanted = nextStyle(); },
         [wanted] {
             return MusicStyles::current() == MusicStyles::kAll[static_cast<size_t>(*wanted)];
         }},
    };
}

// An ambient effect, over which the overlay list is open to a choice.
const ReactiveEffect& ambient() {
    for (const ReactiveEffect& e : LightsCatalog::allReactives()) {
        if (e.ambient && !e.music && !e.screen) return e;
    }
    return LightsCatalog::allReactives().front();
}

TEST_F(PageCards, TheCardsFillInOverAFewTurnsAndEachCardsControlWorks) {
    App& app = start();
    const auto board = app.lightBoards()[0];
    board->play(ambient());
    LightsPage* opened = openFromTray(QStringLiteral("Alpha"), board);
    ASSERT_NE(opened, nullptr) << "the page opened from its tray row";
    LightsPage& page = *opened;
    const std::vector<CardControl> controls = cardControls();

    // The turn that opened the window left the cards' rows for later, but
    // each card has its place and its header already.
    EXPECT_EQ(page.pendingCardCount(), 3);
    for (const CardControl& k : controls) {
        SettingsCard* c = card(page, QString::fromUtf8(k.card));
        ASSERT_NE(c, nullptr) << k.card;
        EXPECT_TRUE(c->isVisible()) << k.card;
        EXPECT_GE(c->height(), 200) << k.card << " has its full place from the start";
        EXPECT_EQ(k.find(c), nullptr) << k.card << " has no rows yet";
    }
    // A card's place in the card row: where it starts and how wide it is
    // (its height follows the row's, which gives way to the lines of the
    // header above it as they settle in the first turns).
    const auto placeOf = [&](const CardControl& k) {
        const QRect g = card(page, QString::fromUtf8(k.card))->geometry();
        return QRect(g.x(), g.y(), g.width(), 1);
    };

    // The window's first turn builds no card yet; then one card a turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.pendingCardCount(), 3);
    std::vector<QRect> placed;
    for (const CardControl& k : controls) placed.push_back(placeOf(k));
    int turns = 1;
    int before = page.pendingCardCount();
    while (page.pendingCardCount() > 0 && turns < 50) {
        QCoreApplication::processEvents();
        ++turns;
        EXPECT_GE(page.pendingCardCount(), before - 1) << "more than one card in turn " << turns;
        before = page.pendingCardCount();
    }
    EXPECT_EQ(page.pendingCardCount(), 0);
    EXPECT_LE(turns, kTurnsBound);

    // Nothing moved when the rows came, and every card's control works.
    for (size_t i = 0; i < controls.size(); ++i) {
        const CardControl& k = controls[i];
        SCOPED_TRACE(k.card);
        EXPECT_EQ(placeOf(k), placed[i]);
        SettingsCard* c = card(page, QString::fromUtf8(k.card));
        QWidget* w = k.find(c);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisibleTo(page.window()));
        ASSERT_TRUE(w->isEnabled());
        k.before();
        ASSERT_FALSE(k.done());
        clickWindowAt(page, w->mapTo(page.window(), k.point(w)));
        QCoreApplication::processEvents();
        EXPECT_TRUE(k.done()) << "the click reached the control";
    }
}

// The second board's page opened anew: before the loop turns, a click where
// a card's control is going to lie builds that card and reaches the control,
// and the cards not clicked keep waiting their turn.
TEST_F(PageCards, AClickOnACardBeforeItsTurnReachesTheControlThatComesUnderIt) {
    App& app = start();
    const auto first = app.lightBoards()[0];
    const auto second = app.lightBoards()[1];
    first->play(ambient());
    second->play(ambient());
    LightsPage* firstPage = openFromTray(QStringLiteral("Alpha"), first);
    ASSERT_NE(firstPage, nullptr);
    ASSERT_LE(turnsUntilBuilt(*firstPage), kTurnsBound);
    const std::vector<CardControl> controls = cardControls();
    // Where each control lies on its card, from the page already built.
    std::vector<QPoint> onCard;
    for (const CardControl& k : controls) {
        SettingsCard* c = card(*firstPage, QString::fromUtf8(k.card));
        ASSERT_NE(c, nullptr) << k.card;
        QWidget* w = k.find(c);
        ASSERT_NE(w, nullptr) << k.card;
        k.before();
        onCard.push_back(w->mapTo(c, k.point(w)));
    }
    firstPage->window()->hide();

    for (size_t i = 0; i < controls.size(); ++i) {
        const CardControl& k = controls[i];
        SCOPED_TRACE(k.card);
        // A fresh page for each card, so that every click meets a card
        // still waiting.
        second->page.reset();
        LightsPage* opened = openFromTray(QStringLiteral("Beta"), second);
        ASSERT_NE(opened, nullptr);
        LightsPage& page = *opened;
        ASSERT_EQ(page.pendingCardCount(), 3);
        SettingsCard* c = card(page, QString::fromUtf8(k.card));
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(k.find(c), nullptr) << "the card waits";
        ASSERT_FALSE(k.done());

        clickWindowAt(page, c->mapTo(page.window(), onCard[i]));
        // The click turned the loop: the card is looked up again.
        EXPECT_NE(k.find(card(page, QString::fromUtf8(k.card))), nullptr)
            << "the card has its rows";
        EXPECT_EQ(page.pendingCardCount(), 2) << "the other cards keep waiting their turn";
        QCoreApplication::processEvents();
        EXPECT_TRUE(k.done()) << "the click that built the card reached its control";
        EXPECT_LE(turnsUntilBuilt(page), kTurnsBound);
    }
}

}  // namespace
}  // namespace ovik
