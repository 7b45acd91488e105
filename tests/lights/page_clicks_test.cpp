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
#include <QDialogButtonBox>
#include <QFileDialog>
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
#include <QStyle>
#include <QTimer>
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
#include <set>
#include <sstream>

#include "boards/calibration.h"
#include "boards/centers.h"
#include "boards/strip_bright.h"
#include "effects/effect_families.h"
#include "effects/music_ease.h"
#include "effects/music_style.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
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
#include "platform/session/file_manager.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "presets/preset_store.h"
#include "strips/hive_zone.h"
#include "support/click.h"
#include "support/deadline.h"
#include "support/file_size_limit.h"
#include "support/gate.h"
#include "support/gui_app.h"
#include "support/ink.h"
#include "support/page_rows.h"
#include "support/write_after_read.h"
#include "ui/band_strip.h"
#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/cards.h"
#include "ui/color_well.h"
#include "ui/hive_strip_card.h"
#include "ui/hover_views.h"
#include "ui/keyboard_view.h"
#include "ui/opts_controls.h"
#include "ui/opts_view.h"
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
        platform::setDesktopForTesting(std::nullopt);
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

    // The page opened tall enough to show every card whole, each card with
    // its rows.
    static void openTall(Lights& l) {
        LightsPage& page = open(l);
        page.window()->resize(1315, 1400);
        QCoreApplication::processEvents();
        page.layoutPage();
        ASSERT_TRUE(QTest::qWaitFor([&l] { return l.page->regions().cardRow->pendingCount() == 0; },
                                    5000))
            << "every card has its rows within 5 s";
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

// The controls a user sets something with, found by what they are: Qt's
// pop-ups, sliders (a scroll bar is the scrolling, not a setting), spin
// boxes and check boxes, and the kit's own drawn switches, segment rows,
// colour wells and the strip card's drawn switch, slider, pop-up and well.
const char* settingKind(const QWidget* w) {
    if (qobject_cast<const QScrollBar*>(w) != nullptr) return nullptr;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->isCheckable() ? "check" : nullptr;
    if (qobject_cast<const QComboBox*>(w) != nullptr) return "pop-up";
    if (qobject_cast<const QAbstractSlider*>(w) != nullptr) return "slider";
    if (qobject_cast<const QAbstractSpinBox*>(w) != nullptr) return "spin box";
    if (qobject_cast<const SwitchControl*>(w) != nullptr) return "drawn switch";
    if (qobject_cast<const SegmentedRow*>(w) != nullptr) return "segments";
    if (qobject_cast<const ColorWell*>(w) != nullptr) return "well";
    if (dynamic_cast<const strip_ui::Switch*>(w) != nullptr) return "strip switch";
    if (dynamic_cast<const strip_ui::Slider*>(w) != nullptr) return "strip slider";
    if (dynamic_cast<const strip_ui::PopUp*>(w) != nullptr) return "strip pop-up";
    if (dynamic_cast<const strip_ui::ColorWell*>(w) != nullptr) return "strip well";
    return nullptr;
}

// The shown setting controls of the cards (`more` false) or of the open
// "更多" pop-over, in the order the page holds them.
std::vector<QWidget*> settingsOf(QWidget* top, bool more) {
    std::vector<QWidget*> out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (settingKind(w) == nullptr || !w->isVisible()) continue;
        bool inCard = more;
        for (QWidget* p = w; p != nullptr && !inCard; p = p->parentWidget())
            inCard = qobject_cast<SettingsCard*>(p) != nullptr;
        if (inCard) out.push_back(w);
    }
    return out;
}

// The keys whose stored values differ between two reads of the settings.
std::string changedSettings(const std::map<std::string, QString>& before,
                            const std::map<std::string, QString>& after) {
    std::string out;
    std::set<std::string> keys;
    for (const auto& [k, _] : before) keys.insert(k);
    for (const auto& [k, _] : after) keys.insert(k);
    for (const std::string& k : keys) {
        const auto a = before.find(k), b = after.find(k);
        const QString was = a != before.end() ? a->second : QStringLiteral("(none)");
        const QString is = b != after.end() ? b->second : QStringLiteral("(none)");
        if (was != is) out += k + ": " + was.toStdString() + " -> " + is.toStdString() + "; ";
    }
    return out;
}

// What the page told the board's player: what plays, over what, in which
// look and with which overlay styling.
std::string toldPlayer(const LightPlayer& p) {
    auto rgb = [](const std::optional<Rgb>& c) {
        return c ? std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b)
                 : std::string("-");
    };
    const std::optional<ReactiveEffect> overlay = p.state().currentOverlay();
    const Transform t = p.state().currentTransform();
    std::ostringstream o;
    o << "plays " << p.state().currentName().value_or("-") << " over "
      << (overlay ? overlay->name : "-") << " playing " << p.state().playing() << " frozen "
      << p.state().frozen() << " overlayOnly " << p.state().overlayOnly() << " speed "
      << p.state().speed() << " bright " << p.look().brightness() << " sat " << p.look().baseSat()
      << " keyRamp " << p.look().keyRampOn() << ' ' << p.look().keyRise() << ' '
      << p.look().keyFall() << " music " << p.look().musFollow() << ' ' << p.look().musBright()
      << ' ' << p.look().musSat() << ' ' << p.look().autoMusic() << ' ' << rgb(p.look().baseBg())
      << " overlay " << p.look().overlaySpeed() << ' ' << p.look().overlayGain() << ' '
      << p.look().ovFollow() << ' ' << p.look().ovSat() << ' ' << rgb(p.look().overlayColor())
      << ' ' << p.look().ovExclusive() << " transform " << (t == Transform{} ? "none" : "set");
    return o.str();
}

// Every scroll bar of the windows shown, by where it is: the page's views
// stay where they are while keys go by.
std::vector<int> scrollPositions() {
    std::vector<int> out;
    for (QScrollBar* b : everywhere<QScrollBar>()) out.push_back(b->value());
    return out;
}

// The value a setting control shows, as text.
QString shownBy(const QWidget* w) {
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<const QAbstractSlider*>(w)) return QString::number(s->value());
    if (auto* b = qobject_cast<const QAbstractSpinBox*>(w)) return b->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->isChecked() ? "on" : "off";
    if (auto* s = qobject_cast<const SwitchControl*>(w)) return s->isOn() ? "on" : "off";
    if (auto* s = qobject_cast<const SegmentedRow*>(w)) return QString::number(s->selected());
    if (auto* c = qobject_cast<const ColorWell*>(w)) return c->color().name();
    if (auto* s = dynamic_cast<const strip_ui::Switch*>(w)) return s->isOn() ? "on" : "off";
    if (auto* s = dynamic_cast<const strip_ui::Slider*>(w)) return QString::number(s->value());
    if (auto* p = dynamic_cast<const strip_ui::PopUp*>(w)) return QString::number(p->index());
    if (auto* c = dynamic_cast<const strip_ui::ColorWell*>(w)) return c->color().name();
    ADD_FAILURE() << "not a setting control";
    return {};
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

