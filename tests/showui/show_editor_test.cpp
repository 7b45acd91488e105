// The show editor driven through its controls offscreen: opening, lengths
// typed and stepped, the uniform interval, transitions, solo play, adding,
// moving and deleting segments, choosing effects and palettes, and the
// endings (save, restore, delete, cancel) with export and the share code.
#include "showui/show_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "boards/key_map.h"
#include "effects/effect_families.h"
#include "effects/effect_variants.h"
#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "showui/show_fx_picker.h"
#include "showui/show_ui_env.h"
#include "showui/show_views.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "support/ink.h"
#include "support/scoped_env.h"
#include "ui/buttons.h"
#include "ui/opts_controls.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;
namespace fs = std::filesystem;

// Fixture for the tests below. It starts each one with the saved shows cleared, records what the
// editor reports through its host, and holds back delayed steps so a test decides when they run.
// Members keep the names of played effects and the endings, so a test checks both what the editor
// holds and what it told the outside.
class Editor : public testing::Test {
  protected:
    // The application object has to exist before any widget is made, so guiApp() comes first. The
    // hook for delayed steps is in place before a test can open an editor.
    void SetUp() override {
        testing_support::guiApp();
        reset();
        // Instead of starting a timer, each step is kept with its delay in seconds. The context
        // object is not kept, so run the steps while the editor they belong to is still alive.
        ShowUI::env().later = [this](double s, QObject*, std::function<void()> fn) {
            later.emplace_back(s, std::move(fn));
        };
        // The process id keeps test processes running side by side out of each other's directory.
        tmp = fs::temp_directory_path() / ("ovik-editor-" + std::to_string(::getpid()));
        fs::create_directories(tmp);
    }
    // Deletes an editor the test left open while the hooks are still set, then puts the
    // environment back to its defaults. The order matters: the hook captures this fixture and must
    // not outlast it.
    void TearDown() override {
        if (editor) delete editor.data();
        ShowUI::env() = {};
        reset();
        // With an error code, remove_all reports a failure instead of throwing, so a directory
        // that cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }
    // Runs before and after each test, so shows left by a test that stopped halfway do not reach
    // the next one. Matching by prefix also takes settings whose keys merely begin with the
    // store's key.
    static void reset() {
        for (const auto& k : platform::settings().keys()) {
            if (k.starts_with(LS::key())) platform::settings().remove(k);
        }
        LS::resetForTesting();
    }

    // Builds a host whose callbacks write into previews and told. They capture the fixture, so an
    // editor made with this host must not outlive it. A test that needs a different board changes
    // the returned copy before opening.
    LightShowEditor::Host host() {
        LightShowEditor::Host h;
        h.boardId = "edtest";
        h.preview = [this](const ReactiveEffect& e) { previews.push_back(e.name); };
        h.saved = [this](const std::string& n) { told.push_back("saved:" + n); };
        h.deleted = [this](const std::string& n) { told.push_back("deleted:" + n); };
        h.cancelled = [this] { told.push_back("cancelled"); };
        // No effect is reported as current, so the tests do not depend on something having played
        // before the editor opened.
        h.current = [] { return std::optional<ReactiveEffect>(); };
        h.keys = KeyMap::k99();
        return h;
    }

    // Opens an editor and remembers it for TearDown. Without a name it starts a new show. The
    // returned reference is good until the editor is deleted; after a step that may close it, go
    // through the guarded pointer instead. Close or delete an earlier editor first, because the
    // fixture tracks a single one.
    LightShowEditor& open(const std::optional<std::string>& name, bool music = false) {
        editor = LightShowEditor::open(host(), name, music);
        return *editor;
    }

    // Types a length into row i's field and ends the editing.
    void type(int i, const QString& text) {
        // Looked up on every call, since an edit may rebuild the rows and replace their fields.
        // Selecting the whole text makes the typing replace the old length rather than add to it.
        QLineEdit* f = editor->secFields()[size_t(i)];
        f->setFocus();
        f->selectAll();
        testing_support::typeText(f, text);
        QTest::keyClick(f, Qt::Key_Return);
    }

    static void click(QWidget* w, QPoint at = {}) { testing_support::click(w, at); }
    // The stepper has no separate child buttons to click here: a point near its top edge steps up,
    // and one 17 pixels lower steps down. Both points depend on the control's size and layout.
    static void stepUp(ShowStepper* s) { click(s, QPoint(7, 3)); }
    static void stepDown(ShowStepper* s) { click(s, QPoint(7, 20)); }

    // The lengths stored in the segments themselves, whatever the uniform interval is. Comparing
    // them shows whether an interval was written into the segments or merely laid over them.
    std::vector<double> secs() const {
        std::vector<double> out;
        for (const auto& s : editor->def().segs) out.push_back(s.sec);
        return out;
    }

    // Whether the editor went once it closed.
    bool gone() {
        // Qt does not carry out a deleteLater() from a plain processEvents() at this level, so the
        // deferred deletion is sent explicitly. The guarded pointer turns null when the editor is
        // really destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return editor.isNull();
    }

    // Runs the delayed steps queued so far.
    void runLater() {
        // The list is taken out before anything runs, because a step may queue another one, and
        // growing the vector during the loop would invalidate it. Newly queued steps wait for the
        // next call.
        auto jobs = std::move(later);
        later.clear();
        for (auto& [_, fn] : jobs) fn();
    }

    // Guarded because the editor deletes itself after closing: it reads as null from then on,
    // which gone() and TearDown rely on.
    QPointer<LightShowEditor> editor;
    // Names of the effects sent to the board, in order. Tests clear it before counting what one
    // action plays.
    std::vector<std::string> previews;
    // The endings in the order reported, as "saved:", "deleted:" with the show's name, or
    // "cancelled".
    std::vector<std::string> told;
    // Delay in seconds and the step to run, oldest first.
    std::vector<std::pair<double, std::function<void()>>> later;
    fs::path tmp;
};

// A name the store does not know is not an error: the editor falls back to a new show, and the
// music flag decides its kind. With nothing stored yet, there is nothing to restore or delete, so
// both buttons are absent rather than disabled.
TEST_F(Editor, AnUnknownNameOpensANewShowOfTheAskedKindAndPlaysIt) {
    auto& e = open(std::string("没有这场秀"), true);
    EXPECT_FALSE(e.original());
    EXPECT_TRUE(e.def().music);
    EXPECT_EQ(e.def().name, "我的音乐灯光秀");
    ASSERT_EQ(e.def().segs.size(), 2u);
    EXPECT_EQ(e.def().segs[0].effect, "频谱柱·光谱");
    EXPECT_EQ(e.def().segs[1].sec, 20);
    EXPECT_EQ(e.restoreButton(), nullptr);
    EXPECT_EQ(e.deleteButton(), nullptr);
    // Opening plays the show exactly once, under an effect name made of the kind, a colon and the
    // show's name.
    EXPECT_EQ(previews, std::vector<std::string>{"音乐灯光秀:我的音乐灯光秀"});
    EXPECT_EQ(e.panel()->windowTitle(), QStringLiteral("音乐灯光秀"));
    EXPECT_TRUE(e.panel()->isVisible());
    EXPECT_EQ(e.totalLabel()->text(), QStringLiteral("2 段 · 共 40 秒"));
}

// A built-in show is edited through a saved override under the same name, which is why its name is
// locked and it has a restore button where a user's show has a delete button.
TEST_F(Editor, ABuiltInShowKeepsItsNameAndOffersItsDefaultBack) {
    auto& e = open(std::string("星河漫游"));
    EXPECT_EQ(e.original(), "星河漫游");
    EXPECT_FALSE(e.nameField()->isEnabled());
    EXPECT_EQ(e.nameField()->toolTip(),
              QStringLiteral("默认节目不能改名；改了内容会另存一份，点「还原默认」换回原版"));
    EXPECT_EQ(e.deleteButton(), nullptr);
    ASSERT_NE(e.restoreButton(), nullptr);
    EXPECT_FALSE(e.restoreButton()->isEnabled()) << "never changed, never saved";
    // Any small edit would do; the switch makes the content differ from the default, and that
    // enables restoring before anything is saved.
    click(e.shuffleSwitch());
    EXPECT_TRUE(e.def().shuffle);
    EXPECT_TRUE(e.restoreButton()->isEnabled()) << "after an edit";
    // Saved changed: an override under the built-in's own name.
    click(e.saveButton());
    EXPECT_EQ(told, std::vector<std::string>{"saved:星河漫游"});
    // From here the first reference is dead. The editor has to be gone before another is opened
    // into the same pointer.
    EXPECT_TRUE(gone()) << "closed";
    EXPECT_TRUE(LS::modified("星河漫游"));
    // Opened again, restore is on at once; it brings the default back.
    told.clear();
    auto& again = open(std::string("星河漫游"));
    EXPECT_TRUE(again.restoreButton()->isEnabled());
    click(again.restoreButton());
    // Restoring ends as a save under the same name, not as a deletion: the show still exists, just
    // without its override.
    EXPECT_EQ(told, std::vector<std::string>{"saved:星河漫游"});
    EXPECT_FALSE(LS::modified("星河漫游"));
}

TEST_F(Editor, TypedLengthsAreReadInsideTheirBounds) {
    open(std::nullopt);
    struct Case {
        QString typed;
        double sec;
        QString shown;
    };
    // Spaces, tabs and a unit are ignored, the number is held within 3 to 300 and rounded to the
    // nearest half. So 7.3 is 14.6 halves, becomes 15 and gives 7.5, while 12.3 is 24.6 halves,
    // becomes 25 and gives 12.5.
    const Case cases[] = {
        {QStringLiteral("  45 s "), 45, QStringLiteral("45 秒")},
        {QStringLiteral("2"), 3, QStringLiteral("3 秒")},
        {QStringLiteral("301"), 300, QStringLiteral("300 秒")},
        {QStringLiteral("7.3"), 7.5, QStringLiteral("7.5 秒")},
        {QStringLiteral("12.3秒"), 12.5, QStringLiteral("12.5 秒")},
        {QStringLiteral("\t8\t"), 8, QStringLiteral("8 秒")},
    };
    // Every case goes into the same row, so each starts from the length the one before left. The
    // stored value, the field's text and the stepper must agree after each.
    for (const Case& c : cases) {
        type(0, c.typed);
        EXPECT_EQ(editor->def().segs[0].sec, c.sec) << c.typed.toStdString();
        EXPECT_EQ(editor->secFields()[0]->text(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(editor->secSteppers()[0]->value(), c.sec);
    }
    EXPECT_TRUE(editor->message()->text().isEmpty());
    // The last case left 8, so that is the length refused text has to fall back to, in the show
    // and in the field.
    type(0, QStringLiteral("abc"));
    EXPECT_EQ(editor->def().segs[0].sec, 8) << "letters change nothing";
    EXPECT_EQ(editor->secFields()[0]->text(), QStringLiteral("8 秒"));
    EXPECT_EQ(editor->message()->text(), QStringLiteral("时长要填 3~300 秒的数字"));
}

TEST_F(Editor, SteppingMovesHalfSecondsBelowAMinuteAndFivesFromThereOn) {
    open(std::nullopt);
    struct Case {
        QString from;
        bool up;
        double want;
    };
    // From 60 up, a step goes to the next multiple of 5 rather than adding 5: 62 goes up to 65 or
    // down to 60. Stepping down from exactly 60 already uses the fine step and gives 59.5. At 3
    // and 300 a step outwards changes nothing.
    const Case cases[] = {
        {QStringLiteral("59.5"), true, 60},  {QStringLiteral("60"), true, 65},
        {QStringLiteral("62"), true, 65},    {QStringLiteral("298"), true, 300},
        {QStringLiteral("62"), false, 60},   {QStringLiteral("65"), false, 60},
        {QStringLiteral("60"), false, 59.5}, {QStringLiteral("3"), false, 3},
        {QStringLiteral("300"), true, 300},
    };
    for (const Case& c : cases) {
        type(0, c.from);
        c.up ? stepUp(editor->secSteppers()[0]) : stepDown(editor->secSteppers()[0]);
        EXPECT_EQ(editor->def().segs[0].sec, c.want)
            << c.from.toStdString() << (c.up ? " up" : " down");
        EXPECT_EQ(editor->secSteppers()[0]->value(), c.want);
    }
}

// The uniform interval and the segments' own lengths are two separate values. This follows what
// each becomes when the interval is ended by typing and when it is ended by its switch.
TEST_F(Editor, ALengthOfItsOwnEndsTheUniformInterval) {
    auto& e = open(std::nullopt);
    click(e.addButton());
    ASSERT_EQ(e.def().segs.size(), 3u);
    click(e.everySwitch());
    ASSERT_EQ(e.def().every, 20.0);
    for (QLineEdit* f : e.secFields()) EXPECT_EQ(f->text(), QStringLiteral("20 秒"));
    EXPECT_EQ(e.everyLabel()->text(), QStringLiteral("20 秒"));
    EXPECT_EQ(
        e.secFields()[0]->toolTip(),
        QStringLiteral("开着「统一切换间隔」，现在每段都放 20 秒；在这里改会换成每段单独计时"));
    // The same length as the interval changes nothing.
    type(1, QStringLiteral("20"));
    // Ending the editing with the interval's own value must not count as a change; otherwise
    // merely passing through a field would switch the interval off.
    EXPECT_EQ(editor->def().every, 20.0);
    EXPECT_TRUE(editor->message()->text().isEmpty());
    // A different length turns the interval off. The other rows keep showing what they showed,
    // because the interval's 20 becomes their own length.
    type(1, QStringLiteral("30"));
    EXPECT_FALSE(editor->def().every);
    EXPECT_EQ(secs(), (std::vector<double>{20, 30, 20}));
    EXPECT_EQ(editor->message()->text(), QStringLiteral("已改成每段单独计时"));
    EXPECT_EQ(editor->secFields()[0]->toolTip(),
              QStringLiteral("这一段放多久（3~300 秒，可以直接输入）"));
    // The interval from a stepper that stands between whole seconds.
    editor->everyStepper()->setValue(12.6);
    click(editor->everySwitch());
    // The interval is a whole number of seconds, so 12.6 becomes 13 when switched on, and one step
    // up then gives 14.
    EXPECT_EQ(editor->def().every, 13.0);
    stepUp(editor->everyStepper());
    EXPECT_EQ(editor->def().every, 14.0);
    // Off again: every segment has its own length back, the stepper waits
    // at the default interval.
    click(editor->everySwitch());
    EXPECT_FALSE(editor->def().every);
    // The switch drops the interval of 14 without writing it into the segments, unlike typing a
    // length, which copies it to the other rows.
    EXPECT_EQ(secs(), (std::vector<double>{20, 30, 20}));
    EXPECT_EQ(editor->everyStepper()->value(), 20);
    EXPECT_FALSE(editor->everyStepper()->isEnabled());
}

TEST_F(Editor, TheLastTransitionCannotBeUncheckedAndTheListStaysOrdered) {
    ShowDef d;
    d.name = "过渡秀";
    d.segs = {{"流星破晓", 10}, {"星门跃迁", 10}};
    // The stored list repeats one name and holds one that no transition has. After the first edit
    // below, the repeat and the unknown name are both gone from the show.
    d.trans = {"fade", "no-such-transition", "fade"};
    LS::put(d, std::nullopt);
    auto& e = open(std::string("过渡秀"));
    EXPECT_TRUE(e.transBoxes()[0]->isChecked());
    EXPECT_FALSE(e.transBoxes()[1]->isChecked());
    click(e.transBoxes()[1]);  // 光刃横扫
    EXPECT_EQ(e.def().trans, (std::vector<std::string>{"fade", "wipe"}));
    // The first click leaves a single transition; the second tries to take that one away too. The
    // refusal must also check the box again, or it would show something the show does not hold.
    click(e.transBoxes()[0]);
    click(e.transBoxes()[1]);
    EXPECT_EQ(e.def().trans, std::vector<std::string>{"wipe"}) << "the last one stays";
    EXPECT_TRUE(e.transBoxes()[1]->isChecked());
    EXPECT_EQ(e.message()->text(), QStringLiteral("至少留一种过渡"));
    EXPECT_EQ(e.transHint()->text(),
              QStringLiteral("每次从勾选的里随机抽一种，不会连着两次一样；至少留一种。"));
}

// There is one line under each row, and the one under the last row leads back to the start, so it
// exists only while the show loops. Two segments give two lines, and one once looping is off.
TEST_F(Editor, AFixedTransitionNamesEveryLineBetweenRows) {
    auto& e = open(std::nullopt);
    ASSERT_EQ(e.transitionLines().size(), 2u) << "between the rows, and back to the first";
    EXPECT_EQ(e.transitionLines()[0]->text(), QStringLiteral("↓ 随机过渡"));
    EXPECT_EQ(e.transitionLines()[1]->text(), QStringLiteral("↺ 随机过渡，回到第 1 段"));
    EXPECT_FALSE(e.fixedPopup()->isEnabled());
    // "固定" is the second half of the segmented row.
    SegmentedRow* seg = e.modeSegments();
    // Given a real size first, since the click point is worked out from the width. Three quarters
    // across is the middle of the second of two halves.
    seg->resize(seg->sizeHint());
    click(seg, QPoint(seg->width() * 3 / 4, seg->height() / 2));
    EXPECT_TRUE(e.def().fixed);
    for (QCheckBox* b : e.transBoxes()) EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(e.fixedPopup()->isEnabled());
    EXPECT_EQ(e.transitionLines()[0]->text(), QStringLiteral("↓ 淡入淡出"));
    e.fixedPopup()->setCurrentIndex(6);
    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand to make the editor take the new entry.
    emit e.fixedPopup()->activated(6);
    EXPECT_EQ(e.def().trFixed, "blinds");
    EXPECT_EQ(e.transitionLines()[1]->text(), QStringLiteral("↺ 百叶翻页，回到第 1 段"));
    EXPECT_EQ(e.transHint()->text(), QStringLiteral("每次都用「百叶翻页」换到下一段。"));
    // Without looping the last row has no line.
    click(e.loopSwitch());
    EXPECT_FALSE(e.def().loop);
    ASSERT_EQ(e.transitionLines().size(), 1u);
}

TEST_F(Editor, TheTransitionLengthStepsByATenthInsideItsBounds) {
    auto& e = open(std::nullopt);
    struct Case {
        double from;
        bool up;
        double want;
    };
    // The stepper moves by 0.1 from where it stands; the show takes one
    // decimal of it, halves away from 0, inside 0.5 .. 3.
    const Case cases[] = {{1.6, true, 1.7}, {1.15, true, 1.3},  {2.94, true, 3.0},
                          {3.0, true, 3.0}, {0.55, false, 0.5}, {0.5, false, 0.5}};
    for (const Case& c : cases) {
        e.transStepper()->setValue(c.from);
        c.up ? stepUp(e.transStepper()) : stepDown(e.transStepper());
        // Compared with a few units of rounding allowed, because tenths have no exact binary form.
        EXPECT_DOUBLE_EQ(e.def().trSec, c.want) << c.from;
    }
    EXPECT_EQ(e.transLengthLabel()->text(), QStringLiteral("0.5 秒"));
}

// Solo play is reported as a row index but belongs to a segment, so the index has to change
// whenever rows before it move, and it has to go when its segment does.
TEST_F(Editor, SoloPlaysOneSegmentAndFollowsItWhenMovedOrDeleted) {
    auto& e = open(std::nullopt);
    click(e.addButton());
    ASSERT_EQ(e.def().segs.size(), 3u);
    // A copy, since moving rows reorders the list this name comes from.
    const std::string second = e.def().segs[1].effect;
    // Drops what opening and adding played, so the count further down covers the solo click alone.
    previews.clear();
    click(e.soloButtons()[1]);
    EXPECT_EQ(editor->solo(), 1);
    EXPECT_EQ(editor->soloButtons()[1]->symbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(editor->statusLabel()->text(),
              QStringLiteral("单段预览：第 2 段（循环）· 再点 ■ 回到整场"));
    ASSERT_EQ(previews.size(), 1u);
    // Moving it up keeps it the solo segment.
    click(editor->upButtons()[1]);
    EXPECT_EQ(editor->solo(), 0);
    EXPECT_EQ(editor->def().segs[0].effect, second);
    // Deleting a segment after it keeps it; deleting it ends solo play.
    click(editor->deleteRowButtons()[2]);
    EXPECT_EQ(editor->solo(), 0);
    click(editor->deleteRowButtons()[0]);
    EXPECT_FALSE(editor->solo());
    EXPECT_EQ(editor->def().segs.size(), 1u);
    EXPECT_FALSE(editor->deleteRowButtons()[0]->isEnabled()) << "one segment stays";
    // Replay with solo on ends it.
    click(editor->soloButtons()[0]);
    ASSERT_EQ(editor->solo(), 0);
    click(editor->replayButton());
    EXPECT_FALSE(editor->solo());
    EXPECT_TRUE(editor->statusLabel()->text().isEmpty());
}

// The choice goes on from the last segment: after 星门跃迁 comes 四季换装, and after that 星门跃迁 again. A
// light show may therefore repeat a look. New segments here last 10 seconds, in a music show 20.
TEST_F(Editor, AddingPicksTheNextTransitionLookAndStopsAtForty) {
    auto& e = open(std::nullopt);
    ASSERT_EQ(e.def().segs.back().effect, "星门跃迁");
    click(e.addButton());
    click(e.addButton());
    ASSERT_EQ(e.def().segs.size(), 4u);
    EXPECT_EQ(e.def().segs[2].effect, "四季换装");
    EXPECT_EQ(e.def().segs[3].effect, "星门跃迁");
    EXPECT_EQ(e.def().segs[3].sec, 10);
    while (e.def().segs.size() < 40) click(e.addButton());
    EXPECT_FALSE(e.addButton()->isEnabled());
    // The button is disabled by now, so a further click must leave the count at the limit.
    click(e.addButton());
    EXPECT_EQ(e.def().segs.size(), 40u);
    // A music show picks the first music look it does not use yet.
    delete editor.data();
    auto& m = open(std::nullopt, true);
    click(m.addButton());
    EXPECT_EQ(m.def().segs.back().effect, "节拍闪光·光谱");
    EXPECT_EQ(m.def().segs.back().sec, 20);
}

// Covers the three cases a stored name can fall into: an effect this kind of show may use, one
// that exists but belongs to the other kind, and one that no longer exists. Such segments stay in
// the list and are labelled instead of being dropped.
TEST_F(Editor, SegmentButtonsSayWhatTheirEffectIs) {
    ShowDef d;
    d.name = "缺东西";
    d.segs = {{"流星破晓", 10}, {"频谱柱·光谱", 10}, {"早就删了的灯效", 10}};
    LS::put(d, std::nullopt);
    auto& e = open(std::string("缺东西"));
    ASSERT_EQ(e.fxButtons().size(), 3u);
    EXPECT_EQ(e.fxButtons()[0]->label(), QStringLiteral("流星破晓"));
    EXPECT_FALSE(e.fxButtons()[0]->dim());
    EXPECT_EQ(e.fxButtons()[0]->toolTip(), QStringLiteral("流星破晓（点开换灯效，有预览）"));
    const auto spectrum = family("频谱柱·光谱");
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(e.fxButtons()[1]->label().toStdString(), spectrum->title + "（是音乐律动）");
    EXPECT_TRUE(e.fxButtons()[1]->dim());
    EXPECT_EQ(e.fxButtons()[2]->label(), QStringLiteral("缺少：早就删了的灯效"));
    // An unknown effect has nothing to draw, so its button carries no picture.
    EXPECT_TRUE(e.fxButtons()[2]->thumb().isNull());
    EXPECT_FALSE(e.fxButtons()[0]->thumb().isNull());
}

TEST_F(Editor, AnotherPaletteOfTheSameFamilyKeepsTheRows) {
    // A family with at least two palettes a light show may use.
    std::string a, b;
    // Searches the catalogue instead of naming a family, so the test does not depend on which
    // effects have several palettes. Once a pair is found the remaining names are skipped, so the
    // first one stands.
    for (const auto& g : LS::catalog(false)) {
        for (const auto& n : g.names) {
            const auto f = family(n);
            if (!f || !a.empty()) continue;
            std::vector<std::string> usable;
            for (const auto& v : variants(f->prefix)) {
                // Not every variant is open to a light show; counting the others could leave a
                // palette the menu does not offer.
                if (LS::pickable(false).count(v.name)) usable.push_back(v.name);
            }
            if (usable.size() >= 2) {
                a = usable[0];
                b = usable[1];
            }
        }
    }
    ASSERT_FALSE(a.empty());
    ShowDef d;
    d.name = "配色秀";
    d.segs = {{a, 10}, {"流星破晓", 10}};
    LS::put(d, std::nullopt);
    auto& e = open(std::string("配色秀"));
    // The list has an entry for each row, with null where the effect has no palettes, so its
    // indices match those of the segments.
    ASSERT_NE(e.paletteButtons()[0], nullptr);
    EXPECT_EQ(e.paletteButtons()[1], nullptr) << "no family, no palette button";
    EXPECT_EQ(e.paletteButtons()[0]->label().toStdString(), family(a)->palette);
    EXPECT_EQ(e.paletteButtons()[0]->toolTip().toStdString(),
              "配色：" + family(a)->palette + "（点开换配色）");
    // Kept to compare by identity: the same pointer afterwards means the row's widgets were
    // updated and not made anew.
    ShowFxButton* fx = e.fxButtons()[0];
    // The menu is asked for directly and not popped up, so the test owns it and deletes it after
    // triggering the entry.
    QMenu* menu = e.paletteMenu(0);
    QAction* other = nullptr;
    for (QAction* act : menu->actions()) {
        if (act->data().toString().toStdString() == a) {
            EXPECT_TRUE(act->isChecked());
        }
        // An entry carries the full effect name as its data, which identifies it regardless of the
        // palette title it shows.
        if (act->data().toString().toStdString() == b) other = act;
    }
    ASSERT_NE(other, nullptr);
    other->trigger();
    delete menu;
    EXPECT_EQ(e.def().segs[0].effect, b);
    EXPECT_EQ(e.fxButtons()[0], fx) << "the row stays in place";
    EXPECT_EQ(e.paletteButtons()[0]->label().toStdString(), family(b)->palette);
    // Another look rebuilds the rows.
    e.pickFx(0, "星门跃迁");
    // A look outside the family changes which controls the row needs, here no palette button, so
    // the rows are built again. Pointers taken from the old rows must not be used after such a
    // change.
    EXPECT_NE(e.fxButtons()[0], fx);
    EXPECT_EQ(e.paletteButtons()[0], nullptr);
}

TEST_F(Editor, ASingleColourBoardGetsWhiteThumbnailsAndNoSwatches) {
    std::string a;
    for (const auto& g : LS::catalog(false)) {
        for (const auto& n : g.names) {
            if (a.empty() && family(n)) {
                // As in the palette test, a family with two usable palettes is needed, since the
                // palette button's missing swatch is part of what is checked.
                std::vector<std::string> usable;
                for (const auto& v : variants(family(n)->prefix)) {
                    if (LS::pickable(false).count(v.name)) usable.push_back(v.name);
                }
                if (usable.size() >= 2) a = usable[0];
            }
        }
    }
    ASSERT_FALSE(a.empty());
    ShowDef d;
    d.name = "单色";
    d.segs = {{a, 10}};
    LS::put(d, std::nullopt);
    LightShowEditor::Host h = host();
    // The host is changed before opening, so this test goes past the fixture's open() but still
    // stores the editor for TearDown.
    h.mono = true;
    editor = LightShowEditor::open(h, std::string("单色"), false);
    ASSERT_NE(editor->paletteButtons()[0], nullptr);
    EXPECT_TRUE(editor->paletteButtons()[0]->thumb().isNull()) << "no colours to show";
    const QImage thumb = editor->fxButtons()[0]->thumb();
    ASSERT_FALSE(thumb.isNull());
    // Every key of the picture is a grey: the board shows white levels only.
    const QImage rgb = thumb.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            // A fatal check stops at the first coloured pixel, instead of reporting one failure
            // for each pixel of the picture.
            ASSERT_EQ(qRed(c), qGreen(c)) << x << "," << y;
            ASSERT_EQ(qGreen(c), qBlue(c)) << x << "," << y;
        }
    }
}

TEST_F(Editor, TheEffectButtonOpensThePickerWhoseChoiceFillsTheSegment) {
    auto& e = open(std::nullopt);
    click(e.fxButtons()[0]);
    ShowFxPicker* p = e.picker();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->shown());
    EXPECT_TRUE(e.fxButtons()[0]->open());
    // Moves the cursor off the current effect, so the choice is a real change. The name is read
    // before Return, because the picker is dropped once it closes and must not be touched after
    // that.
    QTest::keyClick(p->field(), Qt::Key_Down);
    const std::string chosen = p->activeName(p->rows()[size_t(p->cursor())].item);
    ASSERT_NE(chosen, "流星破晓");
    QTest::keyClick(p->field(), Qt::Key_Return);
    EXPECT_EQ(e.def().segs[0].effect, chosen);
    EXPECT_FALSE(e.picker()) << "dropped once closed";
    EXPECT_FALSE(e.fxButtons()[0]->open());
    // What plays after a choice is the whole show with the new segment in it, not the chosen
    // effect alone.
    EXPECT_EQ(previews.back(), LS::effectName(e.def()));
}

// The editor remembers the name it was opened under. Saving under another one moves the entry: the
// old name is gone and one show is left, not two.
TEST_F(Editor, SavingUnderANewNameReplacesTheOldEntry) {
    ShowDef d;
    d.name = "旧名字";
    d.segs = {{"流星破晓", 10}};
    LS::put(d, std::nullopt);
    auto& e = open(std::string("旧名字"));
    ASSERT_NE(e.deleteButton(), nullptr);
    e.nameField()->setFocus();
    e.nameField()->selectAll();
    testing_support::typeText(e.nameField(), QStringLiteral("新名字"));
    click(e.saveButton());
    EXPECT_EQ(told, std::vector<std::string>{"saved:新名字"});
    EXPECT_FALSE(LS::def(std::string("旧名字")));
    ASSERT_TRUE(LS::def(std::string("新名字")));
    EXPECT_EQ(LS::savedShows().size(), 1u);
}

TEST_F(Editor, DeletingAsksFirstAndCancelKeepsEverything) {
    ShowDef d;
    d.name = "要删的";
    d.segs = {{"流星破晓", 10}};
    LS::put(d, std::nullopt);
    auto& e = open(std::string("要删的"));
    click(e.deleteButton());
    QMessageBox* box = e.confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("删除灯光秀「要删的」？"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("删除后不能恢复。"));
    QAbstractButton* keep = nullptr;
    QAbstractButton* del = nullptr;
    // Buttons are found by their text, since their order in a message box depends on the
    // platform's style.
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("取消")) keep = b;
        if (b->text() == QStringLiteral("删除")) del = b;
    }
    ASSERT_TRUE(keep && del);
    click(keep);
    EXPECT_TRUE(editor && editor->isOpen());
    EXPECT_TRUE(LS::def(std::string("要删的")));
    EXPECT_TRUE(told.empty());
    // Declining must leave the editor able to ask again. The buttons are read from the new
    // question, as the first one has been answered.
    click(editor->deleteButton());
    for (QAbstractButton* b : editor->confirmation()->buttons()) {
        if (b->text() == QStringLiteral("删除")) del = b;
    }
    click(del);
    EXPECT_FALSE(LS::def(std::string("要删的")));
    EXPECT_EQ(told, std::vector<std::string>{"deleted:要删的"});
}

