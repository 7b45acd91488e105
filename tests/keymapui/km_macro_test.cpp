// The macro editor records through the one key capture, the library window
// keeps the macros, and the pickers choose a key's macro and its repeat.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "keymap/keymap_engine.h"
#include "keymap/km_capture.h"
#include "keymap/km_config_file.h"
#include "keymap/km_tables.h"
#include "keymapui/keymap_fixture.h"
#include "keymapui/km_capture_hub.h"
#include "keymapui/km_macro_editor.h"
#include "keymapui/km_macro_pickers.h"
#include "keymapui/km_macro_window.h"
#include "keymapui/km_widgets.h"
#include "support/click.h"
#include "support/fake_scheduler.h"
#include "support/gui_app.h"
#include "ui/buttons.h"
#include "ui/cards.h"

namespace ovik {
namespace {

using Kind = KMCapture::Kind;

// A step without an edge is a whole key stroke, press and release together. The edges "down" and
// "up" are the two halves, which a recording writes for a modifier that is held over other keys.
KMStep step(int64_t usage, std::optional<std::string> edge = std::nullopt) {
    KMStep s;
    s.usage = usage;
    s.edge = std::move(edge);
    return s;
}

// Without an interval the macro stores none, which the editor shows as its 10 ms preset. That is a
// different state from a stored value.
KMMacroDef macro(const std::string& id, const std::string& name, std::vector<KMStep> steps = {},
                 std::optional<int64_t> interval = std::nullopt) {
    KMMacroDef m;
    m.id = id;
    m.name = name;
    m.steps = std::move(steps);
    m.interval = interval;
    return m;
}

// A hub fed as the event tap feeds it, a fake clock and scheduler, and an
// editor made over them.
struct Rig {
    // What the hub last handed to its setTapSink hook. Empty means that no capture listens through
    // the tap, so it doubles as a sign that a recording has ended.
    KMCaptureHub::Sink tapSink;
    // Declared before the scheduler, which is built with a reference to it. Members are
    // constructed in the order of their declaration.
    platform::FakeClock clock;
    testing_support::FakeScheduler sched{clock};
    std::unique_ptr<KMCaptureHub> hub;
    // The answer to the editor's question which keys are down. The hook reads it when it is
    // called, so a test may fill it after the rig is built, as long as it does so before the
    // recording starts.
    std::vector<int64_t> held;
    std::vector<KMAction> played;
    std::vector<KMMacroDef> changes;
    std::unique_ptr<KMMacroEditor> ed;

    // With tapRuns false the tap still answers without a reason, but is then found not to be
    // running, so the hub falls back to the window's own keys. The application is made first in
    // the body, before the editor, since a widget needs one; the members built before the body are
    // no widgets.
    explicit Rig(KMMacroDef def = macro("m1", "宏 1"), bool tapRuns = true) {
        testing_support::guiApp();
        KMCaptureHub::Hooks h;
        h.trusted = [] { return true; };
        // Answered inside the call, so the hub has settled on tap or window by the time the click
        // on the record button returns.
        h.tapStart = [](std::function<void(const std::string&)> answered) { answered(""); };
        h.tapRunning = [tapRuns] { return tapRuns; };
        h.setTapSink = [this](KMCaptureHub::Sink s) { tapSink = std::move(s); };
        hub = std::make_unique<KMCaptureHub>(std::move(h));
        KMMacroEditor::Env env;
        env.hub = hub.get();
        env.scheduler = &sched;
        env.clock = &clock;
        env.heldKeys = [this](std::function<void(std::vector<int64_t>)> done) { done(held); };
        env.play = [this](const KMAction& a) {
            played.push_back(a);
            return true;
        };
        ed = std::make_unique<KMMacroEditor>(std::move(def), std::move(env));
        // Set after construction, so the list holds what the editor reports from here on.
        ed->onChange = [this](const KMMacroDef& d) { changes.push_back(d); };
        ed->show();
    }
    // The editor goes while everything it was given by raw pointer (the hub, the scheduler, the
    // clock) and everything its callbacks write to still exists.
    ~Rig() { ed.reset(); }

