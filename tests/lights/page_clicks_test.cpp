// The lights page used the way a user uses it, offscreen: its buttons,
// rails and cards are clicked, keys typed and wheels turned, and what the
// board's player and the settings hold afterwards is read back.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>

#include "boards/calibration.h"
#include "boards/centers.h"
#include "effects/effect_families.h"
#include "effects/music_ease.h"
#include "effects/music_style.h"
#include "lights/gif_scan.h"
#include "lights/lights_fixture.h"
#include "lights/page_widgets.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_list.h"
#include "lights/page_pops.h"
#include "lights/page_preview.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "presets/preset_store.h"
#include "support/click.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/gui_app.h"
#include "support/page_rows.h"
#include "support/write_after_read.h"
#include "ui/band_strip.h"
#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/cards.h"
#include "ui/hover_views.h"
#include "ui/keyboard_view.h"
#include "ui/opts_controls.h"
#include "ui/rail_button.h"
#include "ui/scroll_views.h"
#include "ui/status_chip.h"
#include "ui/swatches.h"

namespace ovik::lightstest {
namespace {

namespace fs = std::filesystem;

class PageClicks : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        }
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }

    static LightsPage& open(Lights& l) {
        l.opener.showPreview();
        l.page->window()->resize(1315, 760);
        QCoreApplication::processEvents();
        return *l.page;
    }

    static QAbstractButton* button(const QString& text) {
        for (QAbstractButton* b : everywhere<QAbstractButton>()) {
            if (b->text() == text && b->isVisible()) return b;
        }
        return nullptr;
    }

    static QAbstractButton* buttonWithTip(QWidget* root, const QString& tip) {
        for (auto* b : root->findChildren<QAbstractButton*>()) {
            if (b->toolTip() == tip) return b;
        }
        return nullptr;
    }

    static QMessageBox* question() {
        auto boxes = everywhere<QMessageBox>();
        return boxes.empty() ? nullptr : boxes.front();
    }

    static void click(QWidget* w) {
        testing_support::click(w);
        QCoreApplication::processEvents();
    }
};

// An ambient effect of a family and one with a movable centre.
std::string centredEffect() {
    for (const ReactiveEffect& e : LightsCatalog::allReactives()) {
        if (e.ambient && Centers::key(e.name)) return e.name;
    }
    return {};
}