// The cancel button drops even an edited show without asking, unlike Escape, which asks first.
// Nothing reaches the store, and the host hears of the cancel once.
TEST_F(Editor, CancelStoresNothing) {
    auto& e = open(std::nullopt);
    click(e.addButton());
    click(e.cancelButton());
    EXPECT_EQ(told, std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(LS::savedShows().empty());
    EXPECT_TRUE(gone());
}

// Escape as the window system hands it to the focused control.
void escape(QWidget* w) {
    QTest::keyClick(w, Qt::Key_Escape);
    // Lets events posted by the key press run before the caller looks at the result.
    QCoreApplication::processEvents();
}

// Escape has several meanings, taken from the inside out: it ends typing in a field, then closes
// an open picker, and after that ends the editor. This covers the innermost one.
TEST_F(Editor, EscapeInAFieldOnlyEndsTheTyping) {
    auto& e = open(std::nullopt);
    QLineEdit* f = e.secFields()[0];
    // A widget has keyboard focus only while its window is the active one, and offscreen nothing
    // activates it by itself.
    QApplication::setActiveWindow(e.panel());
    f->setFocus();
    ASSERT_TRUE(f->hasFocus());
    escape(f);
    EXPECT_FALSE(f->hasFocus());
    EXPECT_TRUE(e.isOpen());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(e.discardQuestion(), nullptr);
}

TEST_F(Editor, EscapeWhileThePickerShowsClosesOnlyThePicker) {
    auto& e = open(std::nullopt);
    click(e.fxButtons()[0]);
    // Guarded, because the picker is deleted at some point after closing. The check below accepts
    // either state, already deleted or just hidden.
    QPointer<ShowFxPicker> p = e.picker();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->shown());
    // Escape reaching the editor's window while the picker is up.
    escape(e.panel());
    EXPECT_TRUE(p.isNull() || !p->shown());
    EXPECT_EQ(e.picker(), nullptr) << "dropped once closed";
    EXPECT_FALSE(e.fxButtons()[0]->open());
    EXPECT_TRUE(e.isOpen());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(e.discardQuestion(), nullptr);
}

