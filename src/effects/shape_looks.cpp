#include "effects/shape_looks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "boards/centers.h"
#include "effects/ambient_list.h"
#include "effects/gif_looks.h"
#include "effects/lake_looks.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/palettes.h"
#include "effects/render_routines.h"

namespace ovik {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A scalar field over the keys; its value picks the colour, one turn of the
// palette (or the hue circle) per unit.
using Field = double (*)(double t, double x, double y);

// A field family: the rainbow shows the field as hue, a palette as its
// looping gradient.
std::vector<ReactiveEffect> fieldFamily(const std::string& prefix, bool box, double period,
                                        Field f) {
    return shape(
        prefix, box, period, [f](double t, double x, double y) { return hsv(f(t, x, y), 1, 1); },
        [f](const Stops& stops, double t, double x, double y) { return hgrad(stops, f(t, x, y)); },
        f);
}

// A family's centre as the user placed it on this thread's board (the default
// elsewhere). Read on every key so that a moved centre shows on the next frame.
Point centreOf(const std::string& name) {
    return Centers::get(name);
}

const std::string& ringsName() {
    static const std::string name = "同心";
    return name;
}

const std::string& bloomName() {
    static const std::string name = "花开";
    return name;
}

double rings(double t, double x, double y) {
    const Point c = centreOf(ringsName());
    return 1.1 * std::hypot(2.2 * (x - c.x), y - c.y) - t;
}

double bloom(double t, double x, double y) {
    const Point c = centreOf(bloomName());
    const double X = 2.7 * (x - c.x), Y = y - c.y;
    const double r = std::hypot(X, Y);
    const double theta = std::atan2(Y, X);
    return 0.7 * r * (1 + 0.18 * std::sin(6 * theta + 0.6 * kPi * t)) - t;
}

// The flowing bands: the colour of the band's place, dark at its edges.
std::vector<ReactiveEffect> flowFamily() {
    return shape(
        "漫流", false, 1,
        [](double t, double x, double y) {
            const FlowBand b = flowBand(t, x, y);
            const Rgb c = hsv(b.pos, 1, 1);
            return Rgb{c.r * b.band, c.g * b.band, c.b * b.band};
        },
        [](const Stops& stops, double t, double x, double y) {
            const FlowBand b = flowBand(t, x, y);
            const Rgb c = hgrad(stops, b.pos);
            return Rgb{c.r * b.band, c.g * b.band, c.b * b.band};
        });
}

// How bright the board is within a breath of 3.2 s: dark at both ends.
double breathLevel(double t) {
    const double q = t / 3.2;
    const double s = std::sin(kPi * (q - std::floor(q)));
    return 0.35 * s + 0.65 * s * s;
}

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// The whole board breathes, taking the next colour with every breath.
std::vector<ReactiveEffect> breathFamily() {
    return shape(
        "呼吸", false, 1,
        [](double t, double, double) {
            const double m = std::floor(t / 3.2);
            return scaled(hsv(0.17 * m, 1, 1), breathLevel(t));
        },
        [](const Stops& stops, double t, double, double) {
            const double m = std::floor(t / 3.2);
            return scaled(hgrad(stops, m / static_cast<double>(stops.size())), breathLevel(t));
        });
}

// The turning beam: a bright line with a fading trail, hub lit, turning once
// per period about the family's centre.
struct Beam {
    std::string centre;  // the family prefix, under which its centre is stored
    double stretchDiv;   // how much of the board's width the beam's round spans
    double twist;        // 0: a straight ray; else the arm winds outwards
    double fold;         // pi: two opposite rays; 2 pi: one arm

