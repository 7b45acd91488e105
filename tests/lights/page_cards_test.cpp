// How the setting cards share the row below the preview, how the arrows
// page through them, and when the edges fade.
#include "lights/page_cards.h"

#include <gtest/gtest.h>

namespace ovik::page {
namespace {

struct FitCase {
    double width;
    double spacing;
    int cards;
    std::optional<CardFit> want;
};

TEST(PageCards, CardsShareTheRowOrScrollWithTheNextPeekingIn) {
    const FitCase cases[] = {
        // Four cards in 1000 points do not fit: three show (298 wide), the
        // fourth peeks in, and the wider inset leaves room for the arrow.
        {1000, 14, 4, CardFit{298, 44}},
        // In 1300 points all four fit; 304.5 is capped at 288.
        {1300, 14, 4, CardFit{288, 8}},
        // One card that does not fit still shows, at least 200 wide.
        {150, 14, 1, CardFit{200, 44}},
        // Two cards in a narrow row: one shows, never below 200.
        {260, 14, 2, CardFit{200, 44}},
        // Scrolling rows cap their cards at 360.
        {815, 14, 3, CardFit{360, 44}},
        // A row of 100 points or less, or without cards, is left alone.
        {100, 14, 3, std::nullopt},
        {800, 14, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitCards(c.width, c.spacing, c.cards), c.want)
            << c.width << " wide, " << c.cards << " cards";
    }
}

TEST(PageCards, ArrowsMoveOneCardFromTheNearestBoundaryWithinTheRow) {
    const double step = 302;  // 288 + 14
    // From 1.4 steps: back goes to 0, forward to 2 steps.
    EXPECT_DOUBLE_EQ(cardStep(1.4 * step, step, 5 * step, -1), 0);
    EXPECT_DOUBLE_EQ(cardStep(1.4 * step, step, 5 * step, +1), 2 * step);
    // Never past either end.
    EXPECT_DOUBLE_EQ(cardStep(4.9 * step, step, 5 * step, +1), 5 * step);
    EXPECT_DOUBLE_EQ(cardStep(0, step, 5 * step, -1), 0);
    EXPECT_DOUBLE_EQ(cardStep(0, step, 0, +1), 0);
}

TEST(PageCards, EdgesFadeOnlyWhereMoreCardsLieBeyond) {
    // At the start: nothing to the left, more to the right.
    EXPECT_EQ(rowEdges(0, 1300, 900), (RowEdges{false, true}));
    EXPECT_EQ(rowEdges(1, 1300, 900), (RowEdges{false, true}));
    // Scrolled to the end: only the left edge.
    EXPECT_EQ(rowEdges(400, 1300, 900), (RowEdges{true, false}));
    // Everything visible: no fade at all.
    EXPECT_EQ(rowEdges(0, 800, 900), (RowEdges{false, false}));
}

}  // namespace
}  // namespace ovik::page