// Every setting control of the setting cards and of the "更多" pop-over,
// found by what it is (pop-ups, sliders, switches, segment rows, colour
// wells), with the page at its first size and at a tall one: a wheel turn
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
            for (QWidget* w : settingsOf(top, more)) controls.emplace_back(w);
            ASSERT_FALSE(controls.empty()) << size.what << (more ? " 更多" : " cards");
            std::set<std::string> kinds;
            for (const QPointer<QWidget>& w : controls) {
                ASSERT_FALSE(w.isNull());
                kinds.insert(settingKind(w));
                const std::string name =
                    std::string(size.what) + (more ? " 更多 " : " card ") + settingKind(w) + " " +
                    w->metaObject()->className() + " " + w->toolTip().toStdString();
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
                const QString value = shownBy(w);
                turnWheel(w, QPoint(0, -120));
                ASSERT_FALSE(w.isNull()) << name;
                EXPECT_EQ(shownBy(w).toStdString(), value.toStdString()) << name;
                EXPECT_FALSE(w->hasFocus()) << name;
                EXPECT_EQ(storedSettings(), before) << name;
                bool moved = false;
                for (size_t i = 0; i < around.size(); ++i) {
                    moved = moved || (around[i].bar && around[i].bar->value() != at[i]);
                }
                EXPECT_EQ(moved, room) << name << (room ? ": the view scrolls" : ": nothing to scroll");
                if (moved) ++scrolledSomewhere;
            }
            // The kinds these cards set things with were all turned over.
            for (const char* kind : {"pop-up", "drawn switch", "segments", "well"}) {
                EXPECT_TRUE(kinds.count(kind)) << size.what << (more ? " 更多 " : " cards ") << kind;
            }
            if (!more) {
                EXPECT_TRUE(kinds.count("slider")) << size.what << " cards slider";
            }
            if (more) click(rail(page.window(), "更多"));
        }
        page.window()->hide();
    }
    EXPECT_GT(scrolledSomewhere, 0) << "some view had room to scroll";
}

// The two turns that changed settings before: over the overlay pop-up and
// over the idle pop-up of "更多". Unclicked, each stays; clicked (which
// gives it no keyboard focus), it takes the wheel and stores what it shows.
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
    EXPECT_FALSE(overlay->hasFocus()) << "a click gives no keyboard focus";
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
    EXPECT_FALSE(idle->hasFocus()) << "a click gives no keyboard focus";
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

// Presses Tab in `top`'s window until the keyboard reaches `target`; false
// when it never does within a few rounds of the window's controls.
bool tabTo(QWidget* top, QWidget* target) {
    QWidget* window = top->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 5000)) return false;
    for (int i = 0; i < 1000 && !target->hasFocus(); ++i) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at != nullptr && at->window() == window ? at : window, Qt::Key_Tab);
    }
    return target->hasFocus();
}

// The middle of a slider's handle, where a user presses it to take hold of
// it without moving it.
QPoint handleOf(const QAbstractSlider* s) {
    const int len = s->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, s);
    const int x = QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), s->value(),
                                                  s->width() - len, s->invertedAppearance());
    return {x + len / 2, s->height() / 2};
}

// What the stored settings `keys` hold, as numbers.
std::map<std::string, double> numbersOf(const std::set<std::string>& keys) {
    std::map<std::string, double> out;
    for (const std::string& k : keys) out[k] = platform::settings().number(k, -1);
    return out;
}

