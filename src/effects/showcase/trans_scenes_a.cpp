// Showcase scenes: warp, seasons, thunder, pixels, matrix and dawn.

#include <array>
#include <cmath>
#include <numbers>

#include "effects/showcase/trans_effects.h"

namespace ovik::TransFx {

namespace {

using ExtraCore::cmax;
constexpr double kPi = std::numbers::pi;

// Feeds the exp(-sq((x - m) / w)) bumps below, which are 1 at m and about 0.37 at distance w from
// it.
double sq(double x) {
    return x * x;
}

}  // namespace

// Each layer has its own time window, and cmax merges those that overlap. The loop closes because
// the stars are fully back from 10.4 s on and twinkle a whole number of times in 11 s.
Rgb warp(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const double i = k.i;

    // Twinkling stars, gone while the jump plays.
    const double w = loopHz(2 * hash(i, 1) + 1.3, 11);
    // The high power narrows the wave to short glints: 0.9 becomes about 0.28. Negative halves are
    // cut off first, as an even power would turn them into extra glints.
    const double tw = std::pow(std::max(0.0, std::sin(6 * hash(i, 2) + w * t)), 12);
    const double o = t < 2.4 ? 1 - sm(1.8, 2.4, t) : (t > 8.6 ? sm(9.2, 10.4, t) : 0);
    const double h4 = hash(i, 4);
    Rgb c = 0.7 * o * tw * Rgb{0.6 + 0.4 * h4, 0.75 + 0.25 * h4, 1};

    // Hyperspace streaks in 14 sectors around the centre, speeding up.
    if (t >= 2 && t < 4.8) {
        const double s = t - 2;
        // p.a stays below 1, so the sectors number 0 to 13 and each gets its own phase from the
        // hash. A crest lies where 1.1 * p.r keeps up with (4s² + 2)s, so it moves outwards at
        // about 1.8 units a second at first and 12.7 after one second.
        const double h = hash(std::floor(14 * p.a), 7);
        const double st =
            std::pow(std::max(0.0, std::sin(6 * h + 1.1 * p.r - (4 * s * s + 2) * s)), 4);
        const double U = st * ease(s / 0.6) * (0.55 + 0.45 * ease(s / 2.6)) * ease(p.r - 0.2);
        const double q = 0.3 + 0.7 * ease((s - 1.5) / 1.1);
        c = cmax(c, U * mix(CYAN, WHT, q));
    }
    // The flash peaks at 4.7 and is still about 0.73 at 4.8, so it spans the cut from the streaks
    // to the tunnel.
    if (t >= 4.6 && t < 5.4) {
        c = cmax(c, std::exp(-sq((t - 4.7) / 0.18)) * WHT);
    }
    // A rainbow tunnel opening from the centre behind a white front.
    if (t >= 4.8 && t < 9.6) {
        const double s = t - 4.8;
        const double ring = std::exp(-sq((p.r - 5.5 * s) / 0.9)) * (1 - sm(1, 2.5, s));
        const Rgb in = p.r < 5.5 * s ? hsv(0.06 * p.r - 0.25 * s, 0.9, 1) *
                                           (0.7 + 0.3 * std::sin(0.9 * p.r - 4 * s))
                                     : BLACK;
        Rgb tun = cmax(in, ring * WHT);
        if (t > 8.6) {
            // Keys drop out one by one, then the rest fades.
            tun = tun * (1 - sm(9.4, 9.6, t));
            // The hash is below 1, so each key has gone dark by 9.6, when this layer ends. A key
            // with 0.25 drops out just after 8.85.
            if (t - 8.6 > hash(i, 9)) tun = tun * 0.0;
        }
        c = cmax(c, tun);
    }
    return c;
}

// wipes() reads rows j and (j + 1) % 4, so four rows are needed. Their order also decides which
// wipe leads from which palette.
const std::vector<std::vector<Rgb>>& seasons() {
    static const std::vector<std::vector<Rgb>> table{
        {BLUE, CYAN, {0.1, 0.5, 0.9}},
        {MAG, PURP, {1, 0.3, 0.5}},
        {GRN, {0.6, 1, 0.1}, {0.05, 0.6, 0.4}},
        {ORNG, MAG, YEL},
    };
    return table;
}

Rgb wipes(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const auto& pals = seasons();
    // At t = 7.5, kk is 2 and s is 1.5, so the third palette shows alone; its wipe starts at s =
    // 1.8. The gradient shift t / 12 makes exactly one turn per loop, which hides the restart.
    const double kk = std::floor(t / 3);
    const double s = t - 3 * kk;
    const int j = static_cast<int>(fm(kk, 4));
    const double x = 0.7 * p.nx - 0.2 * p.ny - t / 12;
    const auto paint = [x](const std::vector<Rgb>& pal) { return grad(x, pal.data(), pal.size()); };
    if (s < 1.8) return paint(pals[j]);

    const double pr = sm(1.8, 3, s);
    // f is the progress at which the wipe reaches this key. The next palette shows once pr has
    // passed f, and the white edge glows where the two nearly meet.
    double f = 0;
    switch (j) {
        case 0:  // a circle from the centre
            f = p.r / p.R;
            break;
        case 1:  // a clock hand
            // The quarter turn starts the hand at the top, where p.a is 0.75 and the sum wraps to
            // 0.
            f = fm(p.a + 0.25, 1);
            break;
        case 2:  // a diamond
            f = (std::abs(p.dx) / (0.5 * g.W) + std::abs(p.dy) / (0.55 * g.H)) / 1.6;
            break;
        default: {  // staggered rows
            // Each row starts 0.06 after the one above and odd rows a further 0.1 later, so row 3
            // starts at 0.28 on the left. Row 5 ends at 0.95 on the right, before the palette
            // index moves on.
            const double row = std::floor(6 * p.ny);
            f = 0.06 * row + 0.1 * fm(row, 2) + 0.55 * p.nx;
            break;
        }
    }
    const auto& pal = pr > f ? pals[(j + 1) % 4] : pals[j];
    const double edge = (pr > 0 && pr < 1) ? std::exp(-sq((f - pr) / 0.035)) : 0;
    return cmax(paint(pal), edge * WHT);
}

namespace {

// The directions of the four bolts, leaving the centre.
constexpr std::array<std::array<double, 2>, 4> kBolts{{
    {0.6798452771848033, 0.7333555747995089},
    {-0.7783183602614006, 0.6278698353002832},
    {-0.59728615399756, -0.802028210378415},
    {0.8953650374952289, -0.44533296490510044},
}};

}  // namespace

// Charging lasts until 5 s, the bolts until 6.2 s, and the ring and embers start at 5.2 s. The
// loop closes on black: the charge fades in from nothing, and the longest ember lives 4 s, up to
// 9.2 s.
Rgb thunder(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const double i = k.i;
    Rgb c = BLACK;
    if (t < 5) {
        // Sparks run along each row towards the middle.
        const double row = std::round(k.v);
        const double h3 = hash(row, 3), h4 = hash(row, 4), h5 = hash(row, 5);
        const double w = g.W / 2;
        const double pos = fm(10 * h4 + (2 * h3 + 3) * t, w + 2);
        // w - |p.dx| is the key's distance from the side edge, equal on both halves, so sparks
        // move inwards from left and right together. They cover 3 to 5 units a second, depending
        // on the row.
        const double d = (w - std::abs(p.dx)) - (pos - 1);
        double e = (d >= 0 && d < 3.5) ? std::exp(-d / 1.1) : 0;
        e *= ease(t / 0.6) * (1 - sm(4.4, 5, t));
        const Rgb spark = e * mix(PURP, CYAN, h5);

        // A ball of energy grows, pulses faster and shakes.
        const double grow = sm(0.5, 4.6, t);
        const double shake = sm(3.6, 5, t);
        const double pulse = std::sin((6 * shake + 1.5) * t * 6.28);
        const double b = std::exp(-sq(p.r / (1.8 * grow + 0.6))) * grow * (0.6 + 0.4 * pulse);
        const Rgb ball = b * mix(PURP, WHT, 0.8 * ease(0.5 * (t - 3)));

        c = cmax(spark, ball);
        // Flooring 25 * t holds each random dimming for 1/25 s. The shake takes at most a quarter
        // of the brightness.
        if (t > 3.6) c = c * (1 - 0.25 * shake * hash(i, std::floor(25 * t)));
    }
    if (t >= 5 && t < 6.2) {
        const double fl = std::exp(-(t - 5) / 0.45);
        const Rgb bolt = mix(CYAN, WHT, 0.6);
        for (int j = 0; j < 4; ++j) {
            // The directions have length 1, so along and perp are true distances along the bolt
            // and beside it. Skipping along < 0.8 removes the half behind the centre and leaves
            // the middle open. zig bends the line sideways, differently for each j.
            const double cs = kBolts[j][0], sn = kBolts[j][1];
            const double along = p.dx * cs + p.dy * sn;
            if (along < 0.8) continue;
            const double perp = p.dy * cs - p.dx * sn;
            const double zig =
                0.7 * std::sin(1.7 * along + 3 * j) + 0.25 * std::sin(4.3 * along + j);
            const double off = std::abs(perp - zig) / 0.3;
            c = cmax(c, std::exp(-off * off) * fl * bolt);
        }
        c = cmax(c, 0.25 * std::exp(-sq((t - 5) / 0.06)) * WHT);
    }
    if (t >= 5.2) {
        const double s = t - 5.2;
        c = cmax(c, std::exp(-sq(p.r - 9 * s)) * (1 - sm(0.6, 1.4, s)) * CYAN);
        // About three slots in ten carry an ember, with a life of 1.5 to 4 s.
        if (hash(i, 21) > 0.7) {
            const double life = 1 - s / (2.5 * hash(i, 22) + 1.5);
            const double em =
                (0.6 + 0.4 * std::sin(9 * t + i)) * std::max(0.0, life) * ease(2 * (s - 0.3));
            c = cmax(c, em * mix(ORNG, PURP, hash(i, 23)));
        }
    }
    return c;
}

// Three blocks of 4 s each hold a picture for 3 s and change it in the last one. The gradients
// shift by one and two whole turns in 12 s, and the chequerboard pulses 8 times, so the pictures
// meet at the loop point.
Rgb pixel(double t, const K& k, const G& g) {
    static constexpr Rgb sunset[] = {ORNG, MAG, PURP, {0.3, 0.1, 0.6}};
    static constexpr Rgb ocean[] = {BLUE, CYAN, {0.1, 0.5, 0.9}, {0.2, 1, 0.8}};
    const P p = pt(g, k.u, k.v);
    const double i = k.i;
    const Rgb S = grad(0.15 * p.nx + 0.6 * p.ny - t / 12, sunset, 4);
    const Rgb O = grad(0.5 * p.nx + 0.5 * p.ny - t / 6, ocean, 4);
    // Both floors are whole numbers, so comparing with 1 is exact. fm() also maps negative sums to
    // 0 or 1.
    const bool odd = fm(std::floor(k.u) + std::floor(k.v), 2) == 1;
    const Rgb C = odd ? (0.9 + 0.1 * std::sin(4 * kPi * t / 3)) * MAG
                      : (0.9 + 0.1 * std::cos(4 * kPi * t / 3)) * CYAN;

    const double kk = std::floor(t / 4);
    const double s = t - 4 * kk;
    if (s < 3) return kk == 0 ? S : (kk == 1 ? O : C);

    if (kk == 0) {
        // Keys flip from sunset to ocean one by one.
        const double q = (s - 3 - 0.8 * hash(i, 31)) / 0.15;
        // A flip takes 0.15 s and starts at most 0.8 s into the change, so it is over before the
        // block ends. The old picture dims to black at q = 0.5, where the white glint peaks, and
        // then the new one brightens.
        if (q < 0) return S;
        if (q > 1) return O;
        return cmax((q < 0.5 ? S : O) * std::abs(1 - 2 * q), 0.8 * std::sin(kPi * q) * WHT);
    }
    if (kk == 1) {
        // The ocean drains down column by column into the chequerboard.
        const double pr = clamp((s - 3 - 0.5 * hash(std::floor(k.u), 41)) / 0.4, 0, 1);
        // The front runs from -1, above the top row, to g.H, quickly at first. For a height of 6,
        // pr = 0.5 already gives 7 * 0.75 - 1 = 4.25. The latest column finishes 0.9 s into the
        // change.
        const double F = (g.H + 1) * (1 - sq(1 - pr)) - 1;
        const double depth = k.v - g.y0;
        const Rgb base = depth < F ? C : O;
        const double line = (pr > 0 && pr < 1) ? std::exp(-sq(2 * (depth - F))) : 0;
        return cmax(base, 0.7 * line * WHT);
    }
    // A glitch back into the sunset.
    const double s2 = s - 3;
    const double row = std::floor(k.v);
    const double n = std::floor(20 * t);
    // The sideways shift is drawn anew 20 times a second for each row, and its limit shrinks from
    // 3 units towards 0. After s2 = 0.85 the plain sunset shows, ready for the restart.
    const double jit = (1 - s2) * (hash(row, n) - 0.5) * 6;
    const Rgb base = (s2 < 0.85 && hash(row, std::floor(12 * t) + 5) > 0.5) ? S : C;
    if (s2 < 0.85 && hash(std::floor(jit + k.u), n + row) > 0.7) {
        return {base.r, 0.3 * base.g, std::max(base.b, 0.8)};
    }
    return s2 <= 0.85 ? base : S;
}

Rgb matrix(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    // Rain: one drop per key-unit column, wrapping a whole number of times per loop.
    const double col = std::floor(k.u);
    const double h1 = hash(col, 51), h2 = hash(col, 52), h3 = hash(col, 53);
    const double L = 3 + 3 * h2;
    const double span = g.H + L + 2;
    // The speed is rounded so that whole passes fit the loop. With a span of 12.5 and h1 = 0.5,
    // 4.4 passes become 4, or about 4.5 units a second.
    const double n = std::max(std::round((4 * h1 + 3) * 11 / span), 1.0);
    const double head = fm(20 * h3 + span * t * n / 11, span);
    // d is how far the head has passed the key. The head starts one unit above the board and wraps
    // after the whole trail has left the bottom, so no lit drop jumps.
    const double d = head - 1 - (k.v - g.y0);
    const double trail = std::exp(std::max(0.0, d) / (-0.45 * L));
    // The drop lights up between d = -0.25 and 0.25, decays towards a quarter of its brightness
    // and goes out between L - 0.5 and L.
    const double I = (1 - ease((d - L + 0.5) / 0.5)) * ease(2 * (d + 0.25)) * (0.75 * trail + 0.25);
    const double hg = 0.6 * std::exp(-sq((d - 0.2) / 0.35));
    const Rgb rain = I * mix(GRN, WHT, hg);

    // A function, so the picture is worked out just when it shows. Its hue drift need not close in
    // 11 s, because rain alone covers the loop point.
    const auto picture = [&] { return hsv(0.8 * p.nx + 0.1 * p.ny - 0.2 * t, 0.95, 1); };
    if (t < 3.8) return rain;
    if (t < 5) {
        // A scan line moving down decodes the rain.
        const double c = (g.H + 2) * (t - 3.8) / 1.2 - 1;
        const double y = k.v - g.y0;
        const Rgb decoded = mix(rain, picture(), 1 - ease((y - c + 0.4) / 0.8));
        const double line = 0.65 * ease((t - 3.8) / 0.2) * (1 - ease((t - 4.8) / 0.2)) *
                            std::exp(-sq((y - c) / 0.45));
        return cmax(decoded, line * WHT);
    }
    if (t < 8.6) return picture();
    // The rain eats the picture again from the bottom.
    const double c = (g.H + 2) * (t - 8.6) / 1.8 - 1;
    // The front climbs from one unit below the bottom edge to one above the top, reached at 10.4
    // s. From then on the blend is pure rain.
    return mix(picture(), rain, 1 - ease(((g.y1 - k.v) - c + 0.55) / 1.1));
}

Rgb dawn(double t, const K& k, const G& g) {
    static constexpr Rgb sky[] = {
        {1, 0.35, 0.05}, {0.9, 0.1, 0.35}, {0.45, 0.1, 0.6}, {0.1, 0.05, 0.3}};
    static constexpr double starts[] = {0.4, 1.7, 3.0};
    static constexpr double offsets[] = {0.06612233930791263, 0.1428267830022378,
                                         0.3631484874524176};
    const P p = pt(g, k.u, k.v);
    const double i = k.i;

    double tw = 0;
    if (hash(i, 61) > 0.6) {
        const double w = loopHz(2 * hash(i, 62) + 1, 12);
        tw = std::pow(std::max(0.0, std::sin(6 * hash(i, 63) + w * t)), 8);
    }
    // The dawn rises from 4.5 to 7.5 s and is gone again exactly at 12. The stars dim by the same
    // factor, so both ends of the loop show the same night.
    const double ts = ease((t - 4.5) / 3) * (1 - ease((t - 10.4) / 1.6));
    const double s = 0.8 * (1 - ts) * tw;
    Rgb c{std::max(0.8 * s, 0.02), std::max(0.85 * s, 0.04), std::max(s, 0.18)};

    // Meteors: white heads flying down to the right with blue tails.
    for (int j = 0; j < 3; ++j) {
        const double o = t - starts[j];
        if (o < 0 || o > 1.2) continue;
        const double bx = k.u - (g.x0 + g.W * (1.1 * o + offsets[j]));
        const double by = k.v - (g.y0 - 0.5 + 0.9 * o * g.H);
        // D measures along the flight direction, negative behind the head, and E across it. The
        // tail turns from white to blue over 4 units and is cut off at 6. Starts lie 1.3 s apart
        // and a flight lasts 1.2 s, so meteors never overlap.
        const double D = 0.83 * bx + 0.55 * by;
        if (!(D > -6 && D <= 0.3)) continue;
        const double E = std::abs(0.83 * by - 0.55 * bx) / 0.45;
        const double F = std::exp(std::min(D, 0.0) / 2.2) * std::exp(-E * E);
        const double q = clamp(-0.25 * D, 0, 1);
        c = cmax(c, F * Rgb{1 - 0.5 * q, 1 - 0.3 * q, 1});
    }

    if (ts > 0) {
        // The dawn rises from the bottom edge.
        const double tt = 0.95 * ts;
        const double up = 1 - (k.v - g.y0) / g.H;
        // d is the height within the part that has already risen, and the lower bound of 0.05
        // avoids dividing by almost nothing at the start. Scaling it by 0.75 ends the gradient on
        // the last of four stops, before it would ease back into the first.
        const double d = clamp(up / std::max(tt, 0.05), 0, 1);
        const Rgb glow = grad(0.75 * d, sky, 4) * (0.6 - 0.3 * d);
        c = mix(c, glow, ease((0.05 + tt - up) / 0.3));
    }

    const double hs = ease((t - 7.5) / 1.5) * (1 - ease((t - 10.4) / 1.2));
    if (hs > 0) {
        // The sun sits on the bottom edge, its rays turning.
        const double yy = 1.3 * (k.v - (g.y1 - 0.2));
        const double I = std::hypot(p.dx, yy);
        const double phi = std::atan2(yy, p.dx);
        const double disc = std::exp(-sq(I / 1.4));
        // The whole factor 7 gives seven rays without a seam where phi jumps from pi to -pi. The
        // turning need not fit the loop, as hs has been 0 since 11.6 s when it restarts.
        const double rays =
            std::pow(std::max(0.0, std::cos(1.5 * t + 7 * phi)), 8) * std::exp(-I / 7);
        const double h = hs * std::max(disc, rays);
        c = cmax(c, h * mix(YEL, WHT, 0.7 * disc));
    }
    return c;
}

}  // namespace ovik::TransFx
