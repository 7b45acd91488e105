// The lights page as its window shows it: the status line of the info card,
// the keyboard focus when the page opens, and the clip pictures of the
// effect list, all read from the live (offscreen) window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "drivers/ikbc/ikbc_link.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/sim/sim_k99.h"
#include "effects/music_style.h"
#include "lights/gif_scan.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/page_header.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "platform/hid/hid_service.h"
#include "platform/hid/sim_hid.h"
#include "support/deadline.h"
#include "support/gui_app.h"
#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/opts_controls.h"

namespace ovik::lightstest {
namespace {

class PageStatus : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        Ikbc108::setIssue(std::nullopt);
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }

    // The status line as the window shows it: empty while it is hidden.
    static std::string shown(LightsPage& p) {
        p.tick();
        const auto* s = p.regions().header->statusLine();
        return s->isHidden() ? std::string() : s->text().toStdString();
    }

    // Runs the player until it has sent a frame.
    void runUntilSent(Lights& l) {
        for (int i = 0; i < 40 && l.player->state().lastSent().empty(); ++i) {
            clock.advance(0.05);
            l.player->runOnce();
        }
        ASSERT_FALSE(l.player->state().lastSent().empty());
    }
};

// Parts of the status line, each on its own, and joined in their order.
TEST(PageStatusText, EachConditionHasItsPartInOrder) {
    using page::StatusState;
    struct Case {
        StatusState s;
        std::string want;
    };
    const auto playing = [] {
        StatusState s;
        s.playing = true;
        return s;
    };
    std::vector<Case> cases;
    cases.push_back({playing(), ""});
    cases.push_back({StatusState{}, "已停止，键盘显示自带灯效"});
    {
        StatusState s;
        s.overlayOnly = true;
        s.overlayName = "涟漪";
        cases.push_back({s, "只看叠加：涟漪"});
        s.overlayName.reset();
        cases.push_back({s, "只看叠加：无"});
    }
    {
        StatusState s = playing();
        s.idlePaused = true;
        s.frozen = true;
        cases.push_back({s, "键盘闲置，已暂停"});
        s.idlePaused = false;
        cases.push_back({s, "已暂停（画面定格），再按一次「暂停」快捷键接着播"});
        s.playing = false;
        cases.push_back({s, "已停止，键盘显示自带灯效"});
    }
    {
        StatusState s = playing();
        s.boardIssue = "切不过去";
        cases.push_back({s, "⚠︎ 切不过去"});
        s.playing = false;
        cases.push_back({s, "已停止，键盘显示自带灯效"}) ;
    }
    {
        StatusState s;
        s.receiverMissing = true;
        s.idlePaused = true;
        cases.push_back({s, "已停止，键盘显示自带灯效 · 键盘闲置，已暂停 · ⚠︎ 接收器未连接"});
    }
    for (const Case& c : cases) EXPECT_EQ(page::statusText(c.s), c.want) << c.want;
}

TEST(StatusLines, ThePageAndTheStateFileSayTheSameStateInTheirOwnWords) {
    struct Case {
        page::StatusState in;
        const char* page;
        const char* file;
    };
    auto state = [](std::optional<std::string> name, bool playing) {
        page::StatusState s;
        s.name = std::move(name);
        s.playing = playing;
        return s;
    };
    page::StatusState idle = state("流星破晓", true);
    idle.idlePaused = true;
    page::StatusState frozen = state("流星破晓", true);
    frozen.frozen = true;
    page::StatusState loading = state("sunrise-2", true);
    loading.loading = true;
    page::StatusState unplugged = state("流星破晓", true);
    unplugged.receiverMissing = true;
    const Case cases[] = {
        {state(std::nullopt, false), "已停止，键盘显示自带灯效", "已停止(板载灯效)"},
        {state("流星破晓", false), "已停止，键盘显示自带灯效", "已停止(板载灯效)"},
        {state("流星破晓", true), "", "播放中: 流星破晓"},
        {loading, "", "加载中: sunrise-2"},
        {idle, "键盘闲置，已暂停", "键盘 5 分钟没按键,暂停让它休眠: 流星破晓"},
        {frozen, "已暂停（画面定格），再按一次「暂停」快捷键接着播", "已暂停(画面定格): 流星破晓"},
        {unplugged, "⚠︎ 接收器未连接", "播放中: 流星破晓"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page::statusText(c.in), c.page) << c.file;
        EXPECT_EQ(page::stateFileLine(c.in, 5.9), c.file) << c.page;
    }
}