TEST_F(PageClicks, TheResetAsksFirstAndThenClearsWhatItSaysAndNothingElse) {
    auto l = make("kb");
    auto other = make("kb2");
    LightsPage& page = open(*l);
    // Looks kept per effect, and every shaping setting away from its default.
    S().set("lights.fxUnified", false);
    const ReactiveEffect wave = effectNamed("波浪·彩虹");
    l->play(wave);
    (void)l->looks.speedChanged(2.0);
    (void)l->looks.brightChanged(0.5);
    (void)l->looks.satChanged(0.4);
    const std::string waveLook = l->looks.fxKey(wave.name);
    ASSERT_TRUE(S().contains(waveLook + "speed"));
    S().set("lights.kb2.fx.波浪.bright", 0.7);
    S().set("lights.kb2.fx.波浪.bgSat", 0.2);  // not one of the look's keys
    l->looks.ovSpeedChanged(2);
    l->looks.overlayPopupChanged(LightsCatalog::allOverlays().front().name);
    (void)l->looks.ovFollowChanged(false, 1, 1);
    l->looks.ovGainChanged(0.6);
    (void)l->looks.ovSatChanged(0.3);
    l->looks.rampChanged(0.5, 1.2);
    l->looks.rampSwChanged(true);
    (void)l->looks.easeChanged(0.7);
    (void)l->looks.musFollowChanged(false, 1, 1);
    (void)l->looks.musBrightChanged(1.5);
    (void)l->looks.musSatChanged(0.5);
    l->looks.ovExclusiveChanged(true);
    l->looks.ovColorChanged(true, "#FF0000");
    (void)l->looks.bgChanged(true, "#00FF00", 0.6, 0.8);
    (void)l->looks.abgChanged(true, "#0000FF", 0.7);
    l->looks.transformChanged(true, false, true);
    const std::string centred = centredEffect();
    ASSERT_FALSE(centred.empty());
    const std::string centreKey = *Centers::key(centred);
    Centers::set(centreKey, Point{0.2, 0.3}, "kb");
    page::writeStrings("lights.favorites", {"fam:波浪"});
    const auto palette = S().text("lights.kb.palette.波浪");
    page.syncControls();

    // The card sits on the rail's "更多" page.
    click(rail(page.window(), "更多"));
    QAbstractButton* reset = button(QStringLiteral("全部还原"));
    ASSERT_NE(reset, nullptr) << "the reset card's button";

    // Cancelled, nothing changes.
    click(reset);
    QMessageBox* ask = question();
    ASSERT_NE(ask, nullptr) << "the reset asks first";
    EXPECT_EQ(ask->text(), QStringLiteral("全部还原成默认设置？"));
    QAbstractButton* cancel = nullptr;
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* b : ask->buttons()) {
        if (b->text() == QStringLiteral("取消")) cancel = b;
        if (b->text() == QStringLiteral("全部还原")) yes = b;
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(yes, nullptr);
    click(cancel);
    EXPECT_DOUBLE_EQ(l->player->state().speed(), 2.0);
    EXPECT_TRUE(S().contains(waveLook + "speed"));
    EXPECT_TRUE(l->player->state().currentOverlay().has_value());

    // Confirmed.
    reset = button(QStringLiteral("全部还原"));
    if (reset == nullptr) {
        click(rail(page.window(), "更多"));
        reset = button(QStringLiteral("全部还原"));
    }
    click(reset);
    ask = question();
    ASSERT_NE(ask, nullptr);
    for (QAbstractButton* b : ask->buttons()) {
        if (b->text() == QStringLiteral("全部还原")) yes = b;
    }
    click(yes);

    const LightPlayer& p = *l->player;
    EXPECT_DOUBLE_EQ(p.state().speed(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().brightness(), 1.0);
    EXPECT_EQ(p.look().satOverride(), std::nullopt);
    EXPECT_DOUBLE_EQ(PlayerLook::saturation(), 1.0) << "saturation is every board's";
    EXPECT_EQ(other->player->look().satOverride(), std::nullopt);
    EXPECT_TRUE(S().boolean("lights.fxUnified", false));
    EXPECT_FALSE(S().contains(waveLook + "speed"));
    EXPECT_FALSE(S().contains("lights.kb2.fx.波浪.bright")) << "every board's looks go";
    EXPECT_TRUE(S().contains("lights.kb2.fx.波浪.bgSat"));
    EXPECT_EQ(p.state().currentOverlay(), std::nullopt);
    EXPECT_DOUBLE_EQ(p.look().overlaySpeed(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().overlayGain(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().ovSat(), 1.0);
    EXPECT_TRUE(p.look().ovFollow());
    EXPECT_FALSE(p.look().ovExclusive());
    EXPECT_EQ(p.look().overlayColor(), std::nullopt);
    EXPECT_NEAR(p.look().keyRise(), 0.1, 1e-9);
    EXPECT_NEAR(p.look().keyFall(), 0.6, 1e-9);
    EXPECT_FALSE(p.look().keyRampOn());
    EXPECT_DOUBLE_EQ(MusicEase::strength(), 0.0);
    EXPECT_DOUBLE_EQ(S().number("lights.musicEase", -1), 0.0);
    EXPECT_TRUE(p.look().musFollow());
    EXPECT_DOUBLE_EQ(p.look().musBright(), 1.0);
    EXPECT_DOUBLE_EQ(p.look().musSat(), 1.0);
    EXPECT_EQ(p.look().baseBg(), std::nullopt);
    EXPECT_EQ(p.look().autoBg(), std::nullopt);
    EXPECT_FALSE(S().boolean("lights.kb.flipH", true));
    EXPECT_FALSE(S().boolean("lights.kb.reverse", true));
    EXPECT_FALSE(Centers::isMoved(centreKey, "kb"));
    // What plays, its palette and the favourites stay.
    EXPECT_EQ(p.state().currentName(), std::optional<std::string>(wave.name));
    EXPECT_EQ(S().text("lights.kb.palette.波浪"), palette);
    EXPECT_EQ(page::readStrings("lights.favorites"), std::vector<std::string>{"fam:波浪"});
}

// A setting the page changes while the settings file cannot be written:
// the page names the file at its next refresh, and the note goes once a
// later change reaches it.
TEST_F(PageClicks, ASettingTheFileCannotTakeIsNamedOnThePage) {
    const fs::path folder = tmp / "settings-page";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "Ovik.ini";
    // The store writes on a clock of the test's: nothing reaches the file
    // before the test asks (the queue outlives the store, which is kept).
    static auto* const writeClock = new platform::FakeClock();
    static auto* const writeQueue = new platform::SerialQueue("page-settings-write", *writeClock);
    platform::IniSettingsOptions options;
    options.queue = writeQueue;
    platform::installSettings(platform::makeIniSettings(file.string(), {}, options));
    auto l = make("kb");
    LightsPage& page = open(*l);
    QWidget* win = page.window();
    QAbstractButton* next = buttonWithTip(win, QStringLiteral("下一个"));
    ASSERT_NE(next, nullptr);
    const auto noted = [&] {
        page.tick();
        for (QLabel* label : win->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(QStringLiteral("设置文件 ")) &&
                label->text().contains(QString::fromStdString(file.string())) &&
                label->text().contains(QStringLiteral("写不进去")))
                return true;
        }
        return false;
    };
    // The file is written in the background; the flush makes each write
    // happen before the page looks.
    click(next);
    EXPECT_TRUE(platform::flushSettings());
    EXPECT_FALSE(noted());

    const fs::path away = folder.string() + ".away";
    fs::remove_all(away);
    fs::rename(folder, away);
    std::ofstream(folder) << "x";
    click(next);
    EXPECT_FALSE(platform::flushSettings());
    EXPECT_TRUE(noted()) << "what was played is not stored";

    fs::remove(folder);
    fs::rename(away, folder);
    click(next);
    EXPECT_TRUE(platform::flushSettings());
    EXPECT_FALSE(noted());
    platform::installSettings(platform::makeMemorySettings());
    fs::remove_all(folder);
}

// Dragging the window stores its place on every move event; the settings
// file takes the whole drag in one write once it pauses.
TEST_F(PageClicks, DraggingTheWindowWritesTheSettingsFileOnceForTheDrag) {
    const fs::path folder = tmp / "settings-drag";
    fs::remove_all(folder);
    const fs::path file = folder / "Ovik.ini";
    // The store outlives the test (a replaced store is kept), and with it
    // its queue and clock.
    static auto* clock = new platform::FakeClock();
    static auto* queue = new platform::SerialQueue("drag-test", *clock);
    static std::atomic<int> writes{0};
    platform::IniSettingsOptions options;
    options.queue = queue;
    options.onFileWritten = [] { ++writes; };
    platform::installSettings(platform::makeIniSettings(file.string(), {}, options));
    auto l = make("kb");
    LightsPage& page = open(*l);
    QWidget* win = page.window();
    const std::string key = "OvikLights.kb";
    ASSERT_TRUE(platform::flushSettings());
    const int before = writes;
    const QVariant placeBefore = platform::settings().value(key);

    for (int i = 0; i < 30; ++i) {  // half a second at 60 Hz
        win->move(100 + 4 * i, 120);
        QCoreApplication::processEvents();
        clock->advance(1.0 / 60.0);
        ASSERT_TRUE(queue->sync([] {}));
    }
    EXPECT_NE(platform::settings().value(key), placeBefore) << "the moves were not stored";
    EXPECT_EQ(writes - before, 0) << "written during the drag";
    clock->advance(1.0);
    ASSERT_TRUE(queue->sync([] {}));
    EXPECT_EQ(writes - before, 1);
    auto reread = platform::makeIniSettings(file.string());
    EXPECT_EQ(reread->text(key, ""), platform::settings().text(key, "-"));
    platform::installSettings(platform::makeMemorySettings());
    fs::remove_all(folder);
}

TEST_F(PageClicks, BarEffectsAreListedOnlyForABoardWhoseFamilyDeclaresThem) {
    // Which catalogue boards declare bars is the traits test's; here the page
    // lists the 11 bar effects for a board that declares them and none for one
    // that does not.
    for (const std::string id : {"f98", "f98wired", "kb"}) {
        auto l = make(id, true, false, [&](Board& b) { b.bars = id == "f98"; });
        LightsPage& page = open(*l);
        page.column().motion().force(false);
        std::vector<std::string> titles;
        for (const page::Row& r : page.column().rows()) {
            if (r.kind == page::Row::Kind::header) titles.push_back(r.text);
        }
        for (const std::string& t : titles) {
            if (page.column().collapsedGroups().count(t)) page.column().toggleGroup(t);
        }
        std::vector<std::string> bars;
        for (const page::Row& r : page.column().rows()) {
            if (r.kind == page::Row::Kind::bar) bars.push_back(r.text);
        }
        EXPECT_EQ(bars.size(), id == "f98" ? 11u : 0u) << id;
        l->page.reset();
    }
}

TEST_F(PageClicks, TheArrowsWalkEveryItemOfTheListIntoFoldedGroupsAndRoundBothEnds) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    page.column().motion().force(false);
    QWidget* win = page.window();
    QAbstractButton* next = buttonWithTip(win, QStringLiteral("下一个"));
    QAbstractButton* prev = buttonWithTip(win, QStringLiteral("上一个"));
    ASSERT_NE(next, nullptr);
    ASSERT_NE(prev, nullptr);
    // Every group folded: the table shows headers only.
    std::vector<std::string> titles;
    for (const page::Row& r : page.column().rows()) {
        if (r.kind == page::Row::Kind::header) titles.push_back(r.text);
    }
    ASSERT_GE(titles.size(), 3u);
    for (const std::string& t : titles) {
        if (!page.column().collapsedGroups().count(t)) page.column().toggleGroup(t);
    }
    for (const page::Row& r : page.column().rows()) ASSERT_FALSE(r.playable());

    page::ListInput in;
    in.prefix = l->board->prefix;
    // What the page lists: the catalogue with the stored shows and zoned
    // effects.
    in.owned = ShowBinding::sharedList();
    in.clips = &l->clips.effects;
    in.builtinCount = l->clips.builtinCount;
    in.bars = &l->bars();
    const std::vector<page::Row> items = page::EffectList(in).allItems();
    ASSERT_GE(items.size(), 3u);
    const page::EffectList none(in);
    auto nameOf = [&](const page::Row& r) { return none.describe(r).name; };
    auto playing = [&] {
        const auto n = l->player->state().currentName();
        return n ? *n : std::string();
    };

    // Nothing plays: next plays the first item, though its group is folded,
    // and the list opens the group to show it.
    click(next);
    EXPECT_EQ(playing(), none.effect(items[0]) ? none.effect(items[0])->name : nameOf(items[0]));
    bool shown = false;
    for (const page::Row& r : page.column().rows()) shown = shown || r == items[0];
    EXPECT_TRUE(shown) << "the played row shows in the list";
    // The counter counts the same items the arrows walk.
    bool counted = false;
    const QString want = QStringLiteral("1 / %1").arg(items.size());
    for (QLabel* label : win->findChildren<QLabel*>()) counted = counted || label->text() == want;
    EXPECT_TRUE(counted) << want.toStdString();

    // Previous from the first item wraps to the last one.
    click(prev);
    const page::Row last = items.back();
    const ReactiveEffect* lastEffect = none.effect(last);
    if (lastEffect != nullptr) {
        EXPECT_EQ(playing(), lastEffect->name);
    }
    // And next from the last comes back to the first.
    click(next);
    if (const ReactiveEffect* first = none.effect(items[0])) {
        EXPECT_EQ(playing(), first->name);
    }
}

TEST_F(PageClicks, NothingPlayingPreviousPlaysTheItemBeforeTheLast) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    page::ListInput in;
    in.prefix = l->board->prefix;
    // What the page lists: the catalogue with the stored shows and zoned
    // effects.
    in.owned = ShowBinding::sharedList();
    in.clips = &l->clips.effects;
    in.builtinCount = l->clips.builtinCount;
    in.bars = &l->bars();
    const page::EffectList list(in);
    const std::vector<page::Row> items = list.allItems();
    ASSERT_GE(items.size(), 2u);
    click(buttonWithTip(page.window(), QStringLiteral("上一个")));
    // The list selects what plays.
    const int line = page.column().table()->currentRow();
    ASSERT_GE(line, 0);
    EXPECT_EQ(page.column().rows()[static_cast<size_t>(line)], items[items.size() - 2]);
    EXPECT_TRUE(l->player->state().playing());
}

