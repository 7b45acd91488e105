// The option panel as a window: rows per option kind, values shown from a
// store, edits reported as (key, value) and shown again through the store,
// dimming of dependent and colour-only rows, and offscreen drawing.
#include "ui/opts_view.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QColorDialog>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effects/option_store.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "ui/cards.h"
#include "ui/color_list_editor.h"
#include "ui/color_panel.h"
#include "ui/color_well.h"
#include "ui/new_badge.h"
#include "ui/opts_controls.h"
#include "ui/scroll_views.h"
#include "ui/symbols.h"

namespace ovik {
namespace {

// Sets the four fields that these tests vary; the other fields keep the defaults of EffectOpt
// until a test assigns them. The strings are taken by value and moved in.
EffectOpt make(std::string key, OptKind kind, std::string def, std::string label = "选项") {
    EffectOpt o;
    o.key = std::move(key);
    o.kind = kind;
    o.def = std::move(def);
    o.label = std::move(label);
    return o;
}

// The host of a panel: stores each reported value the way the lights page
// does (normalised by kind, refused when it does not normalise).
struct Host {
    // The application comes before the panel.
    struct AppFirst {
        // Members are constructed in declaration order, so this constructor has run before view is
        // built. A QWidget cannot be constructed without an application object, so appFirst must
        // stay above view.
        AppFirst() { testing_support::guiApp(); }
    } appFirst;
    // Holds a key only after a test writes it or an accepted report arrives. A missing key means
    // that the option still has its default.
    std::map<std::string, std::string> stored;
    // Keeps the raw values in order of arrival, including those that normOptValue refuses, so a
    // test can compare what was reported with what was stored.
    std::vector<std::pair<std::string, std::string>> reports;
    // The panel reads its values through this callback. It falls back to the option's own default,
    // so a fresh Host shows every option at def without filling stored first.
    OptsView view{[this](const EffectOpt& o, std::string_view) {
        auto it = stored.find(o.key);
        return it == stored.end() ? o.def : it->second;
    }};
    OptList list;

    Host() {
        // Records the report first, then looks the option up by key, because normalising needs its
        // kind and limits. A value that does not normalise leaves the stored one untouched, and so
        // does a key that is not in list.
        view.onChange = [this](const std::string& key, const std::string& value) {
            reports.emplace_back(key, value);
            for (const EffectOpt& o : list) {
                if (o.key != key) continue;
                if (auto norm = normOptValue(o, value)) stored[key] = *norm;
                break;
            }
        };
    }
    void show(OptList l) {
        // onChange searches this copy, so it must hold the new options before the view can report
        // one of them.
        list = std::move(l);
        view.show(list);
    }
};

using testing_support::click;

// Compares every pixel with the top left one, so an image that was merely filled with a single
// colour counts as empty. The image must have at least one pixel.
bool drewSomething(const QImage& img) {
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != first) return true;
        }
    }
    return false;
}

// Seven options: one of each kind used here, plus a second range that depends on the toggle.
// Several tests rely on the exact defaults, for example speed at 0.5 and mode at index 1.
OptList everyKind() {
    EffectOpt color = make("lights.fx.color", OptKind::color, "#FF4FA0", "主色");
    EffectOpt range = make("lights.fx.speed", OptKind::range, "0.5", "速度");
    range.unit = "×";
    EffectOpt toggle = make("lights.fx.on", OptKind::toggle, "1", "呼吸");
    EffectOpt choice = make("lights.fx.mode", OptKind::choice, "1", "模式");
    // Nine choices need three rows of at most four, and the two hints cover indices 0 and 1 only.
    // The tests use this to reach both a later row and an index without a hint.
    choice.choices = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
    choice.hints = {"第一种", "第二种"};
    EffectOpt list = make("lights.fx.colors", OptKind::colorList, "#FF0000,#00FF00", "颜色");
    // Two default colours under a limit of four leave room for exactly two additions before the
    // add button has to go dim.
    list.max = 4;
    list.presets = {{"冷", "#0000FF,#00FFFF"}};
    EffectOpt text = make("lights.fx.text", OptKind::text, "HELLO", "文字");
    text.max = 20;
    text.hints = {"第一行提示", "第二行提示"};
    EffectOpt dep = make("lights.fx.depth", OptKind::range, "0.3", "深度");
    // The row is active while lights.fx.on reads "1", which is that toggle's default, so it starts
    // out enabled.
    dep.when = std::make_pair(std::string("lights.fx.on"), std::string("1"));
    return {color, range, toggle, choice, list, text, dep};
}

