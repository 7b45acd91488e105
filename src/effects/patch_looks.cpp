#include "effects/patch_looks.h"

#include <cmath>

#include "effects/color_routines.h"
#include "effects/frame_rules.h"

namespace ovik {

AmbientFn loopWipeColour(const std::vector<std::string>& hexes, int heads, double lag) {
    return [stops = hsvStops(hexes), h = static_cast<double>(heads), lag](double t, const KeySlot&,
                                                                          double x, double y) {
        if (stops.empty()) return Rgb{};
        const double N = static_cast<double>(stops.size());
        // How long ago, in passes, the last front went over this key.
        const double q = loopPos(x, y);
        const double bend = std::max(std::abs(4 * (x - 0.38)) - 1.5, std::abs(y - 0.5));
        const double s = h * (t - q) - lag * bend;
        const double f = std::floor(s);
        const double u = s - f;
        // The old colour gives way to the new over a soft edge behind the
        // front, darkens a little before the next front, and a white glint
        // follows the front.
        const Rgb was = hgrad(stops, (f - 1) / N);
        const Rgb now = hgrad(stops, f / N);
        const double mix = smooth(clamp01(u / (0.08 * h)));
        const double dim = 0.92 * (1 - 0.25 * smooth(clamp01(4 * (u - 0.75))));
        const double flash = 0.5 * std::exp(-u / (0.05 * h));
        auto channel = [&](double a, double b) {
            const double c = (a + (b - a) * mix) * dim;
            return c + (1 - c) * flash;
        };
        return Rgb{channel(was.r, now.r), channel(was.g, now.g), channel(was.b, now.b)};
    };
}

AmbientFn patchworkColour(const std::string& paletteName, const std::vector<std::string>& hexes) {
    return [stops = hsvStops(hexes), rainbow = paletteName == "彩虹"](double, const KeySlot& key,
                                                                      double, double) {
        const uint32_t seed =
            static_cast<uint32_t>(static_cast<uint64_t>(key.slot)) * 374761393u + 1629072007u;
        const double v = unitHash(seed);
        if (rainbow) return hsv(std::floor(8 * v) / 8, 1, 1);
        const auto n = static_cast<int64_t>(stops.size());
        if (n == 0) return Rgb{};
        const Hsv& c =
            stops[static_cast<size_t>(static_cast<int64_t>(v * static_cast<double>(n)) % n)];
        return hsv(c.h, c.s, c.v);
    };
}

}  // namespace ovik
