/*
 * Checks a separator, a badge label and a scroll area by what they draw and how they are set up.
 * Each test fetches the shared application first, because Qt widgets cannot be built without one.
 * The separator is judged by its pixels, the badge by its pixel size, and the scroll area by its
 * settings and then by a layout pass.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

#include "ui/cards.h"
#include "ui/new_badge.h"
#include "ui/scroll_views.h"
#include "ui_test_support.h"

namespace ovik {
namespace {

using ui_testing::ScopedAppearance;

TEST(RuleView, FillsItsWholeLaidOutSizeInTheHairlineColour) {
    ui_testing::guiApp();
    ScopedAppearance light(Theme::Choice::Light);
    // As a vertical separator: one point wide, as tall as its row.
    RuleView rule;
    rule.resize(1, 30);
    EXPECT_EQ(rule.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QImage img(3, 32, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Without DrawWindowBackground in the flags, Qt leaves the window background out, so the
    // colour must come from the widget's own painting. The offset puts the rule at x 1, y 1 to 30,
    // inside a one-pixel white border.
    rule.render(&p, QPoint(1, 1), QRegion(), QWidget::DrawChildren);
    p.end();
    // Black at 8 % over white.
    for (const int y : {1, 15, 30}) {
        // 255 * 0.92 = 234.6; the tolerance of 1 covers rounding to a whole channel value.
        EXPECT_NEAR(img.pixelColor(1, y).red(), 234.6, 1) << y;
    }
    for (const QPoint outside : {QPoint(0, 15), QPoint(2, 15), QPoint(1, 0), QPoint(1, 31)}) {
        EXPECT_EQ(img.pixelColor(outside), QColor(Qt::white)) << outside.x() << "," << outside.y();
    }
}

TEST(NewBadgeLabel, DrawsTheBadgeAtTwiceTheRatioAtLeast) {
    ui_testing::guiApp();
    QWidget parent;
    QLabel* badge = Theme::newBadgeLabel(&parent);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->parentWidget(), &parent);
    const QPixmap pm = badge->pixmap();
    ASSERT_FALSE(pm.isNull());
    // The offscreen screen has a ratio of 1: the badge is drawn at 2.
    EXPECT_EQ(pm.devicePixelRatio(), 2.0);
    const QSizeF size = Theme::newBadgeSize(8);
    EXPECT_EQ(pm.width(), int(std::ceil(size.width() * 2)));
    EXPECT_EQ(pm.height(), int(std::ceil(size.height() * 2)));
}

TEST(PlainScrollArea, ScrollsUpAndDownOnlyAndPaintsNoBackground) {
    ui_testing::guiApp();
    QWidget parent;
    QScrollArea* s = plainScrollArea(&parent);
    EXPECT_EQ(s->parentWidget(), &parent);
    EXPECT_EQ(s->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(s->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(s->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(s->widgetResizable());
    EXPECT_FALSE(s->autoFillBackground());
    EXPECT_FALSE(s->viewport()->autoFillBackground());

    // The document takes the view's width and scrolls when taller.
    s->resize(200, 100);
    // setWidget hands the document to the scroll area, which deletes it.
    auto* doc = new QWidget;
    doc->setMinimumHeight(400);
    s->setWidget(doc);
    parent.show();
    s->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->width(), s->viewport()->width());
    // A document at least 400 tall in a view 100 tall must leave a range to scroll.
    EXPECT_GT(s->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace ovik