// A new show that was never saved still counts as unchanged while nothing in it was edited, so
// there is no question to answer.
TEST_F(Editor, EscapeClosesAnUnchangedShowLikeCancel) {
    auto& e = open(std::nullopt);
    escape(e.panel());
    EXPECT_EQ(told, std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(gone());
}

TEST_F(Editor, EscapeAsksBeforeAnEditedShowIsDropped) {
    auto& e = open(std::nullopt);
    click(e.addButton());
    // Remembered so that keeping the show can be checked against the edited state, not the one it
    // was opened with.
    const size_t segs = e.def().segs.size();
    escape(e.panel());
    QMessageBox* box = e.discardQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("放弃对「我的灯光秀」的修改？"));
    QAbstractButton* keep = nullptr;
    QAbstractButton* drop = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("继续编辑")) keep = b;
        if (b->text() == QStringLiteral("放弃修改")) drop = b;
    }
    ASSERT_TRUE(keep && drop);
    // A second Escape while it asks asks nothing more and closes nothing.
    escape(e.panel());
    EXPECT_EQ(e.discardQuestion(), box);
    click(keep);
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor && editor->isOpen());
    EXPECT_EQ(editor->def().segs.size(), segs) << "the edit is kept";
    EXPECT_TRUE(told.empty());

    // After the user chose to go on, the next Escape must ask anew; the earlier answer is not
    // remembered.
    escape(editor->panel());
    box = editor->discardQuestion();
    ASSERT_NE(box, nullptr);
    // Cleared so that the assertion below proves a button was found in this question, not left
    // over from the first.
    drop = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("放弃修改")) drop = b;
    }
    ASSERT_NE(drop, nullptr);
    click(drop);
    EXPECT_EQ(told, std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(LS::savedShows().empty());
    EXPECT_TRUE(gone());
}