// Row widgets are reused as long as the keys stay the same, and builds() counts how often they
// were made anew. Reuse is what lets pointers to controls outlive a second show.
TEST(OptsView, RowsAreBuiltOncePerKeySet) {
    Host h;
    h.show(everyKind());
    EXPECT_EQ(h.view.builds(), 1);
    EXPECT_EQ(h.view.count(), 7);
    h.show(everyKind());
    EXPECT_EQ(h.view.builds(), 1);

    // Same keys, other captions: the first list's rows stay.
    OptList renamed = everyKind();
    renamed[0].label = "别的";
    // Calls the view directly, so h.list keeps the old captions. The view compares keys, not
    // labels, and therefore keeps its first list as well.
    h.view.show(renamed);
    EXPECT_EQ(h.view.builds(), 1);
    EXPECT_EQ(h.view.list()[0].label, "主色");

    // A different key set forces a rebuild, and the control maps must drop the entries of the
    // earlier rows. Otherwise wells, sliders and lists would still hold controls of options that
    // are gone.
    h.show({make("lights.fx.other", OptKind::toggle, "0")});
    EXPECT_EQ(h.view.builds(), 2);
    EXPECT_TRUE(h.view.wells.empty());
    EXPECT_TRUE(h.view.sliders.empty());
    EXPECT_TRUE(h.view.lists.empty());
    EXPECT_EQ(h.view.switches.size(), 1u);

    h.show({});
    EXPECT_TRUE(h.view.isEmpty());
    EXPECT_EQ(h.view.count(), 0);
    EXPECT_TRUE(h.view.rows.empty());
}

// Up to four choices share one segmented row. A fifth starts a second row, so five choices give
// rows of four and one.
TEST(OptsView, ChoiceRowsAndHints) {
    Host h;
    EffectOpt four = make("lights.fx.four", OptKind::choice, "0");
    four.choices = {"a", "b", "c", "d"};
    EffectOpt five = make("lights.fx.five", OptKind::choice, "0");
    five.choices = {"a", "b", "c", "d", "e"};
    h.show({four, five});
    EXPECT_EQ(h.view.segs.count("lights.fx.four"), 1u);
    // Uses count() because operator[] on the map would insert an empty entry and hide the
    // difference.
    EXPECT_EQ(h.view.segRows.count("lights.fx.four"), 0u);
    ASSERT_EQ(h.view.segRows["lights.fx.five"].size(), 2u);
    EXPECT_EQ(h.view.segRows["lights.fx.five"][1]->count(), 1);
    // For a choice split over several rows, segs still has an entry, and it is the same object as
    // the first of segRows.
    EXPECT_EQ(h.view.segs["lights.fx.five"], h.view.segRows["lights.fx.five"][0]);
    EXPECT_TRUE(h.view.hintLs.empty());  // no hints, no hint line
}

TEST(OptsView, NineChoicesSelectAcrossRows) {
    Host h;
    OptList l = everyKind();
    // Stored before show, so the rows come up with it. Index 6 is row 6 / 4 = 1 and segment 6 % 4
    // = 2; the other rows report -1, meaning no selection.
    h.stored["lights.fx.mode"] = "6";
    h.show(l);
    auto& rows = h.view.segRows["lights.fx.mode"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->selected(), -1);
    EXPECT_EQ(rows[1]->selected(), 2);
    EXPECT_EQ(rows[2]->selected(), -1);
    // The hint line keeps its text for an index that has no hint.
    EXPECT_EQ(h.view.hintLs["lights.fx.mode"]->text(), QString());

    // The last row holds a single segment, so any point inside it hits segment 0. Its choice index
    // is 2 * 4 + 0 = 8.
    rows[2]->resize(40, 24);
    click(rows[2], {10, 10});
    ASSERT_FALSE(h.reports.empty());
    EXPECT_EQ(h.reports.back(), std::make_pair(std::string("lights.fx.mode"), std::string("8")));
    // The rows act as one control: a pick in one of them has to clear the selection in the others.
    EXPECT_EQ(rows[0]->selected(), -1);
    EXPECT_EQ(rows[1]->selected(), -1);
    EXPECT_EQ(rows[2]->selected(), 0);

    // Four segments over 160 points get 40 each, so x = 60 lies in the second and x = 100 in the
    // third.
    rows[0]->resize(160, 24);
    click(rows[0], {60, 10});  // the second segment
    EXPECT_EQ(h.reports.back().second, "1");
    EXPECT_EQ(h.view.hintLs["lights.fx.mode"]->text(), QStringLiteral("第二种"));
    click(rows[0], {100, 10});  // the third: no hint, the second's stays
    EXPECT_EQ(h.reports.back().second, "2");
    EXPECT_EQ(h.view.hintLs["lights.fx.mode"]->text(), QStringLiteral("第二种"));
}