// Every slider of the setting cards and of the "更多" pop-over, set to 0.5
// first, pressed on its handle as a user takes hold of it, then turned: one
// wheel notch (120) up moves it one step of its setting (0.05, the music
// ease 0.1), one notch down brings it back, and a touchpad's three finer
// turns of 40 move it one step down, the first two nothing yet. The
// setting is stored as the slider shows it, and a click still gives it no
// keyboard focus. Reached with Tab, the right arrow moves it one step up
// and the left one back. On the plain board and on one with a strip card, whose
// strip brightness slider sits in "更多".
TEST_F(PageClicks, AWheelNotchOverAClickedSliderOrAnArrowOnATabbedOneMovesItOneStep) {
    struct Case {
        const char* id;
        bool strip;
    };
    for (const Case& b : {Case{"kb", false}, Case{"stripkb", true}}) {
        auto l = make(b.id, true, false, [&b](Board& board) {
            if (b.strip) board.withStripCard();
        });
        l->play(plainAmbient());
        l->setOverlay(effectNamed("打字热力图"));
        // Every slider shown and free to move: the overlay and the music
        // layer with looks of their own, the key ramp on.
        (void)l->looks.ovFollowChanged(false, 1, 1);
        (void)l->looks.musFollowChanged(false, 1, 1);
        l->looks.rampSwChanged(true);
        (void)l->looks.speedChanged(0.5);
        (void)l->looks.brightChanged(0.5);
        (void)l->looks.satChanged(0.5);
        (void)l->looks.bgChanged(false, "#00FF00", 0.5, 0.5);
        l->looks.ovSpeedChanged(0.5);
        l->looks.ovGainChanged(0.5);
        (void)l->looks.ovSatChanged(0.5);
        l->looks.rampChanged(0.5, 0.5);
        (void)l->looks.musBrightChanged(0.5);
        (void)l->looks.musSatChanged(0.5);
        (void)l->looks.abgChanged(false, "#0000FF", 0.5);
        (void)l->looks.easeChanged(0.5);
        StripBright::set(l->board->prefix, 0.5);
        ASSERT_NO_FATAL_FAILURE(openTall(*l));
        LightsPage& page = *l->page;
        page.syncControls();
        int turned = 0;
        std::set<std::string> keysMoved;
        for (const bool more : {false, true}) {
            const std::string where = std::string(b.id) + (more ? " 更多" : " cards");
            if (more) click(rail(page.window(), "更多"));
            QWidget* top = more ? QApplication::activePopupWidget() : page.window();
            ASSERT_NE(top, nullptr) << where;
            std::vector<QPointer<QAbstractSlider>> sliders;
            for (QWidget* w : settingsOf(top, more)) {
                auto* s = qobject_cast<QAbstractSlider*>(w);
                if (s != nullptr && s->isEnabled()) sliders.emplace_back(s);
            }
            for (size_t i = 0; i < sliders.size(); ++i) {
                QPointer<QAbstractSlider> s = sliders[i];
                ASSERT_FALSE(s.isNull()) << where << " #" << i;
                const std::string name = where + " slider #" + std::to_string(i) + " " +
                                         s->toolTip().toStdString();
                // The card around it scrolls it into view first, as a user
                // would, so that the press lands on it.
                for (QWidget* p = s->parentWidget(); p != nullptr; p = p->parentWidget()) {
                    if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(s, 0, 0);
                }
                QCoreApplication::processEvents();
                const auto stored = storedSettings();
                testing_support::click(s, handleOf(s));
                QCoreApplication::processEvents();
                ASSERT_FALSE(s.isNull()) << name;
                EXPECT_FALSE(s->hasFocus()) << name << ": a click gives no keyboard focus";
                EXPECT_EQ(changedSettings(stored, storedSettings()), "")
                    << name << ": the press on the handle moves nothing";
                // One notch up: the setting it stores moves on by one step.
                turnWheel(s, QPoint(0, 120));
                runLater();
                // The numbers it stored (a background slider stores its
                // colour beside its level).
                std::set<std::string> keys;
                for (const auto& [k, v] : storedSettings()) {
                    const auto was = stored.find(k);
                    bool number = false;
                    (void)v.toDouble(&number);
                    if (number && (was == stored.end() || was->second != v)) keys.insert(k);
                }
                ASSERT_FALSE(keys.empty()) << name << ": one notch up stores nothing";
                // The music ease moves in tenths, every other look slider in
                // twentieths.
                const bool ease = keys.count("lights.musicEase") != 0;
                const double up = ease ? 0.6 : 0.55, down = ease ? 0.4 : 0.45;
                for (const auto& [k, v] : numbersOf(keys)) {
                    EXPECT_NEAR(v, up, 0.0002) << name << " " << k << ": one notch up";
                }
                turnWheel(s, QPoint(0, -120));
                runLater();
                for (const auto& [k, v] : numbersOf(keys)) {
                    EXPECT_NEAR(v, 0.5, 0.0002) << name << " " << k << ": one notch down";
                }
                // A touchpad's finer turns add up to a notch.
                turnWheel(s, QPoint(0, -40));
                turnWheel(s, QPoint(0, -40));
                runLater();
                for (const auto& [k, v] : numbersOf(keys)) {
                    EXPECT_NEAR(v, 0.5, 0.0002) << name << " " << k << ": two thirds of a notch";
                }
                turnWheel(s, QPoint(0, -40));
                runLater();
                for (const auto& [k, v] : numbersOf(keys)) {
                    EXPECT_NEAR(v, down, 0.0002) << name << " " << k << ": three thirds of a notch";
                }
                ASSERT_FALSE(s.isNull()) << name;
                EXPECT_FALSE(s->hasFocus()) << name;
                // Reached with Tab, an arrow moves it one step each way too.
                ASSERT_TRUE(tabTo(top, s)) << name << ": Tab never reaches it";
                QTest::keyClick(s, Qt::Key_Right);
                runLater();
                for (const auto& [k, v] : numbersOf(keys)) {
                    EXPECT_NEAR(v, 0.5, 0.0002) << name << " " << k << ": the right arrow";
                }
                QTest::keyClick(s, Qt::Key_Left);
                runLater();
                for (const auto& [k, v] : numbersOf(keys)) {
                    EXPECT_NEAR(v, down, 0.0002) << name << " " << k << ": the left arrow";
                }
                ASSERT_FALSE(s.isNull()) << name;
                keysMoved.insert(keys.begin(), keys.end());
                ++turned;
                if (more && QApplication::activePopupWidget() != top) {
                    ADD_FAILURE() << name << ": the wheel closed the pop-over";
                    break;
                }
            }
            if (more) {
                if (QWidget* pop = QApplication::activePopupWidget()) pop->close();
                QCoreApplication::processEvents();
            }
        }
        // The sliders of the three cards, and the strip's in "更多".
        EXPECT_GE(turned, b.strip ? 15 : 14) << b.id;
        EXPECT_EQ(keysMoved.count(l->board->prefix + "stripBright"), b.strip ? 1u : 0u) << b.id;
        EXPECT_EQ(keysMoved.count("lights.musicEase"), 1u) << b.id;
        page.window()->close();
        l->page.reset();
    }
}

// The playing effect's own range options, in its options pop-over opened
// with the options button: each slider pressed on its handle, then turned.
// One wheel notch up moves the option one of its own steps (the beam's width
// in hundredths, its trail in twentieths, the typing glow's hold in tenths),
// one notch down brings it back, and a touchpad's three finer turns of 40
// move it one step down, the first two nothing yet.
TEST_F(PageClicks, AWheelNotchOverAClickedOptionSliderMovesItOneOfItsSteps) {
    std::string beam;
    for (const ReactiveEffect& e : LightsCatalog::allReactives()) {
        if (beam.empty() && e.name.rfind("光线·", 0) == 0) beam = e.name;
    }
    ASSERT_FALSE(beam.empty()) << "a beam look";
    struct Option {
        const EffectOpt& opt;
        const char* start;  // its default
        const char* up;     // after one notch up
        const char* down;   // one step below the start
    };
    struct Case {
        std::string effect;
        std::vector<Option> options;  // in the panel's order
    };
    const std::vector<Case> cases = {
        {beam, {{oBeamWidth(), "0.12", "0.13", "0.11"}, {oBeamTrail(), "0.9", "0.95", "0.85"}}},
        {"打字唤醒", {{oKeyGlowHold(), "0.5", "0.6", "0.4"}}},
    };
    auto l = make("kb");
    for (const Case& c : cases) {
        l->play(effectNamed(c.effect));
        LightsPage& page = open(*l);
        page.tick();
        QAbstractButton* options = button(QStringLiteral("参数"));
        ASSERT_NE(options, nullptr) << c.effect << ": the options button";
        click(options);
        QWidget* pop = QApplication::activePopupWidget();
        ASSERT_NE(pop, nullptr) << c.effect << ": the options pop-over is open";
        auto* view = pop->findChild<OptsView*>();
        ASSERT_NE(view, nullptr) << c.effect << ": the options in it";
        std::vector<QPointer<QSlider>> sliders;
        for (QSlider* s : view->findChildren<QSlider*>()) {
            if (s->isVisible()) sliders.emplace_back(s);
        }
        ASSERT_EQ(sliders.size(), c.options.size()) << c.effect;
        const std::string P = l->board->prefix;
        for (size_t i = 0; i < sliders.size(); ++i) {
            const Option& o = c.options[i];
            QPointer<QSlider> s = sliders[i];
            const std::string name = c.effect + " " + o.opt.label;
            ASSERT_EQ(optValue(o.opt, P), o.start) << name;
            testing_support::click(s, handleOf(s));
            QCoreApplication::processEvents();
            ASSERT_FALSE(s.isNull()) << name;
            EXPECT_EQ(optValue(o.opt, P), o.start) << name << ": the press on the handle";
            EXPECT_FALSE(s->hasFocus()) << name << ": a click gives no keyboard focus";
            turnWheel(s, QPoint(0, 120));
            EXPECT_EQ(optValue(o.opt, P), o.up) << name << ": one notch up";
            ASSERT_FALSE(s.isNull()) << name;
            turnWheel(s, QPoint(0, -120));
            EXPECT_EQ(optValue(o.opt, P), o.start) << name << ": one notch down";
            turnWheel(s, QPoint(0, -40));
            turnWheel(s, QPoint(0, -40));
            EXPECT_EQ(optValue(o.opt, P), o.start) << name << ": two thirds of a notch";
            turnWheel(s, QPoint(0, -40));
            EXPECT_EQ(optValue(o.opt, P), o.down) << name << ": three thirds of a notch";
            // Reached with Tab, an arrow moves it one of its steps too.
            QWidget* open = QApplication::activePopupWidget();
            ASSERT_NE(open, nullptr) << name << ": the pop-over stays open";
            ASSERT_TRUE(tabTo(open, s)) << name << ": Tab never reaches it";
            QTest::keyClick(s, Qt::Key_Right);
            EXPECT_EQ(optValue(o.opt, P), o.start) << name << ": the right arrow";
            QTest::keyClick(s, Qt::Key_Left);
            EXPECT_EQ(optValue(o.opt, P), o.down) << name << ": the left arrow";
        }
        if (QWidget* pop = QApplication::activePopupWidget()) pop->close();
        QCoreApplication::processEvents();
        page.window()->hide();
    }
}

