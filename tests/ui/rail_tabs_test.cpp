/*
 * Checks the small controls of the rail and the effect list: category tabs, rail buttons, status
 * chips, stars, hover and header views and the band strip. Geometry is tested first through static
 * functions fed with fixed numbers, then the widgets get synthetic mouse and hover events and
 * report through callbacks that the tests count. Drawing is checked by rendering into images and
 * comparing them, mostly a state against the plain picture, so no reference images are needed.
 * Widgets need a running application, so each widget test calls gui() or declares a GuiReady
 * member ahead of the widget. One test also writes a sheet of the controls to disk for viewing.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <cmath>
#include <map>

#include "kit2_gui.h"
#include "ui/band_strip.h"
#include "ui/cat_tabs_view.h"
#include "ui/hover_views.h"
#include "ui/rail_button.h"
#include "ui/status_chip.h"
#include "ui/theme.h"

namespace ovik {
namespace {

using kit2test::click;
using kit2test::gui;
using kit2test::renderAt;
using Item = CatTabsView::Item;

// ---- Category tabs: layout -------------------------------------------------

// Titles measured by a table, so layouts can be checked to the point.
CatTabsView::Measure widths(std::map<std::string, double> table) {
    // The table is captured by copy, because the returned function outlives this call. A title
    // that is not listed measures 28, so a test can pass an empty table.
    return [table](const std::string& t) {
        const auto it = table.find(t);
        return it != table.end() ? it->second : 28.0;  // "更多"
    };
}

// Title, key and count of three tabs. The layout tests select by key, while the width tables go by
// title.
std::vector<Item> abc() {
    return {{"A", "a", 3}, {"B", "b", 4}, {"C", "c", 5}};
}

TEST(CatTabsLayoutTest, OneLine) {
    const auto m = widths({{"A", 60}, {"B", 70}, {"C", 80}, {"更多", 26}});
    struct Case {
        double width;
        std::optional<std::string> selected;
        std::vector<std::pair<int, double>> shown;  // index, x
        std::vector<int> hidden;
        double moreX;  // -1: no label
    };
    // The room kept for the label is that of the widest title, 80 + 14 = 94, plus a gap of 16. At
    // 242 everything fits exactly and no label is needed. At 241 the limit drops to 241 - 16 - 94
    // = 131, and B, ending at 60 + 16 + 70 = 146, has to go.
    const Case cases[] = {
        // 60 + 70 + 80 + 2 x 16 = 242 fits into 300.
        {300, "a", {{0, 0}, {1, 76}, {2, 162}}, {}, -1},
        {242, "a", {{0, 0}, {1, 76}, {2, 162}}, {}, -1},
        // 200: reserve 80 + 14, limit 90: only the first fits.
        {200, "a", {{0, 0}}, {1, 2}, 200 - (26 + 14)},
        // The selected hidden tab's title names the label.
        {200, "c", {{0, 0}}, {1, 2}, 200 - (80 + 14)},
        {241, std::nullopt, {{0, 0}}, {1, 2}, 241 - (26 + 14)},
    };
    for (const Case& c : cases) {
        // A static function that takes the measure as an argument, so the layout is checked
        // without a widget or a font.
        const auto l = CatTabsView::computeLayout(abc(), c.selected, false, QSizeF(c.width, 26), m);
        ASSERT_EQ(l.shown.size(), c.shown.size()) << c.width;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(l.shown[i].first, c.shown[i].first);
            EXPECT_EQ(l.shown[i].second.x(), c.shown[i].second) << c.width;
            EXPECT_EQ(l.shown[i].second.height(), 26);
        }
        EXPECT_EQ(l.hiddenIdx, c.hidden) << c.width;
        // A negative moreX in the table stands for a layout that has no label, which shows as a
        // null rectangle.
        if (c.moreX < 0) {
            EXPECT_TRUE(l.moreRect.isNull()) << c.width;
        } else {
            // The label's own width depends on its current title, 26 + 14 or 80 + 14 here, while
            // the reserved room does not. The set of visible tabs thus stays the same when another
            // hidden tab is picked.
            EXPECT_EQ(l.moreRect.x(), c.moreX) << c.width;
            EXPECT_EQ(l.moreRect.right(), c.width) << "flush with the right edge";
        }
    }
}

TEST(CatTabsLayoutTest, LaterNarrowTabStaysHidden) {
    const std::vector<Item> items = {{"A", "a", 1}, {"Wide", "w", 1}, {"n", "n", 1}, {"m", "m", 1}};
    const auto m = widths({{"A", 40}, {"Wide", 120}, {"n", 10}, {"m", 10}});
    // 180 + 48 > 220: reserve 134, limit 220 - 16 - 134 = 70. A fits, Wide
    // does not, and n, which would end at 66, stays hidden behind it.
    const auto l = CatTabsView::computeLayout(items, "a", false, QSizeF(220, 26), m);
    ASSERT_EQ(l.shown.size(), 1u);
    // The visible tabs are always the head of the list and the hidden ones its tail, so the order
    // of the items is kept across both.
    EXPECT_EQ(l.hiddenIdx, (std::vector<int>{1, 2, 3}));
}

TEST(CatTabsLayoutTest, WidthsRoundUpAndZeroWidthLaysOutNothing) {
    const auto m = widths({{"A", 59.2}, {"B", 69.1}, {"C", 79.5}});
    const auto l = CatTabsView::computeLayout(abc(), "a", false, QSizeF(400, 26), m);
    // Each width is rounded up before it is placed: 59.2 becomes 60, so the second tab starts at
    // 60 + 16 = 76, and its own 69.1 becomes 70.
    EXPECT_EQ(l.shown[1].second.x(), 76);
    EXPECT_EQ(l.shown[1].second.width(), 70);
    // Without any width neither mode places a tab, and none is listed as hidden either. Code that
    // adds up shown and hidden must not expect to reach the number of items here.
    for (bool wrap : {false, true}) {
        const auto z = CatTabsView::computeLayout(abc(), "a", wrap, QSizeF(0, 26), m);
        EXPECT_TRUE(z.shown.empty());
        EXPECT_TRUE(z.hiddenIdx.empty());
    }
}

TEST(CatTabsLayoutTest, Grid) {
    std::vector<Item> seven;
    for (int i = 0; i < 7; ++i) seven.push_back({std::to_string(i), std::to_string(i), i});
    const auto m = widths({});
    // Cells are 5 apart and 26 high, so rows repeat every 31. In 234 three columns would be
    // narrower than 75, and two are used: (234 - 5) / 2 = 114.5, with the second cell at 119.5.
    const auto two = CatTabsView::computeLayout(seven, std::nullopt, true, QSizeF(234, 0), m);
    EXPECT_EQ(two.shown[1].second, QRectF(119.5, 0, 114.5, 26));
    EXPECT_EQ(two.shown[2].second, QRectF(0, 31, 114.5, 26));
    // One point more gives three columns of (235 - 10) / 3 = 75. Item 6 then opens the third row
    // at y = 2 * 31 = 62.
    const auto three = CatTabsView::computeLayout(seven, std::nullopt, true, QSizeF(235, 0), m);
    EXPECT_EQ(three.shown[1].second, QRectF(80, 0, 75, 26));
    EXPECT_EQ(three.shown[6].second, QRectF(0, 62, 75, 26));
    EXPECT_TRUE(three.hiddenIdx.empty());
    // Seven items in three columns fill three rows: 3 * 31 - 5 = 88, as no gap follows the last
    // row. An empty list still takes the height of one row.
    EXPECT_EQ(CatTabsView::gridHeight(7, 235), 88);
    EXPECT_EQ(CatTabsView::gridHeight(0, 235), 26);
    EXPECT_EQ(CatTabsView::gridHeight(7, 234), 31 * 4 - 5);
}

// ---- Category tabs: the widget ---------------------------------------------

class CatTabsTest : public testing::Test {
  protected:
    void SetUp() override {
        kit2test::showOffscreen(tabs);
        tabs.resize(600, 26);
        // The first tab has no key. Picking it therefore reports an empty optional, which the
        // tests tell apart from no report at all by counting picks.
        tabs.setItems({{"全部", std::nullopt, 40},
                       {"波浪", "wave", 12},
                       {"音乐", "music", 9},
                       {"按键反应", "keys", 7},
                       {"氛围", "ambient", 5}});
        tabs.onSelect = [this](const std::optional<std::string>& k) { picks.push_back(k); };
    }

    // Looks a tab up by its index in the items, not by its place among the visible ones. A tab
    // behind the menu gives a null rectangle.
    QRectF tabRect(int index) const {
        for (const auto& [i, r] : tabs.layout().shown) {
            if (i == index) return r;
        }
        return {};
    }

    // Declared ahead of tabs, because members are constructed in this order and the widget needs
    // the application.
    kit2test::GuiReady ready;
    CatTabsView tabs;
    std::vector<std::optional<std::string>> picks;
};

// The gap of 16 between two tabs is split in the middle, so each tab can be hit up to 8 points
// beyond its edge. Tabs are picked on the press, without waiting for the release.
TEST_F(CatTabsTest, ClicksReachHalfTheGapAndPickEvenTheSelectedTab) {
    const QRectF first = tabRect(0);
    const QRectF second = tabRect(1);
    ASSERT_FALSE(second.isNull());
    // 7.5 past the first tab still belongs to it; 8.5 past it is the second.
    kit2test::mouse(tabs, QEvent::MouseButtonPress, QPointF(first.right() + 7.5, 10));
    kit2test::mouse(tabs, QEvent::MouseButtonPress, QPointF(first.right() + 8.5, 10));
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0], std::nullopt);
    EXPECT_EQ(picks[1], std::optional<std::string>("wave"));
    EXPECT_EQ(tabs.selected(), std::optional<std::string>("wave"));

    // relayouts() counts the layouts made, which shows that picking the selected tab again calls
    // back but does no layout work.
    const int before = tabs.relayouts();
    kit2test::mouse(tabs, QEvent::MouseButtonPress, second.center());
    EXPECT_EQ(picks.size(), 3u) << "the selected tab reports again";
    EXPECT_EQ(tabs.relayouts(), before) << "but lays nothing out";

    // Past the last tab's reach nothing is picked.
    kit2test::mouse(tabs, QEvent::MouseButtonPress, QPointF(595, 10));
    EXPECT_EQ(picks.size(), 3u);
}

TEST_F(CatTabsTest, HiddenTabsGoThroughTheMoreMenu) {
    // Too narrow for five tabs, so some of them move behind the label at the right.
    tabs.resize(150, 26);
    ASSERT_FALSE(tabs.layout().hiddenIdx.empty());
    const QImage before = renderAt(tabs, 1);
    kit2test::mouse(tabs, QEvent::MouseButtonPress, tabs.layout().moreRect.center());
    QMenu* menu = tabs.moreMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), int(tabs.layout().hiddenIdx.size()));
    // The menu lists the hidden tabs in the order of hiddenIdx, so its last action belongs to the
    // last hidden index.
    const int last = tabs.layout().hiddenIdx.back();
    const Item& item = tabs.items()[size_t(last)];
    EXPECT_TRUE(actions.back()->text().startsWith(QString::fromStdString(item.title)));
    EXPECT_TRUE(actions.back()->text().endsWith(QString::number(item.count)));
    EXPECT_FALSE(actions.back()->isChecked());
    // Triggering the action does what a click on the entry would do, without sending mouse events
    // to the popup.
    actions.back()->trigger();
    menu->close();
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], item.key);
    // The label now reads the picked tab's title and is drawn as selected.
    EXPECT_EQ(CatTabsView::moreTitle(tabs.items(), tabs.layout().hiddenIdx, tabs.selected()),
              item.title);
    EXPECT_NE(renderAt(tabs, 1), before);

    // The menu is opened a second time to see its marks: the picked entry must now be the checked
    // one.
    kit2test::mouse(tabs, QEvent::MouseButtonPress, tabs.layout().moreRect.center());
    ASSERT_NE(tabs.moreMenu(), nullptr);
    EXPECT_TRUE(tabs.moreMenu()->actions().back()->isChecked());
    tabs.moreMenu()->close();

    // Indices outside the items are ignored.
    tabs.menuPicked(99);
    tabs.menuPicked(-1);
    // Still the single pick from before: neither 99 nor -1 reached the callback.
    EXPECT_EQ(picks.size(), 1u);
}

TEST_F(CatTabsTest, GridClicksUseTheExactCells) {
    tabs.setWrap(true);
    // Five tabs in two columns make three rows, and the widget gets its height from its width as a
    // layout would do it.
    tabs.resize(234, tabs.heightForWidth(234));
    EXPECT_EQ(tabs.height(), 31 * 3 - 5);
    const QRectF first = tabRect(0);
    // The point lies in the 5 points between two cells. In the grid this gap belongs to neither
    // cell, unlike the gap in the one-line mode.
    kit2test::mouse(tabs, QEvent::MouseButtonPress, QPointF(first.right() + 2, 10));
    EXPECT_TRUE(picks.empty()) << "the gutter does not hit";
    kit2test::mouse(tabs, QEvent::MouseButtonPress, tabRect(4).center());
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], std::optional<std::string>("ambient"));
}

TEST_F(CatTabsTest, ZeroWidthIgnoresClicks) {
    // At width 0 the layout holds no rectangles at all, so even a press at x = 0 finds no tab.
    tabs.resize(0, 26);
    kit2test::mouse(tabs, QEvent::MouseButtonPress, QPointF(0, 10));
    EXPECT_TRUE(picks.empty());
}

TEST_F(CatTabsTest, RendersAtBothRatiosAndShowsTheSelection) {
    // Picks the two selections in both modes and at both ratios; equal pictures would mean that
    // the selection is not drawn in one of them.
    for (bool wrap : {false, true}) {
        tabs.setWrap(wrap);
        tabs.resize(300, wrap ? tabs.heightForWidth(300) : 26);
        for (qreal dpr : {1.0, 2.0}) {
            tabs.setSelected("wave");
            const QImage a = renderAt(tabs, dpr);
            tabs.setSelected("music");
            const QImage b = renderAt(tabs, dpr);
            EXPECT_NE(a, b) << wrap << " " << dpr;
        }
    }
}

// ---- Rail button -------------------------------------------------------------

class RailButtonTest : public testing::Test {
  protected:
    void SetUp() override {
        gui();
        button.resize(60, 60);
        button.onClick = [this] { ++clicks; };
    }
    kit2test::GuiReady ready;
    RailButton button{"paintpalette", "调色"};
    int clicks = 0;
};

// The press only arms the button. onClick runs on the release, and only if that falls inside, so a
// user can still back out by dragging away.
TEST_F(RailButtonTest, ClickCompletesOnReleaseInsideOnly) {
    kit2test::mouse(button, QEvent::MouseButtonPress, QPointF(30, 30));
    EXPECT_TRUE(button.pressed());
    EXPECT_EQ(clicks, 0) << "nothing on the press";
    kit2test::mouse(button, QEvent::MouseButtonRelease, QPointF(30, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button.pressed());

    // The button is 60 wide, so a release at x = 80 is outside. It cancels the click and also has
    // to clear the pressed state.
    click(button, QPointF(30, 30), QPointF(80, 30));
    EXPECT_EQ(clicks, 1) << "released outside";
    EXPECT_FALSE(button.pressed());

    button.setEnabled(false);
    click(button, QPointF(30, 30), QPointF(30, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    button.setEnabled(true);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(RailButtonTest, EveryStateDrawsDifferently) {
    for (QSize size : {QSize(60, 60), QSize(50, 46)}) {
        button.resize(size);
        for (qreal dpr : {1.0, 2.0}) {
            const QImage plain = renderAt(button, dpr);
            // Each entry switches one state on or off through its own setter. The value false must
            // mean the resting state, which is why a badge of 0, an empty value and
            // setEnabled(true) stand for it.
            const std::vector<std::pair<const char*, std::function<void(bool)>>> states = {
                {"on", [&](bool v) { button.setOn(v); }},
                {"dim", [&](bool v) { button.setDim(v); }},
                {"live", [&](bool v) { button.setLive(v); }},
                {"dot", [&](bool v) { button.setDot(v); }},
                {"redDot", [&](bool v) { button.setRedDot(v); }},
                {"badge", [&](bool v) { button.setBadge(v ? 3 : 0); }},
                {"value", [&](bool v) { button.setValue(v ? "80%" : ""); }},
                {"disabled", [&](bool v) { button.setEnabled(!v); }},
            };
            for (const auto& [name, set] : states) {
                set(true);
                EXPECT_NE(renderAt(button, dpr), plain) << name << " " << dpr;
                set(false);
                // Back at rest the picture must match the first one exactly. This catches a mark
                // that lingers and keeps the states from adding up over the loop.
                EXPECT_EQ(renderAt(button, dpr), plain) << name << " " << dpr;
            }
        }
    }
}

TEST_F(RailButtonTest, FollowsTheAppearance) {
    button.setOn(true);
    QImage light, dark;
    {
        // The appearance lasts as long as this object, so each picture is taken inside its own
        // block.
        ui_testing::ScopedAppearance a(Theme::Choice::Light);
        light = renderAt(button, 2);
    }
    {
        ui_testing::ScopedAppearance a(Theme::Choice::Dark);
        dark = renderAt(button, 2);
    }
    EXPECT_TRUE(ui_testing::differ(light, dark));
}

TEST_F(RailButtonTest, MarksThatHideOthers) {
    // The NEW dot hides the live dot; a disabled button shows no badge.
    button.setDot(true);
    const QImage dotOnly = renderAt(button, 1);
    // The live state is on, yet the picture does not change, because the NEW dot takes precedence.
    button.setLive(true);
    EXPECT_EQ(renderAt(button, 1), dotOnly);

    RailButton other("x", "调色");
    other.resize(60, 60);
    // The badge is set after the button was disabled. Its number is kept out of the picture
    // however large it is.
    other.setEnabled(false);
    const QImage disabled = renderAt(other, 1);
    other.setBadge(1234);
    EXPECT_EQ(renderAt(other, 1), disabled);
}

TEST_F(RailButtonTest, IconFromSymbolOrSuppliedImage) {
    RailButton unknown("no.such.symbol", "调色");
    unknown.resize(60, 60);
    const QImage noIcon = renderAt(unknown, 1);
    const QImage withIcon = renderAt(button, 1);
    EXPECT_TRUE(ui_testing::anyInk(noIcon)) << "the title still shows";
    EXPECT_TRUE(ui_testing::differ(noIcon, withIcon));
    // The icon band (8 to 26 from the top) is empty without a symbol.
    const QImage band = noIcon.copy(0, 8, 60, 18);
    // At a ratio of 1, pixels equal points, so the copied strip covers exactly the place of the
    // icon.
    EXPECT_FALSE(ui_testing::anyInk(band));
    EXPECT_TRUE(ui_testing::anyInk(withIcon.copy(0, 8, 60, 18)));

    // A supplied red image: in its own colours untinted, in one colour
    // tinted.
    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(255, 0, 0));
    // The symbol name stays unknown, so whatever now appears in the icon band comes from the
    // supplied image.
    unknown.image = red;
    unknown.tintImage = false;
    const QImage own = renderAt(unknown, 1);
    // (30, 17) is the centre of the icon band: half of the width 60, and 9 below its top at 8.
    EXPECT_EQ(own.pixelColor(30, 17), QColor(255, 0, 0));
    unknown.tintImage = true;
    const QImage tinted = renderAt(unknown, 1);
    EXPECT_NE(tinted.pixelColor(30, 17), QColor(255, 0, 0));
    // A pixel that is not red could also mean that nothing was drawn. The alpha check rules that
    // out.
    EXPECT_GT(tinted.pixelColor(30, 17).alpha(), 0);
}

TEST_F(RailButtonTest, HoverBubbleShowsOnceAndGoesOnExit) {
    QWidget window;
    window.resize(300, 200);
    // The bubble is placed in the window around the button, so the button needs a parent with room
    // to its left.
    button.setParent(&window);
    button.move(200, 50);
    // The three points are the position in the button, the window and the screen. With the button
    // at (200, 50), its own (5, 5) is (205, 55) in the window.
    QEnterEvent enter(QPointF(5, 5), QPointF(205, 55), QPointF(205, 55));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.hintView(), nullptr) << "no hint text, no bubble";

    button.setHoverHint(std::string("打开调色板"));
    QApplication::sendEvent(&button, &enter);
    QWidget* bubble = button.hintView();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->parentWidget(), &window);
    // QRect::right() is x + width - 1, so 1 is added to get the true edge, which lies at 200 - 8 =
    // 192.
    EXPECT_EQ(bubble->geometry().right() + 1, 200 - 8) << "8 points left of the button";
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.hintView(), bubble) << "entering twice shows one bubble";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.hintView(), nullptr);
    QApplication::sendEvent(&button, &enter);
    ASSERT_NE(button.hintView(), nullptr);
    // Taking the hint away while the bubble is up must remove the bubble at once, without waiting
    // for the pointer to leave.
    button.setHoverHint(std::nullopt);
    EXPECT_EQ(button.hintView(), nullptr);
    // The button is a member of the fixture, while window is local and would delete its children
    // when it goes out of scope. It has to be detached first.
    button.setParent(nullptr);
}

// ---- Status chip and star ----------------------------------------------------

TEST(StatusChipTest, WidthFollowsTheLeadingMark) {
    gui();
    StatusChip chip(std::nullopt);
    chip.set("速度 1.0×", std::nullopt, std::nullopt, false, false);
    const int plain = chip.sizeHint().width();
    EXPECT_EQ(chip.sizeHint().height(), 24);
    chip.set("速度 1.0×", std::nullopt, std::optional<std::string>("no.such.symbol"), false, false);
    // Room for the symbol is added as soon as a name is set, whether or not a picture exists for
    // it.
    EXPECT_EQ(chip.sizeHint().width(), plain + 17) << "the allowance stays without an image";
    chip.set("速度 1.0×", std::vector<std::string>{"#zz"}, std::nullopt, false, false);
    // Colours take the place of the symbol instead of standing beside it: the width is 26 over the
    // plain one, not 26 + 17. The entry need not be a readable colour to reserve the room.
    EXPECT_EQ(chip.sizeHint().width(), plain + 26);
    // Absent colours keep the old ones; an empty list removes them.
    chip.set("速度 1.0×", std::nullopt, std::nullopt, true, false);
    EXPECT_EQ(chip.hexes(), (std::vector<std::string>{"#zz"}));
    chip.set("速度 1.0×", std::vector<std::string>{}, std::nullopt, true, false);
    // The symbol set at the start was kept through the calls that passed no symbol, so it comes
    // back once the colours are gone.
    EXPECT_EQ(chip.sizeHint().width(), plain + 17);
    // The symbol argument is an optional inside an optional. An empty outer one means keep the
    // symbol, so removing it takes an outer value that holds an empty inner one.
    chip.set("速度 1.0×", std::nullopt,
             std::optional<std::optional<std::string>>(std::in_place, std::nullopt), true, false);
    EXPECT_EQ(chip.symbol(), std::nullopt);
    EXPECT_EQ(chip.sizeHint().width(), plain);
}

TEST(StatusChipTest, BarColours) {
    struct Case {
        std::vector<std::string> hexes;
        std::vector<QColor> colors;
    };
    // The text after # is read as one hexadecimal number and its low 24 bits are used: 1FF0000
    // gives FF0000, and -1 gives FFFFFF, which is white. A single sign is accepted, but two signs
    // or a space inside are not. Entries that cannot be read are dropped, so the result can be
    // shorter than the input.
    const Case cases[] = {
        {{"#FF0000"}, {QColor(255, 0, 0)}},
        {{"#FF0000", "#0000FF"}, {QColor(255, 0, 0), QColor(0, 0, 255)}},
        {{"#1FF0000"}, {QColor(255, 0, 0)}},
        {{"#GHIJKL"}, {}},
        {{"#"}, {}},
        {{""}, {}},
        {{"#+00FF00", "#-1"}, {QColor(0, 255, 0), QColor(255, 255, 255)}},
        {{"#+-5", "#12 34"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusChip::barColors(c.hexes), c.colors) << c.hexes.front();
    }
}

TEST(StatusChipTest, DrawsItsStatesAndClicksOnReleaseInside) {
    gui();
    StatusChip chip(std::nullopt);
    int clicks = 0;
    chip.onClick = [&] { ++clicks; };
    chip.set("亮度 80%", std::nullopt, std::nullopt, false, false);
    chip.resize(chip.sizeHint());
    for (qreal dpr : {1.0, 2.0}) {
        const QImage plain = renderAt(chip, dpr);
        chip.set("亮度 80%", std::nullopt, std::nullopt, true, false);
        EXPECT_NE(renderAt(chip, dpr), plain);
        chip.set("亮度 80%", std::nullopt, std::nullopt, false, true);
        EXPECT_NE(renderAt(chip, dpr), plain);
        chip.set("亮度 80%", std::vector<std::string>{"#FF0000"}, std::nullopt, false, false);
        const QImage red = renderAt(chip, dpr);
        EXPECT_NE(red, plain);
        // The bar's middle is red.
        const QColor mid = kit2test::pixelAt(red, QPointF(19, chip.height() / 2.0));
        EXPECT_GT(mid.red(), 200);
        EXPECT_LT(mid.green(), 40);
        // An empty list is passed on purpose. An absent one would keep the red bar from the call
        // above.
        chip.set("亮度 80%", std::vector<std::string>{}, std::nullopt, false, false);
        // Back in its first state it draws exactly its first picture again,
        // and a new text is drawn at once (nothing kept from before).
        EXPECT_EQ(renderAt(chip, dpr), plain);
        chip.set("亮度 10%", std::nullopt, std::nullopt, false, false);
        EXPECT_NE(renderAt(chip, dpr), plain);
        // Restores the first text, so that the round at the next ratio starts from the same state.
        chip.set("亮度 80%", std::nullopt, std::nullopt, false, false);
    }
    // The chip is 24 high, so a release at y = 40 is outside and must not count.
    click(chip, QPointF(10, 10), QPointF(10, 40));
    EXPECT_EQ(clicks, 0);
    click(chip, QPointF(10, 10), QPointF(12, 12));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(chip.cursor().shape(), Qt::PointingHandCursor);
}

// The star is drawn when it is on, when its row is hovered or when it was built to show always.
// Otherwise alpha is 0, but the widget keeps its place and size.
TEST(StarButtonTest, ShowsWhenOnAlwaysOrHoveredAndTogglesOnClick) {
    gui();
    StarButton star(false);
    star.resize(star.sizeHint());
    EXPECT_EQ(star.width(), 19);
    EXPECT_EQ(star.alpha(), 0);
    const QImage hidden = renderAt(star, 1);
    star.setHovering(true);
    EXPECT_EQ(star.alpha(), 1);
    EXPECT_EQ(star.glyph(), QStringLiteral("☆"));
    EXPECT_EQ(star.toolTip(), QStringLiteral("收藏"));
    EXPECT_NE(renderAt(star, 2).size(), QSize());
    EXPECT_NE(renderAt(star, 1), hidden);

    bool onAtToggle = false;
    int toggles = 0;
    // Reads on() from inside the callback, because a handler that stores the new state depends on
    // the flip having happened before.
    star.onToggle = [&] {
        ++toggles;
        onAtToggle = star.on();
    };
    click(star, QPointF(5, 5), QPointF(30, 30));
    EXPECT_EQ(toggles, 0) << "released outside";
    click(star, QPointF(5, 5), QPointF(6, 6));
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(onAtToggle) << "on is already flipped when onToggle runs";
    EXPECT_EQ(star.glyph(), QStringLiteral("★"));
    EXPECT_EQ(star.toolTip(), QStringLiteral("取消收藏"));
    star.setHovering(false);
    EXPECT_EQ(star.alpha(), 1) << "a favourite always shows";

    // Neither on nor hovered, so only the third argument can make it visible.
    StarButton always(false, 15, true);
    EXPECT_EQ(always.alpha(), 1);
}

// ---- Hover, header and blank-click views ----------------------------------

TEST(HoverViewsTest, RowReportsEntryAndExit) {
    gui();
    HoverRowView row;
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &enter);  // no callback: nothing happens
    std::vector<bool> seen;
    // One callback serves both directions: true on entry and false on exit.
    row.onHover = [&](bool in) { seen.push_back(in); };
    QApplication::sendEvent(&row, &enter);
    QApplication::sendEvent(&row, &leave);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(HoverViewsTest, HeaderClickSkipsButtons) {
    gui();
    GroupHeaderView header;
    auto* label = new QLabel("音乐");
    auto* button = new QPushButton("★");
    header.stack()->addWidget(label);
    header.stack()->addWidget(button);
    header.resize(200, 30);
    int clicks = 0, buttonClicks = 0;
    header.onClick = [&] { ++clicks; };
    QObject::connect(button, &QPushButton::clicked, [&] { ++buttonClicks; });

    // The point is in the label's own coordinates. A click on the label counts as one on the
    // header, while the button below keeps its click to itself.
    const QPointF inLabel(2, 2);
    click(*label, inLabel, inLabel);
    EXPECT_EQ(clicks, 1);
    click(*button, QPointF(3, 3), QPointF(3, 3));
    EXPECT_EQ(buttonClicks, 1);
    EXPECT_EQ(clicks, 1);
    click(header, QPointF(5, 5), QPointF(5, 50));
    EXPECT_EQ(clicks, 1) << "released outside";
    click(header, QPointF(5, 5), QPointF(6, 6));
    EXPECT_EQ(clicks, 2);
}

TEST(HoverViewsTest, BlankClickReportsEveryPress) {
    gui();
    QWidget parent;
    auto* blank = new BlankClickView(&parent);
    blank->resize(100, 100);
    int blanks = 0;
    blank->onBlankClick = [&] { ++blanks; };
    const QPointF at(10, 10);
    kit2test::mouse(*blank, QEvent::MouseButtonPress, at);
    kit2test::mouse(*blank, QEvent::MouseButtonRelease, at);
    // Qt sends the second press of a quick pair as a double click event and not as another press.
    // A view that handled presses alone would miss it and count 1.
    kit2test::mouse(*blank, QEvent::MouseButtonDblClick, at);
    kit2test::mouse(*blank, QEvent::MouseButtonRelease, at);
    EXPECT_EQ(blanks, 2);
}

// ---- A sheet to look at ----------------------------------------------------

TEST(Kit2ControlsSheet, WritesAPicture) {
    gui();
    QWidget sheet;
    sheet.resize(420, 260);
    // A plain widget does not paint its background on its own. Auto fill with the panel colour in
    // the palette gives the controls a ground to stand on.
    sheet.setAutoFillBackground(true);
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, QColor(Theme::panel()));
    sheet.setPalette(pal);
    // The controls are created with the sheet as parent, which deletes them at the end and draws
    // them when it is rendered.
    auto* rail = new RailButton("paintpalette", "调色", &sheet);
    rail->setGeometry(10, 10, 60, 60);
    rail->setOn(true);
    rail->setBadge(3);
    auto* rail2 = new RailButton("music.note", "音乐", &sheet);
    rail2->setGeometry(80, 10, 60, 60);
    rail2->setValue("频谱柱");
    rail2->setLive(true);
    auto* rail3 = new RailButton("sparkles", "新功能", &sheet);
    rail3->setGeometry(150, 10, 50, 46);
    rail3->setDot(true);
    auto* chip = new StatusChip(std::string("speedometer"), &sheet);
    chip->set("速度 1.2×", std::nullopt, std::nullopt, true, false);
    // The size hint depends on the text and the leading mark, so it is asked for after set.
    chip->setGeometry(QRect(QPoint(220, 14), chip->sizeHint()));
    auto* pal2 = new StatusChip(std::nullopt, &sheet);
    pal2->set("彩虹", std::vector<std::string>{"#FF0000", "#00FF00", "#0000FF"}, std::nullopt,
              false, false);
    pal2->setGeometry(QRect(QPoint(220, 44), pal2->sizeHint()));
    auto* tabs = new CatTabsView(&sheet);
    tabs->setGeometry(10, 90, 260, 26);
    tabs->setItems({{"全部", std::nullopt, 40},
                    {"波浪", "wave", 12},
                    {"音乐", "music", 9},
                    {"按键反应", "keys", 7},
                    {"氛围", "ambient", 5}});
    tabs->setSelected("keys");
    auto* grid = new CatTabsView(&sheet);
    grid->setWrap(true);
    // Five tabs in 260 points make three columns and two rows, and 2 * 31 - 5 = 57 is exactly the
    // height given here.
    grid->setGeometry(10, 125, 260, 57);
    grid->setItems(tabs->items());
    grid->setSelected("music");
    auto* band = new BandStrip(&sheet);
    band->setGeometry(10, 200, 350, 30);
    auto* star = new StarButton(true, 15, true, &sheet);
    star->setGeometry(300, 90, 21, 21);
    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = renderAt(sheet, dpr);
        // The ratio goes into the name, so the two pictures do not overwrite each other. The test
        // fails when the file cannot be written.
        EXPECT_TRUE(img.save(QStringLiteral("/tmp/ovik-kit2-controls-%1x.png").arg(dpr)));
    }
}

// ---- Band strip ----------------------------------------------------------------

TEST(BandStripTest, AxisAndLabels) {
    // The axis is logarithmic from 40 to 14000. For 280 that is ln(7) / ln(350) = 0.332 of the
    // width, or 116.3 of 350.
    EXPECT_NEAR(BandStrip::xOf(280, 350), 116.3, 0.05);
    EXPECT_NEAR(BandStrip::xOf(3800, 350), 272.1, 0.05);
    EXPECT_DOUBLE_EQ(BandStrip::xOf(40, 350), 0);
    EXPECT_NEAR(BandStrip::xOf(14000, 350), 350, 1e-9);
    // A label is centred on its place and then pushed back inside: at 0 it would start at -6 and
    // is moved to 0, and at 1 it ends at 350 and starts at 310. In the middle it is 175 - 10 =
    // 165.
    EXPECT_EQ(BandStrip::labelX(0, 12, 350), 0);
    EXPECT_EQ(BandStrip::labelX(1, 40, 350), 310);
    EXPECT_EQ(BandStrip::labelX(0.5, 20, 350), 165);
    // Narrower than the label: it ends at the right edge.
    EXPECT_EQ(BandStrip::labelX(0, 40, 30), -10);
}

TEST(BandStripTest, RendersTheBands) {
    gui();
    BandStrip strip;
    // The strip has its height from the start, before any resize.
    EXPECT_EQ(strip.height(), 30);
    strip.resize(350, 30);
    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = renderAt(strip, dpr);
        // Samples near both ends: the low end must be more red than blue, the high end the other
        // way round. Comparing channels leaves the exact shades free to change.
        const QColor bass = kit2test::pixelAt(img, QPointF(4, 3));
        const QColor treble = kit2test::pixelAt(img, QPointF(345, 3));
        EXPECT_GT(bass.red(), bass.blue());
        EXPECT_GT(treble.blue(), treble.red());
        // 116.3 is where 280 falls on the axis at this width, so the gap between two bands has to
        // be there, and it must be fully transparent.
        EXPECT_EQ(kit2test::pixelAt(img, QPointF(116.3, 3)).alpha(), 0) << "the gap";
        EXPECT_GT(bass.alpha(), 0);
    }
}

}  // namespace
}  // namespace ovik