TEST_F(PageClicks, AHeaderLineFoldsItsGroupWhenClicked) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    page.column().motion().force(false);
    // The first open group's header; its line and view are looked up after
    // the scroll's events.
    const auto openHeader = [&page](const page::Row& r) {
        return r.kind == page::Row::Kind::header && !page.column().collapsedGroups().count(r.text);
    };
    QWidget* head = testing_support::rowViewWhere(page, openHeader);
    ASSERT_NE(qobject_cast<GroupHeaderView*>(head), nullptr) << "an open group's header";
    const std::string title =
        page.column()
            .rows()[static_cast<size_t>(testing_support::lineWhere(page, openHeader))]
            .text;
    click(head);
    EXPECT_TRUE(page.column().collapsedGroups().count(title)) << title;
}

TEST_F(PageClicks, APlainWheelOverTheCardsScrollsTheRowSideways) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    // Narrow enough that the cards do not all fit.
    page.window()->resize(1060, 760);
    QCoreApplication::processEvents();
    page.layoutPage();
    auto* row = page.window()->findChild<HScrollView*>();
    ASSERT_NE(row, nullptr) << "the card row routes the wheel";
    QScrollBar* bar = row->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 24) << "the row has room to scroll";

    auto wheel = [](QWidget* over, QPoint angle) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent e(at, over->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // As the window system delivers it: to the view under the mouse,
        // going on to the views around it while none takes it.
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(over, &e);
    };
    // A card: the first one on the row, over its body.
    SettingsCard* card = nullptr;
    for (auto* c : page.window()->findChildren<SettingsCard*>()) {
        if (c->isVisible() && (card == nullptr || c->x() < card->x())) card = c;
    }
    ASSERT_NE(card, nullptr);
    PassScrollView* body = card->scroll();
    ASSERT_NE(body, nullptr);
    // The card's content fits: a notch down moves the row 12 points on,
    // and a notch up brings it back; never before the start.
    body->widget()->setFixedHeight(body->viewport()->height());
    bar->setValue(0);
    wheel(body->viewport(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), 12);
    wheel(body->viewport(), QPoint(0, 120));
    EXPECT_EQ(bar->value(), 0);
    wheel(body->viewport(), QPoint(0, 120));
    EXPECT_EQ(bar->value(), 0);
    // Content taller than the card: the card scrolls itself, the row stays.
    body->widget()->setFixedHeight(body->viewport()->height() + 400);
    QScrollBar* own = body->verticalScrollBar();
    own->setValue(0);
    wheel(body->viewport(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(own->value(), 0);
}

// A wheel turn as the window system delivers it: to the view under the
// mouse (here the middle of `control`, or what lies there inside it), going
// on to the views around it while none takes it.
void turnWheel(QWidget* control, QPoint angle) {
    QWidget* over = control->childAt(control->rect().center());
    if (over == nullptr) over = control;
    const QPointF at = over->mapFrom(control, QPointF(control->rect().center()));
    QWheelEvent e(at, over->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::instance()->notify(over, &e);
}

// Every stored setting, as text.
std::map<std::string, QString> storedSettings() {
    std::map<std::string, QString> out;
    for (const std::string& k : platform::settings().keys()) {
        const QVariant v = platform::settings().value(k);
        out[k] = v.typeId() == QMetaType::QStringList ? v.toStringList().join(u'\n') : v.toString();
    }
    return out;
}

// The value a pop-up, slider or spin box shows.
int valueOf(const QWidget* w) {
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentIndex();
    if (auto* s = qobject_cast<const QAbstractSlider*>(w)) return s->value();
    if (auto* b = qobject_cast<const QAbstractSpinBox*>(w)) return b->text().toInt();
    ADD_FAILURE() << "not a setting control";
    return -1;
}

// The scroll views around a control, nearest first, each with the bar a
// plain wheel moves and whether that bar has room to move on.
struct Around {
    QPointer<QScrollBar> bar;
    bool room = false;
};
std::vector<Around> scrollersAround(QWidget* w) {
    std::vector<Around> out;
    for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(p);
        if (area == nullptr) continue;
        if (qobject_cast<HScrollView*>(area) != nullptr) {
            out.push_back({area->horizontalScrollBar(), area->horizontalScrollBar()->maximum() > 0});
        } else if (auto* card = qobject_cast<PassScrollView*>(area)) {
            out.push_back({area->verticalScrollBar(), card->takesWheel(QPoint(0, -120))});
        } else {
            out.push_back({area->verticalScrollBar(), area->verticalScrollBar()->maximum() > 0});
        }
    }
    return out;
}

// Every pop-up, slider and spin box of the setting cards and of the "更多"
// pop-over, with the page at its first size and at a tall one: a wheel turn
// over one the user has not clicked leaves it and every stored setting as
// they were, and scrolls the view around it when that view has room.
TEST_F(PageClicks, AWheelOverAnUnclickedSettingScrollsTheViewAndChangesNothing) {
    auto l = make("kb");
    l->play(plainAmbient());
    l->setOverlay(effectNamed("打字热力图"));
    struct Size {
        const char* what;
        QSize size;
    };
    int scrolledSomewhere = 0;
    for (const Size& size : {Size{"first", QSize(1315, 760)}, Size{"tall", QSize(1315, 1400)}}) {
        LightsPage& page = open(*l);
        page.window()->resize(size.size);
        QCoreApplication::processEvents();
        page.layoutPage();
        // The cards get their rows on the page's own turns.
        ASSERT_TRUE(QTest::qWaitFor([&page] { return page.regions().cardRow->pendingCount() == 0; },
                                    5000))
            << "every card has its rows within 5 s";
        for (const bool more : {false, true}) {
            QWidget* top = page.window();
            if (more) {
                click(rail(page.window(), "更多"));
                top = QApplication::activePopupWidget();
                ASSERT_NE(top, nullptr) << "the 更多 pop-over is open";
            }
            std::vector<QPointer<QWidget>> controls;
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (!WheelGuard::guards(w) || !w->isVisible()) continue;
                bool inCard = more;
                for (QWidget* p = w; p != nullptr && !inCard; p = p->parentWidget())
                    inCard = qobject_cast<SettingsCard*>(p) != nullptr;
                if (inCard) controls.emplace_back(w);
            }
            ASSERT_FALSE(controls.empty()) << size.what << (more ? " 更多" : " cards");
            bool sawPopUp = false;
            for (const QPointer<QWidget>& w : controls) {
                ASSERT_FALSE(w.isNull());
                sawPopUp = sawPopUp || qobject_cast<QComboBox*>(w.data()) != nullptr;
                const std::string name =
                    std::string(size.what) + (more ? " 更多 " : " card ") +
                    w->metaObject()->className() + " " +
                    w->toolTip().toStdString();
                auto around = scrollersAround(w);
                bool room = false;
                std::vector<int> at;
                for (Around& a : around) {
                    a.bar->setValue(0);
                    a.room = a.room && a.bar->maximum() > 0;
                    room = room || a.room;
                    at.push_back(a.bar->value());
                }
                const auto before = storedSettings();
                const int value = valueOf(w);
                turnWheel(w, QPoint(0, -120));
                ASSERT_FALSE(w.isNull()) << name;
                EXPECT_EQ(valueOf(w), value) << name;
                EXPECT_FALSE(w->hasFocus()) << name;
                EXPECT_EQ(storedSettings(), before) << name;
                bool moved = false;
                for (size_t i = 0; i < around.size(); ++i) {
                    moved = moved || (around[i].bar && around[i].bar->value() != at[i]);
                }
                EXPECT_EQ(moved, room) << name << (room ? ": the view scrolls" : ": nothing to scroll");
                if (moved) ++scrolledSomewhere;
            }
            EXPECT_TRUE(sawPopUp) << size.what << (more ? " 更多" : " cards") << " hold pop-ups";
            if (more) click(rail(page.window(), "更多"));
        }
        page.window()->hide();
    }
    EXPECT_GT(scrolledSomewhere, 0) << "some view had room to scroll";
}

