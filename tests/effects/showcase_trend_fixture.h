#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

#include "effects/rgb.h"
#include "effects/showcase/trans_frame.h"

namespace ovik::trend_testing {

// A layout box of the given extent in key units.
inline TransFx::G box(double x0, double x1, double y0, double y1) {
    return TransFx::G{x0,           x1, y0, y1, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0),
                      (x0 + x1) / 2};
}

// A box the size of a full keyboard: 20 x 6 key units.
inline TransFx::G board() {
    return box(0, 20, 0, 6);
}

inline double maxDiff(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The largest channel difference between two pictures of the box, sampled on
// a grid that reaches a little past its edges.
inline double pictureDiff(const TransFx::G& g, const std::function<Rgb(double, double)>& a,
                          const std::function<Rgb(double, double)>& b) {
    double worst = 0;
    for (double x = g.x0 - 0.5; x <= g.x1 + 0.5; x += 0.37) {
        for (double y = g.y0 - 0.5; y <= g.y1 + 0.5; y += 0.29) {
            worst = std::max(worst, maxDiff(a(x, y), b(x, y)));
        }
    }
    return worst;
}

}  // namespace ovik::trend_testing
