#pragma once

namespace ovik {

// A colour as three doubles, nominally 0 to 1 (helpers do not clamp).
struct Rgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

}  // namespace ovik