// The two turns that changed settings before: over the overlay pop-up and
// over the idle pop-up of "更多". Unclicked, each stays; clicked, it takes
// the wheel and stores what it shows.
TEST_F(PageClicks, APopUpTakesTheWheelOnlyOnceClicked) {
    auto l = make("kb");
    l->play(plainAmbient());
    l->setOverlay(effectNamed("打字热力图"));
    LightsPage& page = open(*l);
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.regions().cardRow->pendingCount() == 0; },
                                5000))
        << "every card has its rows within 5 s";
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.window())) << "the page is active within 5 s";
    QPointer<QComboBox> overlay = page.regions().overlay->overlayPopup();
    ASSERT_FALSE(overlay.isNull());
    ASSERT_EQ(overlay->currentText().trimmed(), QStringLiteral("打字热力图"));
    turnWheel(overlay, QPoint(0, -120));
    EXPECT_EQ(overlay->currentText().trimmed(), QStringLiteral("打字热力图"));
    EXPECT_EQ(S().text("lights.kb.overlay"), "打字热力图");
    // Clicked and closed again: the wheel now moves it on, and that is kept.
    click(overlay);
    if (QWidget* pop = QApplication::activePopupWidget()) QTest::keyClick(pop, Qt::Key_Escape);
    ASSERT_TRUE(overlay->hasFocus());
    turnWheel(overlay, QPoint(0, -120));
    EXPECT_EQ(overlay->currentText().trimmed(), QStringLiteral("涟漪"));
    EXPECT_EQ(S().text("lights.kb.overlay"), "涟漪");

    S().set("lights.kb.idleMinutes", 0.0);
    page.syncControls();
    click(rail(page.window(), "更多"));
    QWidget* more = QApplication::activePopupWidget();
    ASSERT_NE(more, nullptr) << "the 更多 pop-over is open";
    QPointer<QComboBox> idle;
    for (auto* c : more->findChildren<QComboBox*>()) {
        if (c->findText(QStringLiteral("从不")) >= 0) idle = c;
    }
    ASSERT_FALSE(idle.isNull()) << "the idle pop-up";
    ASSERT_EQ(idle->currentText(), QStringLiteral("从不"));
    turnWheel(idle, QPoint(0, 120));
    EXPECT_EQ(idle->currentText(), QStringLiteral("从不"));
    EXPECT_EQ(S().number("lights.kb.idleMinutes", -1), 0.0);
    QTest::mouseClick(idle, Qt::LeftButton);
    if (QWidget* pop = QApplication::activePopupWidget(); pop != nullptr && pop != more) {
        QTest::keyClick(pop, Qt::Key_Escape);
    }
    ASSERT_TRUE(idle->hasFocus());
    turnWheel(idle, QPoint(0, 120));
    EXPECT_EQ(idle->currentText(), QStringLiteral("30 分钟"));
    EXPECT_EQ(S().number("lights.kb.idleMinutes", -1), 30.0);
    // The page was made the active window: it goes before the next test
    // starts, so no late activation hands the focus around in that test.
    if (QWidget* pop = QApplication::activePopupWidget()) pop->close();
    page.window()->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, 5000))
        << "no window stays active within 5 s";
}

