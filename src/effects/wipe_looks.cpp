#include "effects/wipe_looks.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>

#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/gif_looks.h"
#include "effects/palettes.h"
#include "effects/patch_looks.h"

namespace ovik {

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// One lap of a loop wipe takes this many seconds at speed 1.
constexpr double kWipePeriod = 2.95;

// A loop wipe of the palette colours, one lap per period.
ReactiveEffect loopWipe(std::string name, const std::vector<std::string>& hexes, int heads,
                        double lag) {
    // The wipe's colour depends on position and time only; it is handed a
    // blank key made once here, so no key is built per call.
    return gif(std::move(name), kWipePeriod,
               [wipe = loopWipeColour(hexes, heads, lag), key = KeySlot{}](
                   double u, double v, double p) { return wipe(p, key, u, v); });
}

double frac(double a) {
    return a - std::floor(a);
}

constexpr Rgb fromHex(uint32_t hex) {
    return {static_cast<double>((hex >> 16) & 0xFF) / 255.0,
            static_cast<double>((hex >> 8) & 0xFF) / 255.0,
            static_cast<double>(hex & 0xFF) / 255.0};
}

constexpr Rgb kWhite{1, 1, 1};

// The whole number at or below a (truncated toward 0 for `whole`). Phases
// stay far inside 64 bits; anything that does not fit counts as 0 rather
// than overflow the conversion.
int64_t fitInt(double a) {
    if (!(a > -9.2e18 && a < 9.2e18)) return 0;
    return static_cast<int64_t>(a);
}
int64_t floorInt(double a) {
    return fitInt(std::floor(a));
}
int64_t whole(double a) {
    return fitInt(std::trunc(a));
}

// ------------------------------------------------------------ the vivid looks

// A rainbow wound into a spiral around the middle of the board.
Rgb tieDye(double u, double v, double p) {
    const double w = kTau * p;
    const double X = 2.7 * (u - 0.5), Y = v - 0.5;
    const double hue = 0.7 * std::hypot(X, Y) + std::atan2(Y, X) / kTau +
                       0.07 * std::sin(5 * u + w) + 0.05 * std::sin(6 * v - 2 * w) - p;
    return hsv(hue, 1, 1);
}

// Violet stone crossed by pale veins.
Rgb marble(double u, double v, double p) {
    const double w = kTau * p;
    const Rgb base = hsv(0.75 + 0.12 * std::sin(2 * u + w), 1, 1);
    const double g = 3 * u + 1.5 * v + 1.4 * std::sin(3.1 * u + 4.7 * v + w) +
                     0.8 * std::sin(7.3 * u - 5.1 * v - 2 * w);
    const double vein = std::pow(std::abs(std::sin(g)), 0.8);
    return mix(base, Rgb{0.85, 0.95, 1.0}, vein);
}

// Pale shifting pastels with a glint sweeping across.
Rgb hologram(double u, double v, double p) {
    const double w = kTau * p;
    const double h =
        0.5 + 0.22 * std::sin(5 * u + 3 * v + w) + 0.18 * std::sin(2.3 * u - 6 * v - 0.5 * w);
    const Rgb base = hsv(h, 0.55, 1);
    const double m = 0.4 + 0.8 * u + 0.25 * v - 1.8 * frac(0.6 * p);
    const double glint = 0.7 * std::exp(-40 * m * m);
    return mix(base, kWhite, glint);
}

// The interference colours of a thin film of varying thickness.
Rgb oilFilm(double u, double v, double p) {
    const double w = kTau * p;
    const double T = 1.2 + 0.3 * std::sin(3 * u + w) * std::cos(2.5 * v - w) +
                     0.2 * std::sin(2 * w + 4 * (u + v)) +
                     0.45 * std::hypot(2.7 * (u - 0.5), v - 0.5) + 0.25 * p;
    auto channel = [T](double offset) {
        return 0.15 + 0.85 * (0.5 + 0.5 * std::cos(kTau * (T + offset)));
    };
    return {channel(0), channel(0.33), channel(0.67)};
}

// A vertical gradient with bright scan lines running up it.
Rgb vaporwave(const Stops& vapor, double u, double v, double p) {
    const double w = kTau * p;
    const Rgb base = hgrad(vapor, 0.04 + 0.66 * v + 0.03 * std::sin(4 * u + w));
    const double q = frac(5 * v - p) - 0.5;
    const double line = std::exp(-(q / 0.08) * (q / 0.08)) * (0.4 + 0.6 * v) * 0.6;
    return mix(base, Rgb{1, 0.85, 1}, line);
}

// Where each glass pane's seed rests and what hue it has.
struct GlassPanes {
    std::array<double, 12> x, y, hue;
};

GlassPanes glassPanes() {
    GlassPanes g{};
    for (int64_t i = 0; i < 12; ++i) {
        const auto k = static_cast<size_t>(i);
        g.x[k] = keyHash(i, 1);
        g.y[k] = keyHash(i, 2);
        g.hue[k] = keyHash(i, 3);
    }
    return g;
}

// Twelve drifting panes of coloured glass with light leading between them.
Rgb stainedGlass(const GlassPanes& g, double u, double v, double p) {
    double d1 = 9.0, d2 = 9.0;
    size_t best = 0;
    for (size_t k = 0; k < 12; ++k) {
        const double i = static_cast<double>(k);
        const double sx = g.x[k] + 0.04 * std::sin(0.3 * p + i);
        const double sy = g.y[k] + 0.06 * std::cos(1.7 * i + 0.25 * p);
        const double d = std::hypot(2.7 * (u - sx), v - sy);
        // Only a strictly nearer seed takes over, so a tie keeps the earlier
        // pane and lights the leading fully.
        if (d < d1) {
            d2 = d1;
            d1 = d;
            best = k;
        } else if (d < d2) {
            d2 = d;
        }
    }
    const Rgb cell = hsv(g.hue[best] + 0.03 * p, 0.95, 1);
    const double gap = (d2 - d1) / 0.05;
    return mix(cell, kWhite, 0.8 * std::exp(-gap * gap));
}

// The six blobs of the lava lamp: resting x (in units of 2.7 u), vertical
// speed and strength.
struct LavaBlobs {
    std::array<double, 6> x, speed, strength;
};

LavaBlobs lavaBlobs() {
    LavaBlobs b{};
    for (int64_t i = 0; i < 6; ++i) {
        const auto k = static_cast<size_t>(i);
        b.x[k] = 2.7 * (0.1 + 0.8 * keyHash(i, 11));
        b.speed[k] = 0.25 + 0.12 * keyHash(i, 12);
        const double r = 0.13 + 0.07 * keyHash(i, 13);
        b.strength[k] = r * r;
    }
    return b;
}

// Metaballs rising and sinking over a pink-to-violet back, glowing orange to
// yellow where they are dense.
Rgb lavaLamp(const LavaBlobs& b, double u, double v, double p) {
    static constexpr Rgb kBackTop = fromHex(0xFF0090), kBackBottom = fromHex(0x7A20FF);
    static constexpr Rgb kHotEdge = fromHex(0xFF6A00), kHotCore = fromHex(0xFFE040);
    const double X = 2.7 * u;
    double field = 0;
    for (size_t k = 0; k < 6; ++k) {
        const double i = static_cast<double>(k);
        const double bx = b.x[k] + 0.15 * std::sin(0.4 * p + 2 * i);
        const double by = 0.5 + 0.55 * std::sin(b.speed[k] * p + 1.3 * i);
        field += b.strength[k] / ((X - bx) * (X - bx) + (v - by) * (v - by) + 0.0001);
    }
    const Rgb back = mix(kBackTop, kBackBottom, v);
    const Rgb hot = mix(kHotEdge, kHotCore, smooth(clamp01((field - 1.5) / 2.5)));
    return mix(back, hot, smooth(clamp01((field - 0.7) / (1.1 - 0.7))));
}

// A rainbow broken up seven times a period: shifted rows, an inverted box
// and now and then a white column band.
Rgb glitch(double u, double v, double p) {
    const int64_t F = floorInt(7 * p);
    const int64_t row = whole(6 * v);
    const double shift =
        keyHash(F, 7 * row + 1) < 0.35 ? (keyHash(F, 7 * row + 2) - 0.5) * 0.6 : 0.0;
    Rgb c = hsv(0.9 * u + shift + 0.05 * p, 1, 1);
    if (keyHash(F, 52) < 0.5 && std::abs(u - keyHash(F, 50)) < 0.12 &&
        std::abs(v - keyHash(F, 51)) < 0.2) {
        c = {1 - c.r, 1 - c.g, 1 - c.b};
    }
    // The white flash comes last: it covers an inverted box.
    if (keyHash(F, 53) < 0.12 && whole(4 * u) == whole(4 * keyHash(F, 54))) c = kWhite;
    return c;
}

// A soft warm gradient with a moving sheen.
Rgb silk(const Stops& silkStops, double u, double v, double p) {
    const double w = kTau * p;
    const double s = std::sin(6 * u + 4 * v + 1.5 * std::sin(3 * u - w) + w);
    const Rgb base = hgrad(silkStops, 0.5 * u + 0.08 * s + 0.25 * p);
    return mix(base, Rgb{1, 0.95, 0.9}, 0.35 * std::max(s, 0.0));
}

constexpr std::array<Rgb, 6> kPop = {fromHex(0xFF1F8E), fromHex(0xFFE600), fromHex(0x00D1FF),
                                     fromHex(0xFF5A00), fromHex(0x7CFF00), fromHex(0x8A2BFF)};

// Six by two flat tiles that all change colour at once on every beat.
Rgb popTiles(double u, double v, double p) {
    const int64_t column = whole(std::min(std::max(6 * u, 0.0), 5.0));
    const int64_t row = v >= 0.5 ? 1 : 0;
    const int64_t beat = floorInt(p / 0.8);
    const int64_t index = (column + 3 * row + whole(6 * keyHash(beat, 0))) % 6;
    return kPop[static_cast<size_t>(index)];
}

}  // namespace

