/*
 * Small colour and random helpers for the showcase looks, mostly thin wrappers that give shared
 * routines one short name.
 */
#include "effects/showcase/extra_core.h"

#include <algorithm>

#include "effects/color_routines.h"
#include "effects/frame_rules.h"

namespace ovik::ExtraCore {

double hash(int64_t a, int64_t b) {
    return keyHash(a, b);
}

Rgb hue(double h, double s, double v) {
    return hsv(h, s, v);
}

// The edges must differ, since equal ones divide by zero; a above b gives a falling step.
double sm(double a, double b, double x) {
    return smooth(std::clamp((x - a) / (b - a), 0.0, 1.0));
}

Rgb clip(const Rgb& c) {
    return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)};
}

Grid blank() {
    return Grid{};
}

}  // namespace ovik::ExtraCore