// The seven dials of the custom music style, in the editor that the first
// pick of "自定义" opens: each pressed on its handle, then turned. One notch
// up moves it 5 % on, one notch down back to 100 %, and a touchpad's three
// finer turns of 40 to 95 %, the first two nothing yet; the page's summary
// line names what each turn left.
TEST_F(PageClicks, AWheelNotchOverAClickedMusicDialMovesItFivePercent) {
    MusicStyles::set(MusicStyle::soft);
    MusicStyles::setCustom(MusicCustom{});
    auto l = make("kb");
    LightsPage& page = open(*l);
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.regions().cardRow->pendingCount() == 0; },
                                5000))
        << "every card has its rows within 5 s";
    SegmentedRow* styles = nullptr;
    for (auto* r : page.window()->findChildren<SegmentedRow*>()) {
        if (r->labels() == QStringList{QStringLiteral("柔和"), QStringLiteral("标准"),
                                       QStringLiteral("强烈"), QStringLiteral("自定义")})
            styles = r;
    }
    ASSERT_NE(styles, nullptr) << "the music style row";
    QTest::mouseClick(styles, Qt::LeftButton, {},
                      QPoint(styles->width() * 7 / 8, styles->height() / 2));
    QCoreApplication::processEvents();
    QWidget* editor = QApplication::activePopupWidget();
    ASSERT_NE(editor, nullptr) << "the editor opens with the first pick of 自定义";
    ASSERT_NE(testing_support::visibleButton(QStringLiteral("恢复成起点"), editor), nullptr);
    auto summary = [&page]() -> std::string {
        for (QLabel* label : page.window()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().startsWith(QStringLiteral("起点 ")))
                return label->text().toStdString();
        }
        return "(none)";
    };
    struct Dial {
        const char* name;
        double MusicCustom::*field;
    };
    const Dial dials[] = {{"低频", &MusicCustom::lo},   {"中频", &MusicCustom::mid},
                          {"高频", &MusicCustom::hi},   {"起伏", &MusicCustom::amp},
                          {"上升", &MusicCustom::rise}, {"回落", &MusicCustom::fall},
                          {"鼓点", &MusicCustom::beat}};
    std::vector<QPointer<QAbstractSlider>> sliders;
    for (QAbstractSlider* s : editor->findChildren<QAbstractSlider*>()) {
        if (qobject_cast<QScrollBar*>(s) == nullptr && s->isVisible()) sliders.emplace_back(s);
    }
    ASSERT_EQ(sliders.size(), std::size(dials));
    for (size_t i = 0; i < sliders.size(); ++i) {
        const Dial& d = dials[i];
        QPointer<QAbstractSlider> s = sliders[i];
        ASSERT_FALSE(s.isNull()) << d.name;
        testing_support::click(s, handleOf(s));
        QCoreApplication::processEvents();
        EXPECT_EQ(MusicStyles::customSet().*d.field, 1.0) << d.name << ": the press on the handle";
        ASSERT_EQ(QApplication::activePopupWidget(), editor) << d.name;
        turnWheel(s, QPoint(0, 120));
        EXPECT_DOUBLE_EQ(MusicStyles::customSet().*d.field, 1.05) << d.name << ": one notch up";
        EXPECT_EQ(summary(), std::string("起点 柔和 · ") + d.name + " 105%");
        turnWheel(s, QPoint(0, -120));
        EXPECT_DOUBLE_EQ(MusicStyles::customSet().*d.field, 1.0) << d.name << ": one notch down";
        EXPECT_EQ(summary(), "起点 柔和 · 其余都是 100%") << d.name;
        turnWheel(s, QPoint(0, -40));
        turnWheel(s, QPoint(0, -40));
        EXPECT_DOUBLE_EQ(MusicStyles::customSet().*d.field, 1.0) << d.name << ": two thirds";
        turnWheel(s, QPoint(0, -40));
        EXPECT_DOUBLE_EQ(MusicStyles::customSet().*d.field, 0.95) << d.name << ": three thirds";
        EXPECT_EQ(summary(), std::string("起点 柔和 · ") + d.name + " 95%");
        // Back to 100 %, so that the next dial is the only one away from it.
        turnWheel(s, QPoint(0, 120));
        EXPECT_DOUBLE_EQ(MusicStyles::customSet().*d.field, 1.0) << d.name << ": back up";
        ASSERT_EQ(QApplication::activePopupWidget(), editor) << d.name;
    }
    editor->close();
    MusicStyles::set(MusicStyle::soft);
    MusicStyles::setCustom(MusicCustom{});
}