TEST_F(Editor, TheMessageLineGivesWayBeforeTheButtons) {
    auto& e = open(std::nullopt);
    QLabel* msg = e.message();
    const std::string longText(60, 'x');
    e.flash("这是一句很长很长的提示，" + longText);
    // Layouts take effect through posted events, so sizes are read after these have run.
    QCoreApplication::processEvents();
    EXPECT_LE(msg->width(), 200);
    // Narrower than the header wants: the buttons keep their size and the
    // message line never reaches over them.
    QWidget* header = msg->parentWidget();
    const int want = header->sizeHint().width();
    // 150 pixels less than the row asks for, which forces the layout to take room from something;
    // the checks below say it must be the message line.
    header->resize(want - 150, header->height());
    QCoreApplication::processEvents();
    for (QWidget* b :
         std::initializer_list<QWidget*>{e.replayButton(), e.cancelButton(), e.saveButton()}) {
        EXPECT_GE(b->width(), b->sizeHint().width());
        EXPECT_FALSE(msg->geometry().intersects(b->geometry()));
        // Stricter than not overlapping: the line must also end to the left of each button, so it
        // cannot slip past one of them.
        EXPECT_LE(msg->geometry().right(), b->geometry().left());
    }
    EXPECT_LT(msg->width(), 200) << "the line gave up its room";
    // The whole message is kept; only its drawing is cut.
    EXPECT_EQ(msg->text(), QString::fromStdString("这是一句很长很长的提示，" + longText));
}

