/*
 * Computes ambient lighting one key at a time: a look takes the key's place and the period count
 * and returns a colour. The looks hold no state of their own; moving things such as balls, rockets
 * and the snake are worked out anew from p on each call, and irregular ones take their variety
 * from keyHash of a step number. Small helpers handle wrapping, the reference grid and the
 * blending of layers by channel maximum. ambientBrands pairs the looks with their names and timing
 * numbers in one list.
 */
#include "effects/maker_looks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/gif_looks.h"
#include "effects/render_routines.h"

namespace ovik {

namespace {

// Every look here is g(u, v, p): u and v run 0..1 across the K99 key centres
// (v downwards, keys of larger boards fall outside), p counts periods.

constexpr double kTau = 2 * std::numbers::pi;

double frac(double a) {
    // Stays in 0..1 for negative a too: -0.25 gives 0.75.
    return a - std::floor(a);
}

// a modulo 2, in 0..2 for negative a too.
double mod2(double a) {
    return a - 2 * std::floor(a / 2);
}

int64_t floorInt(double a) {
    return static_cast<int64_t>(std::floor(a));
}

// Rounded to the nearest integer, halves away from 0.
int64_t nint(double a) {
    return static_cast<int64_t>(std::round(a));
}

// The modulo that stays in 0..m-1 for negative a too.
int64_t modPos(int64_t a, int64_t m) {
    const int64_t r = a % m;
    // The % operator takes the sign of a, so -1 % 6 is -1 and becomes 5 here.
    return r < 0 ? r + m : r;
}

// The key's place on the 18 x 6 reference grid.
int64_t colOf(double u) {
    // Columns run 0..17 for u in 0..1 and are not clamped, so keys beyond that range get columns
    // outside the grid.
    return nint(17 * u);
}
int64_t rowOf(double v) {
    return nint(5 * v);
}

Rgb maxOf(const Rgb& a, const Rgb& b) {
    // Taking the maximum instead of the sum keeps overlapping lights within range and makes the
    // order of layers irrelevant.
    return {std::max(a.r, b.r), std::max(a.g, b.g), std::max(a.b, b.b)};
}

Rgb toWhite(const Rgb& c, double k) {
    return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k};
}

// Offsets from the board centre, x stretched so both directions weigh alike.
double dxOf(double u) {
    return (u - 0.5) * 2.7;
}
double dyOf(double v) {
    return v - 0.5;
}

Rgb yoyo(double u, double, double p) {
    // Two mirrored spots start at the ends, meet in the middle at half a period and return; at p =
    // 0.25 they sit at u = 0.25 and 0.75.
    const double d = std::abs(std::abs(u - 0.5) + 0.25 * (1 - std::cos(kTau * p)) - 0.5);
    const double hue = (u < 0.5 ? 0.0 : 0.5) + 0.13 * std::floor(p);
    return times(hsv(hue, 1, 1), 0.97 * std::exp(-160 * d * d));
}

Rgb flashDash(double u, double, double p) {
    const double f = frac(p);
    const Rgb c = hsv(0.21 * std::floor(p), 1, 1);
    if (f < 0.3) return (f < 0.06 || (f > 0.13 && f < 0.19)) ? c : Rgb{};
    // The head runs from -0.2 to 1.2, so the dash enters from outside the board; at f = 0.65 it is
    // at 0.5.
    const double head = (f - 0.3) / 0.7 * 1.4 - 0.2;
    const double s = head - u;
    // A long tail behind the dash, a sharp front ahead of it.
    return times(c, s >= 0 ? std::exp(-9 * s) : std::exp(-900 * s * s));
}

Rgb huePendulum(double u, double, double p) {
    // The middle column is the pivot and only drifts in hue, while the ends swing by up to 0.225
    // turns either way.
    return hsv(0.12 * p + 0.45 * (u - 0.5) * std::sin(kTau * p), 1, 1);
}

Rgb river(double u, double v, double p) {
    // Cells are numbered row after row, so the wave leaves the right end of one row and goes on at
    // the left end of the next.
    const double i = static_cast<double>(18 * rowOf(v) + colOf(u));
    const double w = 0.5 + 0.5 * std::sin(kTau * (p - 0.021 * i));
    const double hue = 0.5 + 0.08 * std::sin(kTau * 0.15 * p) + 0.0015 * i;
    return times(hsv(hue, 0.9, 1), 0.92 * w * w + 0.08);
}

Rgb pixelFlow(double u, double v, double p) {
    // A cell's k reappears one column to the right a seventh of a period later, which is what
    // moves the pattern without storing it.
    const int64_t k = floorInt(7 * p) - colOf(u);
    const int64_t row = rowOf(v);
    if (keyHash(k, row + 40) >= 0.45) return {};
    return hsv(keyHash(k, row + 50), 1, 1);
}

Rgb pixelFractal(double u, double v, double p) {
    // Distance from the middle replaces the column, so both halves mirror each other and the
    // pattern flows outwards.
    const int64_t k = floorInt(6 * p) - nint(17 * std::abs(u - 0.5));
    const int64_t row = rowOf(v);
    if (keyHash(k, row + 60) >= 0.5) return {};
    return hsv(keyHash(k, row + 70), 1, 1);
}

Rgb sun(double u, double v, double p) {
    const double dx = dxOf(u), dy = dyOf(v);
    const double r = std::hypot(dx, dy);
    const double a = std::atan2(dy, dx);
    // The angle's factor must be a whole number, or a seam would show where atan2 jumps between
    // -pi and pi.
    const double rays = std::pow(0.5 + 0.5 * std::sin(9 * a + 0.8 * p), 3);
    const double in = std::min(1.0, (0.85 + 0.15 * std::sin(1.7 * p)) * std::exp(-1.3 * r) +
                                        0.7 * rays * std::exp(-0.5 * r));
    const double e = std::exp(-2.5 * r);
    const double b = 0.06 + 0.94 * in;
    return {b, (0.15 + 0.77 * e) * b, 0.6 * e * b};
}

Rgb stack(double u, double, double p) {
    const double q = p / 0.28;
    const int64_t n = floorInt(q);
    // A round has 19 steps: in steps 0 to 17 a block slides from column 17 to column s, and in
    // step 18 the row stands full. At p = 1.54, q is 5.5, so columns 0 to 4 are filled and the
    // block is at 11.
    const int64_t s = modPos(n, 19);
    const Rgb c = hsv(0.27 * std::floor(static_cast<double>(n) / 19), 1, 1);
    const int64_t col = colOf(u);
    if (col < s) return c;
    if (s > 17) return {};
    const int64_t falling = nint(17 - static_cast<double>(17 - s) * frac(q));
    return col == falling ? c : Rgb{};
}

Rgb planets(double u, double v, double p) {
    struct Planet {
        double a, r, hue;
    };
    const double dx = dxOf(u), dy = dyOf(v);
    const double e = std::exp(-5 * std::hypot(dx, dy));
    Rgb out{e, 0.6 * e, 0.15 * e};
    const Planet all[] = {
        {1.3 * p, 0.45, 0.55},
        {2.1 - 0.8 * p, 0.8, 0.85},
        {4.2 + 0.55 * p, 1.15, 0.3},
    };
    for (const Planet& pl : all) {
        const double px = pl.r * std::cos(pl.a);
        // Flattening the orbits keeps the widest one on the board: 0.42 * 1.15 is 0.483, within
        // the 0.5 from centre to edge.
        const double py = 0.42 * pl.r * std::sin(pl.a);
        const double d = std::hypot(dx - px, dy - py);
        out = maxOf(out, times(hsv(pl.hue, 0.9, 1), std::exp(-22 * d * d)));
    }
    return out;
}

Rgb snake(double u, double v, double p) {
    const int64_t row = rowOf(v);
    const int64_t col = colOf(u);
    // Back and forth through 6 rows of 18 cells.
    const double i = static_cast<double>(18 * row + (modPos(row, 2) == 1 ? 17 - col : col));
    // 124 is the 108 cells plus the tail of 16, so the tail has left the last cell before the head
    // starts again at cell 0.
    const double head = std::fmod(16 * p, 124.0);
    // fmod keeps the sign of its first operand, hence the shift for negative p.
    const double d = (head < 0 ? head + 124 : head) - i;
    if (d < 0 || d >= 16) return {};
    return times(hsv(i / 108 + 0.03 * p, 1, 1), 1 - d / 16);
}

// A new colour each period behind a white edge line at s = 0.
Rgb wipeAt(double s, double p) {
    const double n = std::floor(p);
    // Keys the edge has not reached keep the previous period's colour. For a seamless change of
    // period, callers must start with s below 0 and end with it above 0 across the whole board.
    const Rgb base = times(hsv(0.29 * (s < 0 ? n - 1 : n), 1, 1), 0.85);
    const double line = 0.8 * std::exp(-400 * s * s);
    return maxOf(base, {line, line, line});
}

Rgb colourWipe(double u, double, double p) {
    // The edge travels from -0.15 to 1.15, so the white line is practically invisible on the board
    // when the period turns over.
    return wipeAt((1.3 * frac(p) - 0.15) - u, p);
}

Rgb rowWipeClassic(double u, double v, double p) {
    const double row = static_cast<double>(rowOf(v));
    // Each row has its own sixth of the period: at frac(p) = 0.4 rows 0 and 1 are done, row 2 has
    // its edge at 0.37 and later rows still wait.
    return wipeAt(((6 * frac(p) - row) * 1.3 - 0.15) - u, p);
}

// Fixing the mode at compile time gives each variant the same three-argument form as the other
// looks.
template <int64_t Mode>
Rgb wipeMode(double u, double v, double p) {
    return rowWipe(u, v, p, Mode);
}

Rgb dna(double u, double v, double p) {
    const double th = kTau * 1.6 * u - 2.2 * p;
    const double y1 = 0.5 + 0.4 * std::sin(th);
    const double y2 = 0.5 - 0.4 * std::sin(th);
    const double g1 = (v - y1) / 0.2, g2 = (v - y2) / 0.2;
    // The cosine acts as depth: where one strand is at its brightest the other is at its dimmest,
    // and they swap half a turn later.
    const double w1 = std::min(1.0, 1.3 * std::exp(-g1 * g1) * (0.6 + 0.4 * std::cos(th)));
    const double w2 = std::min(1.0, 1.3 * std::exp(-g2 * g2) * (0.6 - 0.4 * std::cos(th)));
    Rgb c = maxOf(times(hsv(0.52 + 0.1 * u, 1, 1), w1), times(hsv(0.88 + 0.1 * u, 1, 1), w2));
    if (frac(th / (kTau / 5)) < 0.3 && v > std::min(y1, y2) && v < std::max(y1, y2)) {
        c = maxOf(c, {0.16, 0.16, 0.24});  // a rung between the strands
    }
    return maxOf(c, {});
}

Rgb bouncers(double u, double v, double p) {
    struct Ball {
        double sx, sy, hue;
    };
    static constexpr Ball kBalls[] = {{0.25, 0.9, 0.0}, {0.33, 0.7, 0.33}, {0.19, 1.1, 0.62}};
    Rgb out;
    for (int i = 0; i < 3; ++i) {
        const Ball& b = kBalls[i];
        const double mx = mod2(b.sx * p + 0.7 * i);
        const double my = mod2(b.sy * p + 0.45 * i);
        // Folding a 0..2 sawtooth around 1 makes the ball bounce between the edges: 0.25 gives
        // 0.75, 1 gives 0, and 1.75 gives 0.75 again.
        const double bx = std::abs(mx - 1), by = std::abs(my - 1);
        const double d = std::hypot((u - bx) * 2.7, v - by);
        out = maxOf(out, times(hsv(b.hue + 0.02 * p, 1, 1), std::exp(-30 * d * d)));
    }
    return out;
}

Rgb autoRipples(double u, double v, double p) {
    const int64_t newest = floorInt(p / 0.8);
    Rgb out;
    for (int64_t j = 0; j < 3; ++j) {
        // Ripple k starts at p = 0.8 k, and its place and hue depend on k alone, so it stays put
        // while it grows. At p = 2 the ages are 0.4, 1.2 and 2; a ripple is dropped at age 2.4,
        // when it has faded to about 9 %.
        const int64_t k = newest - j;
        const double age = p - 0.8 * static_cast<double>(k);
        const double d = std::hypot((u - keyHash(k, 81)) * 2.7, v - keyHash(k, 82));
        const double g = (d - 0.9 * age) / 0.13;
        out = maxOf(out, times(hsv(keyHash(k, 83), 1, 1), std::exp(-g * g) * std::exp(-age)));
    }
    return out;
}

Rgb glossSweep(double u, double v, double p) {
    // The slanted band's centre runs from -0.3 to 1.3 against positions of 0..1, so it is off the
    // board when frac wraps.
    const double s = 0.85 * u + 0.15 * v - 1.6 * frac(p) + 0.3;
    return toWhite(hsv(0.55 + 0.04 * p, 0.95, 0.6), 0.85 * std::exp(-60 * s * s));
}

Rgb fireworks(double u, double v, double p) {
    const int64_t newest = floorInt(p / 0.9);
    Rgb out;
    for (int64_t j = 0; j < 3; ++j) {
        const int64_t k = newest - j;
        const double age = p - 0.9 * static_cast<double>(k);
        const double cx = 0.15 + 0.7 * keyHash(k, 91);
        const double cy = 0.2 + 0.3 * keyHash(k, 92);
        const double ddx = (u - cx) * 2.7;
        Rgb c;
        if (age < 0.5) {
            // The rocket climbing from the bottom edge to its burst point.
            const double height = 1 - 2 * age * (1 - cy);
            const double h = std::hypot(ddx, v - height);
            const double g = std::exp(-50 * h * h);
            c = {g, 0.85 * g, 0.6 * g};
        } else {
            const double a = age - 0.5;
            const double d = std::hypot(ddx, v - cy);
            const double ring = (d - 0.55 * a) / 0.13;
            // The expanding ring and a faster-fading flash at the centre are added, so the sum
            // needs the cap at 1.
            const double w = std::min(1.0, std::exp(-ring * ring) * std::exp(-1.1 * a) +
                                               std::exp(-4 * d) * std::exp(-4 * a));
            c = times(hsv(keyHash(k, 93), 1, 1), w);
        }
        out = maxOf(out, c);
    }
    return out;
}

}  // namespace