// Every kind of control of the setting cards and of the "更多" pop-over,
// clicked as a user clicks it (a pop-up's menu closed again with Esc), then
// the keys a user types on the lit keyboard with the page in front, sent
// through the window as the window system sends them: the control gets no
// keyboard focus, and no setting changes, nothing is stored, the player
// hears nothing and no view scrolls. On the plain board and on one with a
// strip card, whose controls the kit draws itself.
TEST_F(PageClicks, KeysTypedAfterAClickOnASettingChangeNothing) {
    struct Case {
        const char* id;
        bool strips;
    };
    // Keys as typed on the lit keyboard: QTest gives each its text.
    const Qt::Key typed[] = {Qt::Key_Down,     Qt::Key_Down, Qt::Key_Up,    Qt::Key_Right,
                             Qt::Key_Left,     Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp,
                             Qt::Key_PageDown, Qt::Key_A,    Qt::Key_J,     Qt::Key_Space,
                             Qt::Key_Return,   Qt::Key_Plus, Qt::Key_Minus};
    for (const Case& b : {Case{"kb", false}, Case{"zonekb", true}}) {
        auto l = make(b.id, true, false, [&b](Board& board) {
            if (!b.strips) return;
            auto z = std::make_shared<HiveZone>();
            z->id = "top";
            z->name = "上";
            z->leds = {130, 131, 132};
            board.strips = {z};
        });
        l->play(plainAmbient());
        l->setOverlay(effectNamed("打字热力图"));
        ASSERT_NO_FATAL_FAILURE(openTall(*l));
        LightsPage& page = *l->page;
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.window())) << "the page is active within 5 s";
        std::set<std::string> kinds;
        for (const bool more : {false, true}) {
            const std::string where = std::string(b.id) + (more ? " 更多" : " cards");
            auto openMore = [&] {
                if (!more || QApplication::activePopupWidget() != nullptr) return;
                click(rail(page.window(), "更多"));
            };
            openMore();
            QWidget* top = more ? QApplication::activePopupWidget() : page.window();
            ASSERT_NE(top, nullptr) << where << ": the pop-over is open";
            const size_t count = settingsOf(top, more).size();
            ASSERT_GT(count, 0u) << where;
            for (size_t i = 0;; ++i) {
                // Found afresh each round: a click may rebuild the rows.
                openMore();
                top = more ? QApplication::activePopupWidget() : page.window();
                ASSERT_NE(top, nullptr) << where;
                std::vector<QWidget*> controls = settingsOf(top, more);
                if (i >= controls.size()) break;
                QWidget* w = controls[i];
                const std::string kind = settingKind(w);
                // A colour well opens the colour panel, whose hex field takes
                // what is typed as any text field does.
                if (kind == "well" || kind == "strip well") continue;
                const std::string name = where + " " + kind + " " + w->metaObject()->className() +
                                         " " + w->toolTip().toStdString() + " #" +
                                         std::to_string(i);
                kinds.insert(kind);
                QPointer<QWidget> control = w;
                // The strip's pop-up runs its menu inside the click: Esc
                // closes it there, as a user closes it, once it is open
                // (for 5 s at most).
                auto closer = std::make_unique<QTimer>();
                int tries = 0;
                QObject::connect(closer.get(), &QTimer::timeout, closer.get(),
                                 [timer = closer.get(), &tries] {
                                     auto* menu =
                                         qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                     if (menu != nullptr) QTest::keyClick(menu, Qt::Key_Escape);
                                     if (menu != nullptr || ++tries > 500) timer->stop();
                                 });
                closer->start(10);
                testing_support::click(w);
                QCoreApplication::processEvents();
                // A pop-up's menu, or the strip's, goes with Esc as a user
                // closes it; the pop-over stays.
                if (QWidget* pop = QApplication::activePopupWidget(); pop != nullptr && pop != top) {
                    QTest::keyClick(pop, Qt::Key_Escape);
                    QCoreApplication::processEvents();
                }
                closer.reset();
                runLater();
                QCoreApplication::processEvents();
                ASSERT_FALSE(control.isNull()) << name;
                EXPECT_FALSE(control->hasFocus()) << name << ": a click gives no keyboard focus";
                const auto stored = storedSettings();
                const std::string told = toldPlayer(*l->player);
                const std::vector<int> scrolled = scrollPositions();
                const QString shown = shownBy(control);
                const bool overOpen = QApplication::activePopupWidget() != nullptr;
                QWindow* window = page.window()->windowHandle();
                ASSERT_NE(window, nullptr);
                for (const Qt::Key key : typed) {
                    QTest::keyClick(window, key, Qt::NoModifier);
                    QCoreApplication::processEvents();
                }
                runLater();
                QCoreApplication::processEvents();
                if (!control.isNull()) {
                    EXPECT_EQ(shownBy(control).toStdString(), shown.toStdString()) << name;
                }
                EXPECT_EQ(changedSettings(stored, storedSettings()), "") << name;
                EXPECT_EQ(toldPlayer(*l->player), told) << name;
                EXPECT_EQ(scrollPositions(), scrolled) << name << ": no view scrolled";
                if (overOpen && QApplication::activePopupWidget() == nullptr) {
                    ADD_FAILURE() << name << ": the keys closed the pop-over";
                }
            }
            if (more) {
                if (QWidget* pop = QApplication::activePopupWidget()) pop->close();
                QCoreApplication::processEvents();
            }
        }
        // Each kind a user sets something with on these cards was tried.
        std::vector<std::string> want = {"pop-up", "slider", "drawn switch", "segments"};
        if (b.strips) want.insert(want.end(), {"strip switch", "strip slider", "strip pop-up"});
        for (const std::string& kind : want) EXPECT_TRUE(kinds.count(kind)) << b.id << ": " << kind;
        page.window()->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, 5000))
            << "no window stays active within 5 s";
        l->page.reset();
    }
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

