// The editor's effect grid, palette grid and window: their layout for the
// sizes the editor gives them, hover, picks and drawing, and the undo key.
#include "zonesui/fx_grids.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "support/gui_app.h"
#include "ui/theme.h"

namespace ovik {
namespace {

using testing_support::guiApp;
using Item = FxGridView::Item;

// Each item's two strings are the same, so items(2, "b") gives {"b0", "b0"} and {"b1", "b1"}. The
// numbering restarts at 0 on every call, so sections that must differ need different stems.
std::vector<Item> items(int n, const std::string& stem) {
    std::vector<Item> out;
    for (int i = 0; i < n; ++i) out.push_back({stem + std::to_string(i), stem + std::to_string(i)});
    return out;
}

TEST(FxGrid, LaysOutCardsInTwoColumnsWithHeadingsOnlyForSeveralSections) {
    guiApp();
    FxGridView g;
    // 308 leaves two columns of 150 with a gap of 8 between them, which puts the second column at
    // x 158.
    g.setGridWidth(308);
    g.setSections({{"一", items(3, "a")}});
    ASSERT_EQ(g.cells().size(), 3u);
    EXPECT_TRUE(g.heads().empty());
    EXPECT_EQ(g.cells()[0].first, QRectF(0, 0, 150, 76));
    EXPECT_EQ(g.cells()[1].first, QRectF(158, 0, 150, 76));
    // The third card wraps to a new row at 76 + 8 = 84.
    EXPECT_EQ(g.cells()[2].first, QRectF(0, 84, 150, 76));
    // The second row ends at 84 + 76 = 160, and 4 more are kept below it. The widget takes this
    // height itself, as no layout is involved here.
    EXPECT_DOUBLE_EQ(g.contentHeight(), 164);
    EXPECT_EQ(g.size(), QSize(308, 164));

    // A second call replaces the earlier sections: three cells remain, 1 + 2, not six. With two
    // sections each gets a heading of 24, which pushes its cards down by that much.
    g.setSections({{"一", items(1, "a")}, {"二", items(2, "b")}});
    ASSERT_EQ(g.heads().size(), 2u);
    EXPECT_EQ(g.heads()[0].first, QRectF(0, 0, 308, 24));
    // The first section's only card ends at 24 + 76 = 100, and the next heading starts 12 below
    // that.
    EXPECT_EQ(g.heads()[1].first, QRectF(0, 112, 308, 24));
    EXPECT_EQ(g.heads()[1].second, "二");
    ASSERT_EQ(g.cells().size(), 3u);
    EXPECT_EQ(g.cells()[0].first, QRectF(0, 24, 150, 76));
    EXPECT_EQ(g.cells()[1].first, QRectF(0, 136, 150, 76));
    EXPECT_EQ(g.cells()[2].first, QRectF(158, 136, 150, 76));
    // The last row ends at 136 + 76 = 212, plus the same 4 as in the single-section layout.
    EXPECT_DOUBLE_EQ(g.contentHeight(), 216);
}

TEST(FxGrid, EmptyGridsKeepTheSmallestHeight) {
    guiApp();
    struct Case {
        const char* what;
        std::vector<FxGridView::Section> sections;
    };
    const std::vector<Case> cases{
        {"no sections", {}},
        {"one empty section", {{"一", {}}}},
        {"two empty sections: headings alone", {{"一", {}}, {"二", {}}}},
    };
    for (const Case& c : cases) {
        // A new view for each case, so no height carries over from the case before.
        FxGridView g;
        g.setGridWidth(308);
        g.setSections(c.sections);
        EXPECT_DOUBLE_EQ(g.contentHeight(), 64) << c.what;
    }
}

TEST(FxGrid, HoverAnimatesACardAndAClickPicksIt) {
    guiApp();
    FxGridView g;
    g.setGridWidth(308);
    g.setSections({{"一", items(4, "a")}});
    std::vector<std::pair<std::string, bool>> asked;
    // The stub records each request and returns a null image, so painting also has to work for a
    // card without a picture.
    g.thumb = [&asked](const Item& it, bool live) {
        asked.emplace_back(it.name, live);
        return QImage();
    };
    g.isSelected = [](const Item& it) { return it.name == "a2"; };
    std::vector<std::string> picked;
    g.onPick = [&picked](const Item& it) { picked.push_back(it.name); };
    g.show();
    QTest::mouseMove(&g, QPoint(40, 30));  // over a0
    EXPECT_EQ(g.hoverIdx(), std::optional<size_t>(0));
    // The list joins the hovered card and the selected one, so a2 is in it although the mouse is
    // elsewhere.
    EXPECT_EQ(g.animatedItems(), (std::vector<Item>{{"a0", "a0"}, {"a2", "a2"}}));
    // The gap between two cards holds no card.
    QTest::mouseMove(&g, QPoint(154, 30));
    EXPECT_EQ(g.hoverIdx(), std::nullopt);
    EXPECT_EQ(g.animatedItems(), (std::vector<Item>{{"a2", "a2"}}));
    // Hovering the selected card asks for its moving picture, once per card.
    QTest::mouseMove(&g, QPoint(40, 110));
    // Drops what earlier paints may have asked for, so that the comparison covers only the draw
    // that follows.
    asked.clear();
    (void)testing_support::draw(g, 1);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{
                         {"a0", false}, {"a1", false}, {"a2", true}, {"a3", false}}));
    QTest::mouseClick(&g, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    // x 154 lies in the gap between the columns (150 to 158), so this click must add nothing to
    // the picks.
    QTest::mouseClick(&g, Qt::LeftButton, Qt::NoModifier, QPoint(154, 100));
    EXPECT_EQ(picked, std::vector<std::string>{"a3"});
    g.hide();
}

TEST(FxGrid, TheSelectedCardIsOutlinedInTheAccent) {
    guiApp();
    FxGridView g;
    g.setGridWidth(308);
    g.setSections({{"一", items(2, "a")}});
    g.isSelected = [](const Item& it) { return it.name == "a1"; };
    const QImage img = testing_support::draw(g, 1);
    const QColor a = Theme::accent().now();
    // Allows each channel to be up to 29 away from the accent, since a drawn edge need not have
    // the exact colour.
    auto accentAt = [&](int x, int y) {
        const QColor c = img.pixelColor(x, y);
        return std::abs(c.red() - a.red()) < 30 && std::abs(c.green() - a.green()) < 30 &&
               std::abs(c.blue() - a.blue()) < 30;
    };
    // The top edge of each card's thumbnail, half way along.
    EXPECT_TRUE(accentAt(158 + 75, 0));
    // The same point on the unselected card, which would fail if every card were outlined.
    EXPECT_FALSE(accentAt(75, 0));
}

TEST(PaletteGrid, ThreeColumnsOfSwatches) {
    guiApp();
    PaletteGridView g;
    std::vector<PaletteGridView::Item> four;
    for (int i = 0; i < 4; ++i)
        four.push_back({"p" + std::to_string(i), "n" + std::to_string(i), {}});
    g.setItems(four);
    ASSERT_EQ(g.rects().size(), 4u);
    EXPECT_EQ(g.rects()[0], QRectF(4, 4, 92, 44));
    EXPECT_EQ(g.rects()[1], QRectF(104, 4, 92, 44));
    EXPECT_EQ(g.rects()[2], QRectF(204, 4, 92, 44));
    // Columns repeat every 100 and rows every 52 (44 plus a gap of 8), so the fourth swatch is
    // back at x 4 with y 4 + 52 = 56.
    EXPECT_EQ(g.rects()[3], QRectF(4, 56, 92, 44));
    EXPECT_DOUBLE_EQ(g.contentHeight(), 104);
    g.setItems({});
    // Without items only a margin of 4 is left; unlike the effect grid, there is no larger
    // smallest height.
    EXPECT_DOUBLE_EQ(g.contentHeight(), 4);
}

TEST(PaletteGrid, StripesGreyAndTheSelectionRing) {
    guiApp();
    PaletteGridView g;
    g.setItems({{"三色", "a", {Qt::red, Qt::green, Qt::blue}}, {"无色", "b", {}}});
    // Draws the widget afresh on every call, so a sample shows the state at that moment.
    auto colourAt = [&g](int x, int y) { return testing_support::draw(g, 1).pixelColor(x, y); };
    // The first swatch (4..96 wide) in thirds, sampled in the middle of each.
    EXPECT_EQ(colourAt(4 + 15, 15), QColor(Qt::red));
    EXPECT_EQ(colourAt(4 + 46, 15), QColor(Qt::green));
    EXPECT_EQ(colourAt(4 + 77, 15), QColor(Qt::blue));
    // A variant without colours is one grey swatch.
    const QColor grey = colourAt(104 + 46, 15);
    EXPECT_LE(std::abs(grey.red() - grey.green()), 8);
    EXPECT_LE(std::abs(grey.green() - grey.blue()), 8);
    // The bounds keep the swatch away from black and white, which would also pass the two checks
    // for equal channels.
    EXPECT_GT(grey.red(), 60);
    EXPECT_LT(grey.red(), 200);
    // A ring 2.5 outside the swatch only when its name is selected.
    // The ring's top edge lies 2.5 above the swatch's (at y 4).
    const QColor a = Theme::accent().now();
    auto ringed = [&] {
        const QImage img = testing_support::draw(g, 1);
        // Scans all four rows above the swatch, because a line at a fractional height can be
        // spread over neighbouring rows. The alpha test skips faint pixels.
        for (int y = 0; y < 4; ++y) {
            const QColor c = img.pixelColor(4 + 46, y);
            if (c.alpha() > 150 && std::abs(c.red() - a.red()) < 40 &&
                std::abs(c.green() - a.green()) < 40 && std::abs(c.blue() - a.blue()) < 40) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(ringed());
    // A name that matches no item must leave every swatch without a ring, not fall back to the
    // first.
    g.setSelected("no such name");
    EXPECT_FALSE(ringed());
    g.setSelected("a");
    EXPECT_TRUE(ringed());

    std::vector<std::string> picked;
    g.onPick = [&picked](const PaletteGridView::Item& it) { picked.push_back(it.name); };
    g.show();
    QTest::mouseClick(&g, Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
    QTest::mouseClick(&g, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));  // the gap
    // x 150 is inside the second swatch (104 to 196). The selection stays on "a", so the pick
    // follows the click and not the selection.
    EXPECT_EQ(picked, std::vector<std::string>{"b"});
    g.hide();
}

// Ctrl+Z in the window: the owner's undo, unless a text field is being
// edited; other combinations are not taken.
TEST(EditorPanel, CtrlZUndoesTheOwnersStepUnlessATextFieldEdits) {
    guiApp();
    CfxPanel panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* field = new QLineEdit(&panel);
    auto* button = new QPushButton(QStringLiteral("按钮"), &panel);
    layout->addWidget(field);
    layout->addWidget(button);
    panel.show();
    // Qt gives a widget the keyboard focus only in the active window, so this must come before the
    // setFocus calls.
    QApplication::setActiveWindow(&panel);
    int undos = 0;
    panel.onUndo = [&undos] { ++undos; };

    button->setFocus();
    // The key goes to the button, not to the panel, so the panel has to react to keys meant for
    // its children.
    QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(button, Qt::Key_Z, Qt::AltModifier);
    EXPECT_EQ(undos, 1);

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    // The unchanged count alone would also pass if the key were swallowed; the changed text shows
    // that it reached the field.
    EXPECT_NE(field->text(), QStringLiteral("abc")) << "the field undid its own typing";

    // With no callback set the key must be harmless, and the count stays at 1.
    panel.onUndo = nullptr;
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    panel.hide();
}

TEST(EditorPanel, ClosingTheWindowGoesThroughTheOwner) {
    guiApp();
    CfxPanel panel;
    panel.show();
    int closes = 0;
    panel.onClose = [&closes, &panel] {
        ++closes;
        panel.hide();
    };
    // close() returns false when the close event is refused. Qt then leaves the window open, so it
    // is the callback's hide() that makes it invisible below.
    EXPECT_FALSE(panel.close()) << "the owner decides";
    // Exactly one call: hiding the panel from inside the callback must not ask the owner again.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace ovik