// The rows of the effect list right after the header of `group`: empty
// when the group is folded (or absent).
std::vector<page::Row> rowsUnder(LightsPage& page, const std::string& group) {
    const auto& rows = page.column().rows();
    std::vector<page::Row> out;
    bool in = false;
    for (const page::Row& r : rows) {
        if (r.kind == page::Row::Kind::header) {
            if (in) break;
            in = r.text == group;
            continue;
        }
        if (in && r.playable()) out.push_back(r);
    }
    return out;
}

bool hasHeader(LightsPage& page, const std::string& group) {
    for (const page::Row& r : page.column().rows()) {
        if (r.kind == page::Row::Kind::header && r.text == group) return true;
    }
    return false;
}

// The settings file of this version, and one a build wrote under the
// "lights.browse." names: both open the page on the stored view, category
// and folded groups, and what is stored from then on is under the first
// names only.
TEST_F(PageClicks, TheStoredBrowseChoiceOpensThePageUnderEitherName) {
    struct Case {
        const char* what;
        const char* prefix;
    };
    for (const Case& c : {Case{"this version's keys", "lights."},
                          Case{"the renamed build's keys", "lights.browse."}}) {
        const fs::path ini = tmp / (std::string(c.what) + ".ini");
        {
            std::ofstream out(ini);
            out << "[General]\n"
                << c.prefix << "view=收藏\n"
                << c.prefix << "cat=日常\n"
                << c.prefix << "newOnly=false\n"
                << c.prefix << "collapsed=流动波浪, 呼吸律动\n"
                << "lights.tabsSeen=全部, 收藏, 日常\n";
        }
        platform::installSettings(platform::makeIniSettings(ini.string()));
        auto l = make(std::string("kb") + (c.prefix[7] == 'b' ? "b" : "a"));
        LightsPage& page = open(*l);
        ASSERT_TRUE(testing_support::waitForRows(page)) << c.what;
        SegmentedRow* views = nullptr;
        for (auto* seg : page.window()->findChildren<SegmentedRow*>()) {
            if (seg->labels() == QStringList{QStringLiteral("全部"), QStringLiteral("收藏"),
                                             QStringLiteral("最近")})
                views = seg;
        }
        ASSERT_NE(views, nullptr) << c.what;
        EXPECT_EQ(views->selected(), 1) << c.what << ": 收藏";
        EXPECT_EQ(page.column().filters().catTabs()->selected(), std::optional<std::string>("日常"))
            << c.what;
        EXPECT_FALSE(page.column().filters().newOnlyButton()->isChecked()) << c.what;

        // Back to every effect: the groups stored folded are folded.
        click(page.column().filters().resetFiltersButton());
        EXPECT_EQ(views->selected(), 0) << c.what;
        for (const char* folded : {"流动波浪", "呼吸律动"}) {
            EXPECT_TRUE(hasHeader(page, folded)) << c.what << ": " << folded;
            EXPECT_TRUE(rowsUnder(page, folded).empty()) << c.what << ": " << folded << " folded";
        }
        EXPECT_FALSE(rowsUnder(page, "旋转扩散").empty()) << c.what << ": 旋转扩散 open";

        ASSERT_TRUE(platform::settings().flush(5)) << c.what;
        std::ifstream in(ini);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("lights.view=全部"), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find("lights.collapsed="), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find("\nlights.cat="), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find("lights.browse."), std::string::npos) << c.what << "\n" << text;
        page.window()->hide();
    }
    // The files go with the test's folder.
    platform::installSettings(platform::makeMemorySettings());
}

// The keyboard menu of the device tag lists the boards that are there and
// the page's own board (ticked, there or not); choosing another board opens
// its page.
TEST_F(PageClicks, TheDeviceMenuListsThePresentBoardsAndThisPagesOwn) {
    auto here = make("kbhere", false);
    auto there = make("kbthere");
    auto gone = make("kbgone", false);
    LightsPage& page = open(*here);
    auto* tag = page.window()->findChild<DeviceTagView*>();
    ASSERT_NE(tag, nullptr);
    click(tag);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "a click on the tag opens its menu";
    std::vector<QString> titles;
    for (QAction* a : menu->actions()) titles.push_back(a->text());
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("键盘"), QStringLiteral("    kbhere"),
                                            QStringLiteral("    kbthere")}));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    EXPECT_FALSE(menu->actions()[2]->isChecked());
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(menu->actions()[2]).center());
    QCoreApplication::processEvents();
    ASSERT_NE(there->page, nullptr) << "the chosen board's page was built";
    EXPECT_TRUE(there->page->window()->isVisible());
    EXPECT_EQ(gone->page, nullptr);
}

TEST_F(PageClicks, TheSidebarTipNamesTheShortcutThatFoldsIt) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    QWidget* win = page.window();
    QAbstractButton* toggle = nullptr;
    for (auto* b : win->findChildren<QAbstractButton*>()) {
        if (b->toolTip().startsWith(QStringLiteral("收起灯效列表"))) toggle = b;
    }
    ASSERT_NE(toggle, nullptr);
    const QString tip = toggle->toolTip();
    const qsizetype open = tip.indexOf(QStringLiteral("（")),
                    close = tip.indexOf(QStringLiteral("）"));
    ASSERT_GT(close, open);
    const QKeySequence keys = QKeySequence::fromString(tip.mid(open + 1, close - open - 1));
    ASSERT_FALSE(keys.isEmpty()) << tip.toStdString();
    const bool before = LightsPage::sidebarCollapsed();
    win->activateWindow();
    QApplication::setActiveWindow(win);
    QTest::keySequence(win, keys);
    QCoreApplication::processEvents();
    EXPECT_NE(LightsPage::sidebarCollapsed(), before) << tip.toStdString();
    QTest::keySequence(win, keys);
    EXPECT_EQ(LightsPage::sidebarCollapsed(), before);
}