// The device menu as drawn: this page's board carries the check mark, the
// other boards' rows draw as plain items do, with nothing where the mark
// would be.
TEST_F(PageClicks, TheDeviceMenuMarksOnlyThisPagesBoard) {
    auto here = make("kbhere");
    auto there = make("kbthere");
    LightsPage& page = open(*here);
    auto* tag = page.window()->findChild<DeviceTagView*>();
    ASSERT_NE(tag, nullptr);
    click(tag);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    const QImage img = testing_support::picture(menu);
    const double ratio = img.devicePixelRatio();
    // Which columns of a row (inside the menu's frame) hold ink: pixels
    // apart from the row's own background.
    const auto inked = [&](QAction* a) {
        const QRect row = menu->actionGeometry(a).adjusted(3, 2, -3, -2);
        const QImage r =
            img.copy(QRectF(QPointF(row.topLeft()) * ratio, QSizeF(row.size()) * ratio).toRect());
        const QColor bg = r.pixelColor(r.width() - 1, r.height() / 2);
        std::vector<bool> cols(static_cast<size_t>(r.width()), false);
        for (int x = 0; x < r.width(); ++x) {
            for (int y = 0; y < r.height(); ++y) {
                const QColor c = r.pixelColor(x, y);
                if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) +
                        std::abs(c.blue() - bg.blue()) >
                    60) {
                    cols[static_cast<size_t>(x)] = true;
                }
            }
        }
        return cols;
    };
    ASSERT_TRUE(menu->actions()[1]->isChecked());
    // The mark: the first run of inked columns of this page's row.
    const std::vector<bool> mine = inked(menu->actions()[1]);
    const auto from = std::find(mine.begin(), mine.end(), true);
    ASSERT_NE(from, mine.end()) << "this page's row is drawn";
    const auto to = std::find(from, mine.end(), false);
    const size_t markL = static_cast<size_t>(from - mine.begin());
    const size_t markR = static_cast<size_t>(to - mine.begin());
    EXPECT_LT(markR - markL, 40u) << "a mark, not the title";
    const std::vector<bool> other = inked(menu->actions()[2]);
    int where = 0;
    for (size_t x = markL; x < markR && x < other.size(); ++x) where += other[x];
    EXPECT_EQ(where, 0) << "nothing drawn where the mark would be";
    EXPECT_NE(std::find(other.begin() + long(markR), other.end(), true), other.end())
        << "the other board's title is drawn";
    menu->close();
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

// 打开文件夹 on the GIF card: a desktop whose opener takes the folder gets
// it; on one with no opener and no file manager to ask, the card says so
// with the folder's whole path, until a later click opens it.
TEST_F(PageClicks, TheGifCardSaysWhenNothingOpensItsFolder) {
    auto l = make("kb");
    open(*l);
    std::vector<QUrl> asked;
    bool takes = false;
    platform::setDesktopForTesting(platform::DesktopForTesting{
        QStringLiteral("ovik-test-no-session-bus"), [&](const QUrl& u) {
            asked.push_back(u);
            return takes;
        }});
    const QString path = QString::fromStdString(l->clips.folder().string());
    const QUrl folder = QUrl::fromLocalFile(path);
    const auto note = [&]() -> QLabel* {
        for (QLabel* label : everywhere<QLabel>()) {
            if (label->isVisible() && label->text().startsWith(QStringLiteral("打不开文件夹")))
                return label;
        }
        return nullptr;
    };
    click(rail(l->page->window(), "更多"));
    ASSERT_NE(button(QStringLiteral("打开文件夹")), nullptr);
    EXPECT_EQ(note(), nullptr);

    click(button(QStringLiteral("打开文件夹")));
    EXPECT_EQ(asked, std::vector<QUrl>{folder});
    ASSERT_NE(note(), nullptr) << "the card says nothing opened the folder";
    EXPECT_EQ(note()->text(),
              QStringLiteral("打不开文件夹：这台电脑上没有能打开它的程序。文件夹在 ") + path);

    // Another folder chosen: the word about the one before goes.
    const fs::path other = tmp / "other-gifs";
    fs::create_directories(other);
    if (button(QStringLiteral("更换文件夹…")) == nullptr) click(rail(l->page->window(), "更多"));
    click(button(QStringLiteral("更换文件夹…")));
    QFileDialog* chooser = nullptr;
    for (QFileDialog* d : everywhere<QFileDialog>()) chooser = d;
    ASSERT_NE(chooser, nullptr) << "the folder chooser";
    chooser->setDirectory(QString::fromStdString(other.string()));
    QAbstractButton* choose = nullptr;
    for (QDialogButtonBox* box : chooser->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) choose = b;
        }
    }
    ASSERT_NE(choose, nullptr);
    click(choose);
    ASSERT_EQ(S().text(l->board->prefix + "folder"), other.string());
    if (button(QStringLiteral("打开文件夹")) == nullptr) click(rail(l->page->window(), "更多"));
    EXPECT_EQ(note(), nullptr) << "nothing said about the folder before";

    takes = true;
    click(button(QStringLiteral("打开文件夹")));
    EXPECT_EQ(asked.back(), QUrl::fromLocalFile(QString::fromStdString(other.string())));
    EXPECT_EQ(note(), nullptr) << "opened: nothing to say";
    platform::setDesktopForTesting(std::nullopt);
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

// The open pop-over page: the visible pop-up window holding a button
// titled `text`, or null.
QWidget* popHolding(const QString& text) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->windowFlags().testFlag(Qt::Popup)) continue;
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
            if (b->text() == text) return top;
        }
    }
    return nullptr;
}

// The idle chip opens the "更多" page under itself, where the screen shows
// it: a second click on it closes the page, a click on the rail's button
// then opens it beside the rail again, and a click on the chip moves it
// back under the chip.
TEST_F(PageClicks, TheIdleChipOpensItsPopOverUnderItself) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    l->play(plainAmbient());
    page.tick();
    const auto chip = [&]() -> StatusChip* {
        for (auto* c : page.window()->findChildren<StatusChip*>()) {
            if (c->symbol() == std::optional<std::string>("moon.zzz") && c->isVisible()) return c;
        }
        return nullptr;
    };
    ASSERT_NE(chip(), nullptr);
    // A patch of what the screen shows right under the chip's middle.
    const auto patchAt = [&](QPoint at) {
        return chip()->screen()->grabWindow(0, at.x() - 10, at.y(), 20, 10).toImage().convertToFormat(
            QImage::Format_RGB32);
    };
    clickThroughWindow(chip());
    QWidget* box = popHolding(QStringLiteral("全部还原"));
    ASSERT_NE(box, nullptr) << "the 更多 page opens";
    StatusChip* c = chip();
    const QRect chipR(c->mapToGlobal(QPoint(0, 0)), c->size());
    const QRect boxR = box->frameGeometry();
    EXPECT_GE(boxR.top(), chipR.bottom()) << "under the chip";
    EXPECT_LE(boxR.top(), chipR.bottom() + 12) << "right under it";
    EXPECT_LE(boxR.left(), chipR.center().x());
    EXPECT_GE(boxR.right(), chipR.center().x()) << "the chip's middle above the page";
    // On the screen, right under the chip, the page's own picture.
    const QPoint under(chipR.center().x(), chipR.bottom() + 24);
    ASSERT_TRUE(boxR.contains(under)) << "the page covers the spot under the chip";
    const QImage drawn = patchAt(under);
    const QPoint inBox = box->mapFromGlobal(under);
    const QImage own =
        box->grab(QRect(inBox.x() - 10, inBox.y(), 20, 10)).toImage().convertToFormat(
            QImage::Format_RGB32);
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(drawn.scaled(own.size()), own) << "the page is drawn under the chip";

    clickThroughWindow(chip());
    EXPECT_EQ(popHolding(QStringLiteral("全部还原")), nullptr) << "a second click closes it";
    EXPECT_NE(patchAt(under).scaled(own.size()), own) << "and it is gone from the screen";

    RailButton* more = rail(page.window(), "更多");
    ASSERT_NE(more, nullptr);
    clickThroughWindow(more);
    box = popHolding(QStringLiteral("全部还原"));
    ASSERT_NE(box, nullptr);
    const QRect railR(more->mapToGlobal(QPoint(0, 0)), more->size());
    EXPECT_LE(box->frameGeometry().right(), railR.left()) << "beside the rail, to its left";
    // The window system closes the page on the press outside it and hands
    // the press on: the chip takes the page under itself.
    clickThroughWindow(chip());
    if (popHolding(QStringLiteral("全部还原")) == nullptr) clickThroughWindow(chip());
    box = popHolding(QStringLiteral("全部还原"));
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->frameGeometry().top(), chipR.bottom()) << "moved under the chip";
    EXPECT_LE(box->frameGeometry().top(), chipR.bottom() + 12);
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