TEST_F(PageStatus, TheStateFileLineAndThePageLineFollowTheSamePlayer) {
    auto l = make("kb");
    LightsPage& p = *(l->opener.showPreview(), l->page);
    EXPECT_EQ(shown(p), "已停止，键盘显示自带灯效");
    EXPECT_EQ(l->status.statusLine(), "已停止(板载灯效)");
    ReactiveEffect e;
    for (const ReactiveEffect& r : ReactiveEffect::ambientAll()) {
        if (r.ambient && !r.music) {
            e = r;
            break;
        }
    }
    ASSERT_FALSE(e.name.empty());
    l->play(e);
    EXPECT_EQ(shown(p), "");
    EXPECT_EQ(l->status.statusLine(), "播放中: " + e.name);
    l->stop();
    EXPECT_EQ(shown(p), "已停止，键盘显示自带灯效");
    EXPECT_EQ(l->status.statusLine(), "已停止(板载灯效)");
}

TEST_F(PageStatus, StoppedPlayingAndOverlayOnlyOnTheWindowsStatusLine) {
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& p = *l->page;
    EXPECT_EQ(shown(p), "已停止，键盘显示自带灯效");
    EXPECT_EQ(p.regions().header->statusLine()->toolTip().toStdString(),
              "已停止，键盘显示自带灯效");
    l->play(plainAmbient());
    runUntilSent(*l);
    EXPECT_EQ(shown(p), "") << "nothing while it plays normally";
    EXPECT_TRUE(p.regions().header->statusLine()->isHidden());
}

TEST_F(PageStatus, TheIkbcBoardsOwnProblemShowsOnlyOnItsPageWhilePlaying) {
    // The ikbc family tells its board's current problem.
    auto ikbc = make(Ikbc108::tag, true, false,
                     [](Board& b) { b.issue = [] { return Ikbc108::issue(); }; });
    auto other = make("kb");
    ikbc->opener.showPreview();
    other->opener.showPreview();
    ikbc->play(plainAmbient());
    other->play(plainAmbient());
    runUntilSent(*ikbc);
    runUntilSent(*other);
    Ikbc108::setIssue(std::string(Ikbc108::modeHint));
    EXPECT_EQ(shown(*ikbc->page), std::string("⚠︎ ") + Ikbc108::modeHint);
    EXPECT_EQ(shown(*other->page), "") << "another board's page says nothing of it";
    ikbc->stop();
    EXPECT_EQ(shown(*ikbc->page), "已停止，键盘显示自带灯效");
}

// The device tag's dot as the window draws it: green (the system green)
// while lit, the grey of tertiary text otherwise.
enum class Dot { green, grey, other };
Dot dotOf(LightsPage& p) {
    auto* tag = p.window()->findChild<DeviceTagView*>();
    if (tag == nullptr) {
        ADD_FAILURE() << "the page has a device tag";
        return Dot::other;
    }
    const QImage img = tag->grab().toImage();
    // The dot is the 7-point circle at x 11 to 18 on the tag's middle line.
    const QColor c = img.pixelColor(int(14.5 * img.devicePixelRatio()),
                                    int(img.height() / 2));
    if (c.green() > c.red() + 60 && c.green() > c.blue() + 40) return Dot::green;
    if (std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16) return Dot::grey;
    return Dot::other;
}

const char* dotName(Dot d) {
    return d == Dot::green ? "green" : d == Dot::grey ? "grey" : "other";
}