    Rgb operator()(const Stops* stops, double t, double x, double y) const {
        const Point c = centreOf(centre);
        const Rect& box = ReactiveEffect::keyBox();
        const double ratio = box.w / box.h;
        const double dx = (x - c.x) * ratio / stretchDiv;
        const double dy = y - c.y;
        const double r = std::hypot(dx, dy);
        const double theta = std::atan2(dy, dx);

        const double dir = optNum(oBeamDir());
        const double width = std::max(optNum(oBeamWidth()), 0.03);
        const double trail = optNum(oBeamTrail());
        const double thetaS = dir == 1 ? -theta : theta;

        // How far the beam has already passed the key, and its distance to it.
        double a = std::fmod(kTwoPi * twist * r + kTwoPi * t - thetaS, fold);
        if (a < 0) a += fold;
        const double d = std::min(a, fold - a);

        const double core =
            0.09 * (std::abs(std::cos(theta - d)) + stretchDiv * std::abs(std::sin(theta - d)));
        const double over = std::max(d * r - core, 0.0) / width;
        const double beam = std::exp(-over * over);

        const double T = 2 * trail;
        double L = 0.01;
        double glow = 0;
        if (T > 0.01) {
            L = std::min(T, 0.9 * fold);
            if (a < L) glow = 0.75 * std::pow(1 - a / L, 3);
        }
        const double hub = r < 0.12 ? 0.7 : 0;
        const double I = std::max({beam, glow, hub});

        const double pos = -0.5 * t + 0.4 * r + 0.25 * std::min(a / L, 1.0);
        const Rgb colour = stops ? hgrad(*stops, pos) : hsv(pos, 1, 1);
        const double white = 0.28 * beam * beam * beam;
        return {(colour.r + (1 - colour.r) * white) * I, (colour.g + (1 - colour.g) * white) * I,
                (colour.b + (1 - colour.b) * white) * I};
    }
};

std::vector<ReactiveEffect> beamFamily(const std::string& prefix, double period, Beam beam) {
    auto b = std::make_shared<const Beam>(std::move(beam));
    return shape(
        prefix, true, period, [b](double t, double x, double y) { return (*b)(nullptr, t, x, y); },
        [b](const Stops& stops, double t, double x, double y) { return (*b)(&stops, t, x, y); });
}

void append(std::vector<ReactiveEffect>& out, std::vector<ReactiveEffect> part) {
    out.insert(out.end(), std::make_move_iterator(part.begin()),
               std::make_move_iterator(part.end()));
}

}  // namespace

double rowScan(double x, double y) {
    return 0.13 * x + 0.7 * y;
}

std::vector<ReactiveEffect> shape(const std::string& prefix, bool box, double period,
                                  ShapeRainbow orig, ShapePaletteFn pal, HueField hue) {
    using Look = std::function<Rgb(double t, double x, double y)>;
    auto palFn = std::make_shared<const ShapePaletteFn>(std::move(pal));
    std::vector<ReactiveEffect> out;
    out.reserve(palettes().size());
    for (const Palette& p : palettes()) {
        Look f;
        if (p.name == "彩虹") {
            f = orig;
        } else {
            f = [palFn, stops = hsvStops(p.hexes)](double t, double x, double y) {
                return (*palFn)(stops, t, x, y);
            };
        }
        std::string name = prefix + "·" + p.name;
        if (!box && hue != nullptr && p.name == "彩虹") {
            out.push_back(ambHue(std::move(name), hue));
        } else if (box) {
            // Positions in the K99 key box and one unit of t per period, so the
            // shape sits the same on every board.
            out.push_back(
                gif(std::move(name), period,
                    [f = std::move(f)](double u, double v, double p) { return f(p, u, v); }));
        } else {
            out.push_back(
                amb(std::move(name), [f = std::move(f)](double phase, const KeySlot&, double x,
                                                        double y) { return f(phase, x, y); }));
        }
    }
    return out;
}

const std::vector<ReactiveEffect>& ambientShapes() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        append(out, fieldFamily("波浪", false, 1,
                                [](double t, double x, double) { return 0.8 * x - 0.25 * t; }));
        append(out, fieldFamily("斜向", false, 1, [](double t, double x, double y) {
                   return 0.6 * x + 0.35 * y - 0.22 * t;
               }));
        append(out, flowFamily());
        append(out, fieldFamily("纵向", true, 3,
                                [](double t, double, double y) { return t + 0.6 * y; }));
        append(out, fieldFamily("中心", true, 3, [](double t, double x, double) {
                   return 1.2 * std::abs(x - 0.5) - t;
               }));
        append(out, fieldFamily("人字", true, 3, [](double t, double x, double y) {
                   return 0.7 * x + 0.5 * std::abs(y - 0.5) - t;
               }));
        append(out, fieldFamily("同心", true, 3, rings));
        append(out, fieldFamily("灯塔", true, 6, [](double t, double x, double y) {
                   return 0.22 * (2.7 * (x - 0.5) * std::cos(kTwoPi * t) +
                                  (y - 0.5) * std::sin(kTwoPi * t)) +
                          0.5 * t;
               }));
        append(out, beamFamily("光线", 2, Beam{"光线", 1.8, 0, kPi}));
        append(out, beamFamily("螺旋线", 2.5, Beam{"螺旋线", 2.2, 0.22, kTwoPi}));
        append(out, fieldFamily("花开", true, 3.5, bloom));
        append(out, fieldFamily("逐行", true, 10.0 / 3,
                                [](double t, double x, double y) { return t + rowScan(x, y); }));
        append(out,
               fieldFamily("循环", false, 1, [](double t, double, double) { return 0.07 * t; }));
        append(out, breathFamily());
        const std::vector<ReactiveEffect>& lakes = ambientShapesLakes();
        out.insert(out.end(), lakes.begin(), lakes.end());
        return out;
    }();
    return list;
}

}  // namespace ovik