// Saturated pixels in a picture: the colours of a palette swatch, which the
// note box, drawn in greys, has none of.
int saturated(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.hsvSaturation() > 120 && c.value() > 80;
        }
    }
    return n;
}

// The palette section of a board's page as drawn: the strip the swatch and
// the note box share, and the note box's title when it shows.
struct PaletteDrawn {
    QImage strip;
    QString box;
};
PaletteDrawn paletteDrawn(LightsPage& page) {
    QCoreApplication::processEvents();
    platform::drainMainQueue();
    QWidget* section = page.window()->findChild<QWidget*>(QStringLiteral("配色区"));
    if (section == nullptr) return {};
    auto* f = section->findChild<FixedPaletteView*>();
    return {testing_support::picture(section->findChild<SwatchView*>()->parentWidget()),
            f != nullptr && f->isVisible() ? f->title() : QString()};
}

// A clip started from the list, or copied onto another board's page, takes
// the palette section with it: the note box says its colours are its own,
// and a click there opens no palette menu whose pick would replace the clip.
TEST_F(PageClicks, ThePaletteSectionFollowsAClipHoweverItStarted) {
    auto l = make("kb");
    auto other = make("kb2");
    LightsPage& page = open(*l);
    LightsPage& otherPage = open(*other);
    for (const auto& b : {l, other}) b->play(effectNamed("波浪·海洋"));
    for (LightsPage* p : {&page, &otherPage}) {
        p->tick();
        const PaletteDrawn before = paletteDrawn(*p);
        ASSERT_GT(saturated(before.strip), 200) << "the family's swatch";
        ASSERT_EQ(before.box, QString());
    }
    // Every look goes to the other board too.
    S().set("lights.autoSync", true);
    QWidget* row = testing_support::rowViewWhere(page, [&](const page::Row& r) {
        return r.kind == page::Row::Kind::gif &&
               l->clips.effects[static_cast<size_t>(r.index)]->name == "ocean";
    });
    ASSERT_NE(row, nullptr);
    click(row);

    for (const auto& b : {l, other}) {
        SCOPED_TRACE(b->board->id);
        LightsPage& p = *b->page;
        ASSERT_EQ(b->player->state().currentName(), std::optional<std::string>("ocean"));
        const PaletteDrawn after = paletteDrawn(p);
        EXPECT_EQ(saturated(after.strip), 0) << "no swatch of the palette before";
        EXPECT_EQ(after.box, QStringLiteral("GIF 原色"));
        // A click where the swatch was opens no palette menu.
        QWidget* section = p.window()->findChild<QWidget*>(QStringLiteral("配色区"));
        QWidget* strip = section->findChild<SwatchView*>()->parentWidget();
        QTest::mouseClick(strip->childAt(strip->rect().center()) != nullptr
                              ? strip->childAt(strip->rect().center())
                              : strip,
                          Qt::LeftButton);
        QCoreApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu, nullptr);
        if (menu != nullptr) menu->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(b->player->state().currentName(), std::optional<std::string>("ocean"));
    }
    S().set("lights.autoSync", false);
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