// A save the full store refuses says why, and the line draws all of it: the
// reason goes on on a second line inside the line's 200 points.
TEST_F(Editor, ARefusedSaveDrawsItsWholeReason) {
    // The store filled up to its file's limit.
    std::vector<std::shared_ptr<ShowDef>> fill;
    // Each show holds ten names of 201 characters, about 2 kB, so 4000 of them come to about 8 MB
    // of names. The refused count below confirms that this passes the limit.
    for (int i = 0; i < 4000; ++i) {
        auto d = std::make_shared<ShowDef>();
        d->name = "满" + std::to_string(i);
        for (int k = 0; k < 10; ++k) d->segs.push_back({std::to_string(k) + std::string(200, 'x'), 10});
        fill.push_back(d);
    }
    ASSERT_GT(LS::addShows(fill).refused, 0u) << "the store is full";
    // What room is left goes to small shows, down to less than one of them.
    std::vector<std::shared_ptr<ShowDef>> small;
    // Large shows stop fitting while a smaller gap is left. One-segment shows fill it until one of
    // them is refused too, so a show of many segments cannot fit.
    for (int i = 0; i < 400; ++i) {
        auto d = std::make_shared<ShowDef>();
        d->name = "小" + std::to_string(i);
        d->segs.push_back({"流星破晓", 10});
        small.push_back(d);
    }
    ASSERT_GT(LS::addShows(small).refused, 0u);
    auto& e = open(std::nullopt);
    // Nineteen segments more: a show larger than any room left.
    const size_t had = e.def().segs.size();
    for (int i = 0; i < 19; ++i) click(e.addButton());
    ASSERT_EQ(e.def().segs.size(), had + 19);
    QCoreApplication::processEvents();
    click(e.saveButton());
    QCoreApplication::processEvents();
    // A refused save is not an ending: the host is told nothing and the edited show is not lost.
    EXPECT_TRUE(told.empty()) << "the editor stays open";
    const QString said = QStringLiteral("没存上：灯光秀已经存满了，先删掉几场不用的再存");
    QLabel* msg = e.message();
    ASSERT_EQ(msg->text(), said);
    EXPECT_EQ(msg->toolTip(), said);
    EXPECT_LE(msg->width(), 200);
    // Measured on the drawn picture, since the label's text alone would be complete even if part
    // of it were cut off.
    const auto lines = testing_support::inkLines(testing_support::picture(msg));
    ASSERT_EQ(lines.size(), 2u) << "a message wider than the line takes two";
    int drawn = 0;
    for (const auto& l : lines) {
        drawn += l.width();
        EXPECT_LE(l.right, msg->width());
    }
    const int whole = msg->fontMetrics().horizontalAdvance(said);
    // Ink is a little narrower than the advance widths, which include the space around the glyphs,
    // so a few pixels are allowed.
    EXPECT_GE(drawn, whole - 8) << "drew " << drawn << " of " << whole;
    // In a window narrow enough that the first line ends at "了", the
    // comma does not start the second: "了" comes down with it.
    const QFontMetrics fm = msg->fontMetrics();
    const QString fits = QStringLiteral("没存上：灯光秀已经存满了");
    QWidget* header = msg->parentWidget();
    // Narrowed a pixel at a time: the room the header gives up goes to the
    // line only once the rest of the row is at its least.
    for (int step = 0; step < 1000 && msg->width() > fm.horizontalAdvance(fits); ++step) {
        header->resize(header->width() - 1, header->height());
        QCoreApplication::processEvents();
    }
    // Both bounds are needed. The phrase fits but the comma after it does not, which is the one
    // situation where a plain break would put the comma at the start of a line.
    ASSERT_GE(msg->width(), fm.horizontalAdvance(fits));
    ASSERT_LT(msg->width(), fm.horizontalAdvance(fits + QStringLiteral("，")));
    const auto narrow = testing_support::inkLines(testing_support::picture(msg));
    ASSERT_EQ(narrow.size(), 2u);
    // The expected first line is one character shorter than what would fit, because 了 moves down
    // to stand before the comma.
    const int firstW = fm.horizontalAdvance(QStringLiteral("没存上：灯光秀已经存满"));
    const int secondW = fm.horizontalAdvance(QStringLiteral("了，先删掉几场不用的再存"));
    EXPECT_NEAR(narrow[0].width(), firstW, 5);
    EXPECT_NEAR(narrow[1].width(), secondW, 5);
    // The buttons after it keep their room.
    EXPECT_LE(msg->geometry().right(), e.replayButton()->geometry().left());
}

