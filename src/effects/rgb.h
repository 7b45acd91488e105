#pragma once

namespace ovik {

// A colour as three doubles, nominally 0 to 1 (helpers do not clamp).
struct Rgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour scaled by k, unclamped.
inline Rgb times(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// The straight blend from a (f = 0) to b (f = 1), unclamped.
inline Rgb mix(const Rgb& a, const Rgb& b, double f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

}  // namespace ovik