// The board's calibration file is read off the GUI thread, as a file on a
// slow disk or a network home may take its time: while that read is held,
// the page comes up and names nothing of it; the file is read where the
// read runs (a file that turned bad meanwhile is what it finds) and named
// once the read is in. A page gone before its read came back is left alone,
// and the page made afresh names the file.
TEST_F(PageClicks, TheCalibrationFileIsReadOffTheGuiThreadAndNamedOnceRead) {
    platform::SerialQueue reads("ovik.test.lights.files");
    files = [&reads](std::function<void()> read) { reads.async(std::move(read)); };
    auto l = make("kb");
    const fs::path file = Calibration::url("kb");
    fs::create_directories(file.parent_path());
    fs::remove(file);
    const std::string line = "⚠︎ 灯位校准文件 " + file.string() +
                             " 读不出来（不是 JSON 对象），现在按默认的来；重新做一次会把它另存一份";
    const auto lines = [&l, &file] {
        std::vector<std::string> out;
        if (l->page == nullptr) return out;
        for (QLabel* label : l->page->window()->findChildren<QLabel*>()) {
            if (!label->isVisible()) continue;
            for (const QString& t : label->text().split(QLatin1Char('\n'))) {
                if (t.contains(QString::fromStdString(file.string()))) out.push_back(t.toStdString());
            }
        }
        return out;
    };
    const auto settled = [&reads] {
        // Every read handed over ran; their answers come on the main thread.
        EXPECT_TRUE(reads.sync([] {}));
    };
    {
        testing_support::Gate gate;
        reads.async([&gate] { (void)gate.wait("the test to let the file read go"); });
        open(*l);
        EXPECT_EQ(lines(), std::vector<std::string>{}) << "the file was read as the page came up";
        std::ofstream(file) << "[1, 2, 3]";
        QCoreApplication::processEvents();
        EXPECT_EQ(lines(), std::vector<std::string>{});
        gate.open();
        settled();
        EXPECT_TRUE(QTest::qWaitFor([&] { return lines() == std::vector<std::string>{line}; },
                                    10'000))
            << "never named once read";
    }
    {
        SCOPED_TRACE("the page gone before its read came back");
        l->page.reset();
        testing_support::Gate gate;
        reads.async([&gate] { (void)gate.wait("the test to let the file read go"); });
        open(*l);
        EXPECT_EQ(lines(), std::vector<std::string>{});
        l->page.reset();
        gate.open();
        settled();
        platform::drainMainQueue();
        QCoreApplication::processEvents();
        open(*l);
        settled();
        EXPECT_TRUE(QTest::qWaitFor([&] { return lines() == std::vector<std::string>{line}; },
                                    10'000))
            << "the page made afresh never named the file";
    }
    fs::remove(file);
}

// The calibration's save copies the file aside while the page's read of it
// is still under way: the page, shown again, names the copy, and the read
// that comes back after does not name the file as one still to be copied.
TEST_F(PageClicks, ACalibrationCopiedAsideWhileThePageReadsItIsNamedOnlyWithItsCopy) {
    platform::SerialQueue reads("ovik.test.lights.files");
    files = [&reads](std::function<void()> read) { reads.async(std::move(read)); };
    auto l = make("kb");
    const fs::path file = Calibration::url("kb");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[1, 2, 3]";
    fs::path copy = file;
    copy += ".damaged-20261230-100000";
    const auto lines = [&l, &file] {
        std::vector<std::string> out;
        for (QLabel* label : l->page->window()->findChildren<QLabel*>()) {
            if (!label->isVisible()) continue;
            for (const QString& t : label->text().split(QLatin1Char('\n'))) {
                if (t.contains(QString::fromStdString(file.string()))) out.push_back(t.toStdString());
            }
        }
        return out;
    };
    testing_support::Gate gate;
    reads.async([&gate] { (void)gate.wait("the test to let the file read go"); });
    open(*l);
    std::ofstream(copy) << "[1, 2, 3]";
    StoreFile::noteDamage(Calibration::damageKey("kb"), Calibration::damageWhat,
                          StoreFile::Damage{file, "不是 JSON 对象", copy});
    open(*l);
    const std::vector<std::string> named{"⚠︎ 灯位校准文件 " + file.string() +
                                         " 读不出来（不是 JSON 对象），原文件已另存为 " +
                                         copy.string()};
    EXPECT_EQ(lines(), named);
    gate.open();
    EXPECT_TRUE(reads.sync([] {}));
    platform::drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), named);
    StoreFile::damageSeen(Calibration::damageKey("kb"));
    fs::remove(file);
    fs::remove(copy);
}

// A calibration the window's save copied aside, the window gone before it
// named the copy (and the new file not written): the page names the copy,
// once, and not the old file as one still to be copied.
TEST_F(PageClicks, ACalibrationCopiedAsideIsNamedOnThePageWithItsCopy) {
    auto l = make("kb");
    const fs::path file = Calibration::url("kb");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[1, 2, 3]";
    fs::path copy = file;
    copy += ".damaged-20261230-100000";
    std::ofstream(copy) << "[1, 2, 3]";
    StoreFile::noteDamage(Calibration::damageKey("kb"), Calibration::damageWhat,
                          StoreFile::Damage{file, "不是 JSON 对象", copy});
    LightsPage& page = open(*l);
    std::vector<std::string> lines;
    for (QLabel* label : page.window()->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
            if (line.contains(QString::fromStdString(file.string()))) {
                lines.push_back(line.toStdString());
            }
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"⚠︎ 灯位校准文件 " + file.string() +
                                                " 读不出来（不是 JSON 对象），原文件已另存为 " +
                                                copy.string()}));
    StoreFile::damageSeen(Calibration::damageKey("kb"));
    fs::remove(file);
    fs::remove(copy);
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

// A settings file with lines that do not parse, which cannot be copied
// aside (the disk takes no file that large): nothing is written over it, so
// the page names it with what keeps it from being replaced, says that the
// changes of this run are not kept, and the changes stay in force.
TEST_F(PageClicks, ADamagedSettingsFileThatCannotBeCopiedAsideIsNamedAndTheChangesAreSaidUnsaved) {
    const fs::path folder = tmp / "settings-uncopied";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "Ovik.ini";
    std::string original = "[General]\nspeed=2\n";
    while (original.size() < 8192) original += "买牛奶 周五交报告 这一行不是设置\n";
    std::ofstream(file, std::ios::binary) << original;
    const auto onDisk = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto copies = [&folder] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += e.path().filename().string().starts_with("Ovik.ini.damaged-");
        return n;
    };
    // No file past 4 KiB can be made while it lives: the copy cannot be.
    const testing_support::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    static auto* const writeClock = new platform::FakeClock();
    static auto* const writeQueue =
        new platform::SerialQueue("page-settings-uncopied", *writeClock);
    platform::IniSettingsOptions options;
    options.queue = writeQueue;
    platform::installSettings(platform::makeIniSettings(file.string(), {}, options));
    auto l = make("kb");
    LightsPage& page = open(*l);
    QWidget* win = page.window();
    QAbstractButton* next = buttonWithTip(win, QStringLiteral("下一个"));
    ASSERT_NE(next, nullptr);
    const std::optional<std::string> before = platform::settings().text("lights.kb.last");
    click(next);
    const std::optional<std::string> played = platform::settings().text("lights.kb.last");
    ASSERT_TRUE(played.has_value());
    EXPECT_NE(played, before);
    EXPECT_FALSE(platform::flushSettings()) << "nothing may be written over the file";

    const auto lines = [&] {
        page.tick();
        std::vector<std::string> out;
        for (QLabel* label : win->findChildren<QLabel*>()) {
            if (!label->isVisible()) continue;
            for (const QString& line : label->text().split(QLatin1Char('\n'))) {
                if (line.contains(QString::fromStdString(file.string())))
                    out.push_back(line.toStdString());
            }
        }
        return out;
    };
    const std::string path = file.string();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "⚠︎ 设置文件 " + path +
                      " 读不出来（有读不懂的行），也没能另存；为了不覆盖它，现在什么都存不进去",
                  "⚠︎ 设置文件 " + path +
                      " 写不进去（有读不懂的行的旧文件备份不了，为了不覆盖它，什么都不往里写），"
                      "刚才的改动只在这次运行里有效；等它能写了，下一次改动会一起存上",
              }));
    EXPECT_EQ(platform::settings().text("lights.kb.last"), played) << "the change stays in force";
    EXPECT_EQ(platform::settings().text("speed"), "2") << "and so does what the file held";
    EXPECT_EQ(onDisk(), original);
    EXPECT_EQ(copies(), 0u);
    l->page.reset();
    platform::installSettings(platform::makeMemorySettings());
    fs::remove_all(folder);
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