TEST_F(Editor, ExportWritesTheTypedNameAndACancelSaysNothing) {
    auto& e = open(std::nullopt);
    e.nameField()->setFocus();
    e.nameField()->selectAll();
    testing_support::typeText(e.nameField(), QStringLiteral("  夜:城/秀  "));
    std::string proposed;
    // The chooser below reads this by reference, so changing it later changes the next answer: a
    // path, nothing for a cancel, or a place that cannot be written.
    std::optional<fs::path> answer = tmp / "out.ovikshow";
    ShowUI::env().chooseExport = [&](const std::string& p, QWidget*) {
        proposed = p;
        return answer;
    };
    // The file is written on the store's queue; its line comes back after.
    const auto finish = [] {
        (void)LS::flush();
        platform::drainMainQueue();
    };
    click(e.exportButton());
    EXPECT_TRUE(e.message()->text().isEmpty()) << "nothing said before the write";
    finish();
    // The outer spaces are gone and the characters that cannot stand in a file name are replaced
    // in the proposal alone; the show inside the file keeps its name as typed.
    EXPECT_EQ(proposed, "夜-城-秀.ovikshow") << "the cleaned name, '/' and ':' made '-'";
    EXPECT_EQ(e.message()->text(), QStringLiteral("已导出「夜:城/秀」"));
    std::ifstream in(tmp / "out.ovikshow");
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto r = ShowShare::decode(QByteArray::fromStdString(bytes));
    ASSERT_TRUE(std::holds_alternative<ShowShare::Decoded>(r));
    EXPECT_EQ(std::get<ShowShare::Decoded>(r).shows.front()->name, "夜:城/秀");
    EXPECT_TRUE(LS::savedShows().empty()) << "nothing is stored by an export";
    // Cancelled: no message at all.
    runLater();
    answer.reset();
    click(e.exportButton());
    finish();
    EXPECT_TRUE(e.message()->text().isEmpty());
    // A place that cannot be written says why.
    answer = fs::path("/proc/ovik-cannot-be-here/out.ovikshow");
    click(e.exportButton());
    finish();
    EXPECT_TRUE(e.message()->text().startsWith(QStringLiteral("导出失败：")))
        << e.message()->text().toStdString();
}