TEST(OptsView, SliderReportsTwoDecimalsAndShowsTheUnit) {
    Host h;
    h.show(everyKind());
    // Each entry pairs the slider with the label that shows its value.
    QSlider* s = h.view.sliders["lights.fx.speed"].first;
    QLabel* value = h.view.sliders["lights.fx.speed"].second;
    EXPECT_EQ(value->text(), QStringLiteral("0.50 ×"));
    // Dragging from one half to three quarters reports every step.
    for (int pos : {520, 600, 750}) s->setValue(pos);
    // The slider position counts thousandths of the range: 520 gives 0.52 here. Each of the three
    // positions differs from the one before, so each makes one report.
    ASSERT_EQ(h.reports.size(), 3u);
    EXPECT_EQ(h.reports[0].second, "0.52");
    EXPECT_EQ(h.reports[1].second, "0.60");
    EXPECT_EQ(h.reports[2].second, "0.75");
    EXPECT_EQ(value->text(), QStringLiteral("0.75 ×"));

    // A stored text that is not a number puts the slider at its minimum.
    EffectOpt r = make("lights.fx.r", OptKind::range, "3");
    r.min = 2;
    r.max = 9;
    // Written straight into the map, which bypasses the normalising done in onChange, so the view
    // really has to cope with text that is no number.
    h.stored["lights.fx.r"] = "oops";
    h.show({r});
    // The fallback is the range's lower end 2, not the option's default of 3.
    EXPECT_DOUBLE_EQ(sliderValue(h.view.sliders["lights.fx.r"].first), 2.0);
    // The label is the number, a space and the unit, so an empty unit leaves the trailing space.
    EXPECT_EQ(h.view.sliders["lights.fx.r"].second->text(), QStringLiteral("2.00 "));
}