const std::vector<ReactiveEffect>& ambientBrands() {
    // A local static is initialised once even if threads race on the first call, and the returned
    // reference stays valid until the program shuts down.
    static const std::vector<ReactiveEffect> list = {
        gif("悠悠球", 2.4, yoyo),
        gif("闪烁冲刺", 2.6, flashDash),
        gif("色相钟摆", 4.0, huePendulum),
        gif("河流", 3.2, river),
        gif("像素流", 1.0, pixelFlow),
        gif("像素分形", 1.0, pixelFractal),
        gif("太阳", 1.0, sun),
        gif("堆叠", 1.0, stack),
        gif("行星", 1.0, planets),
        gif("贪吃蛇", 1.0, snake),
        gif("色彩擦除", 2.2, colourWipe),
        gif("逐行擦除", 6.0, wipeMode<0>),
        gif("往返擦除", 6.0, wipeMode<1>),
        gif("瀑布擦除", 3.0, wipeMode<2>),
        gif("百叶擦除", 2.6, wipeMode<3>),
        gif("瀑布擦除·多彩", 3.0, wipeMode<4>),
        gif("瀑布擦除·彩虹", 3.0, wipeMode<5>),
        gif("百叶擦除·多彩", 2.6, wipeMode<6>),
        gif("百叶擦除·彩虹", 2.6, wipeMode<7>),
        gif("逐行擦除·经典", 4.5, rowWipeClassic),
        gif("DNA 双螺旋", 1.0, dna),
        gif("弹球", 1.0, bouncers),
        gif("自动涟漪", 1.0, autoRipples),
        gif("光泽扫过", 3.0, glossSweep),
        gif("烟花秀", 1.0, fireworks),
    };
    return list;
}

}  // namespace ovik
