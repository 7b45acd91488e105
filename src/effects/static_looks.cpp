#include "effects/static_looks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/custom_colors.h"
#include "effects/frame_rules.h"
#include "effects/gif_looks.h"
#include "effects/palettes.h"
#include "effects/patch_looks.h"
#include "effects/render_routines.h"

namespace ovik {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// The turning spiral of the two sine-wave looks at a key: its angle term a
// (in turns) and the key's brightness. One arm passes a key every 1 / 0.35
// units of phase; where cos(2 pi a) > 0 the wave swells softly, on the other
// half it is a narrow bright band, and it never goes fully dark.
struct Spiral {
    double a;
    double k;
};
Spiral spiral(double p, double x, double y) {
    const double dx = (x - 0.5) * 2.7;  // widen x so the spiral is round on the board
    const double dy = y - 0.5;
    const double a = std::atan2(dy, dx) / kTwoPi + 0.35 * std::hypot(dx, dy) - 0.35 * p;
    const double s = 0.5 + 0.5 * std::sin(kTwoPi * a);
    return {a, 0.94 * sineStep(s, a) + 0.06};
}

// The zone colours by key kind; kinds 4 and 5, and 3 and 7, share a colour.
const std::array<Rgb, 8>& zones() {
    static const std::array<Rgb, 8> table = [] {
        const char* const hexes[8] = {"#00E5FF", "#00FF9C", "#FF2BD6", "#8C3CFF",
                                      "#FFD400", "#FFD400", "#FF7A00", "#8C3CFF"};
        std::array<Rgb, 8> out{};
        for (size_t i = 0; i < out.size(); ++i) out[i] = parseHex(hexes[i]).value_or(Rgb{});
        return out;
    }();
    return table;
}

// A cream keycap set with lavender function keys, orange arrows and red
// Enter and Escape.
Rgb retroKeycap(const KeySlot& key) {
    if (key.code == 40 || key.code == 41 || key.code == 88) return {1, 0.12, 0.05};
    switch (keyKind(key)) {
        case 0:
        case 1:
        case 7:
            return {1, 0.78, 0.48};
        case 4:
            return {1, 0.45, 0.05};
        default:
            return {0.45, 0.42, 0.85};
    }
}

// Gaming highlight: W, A, S, D and the arrows stand out in red.
Rgb gamingKeycap(const KeySlot& key) {
    const int64_t c = key.code;
    if (c == 26 || c == 4 || c == 22 || c == 7) return {1, 0, 0.08};
    switch (keyKind(key)) {
        case 2:
            return {0.55, 0, 1};
        case 3:
        case 7:
            return {0, 0.8, 1};
        case 4:
            return {1, 0, 0.08};
        default:
            return {0.1, 0.25, 1};
    }
}

// A left-to-right gradient over the palette: the first stop at the left
// edge of the key box, the last at the right. "彩虹" runs a computed rainbow.
GifFn gradientColour(bool rainbow, Stops stops) {
    const double span = stops.empty() ? 0 : 1 - 1.0 / static_cast<double>(stops.size());
    return [rainbow, stops = std::move(stops), span](double u, double, double) {
        if (rainbow) return hsv(0.85 * u, 1, 1);
        if (stops.empty()) return Rgb{};
        return hgrad(stops, span * u);
    };
}

// The palette spreading outwards from the middle of the key box: the first
// stop in the centre, the last from the rim on.
GifFn haloColour(bool rainbow, Stops stops) {
    const double span = stops.empty() ? 0 : 1 - 1.0 / static_cast<double>(stops.size());
    return [rainbow, stops = std::move(stops), span](double u, double v, double) {
        const double d = std::min(std::hypot((u - 0.5) * 2.2, v - 0.5) / 1.2, 1.0);
        if (rainbow) return hsv(0.85 * d, 1, 1);
        if (stops.empty()) return Rgb{};
        return hgrad(stops, span * d);
    };
}

}  // namespace

const std::vector<ReactiveEffect>& ambientStatic() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> v;
        v.push_back(amb(
            "纯色", [](double, const KeySlot&, double, double) { return customColor("纯色"); }));
        v.push_back(amb("正弦波", [](double p, const KeySlot&, double x, double y) {
            return scaled(customColor("正弦波"), spiral(p, x, y).k);
        }));
        v.push_back(amb("多色正弦波", [](double p, const KeySlot&, double x, double y) {
            const Spiral s = spiral(p, x, y);
            return scaled(hsv(mod1(0.05 * p + 0.5 * s.a), 1, 1), s.k);
        }));
        v.push_back(amb("纯白", [](double, const KeySlot&, double, double) {
            return Rgb{1, 1, 1};
        }));
        v.push_back(amb("暖白", [](double, const KeySlot&, double, double) {
            return Rgb{1, 0.72, 0.4};
        }));
        v.push_back(amb("复古键帽", [](double, const KeySlot& key, double, double) {
            return retroKeycap(key);
        }));
        v.push_back(amb("电竞高亮", [](double, const KeySlot& key, double, double) {
            return gamingKeycap(key);
        }));
        v.push_back(amb("分区配色", [](double, const KeySlot& key, double, double) {
            return zones()[static_cast<size_t>(keyKind(key))];
        }));
        v.push_back(amb("马卡龙", [](double, const KeySlot& key, double, double) {
            return hsv(keyHash(key.slot, 77), 0.42, 1);
        }));
        return v;
    }();
    return list;
}

const std::vector<ReactiveEffect>& ambientStaticFam() {
    static const std::vector<ReactiveEffect> list = [] {
        const std::vector<Palette>& pals = palettes();
        std::vector<ReactiveEffect> v;
        v.reserve(3 * pals.size());
        for (const Palette& pal : pals) {
            v.push_back(gif("渐变·" + pal.name, 1.0,
                            gradientColour(pal.name == "彩虹", hsvStops(pal.hexes))));
        }
        for (const Palette& pal : pals) {
            v.push_back(
                gif("光晕·" + pal.name, 1.0, haloColour(pal.name == "彩虹", hsvStops(pal.hexes))));
        }
        for (const Palette& pal : pals) {
            v.push_back(amb("拼色·" + pal.name, patchworkColour(pal.name, pal.hexes)));
        }
        return v;
    }();
    return list;
}

}  // namespace ovik