TEST(OptsView, ToggleColourAndTextValues) {
    Host h;
    // The toggle compares the stored text with "1" exactly, so "true" shows as off and the click
    // below turns it on instead of off.
    h.stored["lights.fx.on"] = "true";
    h.stored["lights.fx.color"] = "#00ff88";
    h.show(everyKind());
    SwitchControl* sw = h.view.switches["lights.fx.on"];
    EXPECT_FALSE(sw->isOn());  // only "1" is on
    EXPECT_EQ(h.view.wells["lights.fx.color"]->color(), QColor(0x00, 0xFF, 0x88));

    // Gives the switch a known size, so that (16, 9) is its centre.
    sw->resize(32, 18);
    click(sw, {16, 9});
    EXPECT_EQ(h.reports.back(), std::make_pair(std::string("lights.fx.on"), std::string("1")));
    EXPECT_TRUE(sw->isOn());

    // A colour picked in the shared panel reaches the active well only.
    ColorWell* well = h.view.wells["lights.fx.color"];
    well->activate();
    // Setting the dialog's colour stands for a pick by the user. The fractions become bytes: 0.5
    // gives 0x80, 0.25 gives 0x40 and 1.0 gives 0xFF.
    ColorPanel::shared().dialog()->setCurrentColor(QColor::fromRgbF(0.5, 0.25, 1.0));
    EXPECT_EQ(h.reports.back(),
              std::make_pair(std::string("lights.fx.color"), std::string("#8040FF")));
    // The panel is shared by the whole process. The well lets go of it before the Host is
    // destroyed, and the dialog is hidden for the tests that follow.
    well->deactivate();
    ColorPanel::shared().dialog()->hide();

    // Each keystroke is reported.
    QLineEdit* field = h.view.texts["lights.fx.text"];
    EXPECT_EQ(field->text(), QStringLiteral("HELLO"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("HELLO"));
    const size_t before = h.reports.size();
    // QLineEdit::setText does not emit textEdited, which is reserved for user input, so the signal
    // is emitted by hand after each change.
    field->setText(QStringLiteral("AB"));
    emit field->textEdited(field->text());
    field->setText(QStringLiteral("ABC"));
    emit field->textEdited(field->text());
    ASSERT_EQ(h.reports.size(), before + 2);
    EXPECT_EQ(h.reports.back().second, "ABC");
}

// A refresh must not overwrite the field that has keyboard focus, or the text would change under
// the user's hands. Once the focus is gone, the stored value wins again.
TEST(OptsView, TextBeingTypedSurvivesARefresh) {
    Host h;
    h.show(everyKind());
    QWidget window;
    window.setLayout(new QVBoxLayout());
    // Adding the view to the layout makes window its parent. Focus can only be given inside a
    // shown and active window.
    window.layout()->addWidget(&h.view);
    window.show();
    window.activateWindow();
    QLineEdit* field = h.view.texts["lights.fx.text"];
    field->setFocus();
    // Activation and focus changes arrive as events, so they have to be processed before
    // hasFocus() is asked.
    QCoreApplication::processEvents();
    if (!field->hasFocus()) GTEST_SKIP() << "the platform gives no keyboard focus";
    field->setText(QStringLiteral("TYPED"));
    // Changes the store behind the view's back, so the field and the store disagree when refresh
    // runs.
    h.stored["lights.fx.text"] = "STORED";
    h.view.refresh();
    EXPECT_EQ(field->text(), QStringLiteral("TYPED"));
    field->clearFocus();
    h.view.refresh();
    EXPECT_EQ(field->text(), QStringLiteral("STORED"));
    window.layout()->removeWidget(&h.view);
    // window is destroyed before h and deletes its children, but the view is a member of h and not
    // a heap object. It must be detached before the scope ends.
    h.view.setParent(nullptr);
}

// The left margin grows by 14 for each link in the chain of when conditions: mid hangs on top and
// gets 14, leaf hangs on mid and gets 28.
TEST(OptsView, DependentRowsAreIndentedAndDimmed) {
    Host h;
    EffectOpt top = make("lights.fx.top", OptKind::toggle, "1");
    EffectOpt mid = make("lights.fx.mid", OptKind::toggle, "1");
    mid.when = std::make_pair(std::string("lights.fx.top"), std::string("1"));
    EffectOpt leaf = make("lights.fx.leaf", OptKind::range, "0.5");
    leaf.when = std::make_pair(std::string("lights.fx.mid"), std::string("1"));
    h.show({top, mid, leaf});
    auto indent = [&h](const char* key) {
        return h.view.rows[key]->layout()->contentsMargins().left();
    };
    EXPECT_EQ(indent("lights.fx.mid"), 14);
    EXPECT_EQ(indent("lights.fx.leaf"), 28);
    EXPECT_TRUE(h.view.sliders["lights.fx.leaf"].first->isEnabled());

    // mid keeps its default "1", so leaf's own condition still holds. leaf goes dim because the
    // whole chain is followed up to top, which is now "0".
    click(h.view.switches["lights.fx.top"], {16, 9});  // off
    EXPECT_EQ(h.stored["lights.fx.top"], "0");
    EXPECT_FALSE(h.view.switches["lights.fx.mid"]->isEnabled());
    EXPECT_FALSE(h.view.sliders["lights.fx.leaf"].first->isEnabled());
    EXPECT_DOUBLE_EQ(h.view.rows["lights.fx.leaf"]->property("rowAlpha").toDouble(), 0.4);
    // The switch that caused the dimming depends on nothing and stays usable, so the rows can be
    // brought back.
    EXPECT_TRUE(h.view.switches["lights.fx.top"]->isEnabled());
}

// Each toggle names the other as its condition, so following the links must stop at a key already
// seen. The indent of 14 shows that one link was counted before the walk came back to its start.
TEST(OptsView, LinksThatRunInACircleStillBuildAndRefresh) {
    Host h;
    EffectOpt a = make("lights.fx.a", OptKind::toggle, "1");
    a.when = std::make_pair(std::string("lights.fx.b"), std::string("1"));
    EffectOpt b = make("lights.fx.b", OptKind::toggle, "1");
    b.when = std::make_pair(std::string("lights.fx.a"), std::string("1"));
    h.show({a, b});
    EXPECT_EQ(h.view.rows["lights.fx.a"]->layout()->contentsMargins().left(), 14);
    EXPECT_TRUE(h.view.switches["lights.fx.a"]->isEnabled());
    // Turning a off dims b directly. a goes dim as well: b still reads "1", but the chain leads
    // from b back to a's own "0".
    click(h.view.switches["lights.fx.a"], {16, 9});
    EXPECT_FALSE(h.view.switches["lights.fx.a"]->isEnabled());
    EXPECT_FALSE(h.view.switches["lights.fx.b"]->isEnabled());
}

TEST(OptsView, SingleColourBoardDisablesColourRowsWithATip) {
    Host h;
    EffectOpt tint = make("lights.fx.tint", OptKind::range, "0.5");
    // A row counts as colour-only by its kind or by its group. This range is not a colour option,
    // yet its group puts it among the disabled rows, while speed has no group and stays enabled.
    tint.group = "颜色";
    EffectOpt speed = make("lights.fx.speed", OptKind::range, "0.5");
    OptList l = {make("lights.fx.color", OptKind::color, "#FFFFFF"), tint, speed};
    h.view.setMono(true);
    h.show(l);
    const QString tip = QString::fromUtf8(optvals::kMonoTip);
    EXPECT_FALSE(h.view.wells["lights.fx.color"]->isEnabled());
    EXPECT_EQ(h.view.wells["lights.fx.color"]->toolTip(), tip);
    EXPECT_EQ(h.view.rows["lights.fx.tint"]->toolTip(), tip);
    EXPECT_DOUBLE_EQ(h.view.rows["lights.fx.tint"]->property("rowAlpha").toDouble(), 0.4);
    EXPECT_FALSE(h.view.sliders["lights.fx.tint"].first->isEnabled());
    EXPECT_TRUE(h.view.sliders["lights.fx.speed"].first->isEnabled());
    EXPECT_EQ(h.view.sliders["lights.fx.speed"].first->toolTip(), QString());
    EXPECT_EQ(h.view.rows["lights.fx.speed"]->toolTip(), QString());
}

TEST(OptsView, GroupHeadersWheneverTheGroupChanges) {
    Host h;
    h.view.grouped = true;
    EffectOpt a1 = make("lights.fx.a1", OptKind::toggle, "0");
    a1.group = "A";
    EffectOpt a2 = a1;
    a2.key = "lights.fx.a2";
    EffectOpt b = a1;
    b.key = "lights.fx.b";
    b.group = "B";
    EffectOpt a3 = a1;
    a3.key = "lights.fx.a3";
    h.show({a1, a2, b, a3});
    // A header is made wherever the group differs from that of the row before, without sorting or
    // merging. Group A therefore appears twice, since B stands between its rows.
    EXPECT_EQ(h.view.headers, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(OptsView, EachGroupHeaderCarriesItsGroupsSymbol) {
    Host h;
    h.view.grouped = true;
    const std::pair<const char*, const char*> groups[] = {
        {"基础", "slider.horizontal.3"},
        {"叠加", "square.stack.3d.up"},
        {"音乐", "music.note"},
        {"心形", "heart"},
        {"波浪线", "waveform.path.ecg"},
        {"颜色", "paintpalette"},
        {"参数", "slider.horizontal.below.rectangle"},
        {"别的", "slider.horizontal.below.rectangle"},
    };
    OptList l;
    for (const auto& [group, symbol] : groups) {
        // Two groups share one symbol, so the key joins the symbol and the group name to keep all
        // the keys distinct.
        EffectOpt o = make(std::string("lights.fx.") + symbol + group, OptKind::toggle, "0");
        o.group = group;
        l.push_back(o);
    }
    h.show(l);
    std::vector<QString> seen;
    // The comparison below goes by position, so it relies on the symbol views being found in the
    // order in which their headers were created.
    for (SymbolView* s : h.view.findChildren<SymbolView*>()) seen.push_back(s->symbol());
    ASSERT_EQ(seen.size(), std::size(groups));
    for (size_t i = 0; i < std::size(groups); ++i) {
        EXPECT_EQ(seen[i], QString::fromUtf8(groups[i].second)) << groups[i].first;
        // A symbol the table names is one the panel can draw.
        EXPECT_TRUE(Symbols::known(seen[i])) << groups[i].second;
    }
    // Without group headers there is no symbol in the panel.
    Host plain;
    plain.show(l);
    EXPECT_TRUE(plain.view.findChildren<SymbolView*>().empty());
}

TEST(OptsView, ColourListEditsGoThroughTheStore) {
    Host h;
    h.stored["lights.fx.colors"] = "#ff0000,#00ff00";
    h.show(everyKind());
    ColorListEditor* ed = h.view.colorListEditor("lights.fx.colors");
    ASSERT_NE(ed, nullptr);
    // The editor shows the colours in upper case although the store holds lower case. The reset
    // button below is also off, so the case makes no difference when the value is compared with
    // the default.
    EXPECT_EQ(ed->value(), QStringLiteral("#FF0000,#00FF00"));
    ASSERT_EQ(ed->wells().size(), 2u);
    EXPECT_EQ(ed->fields()[1]->text(), QStringLiteral("#00FF00"));
    EXPECT_EQ(ed->presetBox()->currentText(), QStringLiteral("自定义"));
    EXPECT_FALSE(ed->resetButton()->isEnabled());  // equals the default
    EXPECT_FALSE(ed->buttons()[2]->isEnabled());   // at two colours nothing goes
    EXPECT_FALSE(ed->buttons()[0]->isEnabled());   // first row: no up
    EXPECT_TRUE(ed->buttons()[1]->isEnabled());

    ed->addButton()->click();
    EXPECT_EQ(h.reports.back().first, "lights.fx.colors");
    // What the editor reports is already in normal form, so storing it changes nothing. The new
    // well appears after the report has gone through the host.
    EXPECT_EQ(h.stored["lights.fx.colors"], h.reports.back().second);
    EXPECT_EQ(ed->wells().size(), 3u);
    ed->addButton()->click();
    EXPECT_EQ(ed->wells().size(), 4u);
    EXPECT_FALSE(ed->addButton()->isEnabled());  // the maximum is 4

    // A preset replaces the whole list, here four colours by two. The box then shows that preset,
    // as the value equals its colours.
    ed->presetPicked(0);
    EXPECT_EQ(h.stored["lights.fx.colors"], "#0000FF,#00FFFF");
    EXPECT_EQ(ed->presetBox()->currentIndex(), 0);
    EXPECT_TRUE(ed->resetButton()->isEnabled());

    // A typed value that is not a colour keeps the old one.
    ed->fields()[0]->setText(QStringLiteral("12345"));
    const size_t before = h.reports.size();
    ed->hexEdited(0);
    EXPECT_EQ(h.reports.size(), before);
    EXPECT_EQ(ed->fields()[0]->text(), QStringLiteral("#0000FF"));
    // Surrounding spaces, a missing # and lower case are all accepted. Only the first colour
    // changes; the second keeps its value from the preset.
    ed->fields()[0]->setText(QStringLiteral(" 00ff88 "));
    ed->hexEdited(0);
    EXPECT_EQ(h.stored["lights.fx.colors"], "#00FF88,#00FFFF");

    testing_support::click(ed->resetButton());
    EXPECT_EQ(h.stored["lights.fx.colors"], "#FF0000,#00FF00");

    // A dimmed option's editor takes no edits.
    ed->setEditable(false);
    EXPECT_FALSE(ed->presetBox()->isEnabled());
    EXPECT_FALSE(ed->addButton()->isEnabled());
    EXPECT_FALSE(ed->wells()[0]->isEnabled());
    ed->setEditable(true);
    EXPECT_TRUE(ed->addButton()->isEnabled());
}

TEST(OptsView, CardModeMakesOneCardPerGroupAfterTheLead) {
    Host h;
    // Setting the minimum card width before show is what selects the card layout in this test.
    h.view.cardMinW = 200;
    auto* lead = new QLabel(QStringLiteral("基础"));
    h.view.setLead(lead);
    EffectOpt a1 = make("lights.fx.a1", OptKind::toggle, "0");
    a1.group = "音乐";
    EffectOpt b = make("lights.fx.b", OptKind::range, "0.5");
    b.group = "颜色";
    EffectOpt a2 = make("lights.fx.a2", OptKind::toggle, "0");
    a2.group = "音乐";
    // Unlike the headers of the grouped layout, cards gather their group: a2 joins the card that
    // a1 opened, although b stands between them. That gives the lead plus two cards.
    h.show({a1, b, a2});
    const auto& cards = h.view.cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0], lead);
    auto* music = qobject_cast<SettingsCard*>(cards[1]);
    auto* color = qobject_cast<SettingsCard*>(cards[2]);
    ASSERT_NE(music, nullptr);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(music->stack()->count(), 2);
    EXPECT_EQ(color->stack()->count(), 1);
    EXPECT_EQ(music->cardWidth(), OptsView::cardW);
    EXPECT_TRUE(music->isAncestorOf(h.view.rows["lights.fx.a2"]));
    EXPECT_EQ(h.view.layout()->indexOf(lead), 0);
    EXPECT_EQ(h.view.layout()->indexOf(color), 2);
    // A refresh of the same keys keeps the cards.
    h.view.refresh();
    // Compares pointers: the refresh updates the existing cards instead of making new ones, and
    // the layout does not grow.
    EXPECT_EQ(h.view.cards()[2], color);
    EXPECT_EQ(h.view.layout()->count(), 3);

    EXPECT_EQ(OptsView::groupIcon("音乐"), QStringLiteral("music.note"));
    EXPECT_EQ(OptsView::groupIcon("别的"), QStringLiteral("slider.horizontal.below.rectangle"));
}

TEST(OptsView, ColourListTitleCarriesTheNewBadgeOfANewFeature) {
    // This test has no Host, so it has to start the application itself before building a widget.
    testing_support::guiApp();
    EffectOpt o = make("lights.fx.colors", OptKind::colorList, "#FF0000,#00FF00");
    o.feature = "no such feature";
    ColorListEditor plain(o);
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("newBadge")), nullptr);
    // Theme decides which features count as new, so the test searches the table for one instead of
    // naming it, and stops at the first it finds.
    for (const auto& [feature, since] : Theme::featureSince()) {
        if (!Theme::isNewVersion(since)) continue;
        o.feature = feature;
        ColorListEditor fresh(o);
        EXPECT_NE(fresh.findChild<QLabel*>(QStringLiteral("newBadge")), nullptr) << feature;
        break;
    }
}

