// The small drawn controls of the show editor and its picker: the chip
// flow's wrapping, the chips' sizes, where clicks count, the header rows
// that never react, and the effect button's label room.
#include "showui/show_views.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTest>

#include "support/gui_app.h"
#include "ui/theme.h"

namespace ovik {
namespace {

// This calls the static frames() with plain numbers, so unlike the flow test below it needs no
// application and no widgets.
TEST(ShowChipFlow, WrapsChipsIntoLinesOf22WithGapsOf6) {
    struct Case {
        std::vector<int> widths;
        int width;
        std::vector<QRect> want;
    };
    // Line tops lie 28 apart, 22 for the chip and 6 for the gap, so the third line of the 30, 150,
    // 20 case starts at 56.
    const Case cases[] = {
        {{}, 100, {}},
        {{40}, 100, {{0, 0, 40, 22}}},
        // 40 + 6 + 54 = 100 fits exactly; one more point wraps.
        {{40, 54}, 100, {{0, 0, 40, 22}, {46, 0, 54, 22}}},
        {{40, 55}, 100, {{0, 0, 40, 22}, {0, 28, 55, 22}}},
        // A chip wider than the flow starts its own line, cut to the width;
        // the next one goes to the following line.
        {{30, 150, 20}, 100, {{0, 0, 30, 22}, {0, 28, 100, 22}, {0, 56, 20, 22}}},
        {{150}, 100, {{0, 0, 100, 22}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowChipFlow::frames(c.widths, c.width), c.want) << c.widths.size();
    }
}

TEST(ShowChipFlow, ItsHeightFollowsItsLines) {
    testing_support::guiApp();
    ShowChipFlow flow(300);
    EXPECT_EQ(flow.sizeHint(), QSize(300, 0));
    auto* a = new ShowChip;
    a->setTitle(QStringLiteral("全部"));
    flow.setChips({a});
    EXPECT_EQ(flow.sizeHint(), QSize(300, 22));
    std::vector<ShowChip*> many;
    for (int i = 0; i < 12; ++i) {
        auto* c = new ShowChip;
        c->setTitle(QStringLiteral("炫酷转场"));
        many.push_back(c);
    }
    flow.setChips(many);
    // A flow of n lines is 28n - 6 high, so dividing by 28 gives n - 1. Two lines are 50 high: 50
    // / 28 is 1, plus 1 makes 2. A height that is not of this form, such as 56, gives 3 here and
    // then fails against 78 below.
    const int lines = flow.sizeHint().height() / 28 + 1;
    EXPECT_GT(lines, 1);
    EXPECT_EQ(flow.sizeHint().height(), lines * 22 + (lines - 1) * 6);
    // The chips are made with new and not deleted here. Being the flow's children, they are
    // deleted by it, as Qt does for each parent.
    EXPECT_EQ(many.front()->parentWidget(), &flow);
}

TEST(ShowChip, ASwatchMakesTheChip19Wider) {
    testing_support::guiApp();
    ShowChip plain;
    plain.setTitle(QStringLiteral("极光"));
    // The text is measured with the installed font, so the expected width holds on a machine with
    // other fonts too. A title 22.4 wide gives 23 + 20 = 43, and 62 with a swatch.
    const double tw =
        QFontMetricsF(Theme::systemFont(11.5, QFont::DemiBold)).horizontalAdvance("极光");
    EXPECT_EQ(plain.naturalSize(), QSize(int(std::ceil(tw)) + 20, 22));
    ShowChip swatch;
    swatch.setTitle(QStringLiteral("极光"));
    swatch.setColors({QColor(255, 0, 0)});
    EXPECT_EQ(swatch.naturalSize().width(), plain.naturalSize().width() + 19);
}

TEST(ShowChip, AClickCountsOnlyWhenReleasedInside) {
    testing_support::guiApp();
    ShowChip chip;
    chip.setTitle(QStringLiteral("全部"));
    // The chip is never shown or laid out, so the test sizes it. The points inside and outside
    // below depend on this width.
    chip.resize(chip.naturalSize());
    int clicks = 0, hovers = 0;
    chip.onClick = [&] { ++clicks; };
    chip.onHover = [&] { ++hovers; };
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(5, 5));
    // The release goes to the same chip but 30 points past its right edge, so the press alone must
    // not count.
    QTest::mouseRelease(&chip, Qt::LeftButton, {}, QPoint(chip.width() + 30, 5));
    EXPECT_EQ(clicks, 1) << "dragged off before the release";
    // Hover entered twice without leaving: told twice.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&chip, &enter);
    QCoreApplication::sendEvent(&chip, &enter);
    EXPECT_EQ(hovers, 2);
    EXPECT_TRUE(chip.hovered());
}

TEST(ShowPickRow, HeadersNeverClickOrMove) {
    testing_support::guiApp();
    ShowPickRow header;
    header.setHeader(true);
    header.resize(300, ShowPickRow::headerH);
    ShowPickRow entry;
    entry.setHeader(false);
    entry.resize(300, ShowPickRow::rowH);
    // Both callbacks of the header share one counter, so a single zero rules out clicks and moves
    // alike.
    int headerHits = 0, entryClicks = 0, entryMoves = 0;
    header.onClick = [&] { ++headerHits; };
    header.onMove = [&] { ++headerHits; };
    entry.onClick = [&] { ++entryClicks; };
    entry.onMove = [&] { ++entryMoves; };
    for (ShowPickRow* r : {&header, &entry}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), r->mapToGlobal(QPointF(20, 10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(r, &move);
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(20, 10));
    }
    EXPECT_EQ(headerHits, 0);
    EXPECT_EQ(entryClicks, 1);
    EXPECT_GE(entryMoves, 1);
    // The heights are written as numbers rather than as headerH and rowH, so a changed row height
    // shows up here even if the constants change along with it.
    EXPECT_EQ(header.sizeHint().height(), 24);
    EXPECT_EQ(entry.sizeHint().height(), 32);
}

TEST(ShowPickRow, AnEmptyThumbnailIsAskedForAgainAtTheNextDrawing) {
    testing_support::guiApp();
    ShowPickRow row;
    row.setHeader(false);
    row.resize(300, 32);
    int asked = 0;
    row.thumbFn = [&] {
        ++asked;
        return QImage();
    };
    (void)testing_support::draw(row, 1);
    (void)testing_support::draw(row, 1);
    EXPECT_EQ(asked, 2);
    // The counter runs on from 2. The first drawing with this function asks once and gets a real
    // image, making 3; the second drawing uses the kept image and does not ask.
    row.thumbFn = [&] {
        ++asked;
        QImage img(50, 18, QImage::Format_ARGB32);
        img.fill(Qt::red);
        return img;
    };
    (void)testing_support::draw(row, 1);
    (void)testing_support::draw(row, 1);
    EXPECT_EQ(asked, 3) << "a thumbnail once there is kept";
}

TEST(ShowFxButton, TheLabelKeepsTenPointsInAVeryNarrowButton) {
    // A keyboard picture sits at x 5, a low swatch at x 8; the label starts
    // 8 points right of it.
    const QRectF wide = ShowFxButton::labelRect(QSizeF(230, 28), QSizeF(50, 18), 16);
    EXPECT_DOUBLE_EQ(wide.left(), 5 + 50 + 8);
    const QRectF swatch = ShowFxButton::labelRect(QSizeF(92, 28), QSizeF(26, 10), 16);
    EXPECT_DOUBLE_EQ(swatch.left(), 8 + 26 + 8);
    // With the picture in place the label would start at 5 + 50 + 8 = 63, beyond the 40 points of
    // the button, so its width falls back to the minimum of 10.
    const QRectF narrow = ShowFxButton::labelRect(QSizeF(40, 28), QSizeF(50, 18), 16);
    EXPECT_DOUBLE_EQ(narrow.width(), 10);
    // The picture is centred vertically: (28 - 18) / 2 = 5.
    EXPECT_DOUBLE_EQ(ShowFxButton::thumbRect(QSizeF(230, 28), QSizeF(50, 18)).top(), 5);
}

TEST(ShowFxButton, TheLabelIsItsToolTip) {
    testing_support::guiApp();
    ShowFxButton b;
    b.setLabel(QStringLiteral("流星破晓"));
    EXPECT_EQ(b.toolTip(), QStringLiteral("流星破晓"));
    EXPECT_EQ(b.sizeHint(), QSize(230, 28));
}

TEST(ShowStepper, StepsWithinItsBoundsWithoutWrapping) {
    testing_support::guiApp();
    ShowStepper s;
    s.setRange(3, 300);
    s.setIncrement(0.5);
    s.setValue(299.5);
    std::vector<double> told;
    s.onChange = [&](double v) { told.push_back(v); };
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(7, 3));   // upper half
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(7, 3));   // at the top already
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(7, 20));  // lower half
    // From 299.5 the first click reaches 300. The second is held at the bound but still reports
    // 300, so a listener can be told a value it already has.
    EXPECT_EQ(told, (std::vector<double>{300, 300, 299.5}));
    s.setValue(3);
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(7, 20));
    EXPECT_EQ(told.back(), 3);
    s.setEnabled(false);
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(7, 3));
    // The four reports are the three clicks above and the one at the lower bound. Neither setValue
    // call nor the disabled click adds one.
    EXPECT_EQ(told.size(), 4u) << "a disabled stepper tells nothing";
}

}  // namespace
}  // namespace ovik