TEST_F(PageClicks, TheGifCardCountsTheClipsThatShip) {
    auto l = make("kb");
    open(*l);
    // The clips beside the program, counted here.
    size_t shipped = 0;
    for (const auto& f : fs::directory_iterator(platform::resDir() / "gifs")) {
        const auto ext = f.path().extension().string();
        if (f.is_regular_file() && (ext == ".gif" || ext == ".png")) ++shipped;
    }
    ASSERT_GT(shipped, 0u);
    click(rail(l->page->window(), "更多"));
    bool found = false;
    for (QLabel* label : everywhere<QLabel>()) {
        if (label->text().startsWith(QStringLiteral("内置 "))) {
            found = true;
            EXPECT_EQ(label->text().section(QLatin1Char(' '), 1, 1), QString::number(shipped))
                << label->text().toStdString();
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(PageClicks, TheStoppedNoticeNamesOnlyAButtonThatIsThere) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    page.tick();
    // Nothing was ever played: no 「恢复」 to point at.
    ASSERT_FALSE(page.regions().notices->banner()->isHidden());
    EXPECT_FALSE(page.regions().notices->bannerS()->text().contains(QStringLiteral("「恢复」")));
    EXPECT_EQ(button(QStringLiteral("恢复")), nullptr);
    // Played and stopped: the notice points at the stop button, which now
    // reads 「恢复」 and plays the effect again.
    l->play(plainAmbient());
    page.tick();
    click(button(QStringLiteral("停止")));
    page.tick();
    ASSERT_TRUE(page.regions().notices->bannerS()->text().contains(QStringLiteral("「恢复」")));
    QAbstractButton* resume = button(QStringLiteral("恢复"));
    ASSERT_NE(resume, nullptr);
    click(resume);
    EXPECT_TRUE(l->player->state().playing());
}

// A click as the window system brings it, at the view's middle: through the
// window, so that an open pop-over sees it too.
void clickThroughWindow(QWidget* w) {
    QWidget* top = w->window();
    QWindow* handle = top->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPoint at = w->mapTo(top, w->rect().center());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

TEST_F(PageClicks, TheRailOpensItsPopOverAndASecondClickClosesIt) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    RailButton* more = rail(page.window(), "更多");
    RailButton* fx = rail(page.window(), "变换");
    ASSERT_NE(more, nullptr);
    ASSERT_NE(fx, nullptr);
    clickThroughWindow(more);
    EXPECT_EQ(page.regions().pops->index(), 4);
    EXPECT_TRUE(more->on());
    // The window system closes the pop-over on the press outside it; the
    // page follows: nothing is left marked open.
    clickThroughWindow(more);
    EXPECT_EQ(page.regions().pops->index(), -1) << "a second click closes the page";
    EXPECT_FALSE(more->on());
    clickThroughWindow(fx);
    EXPECT_EQ(page.regions().pops->index(), 0);
    EXPECT_TRUE(fx->on());
    EXPECT_FALSE(more->on());
    // Another rail button: the open page goes (a desktop hands the same
    // press on to the button, which then opens its own page).
    clickThroughWindow(more);
    EXPECT_NE(page.regions().pops->index(), 0);
    EXPECT_FALSE(fx->on());
    if (page.regions().pops->index() == -1) clickThroughWindow(more);
    EXPECT_EQ(page.regions().pops->index(), 4) << "another page takes the open one's place";
}

TEST_F(PageClicks, TheWindowKeepsKeysThatNoControlTook) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    press.ignore();
    QApplication::sendEvent(page.window(), &press);
    EXPECT_TRUE(press.isAccepted()) << "it ends in the window, with no sound or other effect";
}

TEST_F(PageClicks, AClickOnBlankSpaceEndsTheSearch) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    QLineEdit* search = page.column().search();
    search->setFocus();
    QApplication::setActiveWindow(page.window());
    ASSERT_TRUE(search->hasFocus());
    // A point of the page's root that no view covers.
    QWidget* root = search->parentWidget();
    std::optional<QPoint> blank;
    for (int y = 60; y < root->height() && !blank; y += 7) {
        for (int x = 300; x < root->width() && !blank; x += 7) {
            if (root->childAt(QPoint(x, y)) == nullptr) blank = QPoint(x, y);
        }
    }
    ASSERT_TRUE(blank.has_value());
    QTest::mouseClick(root, Qt::LeftButton, Qt::NoModifier, *blank);
    EXPECT_FALSE(search->hasFocus());
}

TEST_F(PageClicks, TheStatusChipsNeverCoverTheTopRowOfKeys) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    l->play(plainAmbient());
    StatusChip* pal = nullptr;
    for (auto* c : page.window()->findChildren<StatusChip*>()) {
        if (c->toolTip() == QStringLiteral("配色")) pal = c;
    }
    ASSERT_NE(pal, nullptr);
    double top = 1e9;  // the highest key, in key-map units
    for (const KeySlot& k : l->board->keys) top = std::min(top, k.rect.y);
    for (const QSize size : {QSize(1060, 700), QSize(1315, 760), QSize(1900, 1000)}) {
        page.window()->resize(size);
        QCoreApplication::processEvents();
        page.layoutPage();
        page.tick();
        QWidget* chips = pal->parentWidget();
        ASSERT_TRUE(chips->isVisible());
        const KeyboardView* kb = page.regions().preview->keyboard();
        const QRectF inner = KeyboardView::innerRect(QSizeF(kb->size()), kb->topInset());
        const double keysTop = kb->y() + inner.top() + top * inner.height() / 240;
        EXPECT_LE(chips->geometry().bottom() + 1, keysTop) << size.width() << "x" << size.height();
    }
}

TEST_F(PageClicks, ThePaletteChipAndSwatchNameThePaletteAndClickThroughToItsSiblings) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    StatusChip* chip = nullptr;
    for (auto* c : page.window()->findChildren<StatusChip*>()) {
        if (c->toolTip() == QStringLiteral("配色")) chip = c;
    }
    ASSERT_NE(chip, nullptr);
    struct Case {
        std::string effect;
        std::string chip;
    };
    const Case cases[] = {
        {"波浪·彩虹", "彩虹"},
        {"频谱柱·光谱", "光谱"},
        {plainAmbient().name, "固定配色"},
    };
    for (const Case& c : cases) {
        l->play(effectNamed(c.effect));
        page.tick();
        EXPECT_EQ(chip->text(), c.chip) << c.effect;
    }
    // The swatch of a family offers its palettes; a pick plays the sibling.
    l->play(effectNamed("波浪·彩虹"));
    page.tick();
    SwatchView* swatch = page.window()->findChild<SwatchView*>();
    ASSERT_NE(swatch, nullptr);
    QTest::mouseClick(swatch, Qt::LeftButton);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the palette menu";
    QAction* pick = nullptr;
    for (QAction* a : menu->actions()) {
        if (!a->isChecked() && !a->text().isEmpty()) pick = a;
    }
    ASSERT_NE(pick, nullptr);
    EXPECT_FALSE(pick->icon().isNull()) << "each palette shows its colours";
    const QString picked = pick->text();
    pick->trigger();
    menu->close();
    const auto now = l->player->state().currentName();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(QString::fromStdString(family(*now)->palette), picked);
    page.tick();
    EXPECT_EQ(chip->text(), picked.toStdString());
}