const std::vector<ReactiveEffect>& ambientLoopWipe() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        for (const Palette& pal : palettes()) {
            out.push_back(loopWipe("环绕擦除·" + pal.name, pal.hexes, 1, 0));
            out.push_back(loopWipe("环绕彩擦·" + pal.name, pal.hexes, 3, 0));
            out.push_back(loopWipe("环绕层擦·" + pal.name, pal.hexes, 2, 1.6));
        }
        return out;
    }();
    return list;
}

const std::vector<ReactiveEffect>& ambientVivid() {
    static const std::vector<ReactiveEffect> list = [] {
        const Stops vapor = hsvStops({"#FF2E9E", "#B026FF", "#3D5AFE", "#00E5FF"});
        const Stops silkStops = hsvStops({"#FF4F9A", "#FF9A5C", "#FFD08A", "#C77DFF"});
        return std::vector<ReactiveEffect>{
            gif("扎染", 12, tieDye),
            gif("大理石", 10, marble),
            gif("镭射全息", 5, hologram),
            gif("油膜", 8, oilFilm),
            gif("蒸汽波", 4,
                [vapor](double u, double v, double p) { return vaporwave(vapor, u, v, p); }),
            gif("彩色玻璃", 1,
                [g = glassPanes()](double u, double v, double p) {
                    return stainedGlass(g, u, v, p);
                }),
            gif("熔岩灯", 1,
                [b = lavaBlobs()](double u, double v, double p) { return lavaLamp(b, u, v, p); }),
            gif("故障艺术", 1, glitch),
            gif("丝绸", 9,
                [silkStops](double u, double v, double p) { return silk(silkStops, u, v, p); }),
            gif("波普拼块", 1, popTiles),
        };
    }();
    return list;
}

}  // namespace ovik