// A receiver pulled out while the page shows: the dot follows the link at
// every refresh, and the status line names the missing receiver once the
// devices were looked at. (Its link opens a device again by the wall clock,
// so plugging it back in is seen in the running program.)
TEST_F(PageStatus, TheDotAndTheStatusLineFollowAReceiverPulledOut) {
    auto hid = platform::SimHid::create(clock);
    platform::ScopedHidService use(hid);
    sim::SimK99 receiver(*hid, sim::SimK99::receiverProfile());
    Lights::Env env;
    env.player = LightPlayer::Env{&clock, &activity, false};
    env.player.decode = [](std::function<void()> job) { job(); };
    env.sleep = &sleep;
    env.later = [this](double s, std::function<void()> fn) { later.emplace_back(s, std::move(fn)); };
    S().set(catalog::k99()->prefix + "folder", (tmp / "k99-gifs").string());
    auto l = Lights::make(catalog::k99(), env);
    made.push_back(l);
    EXPECT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
    settlePresence();
    l->opener.showPreview();
    // There, before its first frame: nothing is missing, the link reaches
    // nothing yet.
    EXPECT_EQ(shown(*l->page), "已停止，键盘显示自带灯效");
    EXPECT_EQ(dotName(dotOf(*l->page)), std::string("grey"));
    l->play(plainAmbient());
    runUntilSent(*l);
    ASSERT_TRUE(l->player->connected());
    EXPECT_EQ(shown(*l->page), "");
    EXPECT_EQ(dotName(dotOf(*l->page)), std::string("green"));

    receiver.device()->unplug();
    for (int i = 0; i < 10 && l->player->connected(); ++i) {
        clock.advance(0.05);
        l->player->runOnce();
    }
    ASSERT_FALSE(l->player->connected());
    // The next refresh greys the dot, whether or not the devices were
    // looked at since.
    EXPECT_EQ(shown(*l->page), "");
    EXPECT_EQ(dotName(dotOf(*l->page)), std::string("grey"));
    settlePresence();
    EXPECT_EQ(shown(*l->page), "⚠︎ 接收器未连接");

    l->stop();
}

// A link whose reach the test sets.
class ReachLink final : public FrameLink {
  public:
    bool connected() const override { return on.load(); }
    bool send(const Frame&) override { return on.load(); }
    void release() override {}
    std::atomic<bool> on{false};
};

// Only a board reached through a receiver can miss it, and only while the
// devices were seen without it and its link reaches nothing.
TEST_F(PageStatus, OnlyAnAbsentReceiverIsNamedMissing) {
    struct Case {
        const char* what;
        bool viaReceiver;
        bool present;
        bool linkUp;
        const char* line;
    };
    const Case cases[] = {
        {"a receiver that is not there", true, false, false,
         "已停止，键盘显示自带灯效 · ⚠︎ 接收器未连接"},
        {"a receiver there before its first frame", true, true, false, "已停止，键盘显示自带灯效"},
        {"a receiver whose link still reaches it", true, false, true, "已停止，键盘显示自带灯效"},
        {"a wired board after stop", false, true, false, "已停止，键盘显示自带灯效"},
        {"a wired board pulled out", false, false, false, "已停止，键盘显示自带灯效"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "rx" + std::to_string(n++);
        auto link = std::make_shared<ReachLink>();
        link->on = c.linkUp;
        const bool present = c.present;
        auto board = std::make_shared<Board>(
            id, id, playertest::makeBoard(id, [link] { return link; })->keys, 0x1234, 0x5678, -1,
            "lights." + id + ".", [link] { return link; }, [present] { return present; });
        board->viaReceiver = c.viaReceiver;
        S().set(board->prefix + "folder", (tmp / (id + "-gifs")).string());
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        auto l = Lights::make(board, env);
        made.push_back(l);
        l->clips.scan().wait();
        if (c.linkUp) {
            // A link reaches its keyboard only once its player used it: it
            // played, and was stopped again.
            l->play(plainAmbient());
            runUntilSent(*l);
            l->stop();
            clock.advance(0.05);
            l->player->runOnce();
        }
        settlePresence();
        l->opener.showPreview();
        EXPECT_EQ(shown(*l->page), c.line) << c.what;
        EXPECT_EQ(dotName(dotOf(*l->page)), std::string(c.linkUp ? "green" : "grey")) << c.what;
        l->page->window()->hide();
    }
}

// The page opens with no control holding the keyboard: what the user types
// goes to the lit keyboard, not into the search field.
TEST_F(PageStatus, TypingRightAfterOpeningStaysOutOfTheSearchField) {
    auto l = make("kb");
    l->setOverlay(effectNamed("涟漪"));
    l->opener.showPreview();
    LightsPage& p = *l->page;
    QWidget* win = p.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    EXPECT_FALSE(p.column().search()->hasFocus());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, "abc");
    EXPECT_EQ(p.column().search()->text(), QString()) << "the keys did not fill the search field";
    p.tick();
    EXPECT_FALSE(p.column().search()->hasFocus());

    // Opened again after the user typed a search, it gives the keys back.
    QTest::mouseClick(p.column().search(), Qt::LeftButton);
    ASSERT_TRUE(p.column().search()->hasFocus());
    win->hide();
    l->opener.showPreview();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    EXPECT_FALSE(p.column().search()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "xyz");
    EXPECT_EQ(p.column().search()->text(), QString());
}