TEST_F(PageClicks, AnEffectWithItsOwnColourOpensTheColourMenuFromTheSwatch) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    l->play(effectNamed("纯色"));
    page.tick();
    SwatchView* swatch = page.window()->findChild<SwatchView*>();
    ASSERT_NE(swatch, nullptr);
    ASSERT_EQ(swatch->label(), std::optional<QString>(QStringLiteral("选颜色")));
    QTest::mouseClick(swatch, Qt::LeftButton);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the colour menu";
    QAction* red = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == QStringLiteral("红")) red = a;
    }
    ASSERT_NE(red, nullptr);
    red->trigger();
    menu->close();
    EXPECT_EQ(swatch->hexes(), std::vector<std::string>{"#FF1030"});
}

TEST_F(PageClicks, TheGuideDrawsItsHandAndKeepsItOutOfTheText) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    // A click on an effect line shows the guide.
    // The click lands on the line's row view, which passes it to the list.
    QWidget* rowView = testing_support::firstReactiveRowView(page);
    ASSERT_NE(qobject_cast<HoverRowView*>(rowView), nullptr);
    click(rowView);
    QLabel* text = page.regions().notices->guideL();
    ASSERT_FALSE(text->text().isEmpty());
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("试试自定义")))
        << text->text().toStdString();
    EXPECT_FALSE(text->text().contains(QString::fromUtf8("👉")));
    // The hand before it is a drawn picture with ink in it.
    QLabel* hand = nullptr;
    for (QLabel* l2 : page.regions().notices->guide()->findChildren<QLabel*>()) {
        if (l2 != text) hand = l2;
    }
    ASSERT_NE(hand, nullptr);
    EXPECT_FALSE(hand->isHidden());
    const QImage img = hand->pixmap().toImage();
    int inked = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
    }
    EXPECT_GT(inked, img.width() * img.height() / 6);
}

TEST_F(PageClicks, TheGuideOfAMusicEffectShowsAllItsLinesUnderTheListeningHint) {
    // The music hint takes a line of the info column and the guide wraps to
    // three: the row under the preview grows, never cutting a line off.
    for (const QSize size : {QSize(1315, 760), QSize(1100, 700)}) {
        auto l = make("kb");
        LightsPage& page = open(*l);
        page.window()->resize(size);
        QCoreApplication::processEvents();
        const auto& all = LightsCatalog::allReactives();
        QWidget* rowView = testing_support::rowViewWhere(page, [&all](const page::Row& r) {
            return r.kind == page::Row::Kind::reactive && r.index >= 0 &&
                   r.index < static_cast<int64_t>(all.size()) &&
                   all[static_cast<size_t>(r.index)].name == "频谱柱·光谱";
        });
        ASSERT_NE(rowView, nullptr) << "the music effect's line";
        click(rowView);
        page.tick();
        // The row asks for its new height; the page lays itself out on the
        // next turns of the loop.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QLabel* text = page.regions().notices->guideL();
        ASSERT_TRUE(text->isVisibleTo(page.window())) << size.width();
        ASSERT_TRUE(text->text().contains(QStringLiteral("调缓动"))) << text->text().toStdString();
        EXPECT_GE(text->height(), text->heightForWidth(text->width()))
            << "the guide is cut at " << size.width() << " points";
        // The guide stays inside the row, above the cards.
        QWidget* guide = page.regions().notices->guide();
        const QRect g(guide->mapTo(page.window(), QPoint(0, 0)), guide->size());
        QWidget* row = guide->parentWidget()->parentWidget();
        const QRect r(row->mapTo(page.window(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(r.contains(g)) << size.width();
        l->page.reset();
    }
}

TEST_F(PageClicks, TheCustomStyleEditorShowsTheBandsOfItsDials) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    // "调整…" is offered for the custom style, picked here once before.
    S().set("lights.musicStyleCustomSeen", true);
    SegmentedRow* styles = nullptr;
    for (auto* r : page.window()->findChildren<SegmentedRow*>()) {
        if (r->count() == 4) styles = r;
    }
    ASSERT_NE(styles, nullptr);
    QTest::mouseClick(styles, Qt::LeftButton, {},
                      QPoint(styles->width() * 7 / 8, styles->height() / 2));
    QAbstractButton* adjust = button(QStringLiteral("调整…"));
    ASSERT_NE(adjust, nullptr);
    click(adjust);
    BandStrip* strip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top != page.window()) {
            if (auto* s = top->findChild<BandStrip*>()) strip = s;
        }
    }
    ASSERT_NE(strip, nullptr) << "the editor's band strip";
    EXPECT_EQ(strip->height(), 30);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->findChild<BandStrip*>() != nullptr) top->close();
    }
    MusicStyles::set(MusicStyle::soft);
}

// A file the program could not read is named on the page: which file, and
// where its copy went.
TEST_F(PageClicks, ADamagedPresetsFileIsNamedOnThePageAndInThePresetsPopOver) {
    const fs::path file = platform::dataDir() / "presets.json";
    {
        std::ofstream out(file);
        out << "{ not json";
    }
    PresetStore::shared().load();
    const auto damage = PresetStore::shared().damage();
    ASSERT_TRUE(damage.has_value());
    ASSERT_TRUE(damage->copy.has_value());
    EXPECT_TRUE(fs::exists(*damage->copy));

    auto l = make("kb");
    LightsPage& page = open(*l);
    bool named = false;
    for (QLabel* label : page.window()->findChildren<QLabel*>()) {
        const QString t = label->text();
        if (t.contains(QString::fromStdString(file.string())) &&
            t.contains(QString::fromStdString(damage->copy->string())) && label->isVisible()) {
            named = true;
        }
    }
    EXPECT_TRUE(named) << "the page names the file and its copy";
    // The presets pop-over says so where the presets would be.
    click(page.regions().rail->presetsButton());
    bool inPop = false;
    for (QLabel* label : everywhere<QLabel>()) {
        if (label->objectName() == QStringLiteral("damageNotice") &&
            label->text().contains(QString::fromStdString(damage->copy->string()))) {
            inPop = true;
        }
    }
    EXPECT_TRUE(inPop);
    fs::remove(*damage->copy);
}

TEST_F(PageClicks, ADamagedCalibrationIsNamedOnThePage) {
    auto l = make("kb");
    const fs::path file = Calibration::url("kb");
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file);
        out << "[1, 2, 3]";
    }
    LightsPage& page = open(*l);
    bool named = false;
    for (QLabel* label : page.window()->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(QString::fromStdString(file.string()))) {
            named = true;
        }
    }
    EXPECT_TRUE(named);
    fs::remove(file);
}