TEST_F(Editor, TheShareCodeCarriesTheShowAsEdited) {
    auto& e = open(std::nullopt);
    click(e.addButton());
    e.nameField()->setFocus();
    e.nameField()->selectAll();
    testing_support::typeText(e.nameField(), QStringLiteral("分享的秀"));
    // Something else is on the clipboard first, so finding the code there proves the click put it
    // there.
    QGuiApplication::clipboard()->setText(QStringLiteral("之前的东西"));
    click(e.codeButton());
    EXPECT_EQ(e.message()->text(), QStringLiteral("分享码已复制"));
    const QString code = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(code.startsWith(QStringLiteral("ROZIZEDO1.")));
    const auto data = ShowShare::dataFromCode(code.toStdString());
    ASSERT_TRUE(data);
    const auto r = ShowShare::decode(*data);
    ASSERT_TRUE(std::holds_alternative<ShowShare::Decoded>(r));
    const auto& show = std::get<ShowShare::Decoded>(r).shows.front();
    EXPECT_EQ(show->name, "分享的秀");
    // The two segments of a new show and the added one: the code is made from the edited state,
    // though nothing was saved.
    EXPECT_EQ(show->segs.size(), 3u);
}

// Each message queues its own clearing step. The first step comes due while the second message
// shows and must leave it alone; the second message's own step then clears it.
TEST_F(Editor, ANewerMessageIsNotClearedByAnOlderOnesStep) {
    auto& e = open(std::nullopt);
    e.flash("第一句");
    e.flash("第二句");
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].first, 2.5);
    later[0].second();
    EXPECT_EQ(e.message()->text(), QStringLiteral("第二句"));
    later[1].second();
    EXPECT_TRUE(e.message()->text().isEmpty());
}