// The clip lines have their pictures once the page is built, drawn off the
// GUI thread: the folder was scanned before the page existed.
TEST_F(PageStatus, ClipLinesHavePicturesAfterThePageOpens) {
    const auto dir = tmp / "clips";
    std::filesystem::create_directories(dir);
    QImage red(655, 240, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "red.png").string())));
    S().set("lights.kb.folder", dir.string());
    auto l = make("kb");
    ASSERT_FALSE(l->clips.effects.empty());
    EXPECT_TRUE(l->clips.thumbs.empty()) << "no pictures before the page exists";
    l->opener.showPreview();
    LightsPage& p = *l->page;

    // Everything queued on the clip queue so far has run, and so has what it
    // handed to the main thread.
    std::promise<void> queued;
    GifScan::background([&queued] { queued.set_value(); });
    ASSERT_TRUE(testing_support::ready(queued.get_future(), "the clip queue's earlier work"));
    platform::drainMainQueue();

    int clipLines = 0;
    for (size_t i = 0; i < p.column().rows().size(); ++i) {
        const page::Row& r = p.column().rows()[i];
        if (r.kind != page::Row::Kind::gif) continue;
        ++clipLines;
        const QImage img = p.column().effectTable().lineThumb(static_cast<int>(i));
        ASSERT_FALSE(img.isNull()) << "clip line " << i << " has no picture";
        if (l->clips.effects[static_cast<size_t>(r.index)]->name != "red") continue;
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        int reds = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb c = rgb.pixel(x, y);
                reds += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
            }
        }
        EXPECT_GT(reds, 50) << "the red clip's picture shows red keys";
    }
    EXPECT_GE(clipLines, 1);
}


// The overlay's and the music layer's "跟随底层" boxes: while a layer follows
// the base its own sliders are hidden and the box names the base values.
TEST_F(PageStatus, FollowBoxesNameTheBaseValuesOrShowTheLayersOwnSliders) {
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& p = *l->page;
    QWidget* win = p.window();
    // The overlay's look can be set while an overlay plays over an ambient base.
    l->play(plainAmbient());
    l->setOverlay(effectNamed("涟漪"));
    runUntilSent(*l);
    p.tick();
    const QString tip = QStringLiteral("打开：和底层用一样的亮度、饱和度；关掉：这一层单独调");
    std::vector<SwitchControl*> switches;
    for (auto* sw : win->findChildren<SwitchControl*>()) {
        if (sw->toolTip() == tip) switches.push_back(sw);
    }
    ASSERT_EQ(switches.size(), 2u) << "the overlay's and the music layer's";
    const QString want = QStringLiteral("跟随底层：亮度 100% · 饱和度 100%");
    // The follow label and the slider row of the box that holds `sw`.
    auto followLabel = [&](SwitchControl* sw) -> QLabel* {
        QWidget* box = sw->parentWidget()->parentWidget();
        for (auto* label : box->findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("跟随底层："))) return label;
        }
        return nullptr;
    };
    auto ownSliders = [&](SwitchControl* sw) {
        QWidget* box = sw->parentWidget()->parentWidget();
        int shown = 0;
        for (auto* s : box->findChildren<page::rows::ValueSlider*>()) shown += s->isVisibleTo(box);
        return shown;
    };
    for (SwitchControl* sw : switches) {
        ASSERT_TRUE(sw->isOn());
        QLabel* label = followLabel(sw);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), want);
        EXPECT_TRUE(label->isVisibleTo(win));
        EXPECT_EQ(ownSliders(sw), 0);
    }

    // The overlay gets its own look: its sliders show, the music box stays.
    QTest::mouseClick(switches[0], Qt::LeftButton);
    ASSERT_FALSE(switches[0]->isOn()) << switches[0]->width() << "x" << switches[0]->height()
                                      << " enabled " << switches[0]->isEnabled() << " visible "
                                      << switches[0]->isVisibleTo(win);
    EXPECT_FALSE(l->player->look().ovFollow());
    EXPECT_FALSE(S().boolean("lights.kb.ovFollow", true));
    EXPECT_FALSE(followLabel(switches[0])->isVisibleTo(win));
    EXPECT_EQ(ownSliders(switches[0]), 2);
    EXPECT_TRUE(followLabel(switches[1])->isVisibleTo(win));
    EXPECT_EQ(ownSliders(switches[1]), 0);

    // The music layer too; then the overlay follows again.
    QTest::mouseClick(switches[1], Qt::LeftButton);
    ASSERT_FALSE(switches[1]->isOn()) << switches[1]->width() << "x" << switches[1]->height()
                                      << " enabled " << switches[1]->isEnabled() << " visible "
                                      << switches[1]->isVisibleTo(win);
    EXPECT_FALSE(l->player->look().musFollow());
    EXPECT_FALSE(followLabel(switches[1])->isVisibleTo(win));
    EXPECT_EQ(ownSliders(switches[1]), 2);
    QTest::mouseClick(switches[0], Qt::LeftButton);
    EXPECT_TRUE(l->player->look().ovFollow());
    EXPECT_TRUE(followLabel(switches[0])->isVisibleTo(win));
    EXPECT_EQ(ownSliders(switches[0]), 0);
}