TEST_F(PageClicks, ASetAsideSettingsFileIsNamedOnThePageUntilAPageShowedIt) {
    const StoreFile::Damage d{"/cfg/Ovik.ini", "文件过大", fs::path("/cfg/Ovik.ini.damaged-1")};
    StoreFile::noteDamage(StoreFile::kSettingsDamageKey, "设置", d);
    auto l = make("kb");
    const auto named = [](LightsPage& page) {
        for (QLabel* label : page.window()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains("/cfg/Ovik.ini.damaged-1")) return true;
        }
        return false;
    };
    LightsPage& page = open(*l);
    EXPECT_TRUE(named(page));
    // Shown once: a page made afresh (as at the next start) names it no more.
    EXPECT_FALSE(StoreFile::unseenDamage(StoreFile::kSettingsDamageKey).has_value());
    l->page.reset();
    EXPECT_FALSE(named(open(*l)));
}

using testing_support::WriteAfterRead;

// The settings' writer names its copy of the file it set aside while the
// page reads the note that did not name it yet: the page's look does not
// take the newer note away, and the page names the copy.
TEST_F(PageClicks, ACopyNamedWhileThePageReadsTheSettingsNoteIsNamedOnThePage) {
    const std::string key = StoreFile::damageNoteKey(StoreFile::kSettingsDamageKey);
    const StoreFile::Damage named{"/cfg/Ovik.ini", "有读不懂的行",
                                  fs::path("/cfg/Ovik.ini.damaged-1"), true};
    auto made = std::make_unique<WriteAfterRead>(key, StoreFile::damageNoteValue("设置", named));
    WriteAfterRead& store = *made;  // stores are never destroyed
    platform::installSettings(std::move(made));
    StoreFile::noteDamage(StoreFile::kSettingsDamageKey, "设置",
                          StoreFile::Damage{"/cfg/Ovik.ini", "有读不懂的行", std::nullopt, true});
    auto l = make("kb");
    const auto note = [&l] {
        for (QLabel* label : l->page->window()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(QStringLiteral("/cfg/Ovik.ini"))) {
                return label->text().toStdString();
            }
        }
        return std::string();
    };
    store.arm();
    open(*l);
    ASSERT_TRUE(store.landed()) << "the page never read the note";
    const std::string withCopy =
        "⚠︎ 设置文件 /cfg/Ovik.ini 里有读不出来的内容：有读不懂的行；"
        "改动前的原文件另存为 /cfg/Ovik.ini.damaged-1";
    EXPECT_TRUE(QTest::qWaitFor([&] { return note() == withCopy; }, 10'000))
        << "the copy is never named: " << note();
    EXPECT_FALSE(StoreFile::unseenDamage(StoreFile::kSettingsDamageKey).has_value())
        << "the note the page named is seen";
    // Shown for the rest of the run, the note gone or not.
    platform::drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(note(), withCopy);
}

// From the file on disk to the line drawn: a settings file the store cannot
// keep as it is (a link to a note of the user's that is no settings file,
// lines that do not parse, a folder in its place) is set aside at the start,
// with no change made, and the page's line names the copy. The quit keeps
// it, and a second start finds a sound file and sets nothing aside again.
TEST_F(PageClicks, ADamagedSettingsFileOnDiskIsSetAsideAtTheStartAndNamedWithItsCopy) {
    const std::string mine = "买牛奶\n周五交报告\n";
    const struct {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& notes)> make;
    } cases[] = {
        {"a link to a note",
         [&](const fs::path& file, const fs::path& notes) {
             std::ofstream(notes, std::ios::binary) << mine;
             fs::create_symlink(notes, file);
         }},
        {"lines that do not parse",
         [&](const fs::path& file, const fs::path&) {
             std::ofstream(file, std::ios::binary) << "[General]\nspeed=2\n" << mine;
         }},
        {"a folder",
         [](const fs::path& file, const fs::path&) {
             fs::create_directories(file);
             std::ofstream(file / "inside") << "kept";
         }},
    };
    // The store writes on a clock of the test's: nothing the changes ask for
    // reaches the file before the test asks (the queues outlive the stores).
    static auto* const writeClock = new platform::FakeClock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A queue of the case's own: the stores of the cases before, which
        // a new store on the file flushes first, write on theirs.
        auto* const writeQueue = new platform::SerialQueue("page-settings-write", *writeClock);
        const fs::path folder = tmp / "config";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path notes = tmp / "notes.txt";
        fs::remove(notes);
        const fs::path file = folder / "Ovik.ini";
        c.make(file, notes);
        const auto copies = [&folder] {
            std::vector<fs::path> out;
            for (const auto& e : fs::directory_iterator(folder)) {
                if (e.path().filename().string().starts_with("Ovik.ini.damaged-")) {
                    out.push_back(e.path());
                }
            }
            return out;
        };
        const auto start = [&] {
            platform::IniSettingsOptions options;
            options.queue = writeQueue;
            platform::installSettings(platform::makeIniSettings(file.string(), {}, options));
        };
        // The setting aside waits on the store's queue until the page has
        // drawn its list and its notes: the page hears of the copy later.
        auto held = std::make_shared<testing_support::Gate>();
        writeQueue->async([held] { (void)held->wait("the test to let the setting aside go"); });
        start();
        auto l = make("kb");
        const auto shownLine = [&l](const std::string& part) {
            for (QLabel* label : l->page->window()->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text().contains(QString::fromStdString(part))) {
                    return label->text().toStdString();
                }
            }
            return std::string();
        };
        open(*l);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !l->page->rowsWaiting(); }, 10'000))
            << "the list is never drawn";
        // The clip pictures drawn for the page are in, and the list redrawn
        // with them.
        std::promise<void> drawn;
        GifScan::background([&drawn] { drawn.set_value(); });
        ASSERT_TRUE(testing_support::ready(drawn.get_future(), "the clip queue's earlier work"));
        platform::drainMainQueue();
        EXPECT_TRUE(copies().empty()) << "the setting aside still waits";
        held->open();
        // The start sets it aside on the store's queue; the page looks for
        // new notes as it ticks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return copies().size() == 1; }, 10'000))
            << "no copy without a change";
        ASSERT_EQ(copies().size(), 1u);
        const fs::path copy = copies().front();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shownLine(copy.string()).empty(); }, 10'000))
            << "the copy is never named on the page";
        const std::string line = shownLine(copy.string());
        EXPECT_NE(line.find(file.string()), std::string::npos) << line;
        EXPECT_NE(line.find("另存为"), std::string::npos) << line;
        // The quit, with nothing changed.
        ASSERT_TRUE(platform::flushSettings());
        l->page.reset();
        platform::installSettings(platform::makeMemorySettings());
        EXPECT_EQ(copies(), std::vector<fs::path>{copy});
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "a file of the store's own";
        if (fs::exists(notes)) {
            std::ifstream in(notes, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), mine)
                << "the note keeps its bytes";
        }
        // A second start and quit: nothing is set aside again.
        start();
        ASSERT_TRUE(platform::flushSettings());
        platform::installSettings(platform::makeMemorySettings());
        EXPECT_EQ(copies(), std::vector<fs::path>{copy});
    }
}

}  // namespace
}  // namespace ovik::lightstest
