#include "effects/heart_looks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "boards/key_fit.h"
#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/custom_colors.h"
#include "effects/frame_rules.h"
#include "effects/option_table.h"
#include "effects/render_routines.h"

namespace ovik {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// x modulo m in 0 <= r < m; a tiny negative x whose remainder rounds up to m
// counts as 0.
double wrapTo(double x, double m) {
    const double r = ExtraCore::fmodP(x, m);
    return r < m ? r : 0;
}

// The rose colours the heart ripples step through, one per ring.
const Stops& rose() {
    static const Stops stops = hsvStops({"#FF1F4B", "#FF4FA0", "#C03CFF", "#FF2D7A"});
    return stops;
}

// A red heart beating lub-dub every 1.15 s, each beat sending out a pink ring
// that has faded by 1.1 s.
Rgb beatingHeart(double p, const KeySlot& key) {
    const double k = heartK(key);
    const double q = wrapTo(p, 1.15);
    if (k < 1) {
        const double lub = std::exp(-std::pow((q - 0.08) / 0.05, 2));
        const double dub = 0.7 * std::exp(-std::pow((q - 0.3) / 0.06, 2));
        const double L = 0.72 + 0.28 * std::max(lub, dub);
        return {L, 0.04 * L, 0.16 * L};
    }
    const double g = std::exp(-std::pow((k - 1 - 2.6 * q) / 0.22, 2));
    const double v = 0.8 * g * std::max(0.0, 1 - q / 1.1);
    return {v, 0.3 * v, 0.6 * v};
}

// Heart-shaped rings running outwards, each in the next rose colour.
Rgb heartRipples(double p, const KeySlot& key) {
    const double q = heartK(key) / 1.1 - 0.55 * p;
    const double c = 0.5 + 0.5 * std::cos(kTwoPi * q);
    return scaled(hgrad(rose(), q / 4), 0.94 * c * c + 0.06);
}

// A rainbow turning around the heart's centre, inside the heart only.
Rgb rainbowHeart(double p, const KeySlot& key, double x, double y) {
    const double k = heartK(key);
    if (!(k < 1)) return {};
    const double angle = std::atan2(240 * y - 129, 0.8 * (655 * x - 353)) / kTwoPi;
    return hsv(angle - 0.25 * p + 0.3 * k, 1, 1);
}

// The heart in the user's custom colour on black.
Rgb solidHeart(const KeySlot& key) {
    if (!(heartK(key) < 1)) return {};
    return customColor("纯色爱心");
}

// A heart in the first colour of the chosen set on the second.
Rgb twoToneHeart(const KeySlot& key, const ColorSet& c) {
    if (c.size() < 2) return {};
    return heartK(key) < 1 ? c[0] : c[1];
}

// A heart shading from its top colour (layout y 60 and above) to its bottom
// colour (y 210 and below) on the third colour.
Rgb gradientHeart(const KeySlot& key, double y) {
    const ColorSet c = heartPick(oGradHeartSet(), gradHeartSets(),
                                 {oGradHeartTop(), oGradHeartBot(), oGradHeartBg()});
    if (c.size() < 3) return {};
    if (!(heartK(key) < 1)) return c[2];
    const double f = clamp01((240 * y - 60) / 150);
    return {c[0].r + (c[1].r - c[0].r) * f, c[0].g + (c[1].g - c[0].g) * f,
            c[0].b + (c[1].b - c[0].b) * f};
}

}  // namespace

std::optional<Point> heartXY(const KeySlot& key) {
    const int64_t code = KeyFit::heartCode(key);
    std::optional<Point> p;
    if (code != 0) {
        if (KeyFit::heartDrop().count(code)) return std::nullopt;
        const auto& pos = k99Pos();
        if (const auto it = pos.find(code); it != pos.end()) p = it->second;
    }
    if (!p) {
        // Keys the K99 lacks land where the board's fit puts them.
        const KeyFit& fit = KeyFit::current();
        p = Point{fit.ax * key.rect.midX() + fit.bx, fit.ay * key.rect.midY() + fit.by};
    }
    // Centred between the K99's heart keys, sheared a little to follow the
    // stagger of the rows, y turned upwards.
    const double dx = p->x - 353, dy = p->y - 129;
    return Point{(dx + 0.05 * dy) / 88, -dy / 64.24 + 0.25};
}

const std::vector<ReactiveEffect>& ambientHeart() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> v;
        v.push_back(amb("跳动爱心", [](double p, const KeySlot& key, double, double) {
            return beatingHeart(p, key);
        }));
        v.push_back(amb("爱心涟漪", [](double p, const KeySlot& key, double, double) {
            return heartRipples(p, key);
        }));
        v.push_back(amb("彩虹爱心", rainbowHeart));
        v.push_back(amb("奶龙", [](double p, const KeySlot& key, double x, double y) {
            return nailong(p, key, x, y, false);
        }));
        v.push_back(amb("奶龙·张望", [](double p, const KeySlot& key, double x, double y) {
            return nailong(p, key, x, y, true);
        }));
        v.push_back(amb("纯色爱心", [](double, const KeySlot& key, double, double) {
            return solidHeart(key);
        }));
        v.push_back(amb("红心", [](double, const KeySlot& key, double, double) {
            return twoToneHeart(
                key, heartPick(oRedHeartSet(), redHeartSets(), {oRedHeartC(), oRedHeartBg()}));
        }));
        v.push_back(amb("粉心", [](double, const KeySlot& key, double, double) {
            return twoToneHeart(
                key, heartPick(oPinkHeartSet(), pinkHeartSets(), {oPinkHeartC(), oPinkHeartBg()}));
        }));
        v.push_back(amb("渐变爱心", [](double, const KeySlot& key, double, double y) {
            return gradientHeart(key, y);
        }));
        return v;
    }();
    return list;
}

}  // namespace ovik
