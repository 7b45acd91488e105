#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects/showcase/trans_effects.h"
#include "support/expect_rgb.h"

namespace ovik {
namespace {

using testing_support::expectRgb;
namespace T = TransFx;
using T::operator*;

// A keyboard-like box: 20 key units wide, 6 high, starting at 0.
const T::G kBox{0, 20, 0, 6, 20, 6, 10};

T::K mk(double u, double v, double i = 0, int64_t code = 4, std::optional<bool> member = false,
        double hx = 99, double hy = 99) {
    T::K k;
    k.u = u;
    k.v = v;
    k.i = i;
    k.code = code;
    k.member = member;
    k.hx = hx;
    k.hy = hy;
    return k;
}

double sum(const Rgb& c) {
    return c.r + c.g + c.b;
}
Rgb palette(double t, const T::K& k, int j) {
    const T::P p = T::pt(kBox, k.u, k.v);
    const auto& pal = T::seasons()[j];
    return T::grad(0.7 * p.nx - 0.2 * p.ny - t / 12, pal.data(), pal.size());
}

// --- seasons ---------------------------------------------------------------

TEST(ShowcaseTransScenes, SeasonsHoldOnePaletteBeforeEachWipe) {
    const std::vector<T::K> keys{mk(0.5, 0.5), mk(10, 3), mk(19.5, 5.5), mk(4, 2)};
    struct Case {
        double t;
        int palette;
    };
    const Case cases[] = {{0, 0}, {1.79, 0}, {3, 1}, {4.79, 1},
                          {6, 2}, {7.79, 2}, {9, 3}, {10.79, 3}};
    for (const Case& c : cases) {
        for (const T::K& k : keys) expectRgb(T::wipes(c.t, k, kBox), palette(c.t, k, c.palette));
    }
}

TEST(ShowcaseTransScenes, SeasonsWipeEachInItsOwnShape) {
    // Half-way through each wipe (s = 2.4): the key the wipe reaches first
    // already shows the next palette, the key it reaches last still the old one.
    struct Case {
        int j;
        T::K first, last;
        const char* shape;
    };
    const Case cases[] = {
        {0, mk(10, 3), mk(0.5, 0.5), "circle from the centre"},
        {1, mk(15, 3), mk(5, 3), "clock hand from the top, clockwise"},
        {2, mk(10, 3), mk(0.5, 0.5), "diamond from the centre"},
        {3, mk(0.5, 0.5), mk(19.5, 5.5), "staggered rows from the top left"},
    };
    for (const Case& c : cases) {
        const double t = 3 * c.j + 2.4;
        expectRgb(T::wipes(t, c.first, kBox), palette(t, c.first, (c.j + 1) % 4), 1e-9);
        expectRgb(T::wipes(t, c.last, kBox), palette(t, c.last, c.j), 1e-9);
    }
}

TEST(ShowcaseTransScenes, SeasonsWipeEdgeIsWhite) {
    // The circle's front sits at r / R = p; halfway p = 0.5.
    const double R = T::pt(kBox, 0, 0).R;
    expectRgb(T::wipes(2.4, mk(10 + 0.5 * R, 3), kBox), {1, 1, 1});
}

// --- thunder ---------------------------------------------------------------

TEST(ShowcaseTransScenes, ThunderBoltsStrikeOutwardsFromTheCentre) {
    const T::G& g = kBox;
    const double mid = (g.y0 + g.y1) / 2;
    // A point on bolt j, `along` key units out, on the bolt's zigzag.
    const double dirs[4][2] = {{0.6798452771848033, 0.7333555747995089},
                               {-0.7783183602614006, 0.6278698353002832},
                               {-0.59728615399756, -0.802028210378415},
                               {0.8953650374952289, -0.44533296490510044}};
    const Rgb bolt = T::mix(T::CYAN, T::WHT, 0.6);
    for (int j = 0; j < 4; ++j) {
        const double cs = dirs[j][0], sn = dirs[j][1];
        for (double along : {1.5, 3.0, 5.0}) {
            const double perp =
                0.7 * std::sin(1.7 * along + 3 * j) + 0.25 * std::sin(4.3 * along + j);
            const double dx = along * cs - perp * sn, dy = along * sn + perp * cs;
            if (std::abs(dy / 1.1) > 3) continue;  // off the board
            expectRgb(T::thunder(5, mk(g.cx + dx, mid + dy / 1.1), g), bolt, 1e-9);
        }
    }
    // Off every bolt only the strike's flash shows.
    expectRgb(T::thunder(5, mk(g.cx, mid), g), {0.25, 0.25, 0.25});
}

TEST(ShowcaseTransScenes, ThunderEmbersGlowOnChosenKeysOnly) {
    // Two seconds after the strike the shock ring has gone; what is left are
    // the embers of about three keys in ten.
    int lit = 0;
    for (int i = 0; i < 60; ++i) {
        const Rgb c = T::thunder(7, mk(10, 3, i), kBox);
        const bool chosen = T::hash(i, 21) > 0.7 && 1.8 < 2.5 * T::hash(i, 22) + 1.5;
        if (chosen) {
            EXPECT_GT(sum(c), 0.01) << i;
            EXPECT_GE(c.r, c.g) << i;  // orange to purple, never green
            ++lit;
        } else {
            expectRgb(c, {0, 0, 0});
        }
    }
    EXPECT_GT(lit, 3);
    // By the end of the loop every ember is out.
    for (int i = 0; i < 60; ++i) expectRgb(T::thunder(9.99, mk(10, 3, i), kBox), {0, 0, 0});
}

TEST(ShowcaseTransScenes, ThunderBallChargesInTheMiddle) {
    const Rgb centre = T::thunder(4.2, mk(10, 3, 1), kBox);
    const Rgb edge = T::thunder(4.2, mk(0.3, 3, 1), kBox);
    EXPECT_GT(sum(centre), 1);
    EXPECT_GT(centre.b, centre.g);  // purple turning white
    EXPECT_LT(sum(edge), sum(centre));
    expectRgb(T::thunder(0, mk(10, 3, 1), kBox), {0, 0, 0});  // nothing yet at the start
}

// --- pixels ----------------------------------------------------------------

TEST(ShowcaseTransScenes, PixelChequerboardAlternatesByKeyCell) {
    // At t = 9 the brightness factors are exactly 0.9 + 0.1 sin(12 pi) and
    // 0.9 + 0.1 cos(12 pi).
    struct Case {
        double u, v;
        bool odd;
    };
    const Case cases[] = {{0.5, 0.5, false}, {1.5, 0.5, true},  {1.2, 1.7, false},
                          {7.9, 2.1, true},  {7.1, 3.9, false}, {8.5, 3.5, true}};
    for (const Case& c : cases) {
        const Rgb got = T::pixel(9, mk(c.u, c.v, 5), kBox);
        expectRgb(got, c.odd ? 0.9 * T::MAG : 1.0 * T::CYAN, 1e-9);
    }
}

TEST(ShowcaseTransScenes, PixelKeysFlipToTheOceanOneByOneThroughWhite) {
    for (int i = 0; i < 12; ++i) {
        const T::K k = mk(6, 2, i);
        const double at = 3 + 0.8 * T::hash(i, 31);  // this key's moment in the first picture
        const Rgb before = T::pixel(at - 0.01, k, kBox);
        const Rgb mid = T::pixel(at + 0.075, k, kBox);
        const Rgb after = T::pixel(at + 0.16, k, kBox);
        // The same key in the pure pictures at those times.
        const T::P p = T::pt(kBox, k.u, k.v);
        const Rgb S = T::grad(0.15 * p.nx + 0.6 * p.ny - (at - 0.01) / 12,
                              {T::ORNG, T::MAG, T::PURP, {0.3, 0.1, 0.6}});
        const Rgb O = T::grad(0.5 * p.nx + 0.5 * p.ny - (at + 0.16) / 6,
                              {T::BLUE, T::CYAN, {0.1, 0.5, 0.9}, {0.2, 1, 0.8}});
        expectRgb(before, S);
        expectRgb(mid, {0.8, 0.8, 0.8}, 1e-9);  // half-way: a white flash only
        expectRgb(after, O);
    }
}

TEST(ShowcaseTransScenes, PixelOceanDrainsDownEachColumnTogether) {
    // Column 6 (keys with floor(u) = 6) half-way through its drain: the line
    // is at F = 7 * 0.75 - 1 = 4.25 key units below the top.
    const double t = 4 + 3 + 0.5 * T::hash(6, 41) + 0.2;
    const Rgb top1 = T::pixel(t, mk(6.2, 1, 3), kBox);
    const Rgb top2 = T::pixel(t, mk(6.8, 1, 40), kBox);
    expectRgb(top1, top2);                                          // the whole column moves as one
    expectRgb(top1, T::pixel(9, mk(6.2, 1, 3), kBox) * 1.0, 0.11);  // the chequerboard cell
    EXPECT_GT(top1.r, 0.5);                                         // an odd cell: magenta
    const Rgb low = T::pixel(t, mk(6.2, 5.5, 3), kBox);
    EXPECT_GT(low.b, low.r);  // still the ocean below the line
    expectRgb(T::pixel(7.999, mk(6.2, 5.5, 3), kBox), T::pixel(9, mk(6.2, 5.5, 3), kBox), 0.11);
}

TEST(ShowcaseTransScenes, PixelGlitchSettlesOnTheSunset) {
    // After the glitch (s' above 0.85) the loop is back on the sunset picture
    // it started with.
    for (int i = 0; i < 8; ++i) {
        const T::K k = mk(2 + 2 * i, 1 + 0.5 * i, i);
        expectRgb(T::pixel(11.999999, k, kBox), T::pixel(0, k, kBox), 1e-5);
    }
}

// --- matrix ----------------------------------------------------------------

TEST(ShowcaseTransScenes, MatrixRainFallsPerKeyColumn) {
    for (double t : {0.3, 1.1, 2.0, 3.3}) {
        for (double v : {0.5, 2.5, 4.5}) {
            expectRgb(T::matrix(t, mk(7.05, v, 1), kBox), T::matrix(t, mk(7.95, v, 90), kBox));
        }
    }
    // The rain is green with white heads: never more red than green.
    for (double t = 0; t < 3.8; t += 0.37) {
        const Rgb c = T::matrix(t, mk(3.5, 2.5, 0), kBox);
        EXPECT_LE(c.r, c.g + 1e-12);
    }
}

TEST(ShowcaseTransScenes, MatrixDecodesDownAndIsEatenFromBelow) {
    const auto picture = [](double t, const T::K& k) {
        const T::P p = T::pt(kBox, k.u, k.v);
        return T::hsv(0.8 * p.nx + 0.1 * p.ny - 0.2 * t, 0.95, 1);
    };
    const T::K top = mk(5.5, 0.5), bottom = mk(5.5, 5.5);
    // t = 4.4: the scan line is 3 key units down.
    expectRgb(T::matrix(4.4, top, kBox), picture(4.4, top), 1e-9);
    // Between the decode and the end: the picture everywhere.
    for (double t : {5.0, 6.5, 8.5}) {
        expectRgb(T::matrix(t, top, kBox), picture(t, top));
        expectRgb(T::matrix(t, bottom, kBox), picture(t, bottom));
    }
    // t = 9.5: the rain has eaten 3 key units from the bottom up.
    expectRgb(T::matrix(9.5, top, kBox), picture(9.5, top), 1e-9);
    const Rgb eaten = T::matrix(9.5, bottom, kBox);
    EXPECT_LE(eaten.r, eaten.g + 1e-12);  // rain colours
}

// --- dawn ------------------------------------------------------------------

TEST(ShowcaseTransScenes, DawnNightSkyMeteorAndSun) {
    // Night: keys without a star show the dark blue floor.
    int plain = 0;
    for (int i = 0; i < 30; ++i) {
        if (T::hash(i, 61) > 0.6) continue;
        ++plain;
        expectRgb(T::dawn(0, mk(4, 3, i), kBox), {0.02, 0.04, 0.18});
    }
    EXPECT_GT(plain, 5);

    // The first meteor half a second into its flight: a white head and a
    // dimmer blue tail behind it.
    const double o = 0.5;
    const double hx = kBox.x0 + kBox.W * (1.1 * o + 0.06612233930791263);
    const double hy = kBox.y0 - 0.5 + 0.9 * o * kBox.H;
    const T::K head = mk(hx, hy, 0);
    expectRgb(T::dawn(0.4 + o, head, kBox), {1, 1, 1}, 1e-9);
    const Rgb tail = T::dawn(0.4 + o, mk(hx - 0.83 * 3, hy - 0.55 * 3, 0), kBox);
    EXPECT_LT(sum(tail), 2);
    EXPECT_GT(tail.b, tail.r + 0.05);

    // The sun on the bottom edge, full at t = 9.5.
    const Rgb sun = T::dawn(9.5, mk(kBox.cx, kBox.y1 - 0.2, 0), kBox);
    expectRgb(sun, T::mix(T::YEL, T::WHT, 0.7), 1e-9);
    // Sunrise: warm at the bottom, still night at the top.
    const Rgb low = T::dawn(7, mk(1, 5.6, 0), kBox);
    const Rgb high = T::dawn(7, mk(1, 0.3, 3), kBox);
    EXPECT_GT(low.r, low.b);
    EXPECT_GT(high.b, high.r);
}

// --- warp ------------------------------------------------------------------

TEST(ShowcaseTransScenes, WarpFlashTunnelAndStars) {
    // The flash peaks at 4.7 s over every key.
    for (double u : {0.5, 10.0, 19.5}) EXPECT_GT(T::warp(4.7, mk(u, 3, 2), kBox).r, 0.99);
    // Mid-tunnel: inside the front a bright rainbow, outside it black.
    const double s = 0.6;  // front at r = 3.3
    const Rgb inside = T::warp(4.8 + s, mk(10.5, 3, 1), kBox);
    EXPECT_GT(std::max({inside.r, inside.g, inside.b}), 0.3);
    expectRgb(T::warp(4.8 + s, mk(19.5, 0.5, 1), kBox), {0, 0, 0}, 1e-6);
    // Before the jump and after it only stars: blue-white, at most 0.7.
    for (int i = 0; i < 20; ++i) {
        for (double t : {0.5, 10.6}) {
            const Rgb c = T::warp(t, mk(3, 4, i), kBox);
            EXPECT_LE(c.r, c.g + 1e-12);
            EXPECT_LE(c.g, c.b + 1e-12);
            EXPECT_LE(c.b, 0.7 + 1e-12);
        }
    }
}

// --- woven heart -----------------------------------------------------------

TEST(ShowcaseTransScenes, WeaveHeartLightsOnlyTheFigureInItsHeartLooks) {
    const T::K member = mk(8, 3, 1, 4, true, 0.2, -0.3);
    const T::K other = mk(8, 3, 1, 4, false);  // no heart coordinates, not in the figure
    const T::K byCode = mk(8, 3, 1, 14, std::nullopt, 0.2, -0.3);  // 'K': a heart key
    const T::K notByCode = mk(8, 3, 1, 4, std::nullopt, 0.2, -0.3);
    for (double t : {8.0, 11.5}) {  // filled heart, beating heart
        EXPECT_GT(sum(T::weaveHeart(t, member, kBox)), 0.5) << t;
        expectRgb(T::weaveHeart(t, other, kBox), {0, 0, 0});
        EXPECT_GT(sum(T::weaveHeart(t, byCode, kBox)), 0.5) << t;
        expectRgb(T::weaveHeart(t, notByCode, kBox), {0, 0, 0});
    }
}

TEST(ShowcaseTransScenes, WeaveHeartOutlineIsDrawnFromTheTip) {
    // Half-way through the outline (t = 4.7) the keys near the tip are drawn,
    // those near the notch are not yet.
    const T::K tip = mk(8, 3, 1, 4, true, 0, -0.9);
    const T::K nearNotch = mk(8, 3, 1, 4, true, 0.15, 0.25);
    EXPECT_GT(sum(T::weaveHeart(4.7, tip, kBox)), 1);
    expectRgb(T::weaveHeart(4.7, nearNotch, kBox), {0, 0, 0}, 1e-6);
    // Filling from the tip (t = 7.7, level 0.15): low keys full, top keys dim.
    const Rgb low = T::weaveHeart(7.7, mk(8, 3, 1, 4, true, 0.2, -0.5), kBox);
    const Rgb high = T::weaveHeart(7.7, mk(8, 3, 1, 4, true, 0.6, 0.9), kBox);
    EXPECT_GT(sum(low), 3 * sum(high));
}

// --- orbiting hearts -------------------------------------------------------

TEST(ShowcaseTransScenes, OrbitHeartsTextFigureFollowsTheKeyCode) {
    struct Case {
        int64_t code;
        bool lit;
    };
    const Case cases[] = {{53, true}, {80, true},  {228, true}, {255, true},
                          {4, false}, {41, false}, {44, false}};
    for (const Case& c : cases) {
        for (const auto& [u, v] : {std::pair{2.0, 1.0}, std::pair{17.0, 5.0}}) {
            const T::K k = mk(u, v, 3, c.code, false);
            const Rgb written = T::orbitHearts(19.5, k, kBox);
            if (c.lit) {
                EXPECT_GT(sum(written), 0.5) << c.code;
            } else {
                expectRgb(written, {0, 0, 0});
            }
            // Wiped out again before the helix returns.
            expectRgb(T::orbitHearts(23.7, k, kBox), {0, 0, 0}, 1e-6);
        }
    }
}

// --- aurora ----------------------------------------------------------------

TEST(ShowcaseTransScenes, AuroraWipesAcrossAndFromTheCentre) {
    const auto A = [](double t, const T::P& p) {
        return T::grad(0.5 * p.nx - 0.18 * t, {T::BLUE, T::CYAN, T::GRN});
    };
    const auto B = [](double t, const T::P& p) {
        return T::grad(0.5 * p.nx + 0.16 * t, {T::PURP, T::MAG, T::ORNG});
    };
    // Left to right at t = 4.8 (front at nx = 0.5): the left has become B.
    const T::K left = mk(2, 3), right = mk(18, 3);
    expectRgb(T::auroraCurtain(4.8, left, kBox), B(4.8, T::pt(kBox, 2, 3)), 1e-9);
    const Rgb r = T::auroraCurtain(4.8, right, kBox);
    EXPECT_GT(r.g + r.b, 2 * r.r);  // still the blue-green curtain
    // A circle growing from the centre at t = 12 (front at r / R = 0.5).
    const T::K centre = mk(10, 3), corner = mk(0.3, 0.3);
    const T::P pc = T::pt(kBox, 10, 3), pk = T::pt(kBox, 0.3, 0.3);
    expectRgb(T::auroraCurtain(12, centre, kBox),
              A(12, pc) * (0.35 * std::sin(1.2 * pc.r - 36) + 0.65), 1e-9);
    expectRgb(T::auroraCurtain(12, corner, kBox),
              B(12, pk) * (0.7 * std::pow(0.5 * std::cos(2.2 * pk.dx - 36) + 0.5, 2) + 0.3), 1e-9);
}

// The lazy story shows what the eager one shows, asking only for the looks
// the moment needs: one outside a change, two during one.
TEST(ShowcaseTransScenes, LazyStoryMatchesTheEagerOneAndAsksOnlyForShownLooks) {
    const Rgb looks[6] = {{0.9, 0.1, 0.2}, {0.1, 0.8, 0.3}, {0.2, 0.3, 0.9},
                          {0.7, 0.7, 0.1}, {0.5, 0.1, 0.6}, {0.05, 0.6, 0.6}};
    for (const double period : {18.0, 22.0, 24.0}) {
        for (double t = 0; t < period; t += 0.013) {
            int asked = 0;
            const Rgb lazy = T::storyOf(t, period, [&](int i) {
                ++asked;
                return looks[i];
            });
            const Rgb eager =
                T::story(t, period, looks[0], looks[1], looks[2], looks[3], looks[4], looks[5]);
            expectRgb(lazy, eager, 1e-12);
            EXPECT_LE(asked, 2) << "t " << t;
            // Away from every change, one look alone is asked for.
            bool changing = t > period - 1.15;
            for (int j = 1; j <= 5; ++j) changing |= std::abs(t - j * period / 6) < 0.6;
            if (!changing) {
                EXPECT_EQ(asked, 1) << "t " << t;
            }
        }
    }
}

// --- all scenes ------------------------------------------------------------

TEST(ShowcaseTransScenes, ScenesArePureFunctions) {
    const T::K k = mk(7.3, 2.2, 9, 14, true, 0.3, -0.2);
    using Fn = Rgb (*)(double, const T::K&, const T::G&);
    const Fn scenes[] = {T::warp,          T::wipes,         T::thunder,      T::pixel,
                         T::matrix,        T::dawn,          T::weaveHeart,   T::orbitHearts,
                         T::auroraCurtain, T::bloomFirework, T::stellarRipple};
    for (Fn f : scenes) {
        for (double t : {0.7, 5.1, 9.9}) EXPECT_EQ(f(t, k, kBox), f(t, k, kBox));
    }
}

}  // namespace
}  // namespace ovik
