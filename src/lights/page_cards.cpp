/*
 * Computes card widths, scroll targets and edge flags for a row of cards from plain numbers,
 * without keeping state.
 */
#include "lights/page_cards.h"

#include <algorithm>
#include <cmath>

namespace ovik::page {

std::optional<CardFit> fitCards(double W, double s, int n) {
    if (W <= 100 || n <= 0) return std::nullopt;
    int k = n;
    double e = 40, t = 8, cap = 288;
    // For W 900, s 14 and n 5, 874 / 264 is about 3.3, so 3 cards share 900 - 76 - 28 = 796 and
    // come out 265 wide.
    if ((W - 40 + s) / (250 + s) < n) {
        k = static_cast<int>((W - 76 + s) / (250 + s));
        k = std::max(1, std::min(k, n - 1));
        e = 76;
        t = 44;
        cap = 360;
    }
    const double w = (W - e - (k - 1) * s) / k;
    const double target = w >= cap ? cap : std::max(std::floor(w), 200.0);
    return CardFit{target, t};
}

double cardStep(double x, double step, double maxX, int dir) {
    if (step <= 0) return 0;
    const double i = std::round(x / step);
    const double to = (dir + i) * step;
    return std::max(std::min(to, maxX), 0.0);
}

RowEdges rowEdges(double x, double docWidth, double rowWidth) {
    return {x > 1, docWidth - 1 > rowWidth + x};
}

}  // namespace ovik::page