// A click in the middle of segment `i` of a segmented row.
void clickSegment(SegmentedRow* row, int i) {
    const int w = row->width();
    QTest::mouseClick(row, Qt::LeftButton, {},
                      QPoint(w * (2 * i + 1) / (2 * row->count()), row->height() / 2));
}

// The music style row of a page: the segmented row with the four styles.
SegmentedRow* styleRow(LightsPage& p) {
    for (auto* r : p.window()->findChildren<SegmentedRow*>()) {
        if (r->count() == 4) return r;
    }
    return nullptr;
}

QAbstractButton* buttonTitled(QWidget* root, const QString& title) {
    for (auto* b : root->findChildren<QAbstractButton*>()) {
        if (b->text() == title) return b;
    }
    return nullptr;
}

// The open custom-style editor: the shown top-level window with its reset button.
QWidget* styleEditor() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && buttonTitled(w, QStringLiteral("恢复成起点")) != nullptr) return w;
    }
    return nullptr;
}

// The summary label: the label in the row of the "调整…" button.
QLabel* summaryOf(LightsPage& p) {
    QAbstractButton* adj = buttonTitled(p.window(), QStringLiteral("调整…"));
    if (adj == nullptr) return nullptr;
    for (auto* l : adj->parentWidget()->findChildren<QLabel*>()) {
        if (l->text().startsWith(QStringLiteral("起点 "))) return l;
    }
    return nullptr;
}

TEST(StyleSummary, NamesTheStartAndEveryDialAwayFrom100) {
    MusicCustom strong;
    strong.base = MusicStyle::strong;
    strong.lo = 1.2;
    strong.beat = 0.8;
    EXPECT_EQ(Looks::styleSummary(strong), "起点 强烈 · 低频 120% · 鼓点 80%");
    EXPECT_EQ(Looks::styleSummary(MusicCustom{}), "起点 柔和 · 其余都是 100%");
    MusicCustom all;
    all.base = MusicStyle::standard;
    all.lo = 0;
    all.mid = 2;
    all.hi = 1.05;
    all.amp = 0.5;
    all.rise = 1.5;
    all.fall = 0.95;
    all.beat = 1.25;
    EXPECT_EQ(Looks::styleSummary(all),
              "起点 标准 · 低频 0% · 中频 200% · 高频 105% · 起伏 50% · 上升 150% · 回落 95% · "
              "鼓点 125%");
}

