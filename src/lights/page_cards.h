#pragma once

#include <optional>

namespace ovik::page {

// How the setting cards below the preview share the row's width: all cards
// side by side when they fit, otherwise as many as fit with the next one
// peeking in and room left for the arrow.
struct CardFit {
    double width = 0;  // every visible card's width
    double trail = 0;  // inset after the last card
    bool operator==(const CardFit&) const = default;
};

// rowWidth: the row's visible width; spacing: the gap between cards;
// visible: how many cards show. None when the row is too narrow (100 points
// or less) or holds no card: the widths are then left as they are.
std::optional<CardFit> fitCards(double rowWidth, double spacing, int visible);

// The scroll position one card away from `x` in direction dir (-1 or +1),
// counted from the nearest card boundary, within 0 ... maxX.
double cardStep(double x, double step, double maxX, int dir);

// Which edges of the row have more cards beyond them.
struct RowEdges {
    bool canPrev = false;
    bool canNext = false;
    bool operator==(const RowEdges&) const = default;
};
RowEdges rowEdges(double x, double docWidth, double rowWidth);

}  // namespace ovik::page