    // Plays one event as the tap would, translating the usage into the tap's own key code. The
    // checks inside leave this function and not the test, so a failed one is followed by the rest
    // of the test's own expectations.
    void event(Kind kind, int64_t usage, uint64_t flags, bool rep = false) {
        ASSERT_TRUE(tapSink) << "no recording runs";
        const auto vk = KMKeys::vk(usage);
        ASSERT_TRUE(vk) << usage;
        tapSink(kind, *vk, flags, rep);
    }
    // Both halves carry no modifier flags. Outside of any limit this records one step without an
    // edge.
    void tap(int64_t usage) {
        event(Kind::down, usage, 0);
        event(Kind::up, usage, 0);
    }
    void click(QWidget* w) { testing_support::click(w); }
    // A copy of the steps, so a result kept by a test does not change with later editing.
    std::vector<KMStep> steps() const { return ed->def().steps; }
};

// Left Shift's and left Win's flags when down: the generic flag and the
// key's own device bit.
constexpr uint64_t kShiftDown = 0x20000 | 0x2;
constexpr uint64_t kWinDown = 0x100000 | 0x8;

// The macro here has no steps and no stored interval. The preset at index 1 is nevertheless
// marked, and the custom field with its unit stays hidden, since it belongs to the last segment
// alone.
TEST(KMMacroEditor, ANewMacroSaysNothingIsRecordedYet) {
    Rig r;
    EXPECT_EQ(r.ed->status()->text(), QStringLiteral("还没录。点「开始录制」，再按要回放的键。"));
    EXPECT_EQ(r.ed->usesL()->text(), QStringLiteral("还没有键用这个宏"));
    EXPECT_EQ(r.ed->intervalSeg()->selectedSegment(), 1) << "the default 10 ms";
    EXPECT_TRUE(r.ed->intervalField()->isHidden());
    EXPECT_TRUE(r.ed->intervalUnit()->isHidden());
    EXPECT_FALSE(r.ed->tryB()->isEnabled());
    EXPECT_EQ(r.ed->recB()->text(), QStringLiteral("开始录制"));
}

TEST(KMMacroEditor, TheRecordingNoteTellsWhetherTheDesktopsShortcutsAreHeldOff) {
    {
        // Through the tap the keyboards are grabbed: the desktop sees no key.
        Rig r;
        // The same button starts and stops. The note about the shortcuts is a second line under
        // the recording status, hence the line break in the expected ending.
        r.click(r.ed->recB());
        ASSERT_TRUE(r.ed->recording());
        EXPECT_TRUE(r.ed->status()->text().endsWith(QStringLiteral("\n录制中，系统快捷键暂时停用")))
            << r.ed->status()->text().toStdString();
        // Stopped: the note has to go with the recording, because the shortcuts work again from
        // now on.
        r.click(r.ed->recB());
        EXPECT_FALSE(r.ed->status()->text().contains(QStringLiteral("快捷键")));
    }
    {
        // Without the tap only the window's own keys arrive, after the desktop
        // has seen them.
        Rig r(macro("m1", "宏 1"), false);
        // The tap answered with an empty reason and does not run, so the note has no bracketed
        // cause. It must not claim that the shortcuts are off.
        r.click(r.ed->recB());
        ASSERT_TRUE(r.ed->recording());
        const QString text = r.ed->status()->text();
        EXPECT_FALSE(text.contains(QStringLiteral("暂时停用"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(
            QStringLiteral("\n没有接管键盘：系统快捷键照常生效，只录得到按在 Ovik 窗口里的键")))
            << text.toStdString();
    }
}

// The quiet limit counts from the last key and does not start before the first one: ten idle
// seconds change nothing at first, while after the second key 2.9 s are still within the limit and
// 3.1 s are past it.
TEST(KMMacroEditor, TwoKeysGiveTwoStepsAndThreeQuietSecondsEndTheRecording) {
    Rig r;
    r.click(r.ed->recB());
    ASSERT_TRUE(r.ed->recording());
    EXPECT_EQ(r.ed->recB()->text(), QStringLiteral("停止"));
    EXPECT_TRUE(r.ed->status()->text().startsWith(
        QStringLiteral("请按键…（按下第一个键开始录，点「停止」或等 3 秒不按结束）")));
    // Nothing before the first key ends the recording.
    r.sched.advance(10);
    EXPECT_TRUE(r.ed->recording());
    r.tap(0x04);
    r.tap(0x05);
    // Two presses with their releases, four events in all, become two steps.
    EXPECT_EQ(r.steps(), (std::vector<KMStep>{step(0x04), step(0x05)}));
    EXPECT_TRUE(r.ed->status()->text().startsWith(
        QStringLiteral("正在录…（点「停止」或 3 秒不按就结束）")));
    EXPECT_FALSE(r.ed->tryB()->isEnabled()) << "no try-run while recording";
    ASSERT_FALSE(r.changes.empty());
    // The owner hears of steps during the recording and not just at its end. A recording that is
    // cut short therefore has to report its restored steps as well.
    EXPECT_EQ(r.changes.back().steps, r.steps()) << "every step goes out at once";
    r.sched.advance(2.9);
    EXPECT_TRUE(r.ed->recording());
    r.sched.advance(0.2);
    EXPECT_FALSE(r.ed->recording());
    EXPECT_FALSE(r.tapSink) << "the capture ended";
    EXPECT_EQ(r.ed->status()->text(), QStringLiteral("共 2 个按键，鼠标移到上面点 × 可以删掉"));
    EXPECT_TRUE(r.ed->tryB()->isEnabled());
    EXPECT_EQ(r.ed->chips()->chips().size(), 2u);
}

TEST(KMMacroEditor, AKeyHeldAtTheStartRecordsOnlyOncePressedAgain) {
    Rig r;
    // Win is already down when the recording begins, as it would be after a shortcut that led
    // here.
    r.held = {0xE3};
    r.click(r.ed->recB());
    // The release belongs to a press from before the recording. Writing it down would leave an
    // "up" without its "down".
    r.event(Kind::flags, 0xE3, 0);  // let go
    EXPECT_TRUE(r.steps().empty());
    // A fresh press after that release counts as usual. It stands alone in the list because the
    // recording still runs and Win has not been let go.
    r.event(Kind::flags, 0xE3, kWinDown);
    EXPECT_EQ(r.steps(), (std::vector<KMStep>{step(0xE3, "down")}));
}

TEST(KMMacroEditor, AHeldModifierMakesACombinationAndALooseOneIsNamed) {
    Rig r;
    r.click(r.ed->recB());
    // The modifier arrives as flag events: its press with its bits set, its release with flags 0.
    // Between them comes C with the Win bits still set.
    r.event(Kind::flags, 0xE3, kWinDown);
    r.event(Kind::down, 0x06, kWinDown);
    r.event(Kind::up, 0x06, kWinDown);
    r.event(Kind::flags, 0xE3, 0);
    r.click(r.ed->recB());
    EXPECT_EQ(r.steps(), (std::vector<KMStep>{step(0xE3, "down"), step(0x06), step(0xE3, "up")}));
    // Three steps but one key in the status: a modifier's down and up around a key are counted,
    // and shown as a chip, together with that key.
    EXPECT_EQ(r.ed->status()->text(), QStringLiteral("共 1 个按键，鼠标移到上面点 × 可以删掉"));

    // Shift pressed and let go, then L: two keys, not a combination.
    r.click(r.ed->reB());
    // Re-record empties the list and starts at once, whereas the record button adds to the steps
    // there are.
    EXPECT_TRUE(r.ed->recording());
    EXPECT_TRUE(r.steps().empty()) << "re-record starts from nothing";
    // Shift goes down and up with nothing in between, so the L after it is typed without Shift.
    // The status names both keys, because someone who wanted Shift+L would otherwise get two
    // separate strokes.
    r.event(Kind::flags, 0xE1, kShiftDown);
    r.event(Kind::flags, 0xE1, 0);
    r.tap(0x0F);
    r.click(r.ed->recB());
    EXPECT_EQ(
        r.ed->status()->text(),
        QStringLiteral("左 Shift 和 L 是分开按的；要组合键请按住 左 Shift 再按 L，或用「组合键」"));
}

// The recording ends while Shift is down, and no release event ever comes. The stop itself has to
// append the "up", or playing the macro would leave Shift pressed.
TEST(KMMacroEditor, StoppingWithShiftHeldAddsItsRelease) {
    Rig r;
    r.click(r.ed->recB());
    r.event(Kind::flags, 0xE1, kShiftDown);
    // The key's own events carry no Shift flag here, yet the release still lands after it. What
    // holds the combination open is the modifier's own event, not the flags on the key.
    r.tap(0x04);
    r.click(r.ed->recB());
    EXPECT_EQ(r.steps(), (std::vector<KMStep>{step(0xE1, "down"), step(0x04), step(0xE1, "up")}));
}

TEST(KMMacroEditor, ARecordingStopsAtTwoHundredSteps) {
    // One below the limit of 200, so a single tap reaches it exactly and the next press goes over.
    std::vector<KMStep> many(199, step(0x04));
    Rig r(macro("m1", "宏 1", many));
    r.click(r.ed->recB());  // appends to the steps there are
    r.tap(0x05);
    EXPECT_EQ(r.steps().size(), 200u);
    EXPECT_TRUE(r.ed->recording()) << "the 200th step is taken";
    // One press is enough: the step that would be the 201st is refused as it comes in, and its
    // refusal ends the recording. The 200 steps before it stay.
    r.event(Kind::down, 0x06, 0);
    EXPECT_EQ(r.steps().size(), 200u) << "the 201st is dropped";
    EXPECT_EQ(r.steps().back(), step(0x05));
    EXPECT_FALSE(r.ed->recording());
}

// Three cases, each set up so that a different cause ends the recording: the number of events, the
// total time without a key, and the total time with keys coming in.
TEST(KMMacroEditor, ARecordingIsBoundedInEventsAndInTime) {
    {
        Rig r;
        r.click(r.ed->recB());
        // An auto-repeating key records nothing but counts.
        for (int i = 0; i < KMMacroEditor::maxEvents; ++i) r.event(Kind::down, 0x04, 0, true);
        EXPECT_TRUE(r.ed->recording()) << "2000 events are taken";
        r.event(Kind::down, 0x04, 0, true);
        EXPECT_FALSE(r.ed->recording()) << "the 2001st ends it";
    }
    {
        Rig r;
        r.click(r.ed->recB());
        // No key is pressed, so the three-second quiet stop has not begun. 119.9 s are inside the
        // two minutes, 120.1 s are past them.
        r.sched.advance(119.9);
        EXPECT_TRUE(r.ed->recording());
        r.sched.advance(0.2);
        EXPECT_FALSE(r.ed->recording()) << "two minutes end any recording";
    }
    {
        // Keys every second keep the idle stop away; the time bound holds.
        Rig r;
        r.click(r.ed->recB());
        // Keys come one second apart, inside the quiet limit of three. At one step a round, 121
        // rounds give at most 121 steps and 242 events, below the limits of 200 and 2000, so the
        // two minutes are what ends it. The loop condition leaves as soon as that happens, since a
        // tap without a recording would fail the rig's check.
        for (int i = 0; i < 121 && r.ed->recording(); ++i) {
            r.tap(0x04 + (i % 20));
            if (r.steps().size() >= 150) {
                r.click(r.ed->clearB());
                r.click(r.ed->recB());
            }
            r.sched.advance(1);
        }
        EXPECT_FALSE(r.ed->recording());
    }
}

// A pre-empted recording is undone, unlike one that was stopped: the list returns to what it was
// when the recording began, here the single A.
TEST(KMMacroEditor, ARecordingCutShortByAnotherCaptureKeepsNothingOfItself) {
    Rig r(macro("m1", "宏 1", {step(0x04)}));
    r.click(r.ed->recB());
    // Shift is held down at the moment of the interruption, the case in which keeping the partial
    // steps would do harm.
    r.event(Kind::flags, 0xE1, kShiftDown);
    r.tap(0x05);
    // The A from before, Shift down and B. They were already reported to the owner.
    ASSERT_EQ(r.steps().size(), 3u);
    // The key action editor's key field asks for a key.
    KMCatcher other(r.hub.get());
    // Starting a second capture on the same hub ends the first. The editor learns of it through
    // the hub, without a click on any of its own buttons.
    other.start(
        KMCapture::Mode::single, "按一下要的键", [](int64_t, const std::vector<std::string>&) {},
        [] {});
    EXPECT_FALSE(r.ed->recording());
    EXPECT_EQ(r.steps(), (std::vector<KMStep>{step(0x04)}))
        << "no Shift left down without its release";
    ASSERT_FALSE(r.changes.empty());
    // The last report has to carry the restored list, or the owner would keep the partial steps it
    // was told of before.
    EXPECT_EQ(r.changes.back().steps, (std::vector<KMStep>{step(0x04)}));
    EXPECT_EQ(r.hub->owner(), &other);
    other.stop();
}

TEST(KMMacroEditor, TheIntervalFollowsThePresetsAndACustomValueIsBounded) {
    Rig r;
    KMPillSeg* seg = r.ed->intervalSeg();
    // Segments are clicked at their centre in whole pixels, so the test goes through the control's
    // own hit testing.
    const auto clickSeg = [&](int i) {
        QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(i).center().toPoint());
    };
    // Segment 3 is a preset, 50 ms, and leaves the field closed. Segment 5 is the custom one and
    // opens it.
    clickSeg(3);
    EXPECT_EQ(r.ed->def().interval, std::optional<int64_t>(50));
    EXPECT_TRUE(r.ed->intervalField()->isHidden());
    clickSeg(5);
    ASSERT_FALSE(r.ed->intervalField()->isHidden()) << "the field opens for a value";
    struct Case {
        const char* typed;
        int64_t stored;
        int segment;
    };
    // Values are held between 0 and 10000, and text that is no number counts as 0. The marked
    // segment follows from the stored value: "-5" becomes 0, which has a preset at index 0, so the
    // field closes; "20000" becomes 10000, which has none, so the custom segment stays marked.
    for (const Case& c :
         {Case{"20000", 10000, 5}, Case{"10000", 10000, 5}, Case{"10001", 10000, 5},
          Case{"-5", 0, 0}, Case{"abc", 0, 0}, Case{"1", 1, 5}, Case{"250", 250, 5}}) {
        // A row that ended on a preset closed the field, as "-5" does before "abc", so it has to
        // be opened again before typing.
        if (r.ed->intervalField()->isHidden()) clickSeg(5);
        QLineEdit* f = r.ed->intervalField();
        f->setFocus();
        // With the old text selected, the typed characters replace it instead of being added to
        // it.
        f->selectAll();
        QTest::keyClicks(f, QString::fromLatin1(c.typed));
        QTest::keyClick(f, Qt::Key_Return);
        EXPECT_EQ(r.ed->def().interval, std::optional<int64_t>(c.stored)) << c.typed;
        EXPECT_EQ(seg->selectedSegment(), c.segment) << c.typed;
        EXPECT_EQ(r.ed->intervalField()->isHidden(), c.segment != 5) << c.typed;
    }
}

// Five steps make three chips: A, Shift+B and C. The middle chip stands for the steps at indices 1
// to 3, and deleting it must take all three, or half of the Shift pair would be left behind.
TEST(KMMacroEditor, TheBadgeOfTheMiddleChipDeletesOnlyItsSteps) {
    Rig r(macro("m1", "宏 1",
                {step(0x04), step(0xE1, "down"), step(0x05), step(0xE1, "up"), step(0x06)}));
    KMChipsView* chips = r.ed->chips();
    ASSERT_EQ(chips->chips().size(), 3u);
    // Asked for with the view's present width, because the layout of the chips depends on it.
    const QRectF mid = chips->chipRects(chips->width())[1];
    // From the first chip over to the middle one: a pointer that was left
    // at the same place by an earlier test would not move at all.
    QTest::mouseMove(chips, chips->chipRects(chips->width())[0].center().toPoint());
    QTest::mouseMove(chips, mid.center().toPoint());
    // The delete badge belongs to the chip under the pointer, so the hover has to be in place
    // before the click means anything.
    ASSERT_EQ(chips->hover(), std::optional<int>(1));
    QTest::mouseClick(chips, Qt::LeftButton, {}, KMChipsView::badgeRect(mid).center().toPoint());
    EXPECT_EQ(r.steps(), (std::vector<KMStep>{step(0x04), step(0x06)}));
    EXPECT_EQ(r.changes.back().steps, r.steps());
}

// The countdown leaves three seconds, shown as 3, 2 and 1, and plays at the end of the third. The
// button is disabled meanwhile, which keeps a second run from starting on top of the first.
TEST(KMMacroEditor, TheTryRunCountsDownThenPlaysOnceAndHidingCancelsIt) {
    Rig r(macro("m1", "宏 1", {step(0x04), step(0x05)}, 30));
    r.click(r.ed->tryB());
    EXPECT_EQ(r.ed->tryB()->text(), QStringLiteral("3…"));
    EXPECT_FALSE(r.ed->tryB()->isEnabled());
    r.sched.advance(1);
    EXPECT_EQ(r.ed->tryB()->text(), QStringLiteral("2…"));
    r.sched.advance(1);
    EXPECT_EQ(r.ed->tryB()->text(), QStringLiteral("1…"));
    EXPECT_TRUE(r.played.empty());
    r.sched.advance(1);
    ASSERT_EQ(r.played.size(), 1u);
    EXPECT_EQ(r.played[0].type, "macro");
    EXPECT_EQ(r.played[0].steps, (std::optional<std::vector<KMStep>>({step(0x04), step(0x05)})));
    EXPECT_EQ(r.played[0].interval, std::optional<int64_t>(30));
    // The steps and the interval travel in the action itself with no id of a library macro, so the
    // run plays what the editor shows now.
    EXPECT_FALSE(r.played[0].macroId);
    EXPECT_EQ(r.ed->tryB()->text(), QStringLiteral("试运行"));
    EXPECT_TRUE(r.ed->tryB()->isEnabled());

    r.click(r.ed->tryB());
    r.sched.advance(1);
    // Hidden with two seconds left. Five more are then let pass, enough for a countdown that was
    // not cancelled to have played.
    r.ed->hide();
    r.sched.advance(5);
    EXPECT_EQ(r.played.size(), 1u) << "closing during the countdown plays nothing";
    EXPECT_EQ(r.ed->tryB()->text(), QStringLiteral("试运行"));
}

TEST(KMMacroEditor, ATryRunThatCannotPlaySaysWhy) {
    Rig r(macro("m1", "宏 1", {step(0x04)}));
    KMMacroEditor::Env env;
    env.hub = r.hub.get();
    env.scheduler = &r.sched;
    env.clock = &r.clock;
    // The player refuses. The other hooks can stay empty, since this test makes no recording and
    // so asks for no held keys.
    env.play = [](const KMAction&) { return false; };
    r.ed->setEnv(env);
    r.click(r.ed->tryB());
    // One jump of three seconds has to carry out all the ticks of the countdown that fall due
    // within it.
    r.sched.advance(3);
    EXPECT_NE(r.ed->status()->text().indexOf(QStringLiteral("试运行没有放出按键")), -1)
        << r.ed->status()->text().toStdString();
}

TEST(KMMacroEditor, ABlankNameIsRefusedAndBlanksAroundANameGo) {
    Rig r;
    QLineEdit* f = r.ed->nameF();
    f->setText(QStringLiteral("   "));
    // Setting the text from code does not make a line edit emit editingFinished, so the signal is
    // sent by hand, as Return or a loss of focus would.
    emit f->editingFinished();
    EXPECT_EQ(r.ed->def().name, "宏 1");
    // The refusal also shows in the field: it returns to the stored name instead of staying blank.
    EXPECT_EQ(f->text(), QStringLiteral("宏 1"));
    f->setText(QStringLiteral("  切桌面 "));
    emit f->editingFinished();
    EXPECT_EQ(r.ed->def().name, "切桌面");
    EXPECT_EQ(r.changes.back().name, "切桌面");
}

// The text of every label the window shows now, one a line.
QString shownTexts(const QWidget* w) {
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>()) {
        // Whether a label is visible depends on its parents too, so the texts of a hidden banner
        // or editor box are left out and not just labels that were hidden themselves.
        if (l->isVisible() && !l->text().isEmpty()) out << l->text();
    }
    return out.join(QLatin1Char('\n'));
}

// --- pickers -----------------------------------------------------------------

class KMMacroPickers : public kmtest::KeymapWindow {
  protected:
    void library(std::vector<KMMacroDef> lib) {
        // Replaces the whole list in the running configuration. An empty argument leaves a list
        // that is present but empty.
        engine().update([lib](KMConfig& c) { c.macros = lib; });
    }
};

// Four keys fit without a mark. From the fifth on the summary keeps the first four and ends in an
// ellipsis.
TEST_F(KMMacroPickers, TheSummaryShowsFourChipsAndAnEllipsisAfterThem) {
    struct Case {
        std::vector<KMStep> steps;
        const char* summary;
    };
    for (const Case& c :
         {Case{{}, "(空)"}, Case{{step(4), step(5), step(6), step(7)}, "A · B · C · D"},
          Case{{step(4), step(5), step(6), step(7), step(8)}, "A · B · C · D …"}}) {
        EXPECT_EQ(kmMacroSummary(macro("x", "x", c.steps)), QString::fromUtf8(c.summary));
    }
}

// The heights fit 24 a row plus 4: 7 rows give 172, 8 give 196 and 9 give 220. Twelve rows would
// need 292 and are held at 220. The scroll bar comes with the eighth macro, before the height
// limit is reached.
TEST_F(KMMacroPickers, TheListScrollsFromEightMacrosAndStopsGrowingAt220) {
    struct Case {
        int macros;
        int height;
        bool scroller;
    };
    for (const Case& c :
         {Case{7, 172, false}, Case{8, 196, true}, Case{9, 220, true}, Case{12, 220, true}}) {
        std::vector<KMMacroDef> lib;
        for (int i = 0; i < c.macros; ++i) lib.push_back(macro("m" + std::to_string(i), "宏"));
        library(lib);
        KMMacroPicker p("gone");
        EXPECT_EQ(p.selectedID, std::optional<std::string>("m0"))
            << "an unknown id picks the first";
        ASSERT_NE(p.scroll(), nullptr);
        EXPECT_EQ(p.scroll()->height(), c.height) << c.macros;
        EXPECT_EQ(p.scroll()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.scroller)
            << c.macros;
    }
}

TEST_F(KMMacroPickers, AnEmptyLibraryOffersToRecordAndKeepsTheIdItWasGiven) {
    library({});
    KMMacroPicker p("gone");
    // With nothing to choose from, the id stays as it was. Clearing it would lose the reference
    // although nobody picked anything else.
    EXPECT_EQ(p.selectedID, std::optional<std::string>("gone"));
    EXPECT_TRUE(p.rows().empty());
    int asked = 0;
    p.onNew = [&] { ++asked; };
    PillButton* go = nullptr;
    for (PillButton* b : p.findChildren<PillButton*>()) {
        if (b->text() == QStringLiteral("去录制宏")) go = b;
    }
    ASSERT_NE(go, nullptr);
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

// The three cards are count, hold and toggle, at indices 0, 1 and 2. A count of 1 on the first
// card gives no value at all, so a plain single run stores no repeat setting.
TEST_F(KMMacroPickers, TheRepeatCountIsBoundedAndOneRunStoresNoSetting) {
    KMRepeatPicker p(std::nullopt);
    p.show();
    EXPECT_TRUE(p.cards()[0]->on());
    EXPECT_EQ(p.countF()->text(), QStringLiteral("1"));
    EXPECT_FALSE(p.value()) << "a single run";
    EXPECT_TRUE(p.note()->isHidden());
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Counts are held between 1 and 999, and text that is no number becomes 1. The field itself is
    // corrected, so the number shown is the one in force.
    for (const Case& c :
         {Case{"0", "1"}, Case{"-3", "1"}, Case{"x", "1"}, Case{"1", "1"}, Case{"2", "2"},
          Case{"999", "999"}, Case{"1000", "999"}, Case{"5000", "999"}}) {
        p.countF()->setText(QString::fromLatin1(c.typed));
        emit p.countF()->editingFinished();
        EXPECT_EQ(p.countF()->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    p.countF()->setText(QStringLiteral("2"));
    emit p.countF()->editingFinished();
    EXPECT_EQ(p.value(), std::optional<KMRepeat>(KMRepeat{"count", 2}));
    // The looping cards show the emergency stop and keep the count.
    QTest::mouseClick(p.cards()[2], Qt::LeftButton);
    EXPECT_TRUE(p.cards()[2]->on());
    EXPECT_FALSE(p.cards()[0]->on());
    EXPECT_FALSE(p.note()->isHidden());
    EXPECT_EQ(p.value(), std::optional<KMRepeat>(KMRepeat{"toggle", 2}));
    QTest::mouseClick(p.cards()[1], Qt::LeftButton);
    EXPECT_EQ(p.value(), std::optional<KMRepeat>(KMRepeat{"hold", 2}));
    // Stepping picks the count card again; it stops at 1.
    QTest::mouseClick(p.stepper()->down(), Qt::LeftButton);
    EXPECT_TRUE(p.cards()[0]->on());
    EXPECT_TRUE(p.note()->isHidden());
    EXPECT_FALSE(p.value()) << "down to 1";
    QTest::mouseClick(p.stepper()->down(), Qt::LeftButton);
    EXPECT_EQ(p.countF()->text(), QStringLiteral("1"));
    QTest::mouseClick(p.stepper()->up(), Qt::LeftButton);
    EXPECT_EQ(p.value(), std::optional<KMRepeat>(KMRepeat{"count", 2}));
}

// A mode this picker has no card for shows as the count card, since one card has to be marked. An
// untouched picker must still return the original mode and count, or merely opening and confirming
// would overwrite the setting.
TEST_F(KMMacroPickers, AnUnknownRepeatModeShowsTheCountCardAndIsHandedBackUnchanged) {
    KMRepeatPicker p(KMRepeat{"wobble", 4});
    EXPECT_TRUE(p.cards()[0]->on());
    EXPECT_TRUE(p.note()->isHidden());
    EXPECT_EQ(p.value(), std::optional<KMRepeat>(KMRepeat{"wobble", 4}));
}

// --- library window ----------------------------------------------------------

class KMMacroLibrary : public KMMacroPickers {
  protected:
    // The library window is one shared object that outlives each test, so it gets harmless hooks
    // here: no keys are held, and a try run reports success without playing. The base class goes
    // first.
    void SetUp() override {
        KMMacroPickers::SetUp();
        KMMacroEditor::Env env;
        env.heldKeys = [](std::function<void(std::vector<int64_t>)> done) { done({}); };
        env.play = [](const KMAction&) { return true; };
        win().setEditorEnv(env);
    }
    void TearDown() override {
        // A test may end with the window still open, and the next one would find its state. It is
        // closed first, and then the hooks of this test are taken away. A test that never opened
        // it may have no window here.
        if (QWidget* w = win().windowForSnapshot()) w->close();
        win().setEditorEnv({});
        KMMacroPickers::TearDown();
    }
    KMMacroWindow& win() { return KMMacroWindow::shared(); }
    std::vector<KMMacroDef> lib() {
        // A configuration without a macro list reads as an empty one, so the tests need not tell
        // the two apart.
        return engine().config().macros.value_or(std::vector<KMMacroDef>{});
    }
    // Finds a button of the library window by its title, clicks it and lets the queued work
    // finish. A missing button ends this helper and not the calling test.
    void press(const QString& title) {
        KMTextButton* b = win().button(title);
        ASSERT_NE(b, nullptr) << title.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
};

TEST_F(KMMacroLibrary, AnEmptyLibraryShowsOnlyTheEmptyLabel) {
    library({});
    win().open(std::nullopt, std::nullopt, true);
    EXPECT_FALSE(win().emptyL()->isHidden());
    EXPECT_TRUE(win().editorBox()->isHidden());
    EXPECT_TRUE(win().banner()->isHidden());
    EXPECT_EQ(win().list()->height(), 10);
    // Nothing selected: the buttons do nothing.
    press(QStringLiteral("删除"));
    press(QStringLiteral("复制"));
    EXPECT_TRUE(lib().empty());
}

// 1 and 3 are taken, so the gap at 2 is filled rather than continuing with 4. The new macro still
// goes to the end of the list, and it is selected and opened in the editor.
TEST_F(KMMacroLibrary, NewMacrosTakeTheFirstFreeNumber) {
    library({macro("a", "宏 1"), macro("b", "宏 3")});
    win().open(std::nullopt, std::nullopt, true);
    EXPECT_EQ(win().selected(), std::optional<std::string>("a"));
    press(QStringLiteral("＋ 新建宏"));
    ASSERT_EQ(lib().size(), 3u);
    EXPECT_EQ(lib()[2].name, "宏 2");
    EXPECT_EQ(win().selected(), std::optional<std::string>(lib()[2].id));
    ASSERT_EQ(win().rows().size(), 3u);
    EXPECT_TRUE(win().rows()[2]->on());
    EXPECT_EQ(win().rows()[2]->summary(), QStringLiteral("0 个按键 · 没有键在用"));
    // Rows are 52 high with 2 between them, so the third begins at 2 × 54 = 108.
    EXPECT_EQ(win().rows()[2]->geometry(), QRect(0, 108, win().rows()[2]->width(), 52));
    EXPECT_EQ(win().editor()->def().id, lib()[2].id);

    std::vector<KMMacroDef> full;
    // Every number from 1 to 999 is in use. The search ends there and the name falls back to the
    // first, so two macros may share a name and their ids tell them apart.
    for (int n = 1; n <= 999; ++n)
        full.push_back(macro("f" + std::to_string(n), "宏 " + std::to_string(n)));
    library(full);
    press(QStringLiteral("＋ 新建宏"));
    EXPECT_EQ(lib().back().name, "宏 1") << "all numbers taken";
}

TEST_F(KMMacroLibrary, RenameTrimsDuplicateCopiesAndAClickSelects) {
    library({macro("a", "宏 1"), macro("b", "宏 2", {step(4), step(5)}, 30)});
    win().open(std::string("b"), std::nullopt, true);
    press(QStringLiteral("重命名"));
    // The dialog does not hold up the click that opened it: press has returned by now, and the
    // dialog is found by its object name.
    auto* dlg = win().windowForSnapshot()->findChild<QInputDialog*>(QStringLiteral("kmRename"));
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->textValue(), QStringLiteral("宏 2"));
    dlg->setTextValue(QStringLiteral("   "));
    dlg->accept();
    settle();
    EXPECT_EQ(lib()[1].name, "宏 2") << "blanks keep the old name";
    press(QStringLiteral("重命名"));
    dlg = win().windowForSnapshot()->findChild<QInputDialog*>(QStringLiteral("kmRename"));
    ASSERT_NE(dlg, nullptr);
    dlg->setTextValue(QStringLiteral("  签名 "));
    dlg->accept();
    settle();
    EXPECT_EQ(lib()[1].name, "签名");
    // The editor beside the list has the same macro open and must show the new name, or finishing
    // an edit there could bring back the old one.
    EXPECT_EQ(win().editor()->nameF()->text(), QStringLiteral("签名"));

    press(QStringLiteral("复制"));
    ASSERT_EQ(lib().size(), 3u);
    // The copy takes over the steps and the interval but gets an id of its own, because bindings
    // refer to a macro by id.
    EXPECT_EQ(lib()[2].name, "签名 副本");
    EXPECT_EQ(lib()[2].steps, lib()[1].steps);
    EXPECT_EQ(lib()[2].interval, std::optional<int64_t>(30));
    EXPECT_NE(lib()[2].id, "b");
    EXPECT_EQ(win().selected(), std::optional<std::string>(lib()[2].id));

    QTest::mouseClick(win().rows()[0], Qt::LeftButton);
    EXPECT_EQ(win().selected(), std::optional<std::string>("a"));
    EXPECT_EQ(win().editor()->def().id, "a");
}

TEST_F(KMMacroLibrary, DeletingAMacroInUseListsItsKeysAndUnbindsThem) {
    library({macro("a", "宏 1", {step(4)})});
    engine().update([](KMConfig& c) {
        KMProfile p;
        p.id = kmtest::kTestId;
        p.name = "测试键盘";
        KMAction a;
        a.type = "macro";
        a.macroId = "a";
        // Bindings are stored under the key's usage in decimal: "4" is A, and "5" is B, here on
        // the Fn layer. Both layers have to be searched for uses.
        p.base["4"] = a;
        p.fn["5"] = a;
        c.profiles.push_back(p);
    });
    win().open(std::nullopt, std::nullopt, true);
    EXPECT_EQ(win().rows()[0]->summary(), QStringLiteral("1 个按键 · 2 个键在用"));
    EXPECT_EQ(win().editor()->usesL()->text(),
              QStringLiteral("用在：测试键盘 · A、测试键盘 · Fn+B"));
    // A macro in use is not deleted at once. The question lists the keys that would lose it, and
    // the deletion waits for the answer.
    press(QStringLiteral("删除"));
    QMessageBox* box = dialog("kmConfirm");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("删除宏「宏 1」？"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("这些键在用它，删了以后恢复原样：\n测试键盘 · A\n测试键盘 · Fn+B"));
    answer(box, QStringLiteral("删除"));
    EXPECT_TRUE(lib().empty());
    // These two bindings were all the profile held. Once they are removed it is empty and goes as
    // well.
    EXPECT_TRUE(engine().config().profiles.empty()) << "both bindings gone, the profile with them";
    EXPECT_FALSE(win().selected());
    EXPECT_TRUE(win().editorBox()->isHidden());
}

// Opened for a key without naming a macro, the window creates one at once, ready to record. The
// callback runs on the use button alone, with the macro that is selected at that moment.
TEST_F(KMMacroLibrary, AssignModeHandsBackTheChosenMacroAndClosingHandsBackNothing) {
    library({macro("a", "宏 1")});
    std::vector<std::string> got;
    win().open(std::nullopt,
               KMMacroWindow::Assign{"F1", [&](const std::string& id) { got.push_back(id); }},
               true);
    ASSERT_EQ(lib().size(), 2u) << "a new macro at once";
    EXPECT_EQ(lib()[1].name, "宏 2");
    EXPECT_FALSE(win().banner()->isHidden());
    EXPECT_EQ(win().bannerL()->text(), QStringLiteral("录好后："));
    EXPECT_EQ(win().useB()->text(), QStringLiteral("把「宏 2」用在 F1 上"));
    // Choosing another row retargets the button, so the new macro is not the one handed back.
    QTest::mouseClick(win().rows()[0], Qt::LeftButton);
    EXPECT_EQ(win().useB()->text(), QStringLiteral("把「宏 1」用在 F1 上"));
    QTest::mouseClick(win().useB(), Qt::LeftButton);
    EXPECT_EQ(got, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(win().windowForSnapshot()->isVisible());
    EXPECT_FALSE(win().assigning());

    win().open(std::nullopt,
               KMMacroWindow::Assign{"F2", [&](const std::string& id) { got.push_back(id); }},
               true);
    EXPECT_EQ(lib().size(), 3u);
    // Closing is a way of declining: the request is dropped without a call, while the macro made
    // for it remains in the library.
    win().windowForSnapshot()->close();
    EXPECT_EQ(got.size(), 1u) << "closing calls nothing";
    EXPECT_EQ(lib().size(), 3u) << "and the new macro stays";
    EXPECT_FALSE(win().assigning());
}

TEST_F(KMMacroLibrary, TheKeyEditorStoresTheChosenMacroWithItsRepeatAndOpensTheLibrary) {
    library({macro("a", "宏 1", {step(4)}), macro("b", "宏 2", {step(5)})});
    openOn(kmtest::kTestId);
    // The binding stored for a key, or nothing when the keyboard has no profile or the profile no
    // entry for that key.
    const auto macroAt = [&](const char* key) -> std::optional<KMAction> {
        const auto p = engine().profile(kmtest::kTestId);
        if (!p) return std::nullopt;
        const auto it = p->base.find(key);
        if (it == p->base.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        int row;
        const char* count;
        std::optional<KMRepeat> stored;
    };
    // The order matters: the first round stores macro b with a count of 2, and the second opens
    // the same key and sets 1, which has to remove the stored repeat and not just leave it.
    for (const Case& c : {Case{1, "2", KMRepeat{"count", 2}}, Case{0, "1", std::nullopt}}) {
        // Usage 0x3A is 58 in decimal, the key under which the binding is looked up below.
        clickCap(0x3A);
        KMEditor* e = editor();
        ASSERT_NE(e, nullptr);
        clickTab(e, "macro");
        ASSERT_NE(e->macroPicker(), nullptr);
        ASSERT_EQ(e->macroPicker()->rows().size(), 2u);
        // On its mark, where a radio row takes the click.
        QRadioButton* rb = e->macroPicker()->rows()[size_t(c.row)].second;
        QTest::mouseClick(rb, Qt::LeftButton, {}, QPoint(8, rb->height() / 2));
        ASSERT_NE(e->repeatPicker(), nullptr);
        QLineEdit* f = e->repeatPicker()->countF();
        f->setText(QString::fromLatin1(c.count));
        emit f->editingFinished();
        QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
        settle();
        const auto a = macroAt("58");
        ASSERT_TRUE(a) << c.count;
        EXPECT_EQ(a->type, "macro");
        EXPECT_EQ(a->macroId, std::optional<std::string>(c.row == 1 ? "b" : "a"));
        EXPECT_EQ(a->repeat, c.stored) << c.count;
    }
    // "管理宏…" opens the library on the macro chosen last time.
    clickCap(0x3A);
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    KMTextButton* manage = nullptr;
    for (KMTextButton* b : e->macroPicker()->findChildren<KMTextButton*>()) {
        if (b->title() == QStringLiteral("管理宏…")) manage = b;
    }
    ASSERT_NE(manage, nullptr);
    QTest::mouseClick(manage, Qt::LeftButton);
    settle();
    ASSERT_NE(win().windowForSnapshot(), nullptr);
    EXPECT_TRUE(win().windowForSnapshot()->isVisible());
    // Managing is plain browsing: the window has no key to hand a macro to, so it offers no use
    // button for one.
    EXPECT_FALSE(win().assigning());
}

// The library lives in the key-map file, which holds at most 4 MiB: a new
// macro or a copy that would not fit is refused, and the window itself says
// why (the key-map window may not be open); a change that fits takes the
// note away.
TEST_F(KMMacroLibrary, ANewMacroOrCopyTheFileCannotHoldIsRefusedAndTheWindowSaysWhy) {
    // The length of the name is used to bring the file to an exact size, as each "a" takes one
    // byte.
    const auto named = [](size_t length) { return macro("a", std::string(length, 'a')); };
    KMConfig probe = engine().config();
    probe.macros = std::vector<KMMacroDef>{named(0)};
    // The size of the file with an empty name, that is, everything except the name's own bytes.
    // Subtracting it from 4,194,304 gives the length that would fill the file completely.
    const size_t around = KMConfigFile::encode(probe).size();
    // Eight bytes short of the limit: no macro record is that short.
    library({named(4'194'304 - around - 8)});
    win().open(std::string("a"), std::nullopt, true);
    const QString why = QStringLiteral("改键设置超过了 4 MB，这次改动没有存");
    EXPECT_EQ(shownTexts(win().windowForSnapshot()).indexOf(why), -1);
    for (const QString& button : {QStringLiteral("复制"), QStringLiteral("＋ 新建宏")}) {
        // Renaming to a short name shrinks the file far below the limit. In the second round this
        // also shows that the note left by the first refusal goes away.
        press(QStringLiteral("重命名"));  // a change that fits clears the note
        auto* dlg =
            win().windowForSnapshot()->findChild<QInputDialog*>(QStringLiteral("kmRename"));
        ASSERT_NE(dlg, nullptr);
        dlg->setTextValue(QStringLiteral("宏 1"));
        dlg->accept();
        settle();
        ASSERT_EQ(lib().size(), 1u);
        EXPECT_EQ(lib()[0].name, "宏 1");
        EXPECT_EQ(shownTexts(win().windowForSnapshot()).indexOf(why), -1)
            << shownTexts(win().windowForSnapshot()).toStdString();
        // Filled to the brim again, since the rename has just made room and the button would
        // otherwise succeed.
        library({named(4'194'304 - around - 8)});
        win().open(std::string("a"), std::nullopt, true);

        press(button);
        EXPECT_EQ(lib().size(), 1u) << button.toStdString();
        // A refused copy or new macro must not move the selection to an entry that does not exist.
        EXPECT_EQ(win().selected(), std::optional<std::string>("a"));
        EXPECT_NE(shownTexts(win().windowForSnapshot()).indexOf(why), -1)
            << button.toStdString() << ": " << shownTexts(win().windowForSnapshot()).toStdString();
    }
}

// A change the file could not take (a folder stands where it goes): the
// window says that it works for this run only once the write's answer came;
// a later write that goes through takes the note away.
TEST_F(KMMacroLibrary, AChangeTheFileCouldNotTakeIsNamedInTheWindowUntilAWriteGoesThrough) {
    library({macro("a", "宏 1")});
    // Nothing returned means that the write went through. The library is on disk before the way is
    // blocked, so the failure below belongs to the copy.
    ASSERT_EQ(engine().flush(), std::nullopt);
    // Opened as the user opens it: from the key-map window.
    openOn(kmtest::kTestId);
    ASSERT_NE(ui().header().macroB(), nullptr);
    QTest::mouseClick(ui().header().macroB(), Qt::LeftButton);
    settle();
    ASSERT_NE(win().windowForSnapshot(), nullptr);
    ASSERT_TRUE(win().windowForSnapshot()->isVisible());
    ASSERT_EQ(win().selected(), std::optional<std::string>("a"));
    const std::filesystem::path file = engine().file();
    std::filesystem::remove(file);
    // A folder that is not empty now stands at the file's own path, so no plain file can be put
    // there.
    std::filesystem::create_directories(file / "in-the-way");
    press(QStringLiteral("复制"));
    // The copy is in the running configuration although it cannot be saved, which is why the note
    // speaks of this run.
    ASSERT_EQ(lib().size(), 2u);
    // This time an error comes back. Waiting for it matters, because the window learns of the
    // failure from the write's answer and not from the click.
    ASSERT_TRUE(engine().flush());
    settle();
    const QString shown = shownTexts(win().windowForSnapshot());
    EXPECT_NE(shown.indexOf(QStringLiteral("改键设置写不进文件 ") +
                            QString::fromStdString(file.string())),
              -1)
        << shown.toStdString();
    EXPECT_NE(shown.indexOf(QStringLiteral("刚才的改动只在这次运行里有效")), -1);

    std::filesystem::remove_all(file);
    // A further change brings on another write, which now finds the path free. Its success takes
    // the note away.
    press(QStringLiteral("＋ 新建宏"));
    ASSERT_EQ(engine().flush(), std::nullopt);
    settle();
    EXPECT_EQ(shownTexts(win().windowForSnapshot()).indexOf(QStringLiteral("写不进文件")), -1)
        << shownTexts(win().windowForSnapshot()).toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

}  // namespace
}  // namespace ovik