TEST(OptsView, ChangedFollowsTheStore) {
    Host h;
    h.show(everyKind());
    EXPECT_FALSE(h.view.changed());
    // Position 700 stores 0.70, which differs from the default of 0.5. Before that nothing is
    // stored and every option reads as its default.
    h.view.sliders["lights.fx.speed"].first->setValue(700);
    EXPECT_TRUE(h.view.changed());
}

TEST(OptsView, RendersOffscreenAt1xAnd2x) {
    Host h;
    h.view.grouped = true;
    h.show(everyKind());
    h.view.resize(320, h.view.sizeHint().height());
    for (double dpr : {1.0, 2.0}) {
        // The image is sized in device pixels. With its ratio set, render still works in the
        // widget's own points, so at 2x the same view fills twice the pixels each way.
        QImage img(h.view.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::white);
        h.view.render(&img);
        EXPECT_TRUE(drewSomething(img)) << dpr;
    }
    SegmentedRow seg({"一", "二"});
    SwitchControl sw;
    ColorWell well;
    for (QWidget* w : std::initializer_list<QWidget*>{&seg, &sw, &well}) {
        w->resize(w->sizeHint());
        for (double dpr : {1.0, 2.0}) {
            QImage img(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::transparent);
            w->render(&img);
            EXPECT_TRUE(drewSomething(img)) << dpr;
        }
    }
}

}  // namespace
}  // namespace ovik
