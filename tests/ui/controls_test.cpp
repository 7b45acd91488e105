/*
 * Draws the small controls into images and compares the pictures, then checks size hints, colours
 * and simulated mouse input. A shared table pairs a factory for each control with a step to a
 * second state, and three tests walk it: one for visible state changes at two scales, one for a
 * contact sheet, one for light against dark. A second table does the same for controls that report
 * clicks through onClick. The remaining tests build a control on the spot for a rule of its own.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QTest>
#include <functional>
#include <memory>

#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/swatches.h"
#include "ui_test_support.h"

namespace ovik {
namespace {

using ui_testing::anyInk;
using ui_testing::differ;
using ui_testing::render;
using ui_testing::ScopedAppearance;

// One drawn control in two states that must look different.
struct StateCase {
    const char* name;
    // Makes a new control in its first state on each call, so one test or scale never sees what
    // another changed.
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget&)> other;  // moves the control to its second state
};

// Builds a factory for a W. The resize comes after setUp, so the given size has the last word, and
// the result is handed out as a QWidget so that different controls fit in one table.
template <typename W>
std::function<std::unique_ptr<QWidget>()> maker(QSize size, std::function<void(W&)> setUp) {
    return [size, setUp] {
        auto w = std::make_unique<W>();
        setUp(*w);
        w->resize(size);
        return std::unique_ptr<QWidget>(std::move(w));
    };
}

// Adapts a step written for W to the plain QWidget the table passes. The cast is unchecked, so W
// must be the type that the same row's maker builds; a mismatch is undefined behaviour.
template <typename W>
std::function<void(QWidget&)> then(std::function<void(W&)> f) {
    return [f](QWidget& w) { f(static_cast<W&>(w)); };
}

// The names are more than labels: FollowTheAppearance takes rows whose name starts with "gradient"
// or "swatch" to look the same in light and dark. A new row needs a name that fits this, and a
// size that fits a contact sheet cell.
std::vector<StateCase> stateCases() {
    const QSize pill(120, 34);
    const QSize round(38, 38);
    const QSize bar(200, 34);
    auto titled = [](PillButton& b) { b.setText(QStringLiteral("随机")); };
    return {
        {"pill pressed", maker<PillButton>(pill, titled),
         then<PillButton>([](PillButton& b) { b.setDown(true); })},
        {"pill filled", maker<PillButton>(pill, titled),
         then<PillButton>([](PillButton& b) { b.setFilled(true); })},
        {"pill disabled", maker<PillButton>(pill, titled),
         then<PillButton>([](PillButton& b) { b.setEnabled(false); })},
        {"pill dot", maker<PillButton>(pill, titled),
         then<PillButton>([](PillButton& b) { b.setDot(true); })},
        {"pill symbol", maker<PillButton>(pill, titled),
         then<PillButton>([](PillButton& b) { b.setSymbol(QStringLiteral("shuffle")); })},
        {"round pressed",
         maker<RoundIconButton>(
             round, [](RoundIconButton& b) { b.setSymbol(QStringLiteral("chevron.left"), 10.88); }),
         then<RoundIconButton>([](RoundIconButton& b) { b.setDown(true); })},
        {"round bare",
         maker<RoundIconButton>(
             round,
             [](RoundIconButton& b) { b.setSymbol(QStringLiteral("chevron.right"), 10.88); }),
         then<RoundIconButton>([](RoundIconButton& b) {
             b.setBare(true);
             b.update();
         })},
        {"round filled", maker<RoundIconButton>(round, [](RoundIconButton&) {}),
         then<RoundIconButton>([](RoundIconButton& b) {
             // Both calls make up the second state, so the comparison is between an empty unfilled
             // button and one that is filled and held down.
             b.setFilled(true);
             b.setDown(true);
         })},
        {"chip text", maker<ChipView>(QSize(60, 24), [](ChipView& c) { c.setText("A"); }),
         then<ChipView>([](ChipView& c) { c.setText(QStringLiteral("音乐")); })},
        {"tag online",
         maker<DeviceTagView>(QSize(140, 26),
                              [](DeviceTagView& t) { t.setText(QStringLiteral("K99")); }),
         then<DeviceTagView>([](DeviceTagView& t) { t.setOnline(true); })},
        {"tag menu",
         maker<DeviceTagView>(QSize(140, 26),
                              [](DeviceTagView& t) { t.setText(QStringLiteral("K99")); }),
         then<DeviceTagView>(
             [](DeviceTagView& t) { t.setMenuProvider([] { return new QMenu; }); })},
        {"gradient colours",
         maker<GradBar>(QSize(160, 8),
                        [](GradBar& g) {
                            g.setHexes({"#FF0000", "#00FF00"});
                        }),
         then<GradBar>([](GradBar& g) {
             // The first colour stays red, so the difference has to come from the second entry.
             g.setHexes({"#FF0000", "#0000FF"});
         })},
        {"swatch label",
         maker<SwatchView>(bar,
                           [](SwatchView& s) {
                               s.setHexes({"#FF0000", "#00FF00"});
                           }),
         then<SwatchView>([](SwatchView& s) { s.setLabel(QStringLiteral("换配色")); })},
        {"swatch colours", maker<SwatchView>(bar, [](SwatchView&) {}),
         then<SwatchView>([](SwatchView& s) { s.setHexes({"#123456"}); })},
        {"fixed note",
         maker<FixedPaletteView>(
             QSize(300, 34), [](FixedPaletteView& f) { f.setTitle(QStringLiteral("固定配色")); }),
         then<FixedPaletteView>(
             [](FixedPaletteView& f) { f.setNote(QStringLiteral("这个灯效的颜色是固定的")); })},
        {"fixed symbol",
         maker<FixedPaletteView>(QSize(300, 34),
                                 [](FixedPaletteView& f) { f.setTitle(QStringLiteral("未播放")); }),
         then<FixedPaletteView>(
             [](FixedPaletteView& f) { f.setSymbol(QStringLiteral("play.circle")); })},
    };
}

TEST(Controls, RenderAtBothScalesAndShowTheirState) {
    ui_testing::guiApp();
    ScopedAppearance light(Theme::Choice::Light);
    for (const StateCase& c : stateCases()) {
        for (qreal dpr : {1.0, 2.0}) {
            // Made anew for each scale, because the step below leaves the control in its second
            // state.
            auto w = c.make();
            const QImage before = render(*w, dpr);
            // The image is measured in device pixels: a 120 x 34 pill at 2x must give 240 x 68.
            EXPECT_EQ(before.size(), w->size() * dpr) << c.name;
            c.other(*w);
            const QImage after = render(*w, dpr);
            EXPECT_TRUE(anyInk(after)) << c.name << " @" << dpr;
            EXPECT_TRUE(differ(before, after)) << c.name << " @" << dpr;
        }
    }
}

// A sheet a person can look at: every case in both states, light on the
// left and dark on the right, at 2x. Written to /tmp/ovik-kit.png.
TEST(Controls, ContactSheet) {
    ui_testing::guiApp();
    const std::vector<StateCase> cases = stateCases();
    const int cellW = 320, cellH = 44;
    // Four columns: light first and second state, then dark first and second state. With 16 rows
    // that is 1280 x 704 in logical units and 2560 x 1408 pixels.
    QImage sheet(QSize(cellW * 4, cellH * int(cases.size())) * 2, QImage::Format_ARGB32);
    // Set before the painter is opened, so the drawing below works in logical units and not in
    // pixels.
    sheet.setDevicePixelRatio(2);
    QPainter p(&sheet);
    for (int side = 0; side < 2; ++side) {
        // Lives for one pass of the loop, and has to exist before the panel colour is read and the
        // controls are drawn.
        ScopedAppearance a(side == 0 ? Theme::Choice::Light : Theme::Choice::Dark);
        p.fillRect(QRectF(side * cellW * 2, 0, cellW * 2, cellH * double(cases.size())),
                   Theme::panel().now());
        for (size_t i = 0; i < cases.size(); ++i) {
            auto w = cases[i].make();
            for (int state = 0; state < 2; ++state) {
                if (state == 1) cases[i].other(*w);
                // The offset leaves 312 x 39 of each 320 x 44 cell; the largest rows, 300 wide and
                // 38 high, just fit. Dark, second state, row 2 lands at x = 640 + 320 + 8 = 968
                // and y = 88 + 5 = 93.
                p.drawImage(QPointF(side * cellW * 2 + state * cellW + 8, double(i) * cellH + 5),
                            render(*w, 2));
            }
        }
    }
    // Painting must be finished before the image is saved.
    p.end();
    EXPECT_TRUE(sheet.save(QStringLiteral("/tmp/ovik-kit.png")));
}

TEST(Controls, FollowTheAppearance) {
    ui_testing::guiApp();
    for (const StateCase& c : stateCases()) {
        // One control serves both looks and is built before either is set, so colours fixed at
        // construction would fail here.
        auto w = c.make();
        c.other(*w);
        // Colour lists are the user's own colours, on a fixed dark label: the
        // same in both.
        const std::string name = c.name;
        const bool userColoursOnly = name.starts_with("gradient") || name.starts_with("swatch");
        QImage light, dark;
        {
            ScopedAppearance a(Theme::Choice::Light);
            light = render(*w, 2);
        }
        {
            ScopedAppearance a(Theme::Choice::Dark);
            dark = render(*w, 2);
        }
        // Cuts both ways: a themed control that stays the same fails, and so does a user's colour
        // that shifts with the look.
        EXPECT_EQ(differ(light, dark), !userColoursOnly) << c.name;
    }
}

TEST(Controls, IntrinsicSizes) {
    ui_testing::guiApp();
    ChipView chip;
    EXPECT_EQ(chip.sizeHint(), QSize(22, 24));
    chip.resize(chip.sizeHint());
    EXPECT_FALSE(anyInk(render(chip, 2)));  // empty text draws nothing

    PillButton pill(QStringLiteral("开始校准"));
    const QSize plain = pill.sizeHint();
    EXPECT_EQ(plain.height(), 34);
    pill.setSymbol(QStringLiteral("scope"));
    // A symbol widens the pill by a fixed 18, whatever the title's own width.
    EXPECT_EQ(pill.sizeHint().width(), plain.width() + 18);

    RoundIconButton round(QStringLiteral("chevron.left"), 32);
    EXPECT_EQ(round.sizeHint(), QSize(32, 32));

    DeviceTagView tag;
    tag.setText(QStringLiteral("K99"));
    const int bare = tag.sizeHint().width();
    tag.setMenuProvider([] { return new QMenu; });
    // A menu provider adds 14 to the width and brings the tooltip and the hand cursor with it.
    // These show that the tag can be pressed, so they must come and go together.
    EXPECT_EQ(tag.sizeHint().width(), bare + 14);
    EXPECT_EQ(tag.toolTip(), QStringLiteral("切换键盘"));
    EXPECT_EQ(tag.cursor().shape(), Qt::PointingHandCursor);
    // A null provider means no menu, and must undo everything the provider brought.
    tag.setMenuProvider(nullptr);
    EXPECT_EQ(tag.sizeHint().width(), bare);
    EXPECT_TRUE(tag.toolTip().isEmpty());
    EXPECT_NE(tag.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(tag.sizeHint().height(), 26);
}

// The dot sits in the capsule's upper right, in the accent colour, clear of
// the title; taking it away gives the plain button back.
TEST(Controls, PillDotMarksTheUpperRightCornerAndGoesAgain) {
    ui_testing::guiApp();
    ScopedAppearance light(Theme::Choice::Light);
    PillButton b(QStringLiteral("参数"));
    b.setSymbol(QStringLiteral("slider.horizontal.3"));
    b.resize(b.sizeHint());
    for (qreal dpr : {1.0, 2.0}) {
        // Taken again at each scale, as images of different sizes cannot be compared pixel by
        // pixel.
        const QImage plain = render(b, dpr);
        b.setDot(true);
        const QImage dotted = render(b, dpr);
        // Only the upper right quarter changes.
        const QRect corner(int(b.width() * 0.75 * dpr), 0, int(b.width() * dpr), int(17 * dpr));
        // Everything outside the right quarter of the top 17 units must match exactly, so the dot
        // may not move the title or symbol. ASSERT stops at the first stray pixel instead of
        // reporting thousands.
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (corner.contains(x, y)) continue;
                ASSERT_EQ(plain.pixel(x, y), dotted.pixel(x, y)) << x << "," << y << " @" << dpr;
            }
        }
        // The dot's centre lies 34 * 0.3 = 10.2 in from the right and 34 * 0.28 = 9.52 down, both
        // scaled from the pill's height of 34. At 2x the sampled row is int(19.04) = 19.
        const QColor centre =
            dotted.pixelColor(int((b.width() - 34 * 0.3) * dpr), int(34 * 0.28 * dpr));
        const QColor accent = Theme::accent().now();
        EXPECT_NEAR(centre.red(), accent.red(), 8) << dpr;
        EXPECT_NEAR(centre.green(), accent.green(), 8) << dpr;
        EXPECT_NEAR(centre.blue(), accent.blue(), 8) << dpr;
        // Also puts the button back for the next scale, whose first image must be without the dot.
        b.setDot(false);
        EXPECT_FALSE(differ(plain, render(b, dpr))) << dpr;
    }
}

TEST(Controls, PillWithAnUnknownSymbolDrawsTheTitleAlone) {
    ui_testing::guiApp();
    PillButton a(QStringLiteral("随机"));
    PillButton b(QStringLiteral("随机"));
    b.setSymbol(QStringLiteral("no.such.symbol"));
    a.resize(120, 34);
    b.resize(120, 34);
    // Equal pictures mean that an unknown name reserves no room either, since a gap would shift
    // the title.
    EXPECT_FALSE(differ(render(a, 2), render(b, 2)));
    // The counterpart: a known symbol does change the picture, so the match above is not down to
    // symbols never being drawn.
    PillButton c(QStringLiteral("随机"));
    c.setSymbol(QStringLiteral("shuffle"));
    c.resize(120, 34);
    EXPECT_TRUE(differ(render(a, 2), render(c, 2)));
}

TEST(Controls, GradientRunsTheShortWayRound) {
    ui_testing::guiApp();
    GradBar bar;
    bar.resize(96, 8);
    bar.setHexes({"#FF0000", "#0000FF"});
    // Pixel 48 of 96 is the midpoint. Red is hue 0 and blue 240, so the short way runs back
    // through 300, magenta, with red and blue both high. A plain RGB average would give about 128
    // for each and fail.
    const QColor mid = render(bar, 1).pixelColor(48, 4);
    // Red to blue through magenta at full saturation, not a grey purple.
    EXPECT_GT(mid.red(), 200);
    EXPECT_GT(mid.blue(), 200);
    EXPECT_LT(mid.green(), 30);
    bar.setHexes({"#FF0000", "not a colour"});
    // One unreadable entry blanks the whole bar; the valid red is not drawn by itself.
    EXPECT_FALSE(anyInk(render(bar, 1)));
}

// The first character is dropped without checking that it is a '#'. "FF0000" therefore becomes
// "F0000", read as 0x0F0000, a very dark red. Entries with nothing readable left, such as "#zz",
// "#" and "", are skipped, so the result can be shorter than the input. No application object is
// needed for this.
TEST(Controls, SwatchColoursDropTheFirstCharacter) {
    const std::vector<QColor> colors =
        swatchColors({"#FF0000", "FF0000", "#zz", "#", "", "#00FF00"});
    // An ASSERT, because the lines below index the vector and would run past its end if it were
    // shorter.
    ASSERT_EQ(colors.size(), 3u);
    EXPECT_EQ(colors[0], QColor(0xFF, 0, 0));
    EXPECT_EQ(colors[1], QColor(0x0F, 0, 0));
    EXPECT_EQ(colors[2], QColor(0, 0xFF, 0));
}

TEST(Controls, NarrowNoteBoxLeavesTheNoteOut) {
    ui_testing::guiApp();
    ScopedAppearance light(Theme::Choice::Light);
    // Two views with the same title, of which b alone gets a note. At width 90 they must match; at
    // 400 the note has room and must show.
    FixedPaletteView a, b;
    for (FixedPaletteView* f : {&a, &b}) {
        f->setTitle(QStringLiteral("这个灯效的颜色是固定的"));
        f->resize(90, 34);
    }
    b.setNote(QStringLiteral("不支持换配色"));
    EXPECT_FALSE(differ(render(a, 2), render(b, 2)));
    a.resize(400, 34);
    b.resize(400, 34);
    EXPECT_TRUE(differ(render(a, 2), render(b, 2)));
}

// A clickable control and how to make it report.
struct ClickCase {
    const char* name;
    // The control keeps a reference to the counter through onClick, so the counter must outlive
    // every click sent to the control.
    std::function<std::unique_ptr<QWidget>(int& clicks)> make;
    // False for a control that has onClick set but must not call it, such as the swatch without a
    // label.
    bool clickable = true;
};

std::vector<ClickCase> clickCases() {
    return {
        {"pill",
         [](int& n) {
             auto b = std::make_unique<PillButton>(QStringLiteral("同步"));
             b->onClick = [&n] { ++n; };
             b->resize(100, 34);
             return std::unique_ptr<QWidget>(std::move(b));
         }},
        {"round",
         [](int& n) {
             auto b = std::make_unique<RoundIconButton>(QStringLiteral("chevron.right"), 32);
             b->onClick = [&n] { ++n; };
             b->resize(32, 32);
             return std::unique_ptr<QWidget>(std::move(b));
         }},
        {"swatch with label",
         [](int& n) {
             auto s = std::make_unique<SwatchView>();
             s->setLabel(QStringLiteral("换配色"));
             s->onClick = [&n] { ++n; };
             s->resize(200, 34);
             return std::unique_ptr<QWidget>(std::move(s));
         }},
        {"swatch without label",
         [](int& n) {
             auto s = std::make_unique<SwatchView>();
             s->onClick = [&n] { ++n; };
             s->resize(200, 34);
             return std::unique_ptr<QWidget>(std::move(s));
         },
         false},
        {"note box",
         [](int& n) {
             auto f = std::make_unique<FixedPaletteView>();
             f->onClick = [&n] { ++n; };
             f->resize(200, 34);
             return std::unique_ptr<QWidget>(std::move(f));
         }},
    };
}

TEST(Controls, ClicksReportOnReleaseInsideOnly) {
    ui_testing::guiApp();
    for (const ClickCase& c : clickCases()) {
        int clicks = 0;
        auto w = c.make(clicks);
        w->show();
        (void)render(*w, 1);
        const QPoint in = w->rect().center();
        // 20 beyond the lower right corner, well outside whatever the control's size.
        const QPoint out(w->width() + 20, w->height() + 20);

        QTest::mousePress(w.get(), Qt::LeftButton, {}, in);
        EXPECT_EQ(clicks, 0) << c.name << ": a press alone reports nothing";
        // This abandoned press comes before the real click on purpose: were it remembered, the
        // count after the next release would be wrong.
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, out);
        EXPECT_EQ(clicks, 0) << c.name << ": released outside";

        QTest::mousePress(w.get(), Qt::LeftButton, {}, in);
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, in);
        EXPECT_EQ(clicks, c.clickable ? 1 : 0) << c.name;
        if (c.clickable) {
            EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor) << c.name;
        }
    }
}

TEST(Controls, DisabledButtonsDoNotReport) {
    ui_testing::guiApp();
    int clicks = 0;
    PillButton b(QStringLiteral("同步"));
    b.onClick = [&clicks] { ++clicks; };
    b.resize(100, 34);
    // onClick is set and the click lands in the middle, so being disabled is the one thing that
    // can keep the count at 0.
    b.setEnabled(false);
    b.show();
    QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
    EXPECT_EQ(clicks, 0);
}

TEST(Controls, TagWithAMenuOpensItBelowItself) {
    ui_testing::guiApp();
    DeviceTagView tag;
    tag.setText(QStringLiteral("K99"));
    tag.resize(tag.sizeHint());
    int built = 0;
    tag.setMenuProvider([&built] {
        // Counts the calls to the provider, to show that one press builds exactly one menu.
        ++built;
        auto* m = new QMenu;
        m->addAction(QStringLiteral("F98"));
        return m;
    });
    tag.show();
    // The press alone opens the menu, unlike the controls above, which wait for the release.
    QTest::mousePress(&tag, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(built, 1);
    ASSERT_NE(tag.openMenu(), nullptr);
    // No entry may be highlighted in advance.
    EXPECT_EQ(tag.openMenu()->activeAction(), nullptr);
    // The menu's top must be at or below the tag's lower edge in screen coordinates, so that it
    // does not cover the tag.
    EXPECT_GE(tag.openMenu()->pos().y(), tag.mapToGlobal(QPoint(0, tag.height())).y());
    tag.openMenu()->close();
    // The pointer must be cleared as soon as the menu closes, with no event loop run in between.
    EXPECT_EQ(tag.openMenu(), nullptr);
    // Pairs with the press above, so no button is left held down in the simulated mouse state.
    QTest::mouseRelease(&tag, Qt::LeftButton, {}, QPoint(10, 10));
}

}  // namespace
}  // namespace ovik