TEST_F(Editor, TheSnapshotSetsOneLengthAndSaysWhatCameOfIt) {
    ShowDef d;
    d.name = "三段";
    d.segs = {{"流星破晓", 10}, {"星门跃迁", 10}, {"四季换装", 10}};
    LS::put(d, std::nullopt);
    const fs::path png = tmp / "editor.png";
    test::ScopedEnv every("SNAP_SHOW_EVERY", "20");
    // Row and length, with rows counted from 0, so this sets the second segment to 30 seconds. The
    // solo value of 9 lies beyond the three segments and must not stop the snapshot.
    test::ScopedEnv setsec("SNAP_SHOW_SETSEC", "1:30");
    test::ScopedEnv solo("SNAP_SHOW_SOLO", "9");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LightShowEditor::snapshot(host(), std::string("三段"), false, png.string()));
    const std::string out = testing::internal::GetCapturedStdout();
    // Traced: the segments begin at 10 each, the interval lays 20 over them, and setting 30 on row
    // 1 ends it. The other two keep the 20 they showed, not their earlier 10.
    EXPECT_EQ(out, "SETSEC every=nil segs=[20.0, 30.0, 20.0] msg=已改成每段单独计时\n");
    EXPECT_TRUE(previews.empty()) << "a snapshot plays nothing on the board";
    EXPECT_TRUE(fs::exists(png));
    // One number, or three, is not a length to set.
    for (const char* v : {"1", "1:2:3", ":", "x:y"}) {
        // Replaces the valid value for one pass. A malformed one is ignored: the snapshot still
        // succeeds and prints no line.
        test::ScopedEnv other("SNAP_SHOW_SETSEC", v);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(LightShowEditor::snapshot(host(), std::string("三段"), false, png.string()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << v;
    }
}

TEST_F(Editor, SecTextIsWholeOrOneDecimal) {
    EXPECT_EQ(LightShowEditor::secText(3.0), "3");
    EXPECT_EQ(LightShowEditor::secText(2.5), "2.5");
    // Whether to show a decimal is decided on the value before rounding: 1.96 is not whole, so it
    // reads "2.0" and not "2".
    EXPECT_EQ(LightShowEditor::secText(1.96), "2.0");
    EXPECT_EQ(LightShowEditor::secText(300), "300");
}

}  // namespace
}  // namespace ovik