// The custom music style is edited on one page and every open page follows.
TEST_F(PageStatus, TheCustomStyleIsAdjustedInStepsAndEveryOpenPageFollows) {
    MusicStyles::set(MusicStyle::soft);
    MusicStyles::setCustom(MusicCustom{});
    auto a = make("kb");
    auto b = make("kb2");
    a->opener.showPreview();
    b->opener.showPreview();
    LightsPage& pa = *a->page;
    LightsPage& pb = *b->page;
    SegmentedRow* rowA = styleRow(pa);
    ASSERT_NE(rowA, nullptr);
    QAbstractButton* adjA = buttonTitled(pa.window(), QStringLiteral("调整…"));
    QAbstractButton* adjB = buttonTitled(pb.window(), QStringLiteral("调整…"));
    ASSERT_NE(adjA, nullptr);
    ASSERT_NE(adjB, nullptr);
    EXPECT_FALSE(adjA->isVisibleTo(pa.window())) << "only for the custom style";

    // The first pick of 自定义 opens the editor; both pages show the row.
    clickSegment(rowA, 3);
    EXPECT_EQ(MusicStyles::current(), MusicStyle::custom);
    EXPECT_TRUE(adjA->isVisibleTo(pa.window()));
    EXPECT_TRUE(adjB->isVisibleTo(pb.window()));
    EXPECT_EQ(styleRow(pb)->selected(), 3);
    ASSERT_NE(summaryOf(pb), nullptr);
    EXPECT_EQ(summaryOf(pb)->text(), QStringLiteral("起点 柔和 · 其余都是 100%"));
    QWidget* editor = styleEditor();
    ASSERT_NE(editor, nullptr) << "the editor opens by itself the first time";
    auto sliders = editor->findChildren<page::rows::ValueSlider*>();
    ASSERT_EQ(sliders.size(), 7);

    // A dial moves in 5 % steps and snaps to 100 %.
    struct Move {
        double to, stored;
        const char* summary;
    };
    const Move moves[] = {{1.13, 1.15, "起点 柔和 · 低频 115%"},
                          {0.98, 1.0, "起点 柔和 · 其余都是 100%"},
                          {1.02, 1.0, "起点 柔和 · 其余都是 100%"},
                          {0.5, 0.5, "起点 柔和 · 低频 50%"}};
    for (const Move& m : moves) {
        sliders[0]->setValue(m.to);
        EXPECT_DOUBLE_EQ(MusicStyles::customSet().lo, m.stored) << m.to;
        EXPECT_EQ(summaryOf(pb)->text().toStdString(), m.summary) << m.to;
        EXPECT_EQ(summaryOf(pa)->text().toStdString(), m.summary) << m.to;
    }

    // Another starting style, then the reset: the dials go back, the start stays.
    SegmentedRow* base = nullptr;
    for (auto* r : editor->findChildren<SegmentedRow*>()) {
        if (r->count() == 3) base = r;
    }
    ASSERT_NE(base, nullptr);
    clickSegment(base, 2);
    EXPECT_EQ(MusicStyles::customSet().base, MusicStyle::strong);
    EXPECT_EQ(summaryOf(pb)->text(), QStringLiteral("起点 强烈 · 低频 50%"));
    QTest::mouseClick(buttonTitled(editor, QStringLiteral("恢复成起点")), Qt::LeftButton);
    EXPECT_EQ(MusicStyles::customSet().base, MusicStyle::strong);
    EXPECT_DOUBLE_EQ(MusicStyles::customSet().lo, 1.0);
    EXPECT_EQ(summaryOf(pb)->text(), QStringLiteral("起点 强烈 · 其余都是 100%"));
    EXPECT_NEAR(sliders[0]->value(), 1.0, 1e-9) << "the open editor reads 100% again";
    editor->close();

    // Picked again later, the editor stays closed; a built-in style hides the row.
    clickSegment(rowA, 0);
    EXPECT_FALSE(adjB->isVisibleTo(pb.window()));
    clickSegment(rowA, 3);
    EXPECT_EQ(styleEditor(), nullptr);
    MusicStyles::set(MusicStyle::soft);
    MusicStyles::setCustom(MusicCustom{});
}

}  // namespace
}  // namespace ovik::lightstest
