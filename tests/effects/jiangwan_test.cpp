#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/vendor/jiangwan_looks.h"
#include "look_probe.h"

namespace ovik {
namespace {

using testing_support::At;
using testing_support::brightness;
using testing_support::colourAt;
using testing_support::expectDrawn;
using testing_support::find;
namespace jw = JiangwanCore;

constexpr double kPi = 3.14159265358979323846;

TEST(JiangwanList, SixAmbientLooksInOrder) {
    const std::vector<std::string> want = {"潮起潮落", "移动窗格", "正弦曲线",
                                           "斑斓镶嵌", "百花争艳", "移形换影"};
    const std::vector<ReactiveEffect>& list = jiangwanEffects();
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].name, want[i]);
        EXPECT_TRUE(list[i].ambient);
        EXPECT_FALSE(list[i].music);
        EXPECT_FALSE(list[i].screen);
        EXPECT_TRUE(list[i].renderT && list[i].render);
    }
    EXPECT_EQ(&jiangwanEffects(), &list);
}

TEST(JiangwanHelpers, SmoothstepRisesOrFallsBetweenItsEdges) {
    struct Case {
        double a, b, x, want;
    };
    const Case cases[] = {
        {0, 1, -1, 0},
        {0, 1, 0, 0},
        {0, 1, 0.5, 0.5},
        {0, 1, 1, 1},
        {0, 1, 2, 1},
        {0, 1, 0.25, 0.15625},
        // Falling edges: full inside 0.16, nothing beyond 0.23.
        {0.23, 0.16, 0.1, 1},
        {0.23, 0.16, 0.16, 1},
        {0.23, 0.16, 0.23, 0},
        {0.23, 0.16, 0.3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(jw::sm(c.a, c.b, c.x), c.want, 1e-12) << c.a << " " << c.b << " " << c.x;
    }
}

TEST(JiangwanHelpers, HashUsesOnlyThe32BitSum) {
    for (int64_t a : {0, 1, 7, -3, 123456}) {
        for (int64_t b : {0, 5, 52, -9}) {
            const double h = jw::hash(a, b);
            EXPECT_GE(h, 0.0);
            EXPECT_LE(h, 1.0);
            // Adding 2^32 to either argument leaves the wrapped sum alone.
            EXPECT_EQ(h, jw::hash(a + (int64_t{1} << 32), b));
            EXPECT_EQ(h, jw::hash(a, b - (int64_t{1} << 32)));
        }
    }
    EXPECT_NE(jw::hash(1, 2), jw::hash(2, 1));
}

TEST(JiangwanHelpers, HueTakesValueBeforeSaturation) {
    expectDrawn(jw::hue(0), {1, 0, 0}, "red");
    expectDrawn(jw::hue(1.0 / 3, 0.5), {0, 0.5, 0}, "half green");
    expectDrawn(jw::hue(2.0 / 3, 1, 0), {1, 1, 1}, "white");
    expectDrawn(jw::hue(-1.0 / 3, 1, 0.5), {0.5, 0.5, 1}, "wrapped blue, half saturated");
    expectDrawn(jw::clip(jw::add({0.5, 0.2, 0.9}, 2, {0.5, -0.2, 0.1})), {1, 0, 1}, "clip(add)");
}

// The player's time handling: t = fmod(T, 100000) * speed, negated when
// reversed; x and y mirrored by the transform.
TEST(JiangwanRender, TimeSpeedReverseAndMirrorReachEveryLook) {
    const KeySlots& keys = KeyMap::k99();
    for (const ReactiveEffect& e : jiangwanEffects()) {
        const Frame base = e.renderT(0, 1, keys, Transform{});
        // Speed 0 freezes the look at t = 0.
        EXPECT_EQ(e.renderT(37.5, 0, keys, Transform{}), base) << e.name;
        // Effect time wraps every 100000 s before the speed applies.
        EXPECT_EQ(e.renderT(100004.25, 2, keys, Transform{}), e.renderT(4.25, 2, keys, Transform{}))
            << e.name;
        // render is the unmirrored forward renderT and ignores presses.
        EXPECT_EQ(e.render(3.5, {}, {}, 1.5, keys), e.renderT(3.5, 1.5, keys, Transform{}))
            << e.name;
    }

    struct Case {
        const char* name;
        At p;
    };
    const Case cases[] = {
        {"潮起潮落", {0.2, 0.7}}, {"移动窗格", {0.13, 0.1}}, {"正弦曲线", {0.3, 0.45}},
        {"百花争艳", {0.4, 0.5}}, {"移形换影", {0.3, 0.4}},
    };
    for (const Case& c : cases) {
        const ReactiveEffect* e = find(jiangwanEffects(), c.name);
        ASSERT_NE(e, nullptr);
        for (double t : {1.3, 6.8}) {
            const std::string what = std::string(c.name) + " t=" + std::to_string(t);
            // Reverse plays the look at -t.
            Transform rev;
            rev.reverse = true;
            const Rgb r = colourAt(*e, c.p, t, rev);
            expectDrawn(r, colourAt(*e, c.p, -t), (what + " reversed").c_str());
            // flipH shows at x what the plain look shows at 1 - x; flipV likewise.
            Transform h;
            h.flipH = true;
            expectDrawn(colourAt(*e, c.p, t, h), colourAt(*e, {1 - c.p.x, c.p.y}, t),
                        (what + " flipH").c_str());
            Transform v;
            v.flipV = true;
            expectDrawn(colourAt(*e, c.p, t, v), colourAt(*e, {c.p.x, 1 - c.p.y}, t),
                        (what + " flipV").c_str());
        }
    }
}

// At t = 0 and x = 0 the water line lies exactly at y = 0.5.
TEST(JiangwanTide, DarkAboveTheLineFoamOnItWaterBelow) {
    // More than 0.06 above the line: black.
    for (double y : {0.0, 0.3, 0.43, 0.4399}) {
        EXPECT_EQ(jw::tide(0, 0, y), Rgb{}) << y;
    }
    // Just inside the glow above the line: dim, not black.
    const Rgb glow = jw::tide(0, 0, 0.445);
    const Rgb line = jw::tide(0, 0, 0.5);
    EXPECT_GT(brightness(glow), 0.0);
    EXPECT_LT(brightness(glow), brightness(line) - 1);
    // On the line the foam washes the water towards white.
    EXPECT_GT(std::min({line.r, line.g, line.b}), 0.7);
    // Deep water has no foam: the plain colour of depth 1, hue 0.53 + 0.12 * min(1.6d, 1).
    const Rgb deep = jw::tide(0, 0, 0.9);
    const Rgb want = hsv(0.53 + 0.12 * 0.64, 0.9, 1);
    EXPECT_NEAR(deep.r, want.r, 1e-9);
    EXPECT_NEAR(deep.g, want.g, 1e-9);
    EXPECT_NEAR(deep.b, want.b, 1e-9);
    // Foam is brightest on the line: moving away either way loses white.
    EXPECT_GT(brightness(line), brightness(jw::tide(0, 0, 0.47)));
    EXPECT_GT(std::min({line.r, line.g, line.b}), std::min({deep.r, deep.g, deep.b}) + 0.5);

    // The tide turns: at the highest water (sin(0.8t) = 1) the whole lower
    // board is under water, at the lowest the upper half is dry.
    const double high = kPi / 2 / 0.8, low = 3 * kPi / 2 / 0.8;
    for (double x : {0.0, 0.3, 0.7, 1.0}) {
        EXPECT_GT(brightness(jw::tide(high, x, 0.6)), 0.5) << x;
        EXPECT_EQ(jw::tide(low, x, 0.5), Rgb{}) << x;
    }
}

// Panes slide: moving the time on by dt moves the pattern by 0.55 dt * 0.62
// pane-widths of X = x * A, towards x = 0 in rows 0 and 2, towards x = 1 in
// row 1; rows split the height in thirds, y = 1 belongs to row 2.
TEST(JiangwanPanes, RowsSlideInAlternateDirections) {
    struct Case {
        double y;
        double dir;  // +1: towards x = 0
    };
    const Case cases[] = {{0.0, 1},   {0.2, 1},  {0.34, -1}, {0.5, -1},
                          {0.66, -1}, {0.67, 1}, {0.9, 1},   {1.0, 1}};
    const double dt = 0.4, t = 2.0;
    const double shift = 0.55 * dt * 0.62 / jw::A;
    for (const Case& c : cases) {
        for (double x : {0.1, 0.35, 0.6}) {
            const Rgb later = jw::panes(t + dt, x, c.y);
            const Rgb before = jw::panes(t, x + c.dir * shift, c.y);
            EXPECT_NEAR(later.r, before.r, 1e-9) << c.y << " " << x;
            EXPECT_NEAR(later.g, before.g, 1e-9) << c.y << " " << x;
            EXPECT_NEAR(later.b, before.b, 1e-9) << c.y << " " << x;
        }
    }
    // Each pane is fully lit in its middle and dims to a quarter at its edges.
    // At t = 0 in row 0, pane k spans X = 0.62k .. 0.62(k + 1).
    const double mid = 0.31 / jw::A, edge = 0.62 / jw::A;
    EXPECT_NEAR(
        std::max({jw::panes(0, mid, 0.1).r, jw::panes(0, mid, 0.1).g, jw::panes(0, mid, 0.1).b}),
        1.0, 1e-9);
    const Rgb e = jw::panes(0, edge, 0.1);
    EXPECT_NEAR(std::max({e.r, e.g, e.b}), 0.25, 1e-6);
}

// The sine line is lit by the distance to the curve itself, so a key at the
// same height offset is brighter where the curve is steep than at its crest.
TEST(JiangwanSine, BrightnessFollowsTheDistanceToTheCurve) {
    // t = 0: amp 0.3, curve 0.5 + 0.3 sin(2 pi 0.36 A x); steep at x = 0,
    // crest where 0.36 A x = 1/4.
    const double crest = 0.25 / (0.36 * jw::A);
    const double k = 2 * kPi * 0.3 * jw::A * 0.36;
    struct Case {
        double x, y, want;
    };
    const Case cases[] = {
        {0, 0.5, 1},
        {crest, 0.8, 1},
        {crest, 0.9, std::exp(-std::pow(0.1 / 0.11, 2))},
        {0, 0.6, std::exp(-std::pow(0.1 / std::sqrt(1 + k * k) / 0.11, 2))},
    };
    for (const Case& c : cases) {
        const Rgb got = jw::sine(0, c.x, c.y);
        EXPECT_NEAR(std::max({got.r, got.g, got.b}), c.want, 1e-9) << c.x << " " << c.y;
    }
    // Hue runs along x: 0.8 of a turn across the board.
    EXPECT_NEAR(toHsv(jw::sine(0, 0, 0.5)).h, 0.0, 1e-9);
    EXPECT_NEAR(toHsv(jw::sine(0, 0.25, 0.5 + 0.3 * std::sin(2 * kPi * 0.36 * jw::A * 0.25))).h,
                0.2, 1e-6);
}

// Each slot holds a hue for 70 % of its period, then blends to the next the
// short way round, and each period starts where the last one ended.
TEST(JiangwanMosaic, HoldsThenBlendsTheShortWayWithoutJumps) {
    const double step = 0.005;
    int64_t steps = 0, held = 0;
    for (int64_t slot = 0; slot < 24; ++slot) {
        Rgb prev = jw::mosaic(0, slot);
        double travel = 0;
        for (double t = step; t < 40; t += step) {
            const Rgb c = jw::mosaic(t, slot);
            const double jump =
                std::abs(c.r - prev.r) + std::abs(c.g - prev.g) + std::abs(c.b - prev.b);
            // No jumps anywhere, across period boundaries included.
            ASSERT_LT(jump, 0.15) << "slot " << slot << " t " << t;
            ++steps;
            if (c == prev) {
                ++held;
                EXPECT_LE(travel, 0.5 + 1e-6) << "slot " << slot << " t " << t;
                travel = 0;
            } else {
                double dh = std::abs(toHsv(c).h - toHsv(prev).h);
                travel += std::min(dh, 1 - dh);
            }
            // Always lit at value 0.92.
            EXPECT_NEAR(std::max({c.r, c.g, c.b}), 0.92, 1e-9);
            prev = c;
        }
    }
    EXPECT_NEAR(static_cast<double>(held) / static_cast<double>(steps), 0.7, 0.03);

    // The colour belongs to the slot, not to the key's place.
    const ReactiveEffect* e = find(jiangwanEffects(), "斑斓镶嵌");
    ASSERT_NE(e, nullptr);
    expectDrawn(colourAt(*e, {0.1, 0.1}, 5.5, {}, 17), colourAt(*e, {0.8, 0.9}, 5.5, {}, 17),
                "same slot");
    EXPECT_NE(jw::mosaic(5.5, 17), jw::mosaic(5.5, 18));
}

TEST(JiangwanFlowers, OpenWithWarmCentresAndStartFull) {
    // A flower is born every 0.35 s and, until it fades from age 1.54, its
    // centre holds at least the warm white core: still opening at age 0.3,
    // fully open at 0.9.
    for (int64_t i : {0, 3, 11, 40}) {
        for (double age : {0.3, 0.9}) {
            const double t = 0.35 * static_cast<double>(i) + age;
            const double cx = 0.04 + 0.92 * jw::hash(i, 61);
            const double cy = 0.08 + 0.84 * jw::hash(i, 62);
            const Rgb c = jw::flowers(t, cx, cy);
            EXPECT_GE(c.r, 0.85 - 1e-9) << i;
            EXPECT_GE(c.g, 0.78 - 1e-9) << i;
            EXPECT_GE(c.b, 0.51 - 1e-9) << i;
        }
    }
    // At t = 0 earlier flowers are already out, so the board is partly lit.
    const ReactiveEffect* e = find(jiangwanEffects(), "百花争艳");
    ASSERT_NE(e, nullptr);
    const KeySlots& keys = KeyMap::k99();
    const Frame f = e->renderT(0, 1, keys, Transform{});
    int lit = 0, dark = 0;
    for (const KeySlot& k : keys) {
        const size_t i = static_cast<size_t>(3 * k.slot);
        (f[i] + f[i + 1] + f[i + 2] > 30 ? lit : dark) += 1;
    }
    EXPECT_GT(lit, 5);
    EXPECT_GT(dark, 5);
}

TEST(JiangwanFlowers, FramesDoNotDependOnWhatTheThreadRenderedBefore) {
    // The open flowers are worked out once per frame and kept by the thread;
    // each frame must still be exactly the one a fresh thread draws.
    const ReactiveEffect* e = find(jiangwanEffects(), "百花争艳");
    ASSERT_NE(e, nullptr);
    const KeySlots& keys = KeyMap::k99();
    const std::vector<double> times = {3.2, 7.9, 3.2, 3.2000001, 0.0, -0.0, 7.9, 3.2};
    std::vector<Frame> fresh;
    for (double t : times) {
        std::thread([&] { fresh.push_back(e->renderT(t, 1, keys, Transform{})); }).join();
    }
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(e->renderT(times[i], 1, keys, Transform{}), fresh[i]) << i;
    }
    // The same moment, mirrored, shares the flowers but not the keys.
    const Transform flip{true, false, false};
    Frame mirrored;
    std::thread([&] { mirrored = e->renderT(3.2, 1, keys, flip); }).join();
    EXPECT_EQ(e->renderT(3.2, 1, keys, flip), mirrored);
    EXPECT_NE(mirrored, fresh[0]);
}

TEST(JiangwanPhantom, WhiteHeadColouredTrailDarkElsewhere) {
    for (double t : {0.0, 1.7, 4.2, 9.9}) {
        const double cx = 0.5 + 0.42 * std::sin(0.9 * t);
        const double cy = 0.5 + 0.36 * std::sin(1.53 * t + 0.8);
        // The head is pure white and trails never push it past white.
        EXPECT_EQ(jw::phantom(t, cx, cy), (Rgb{1, 1, 1})) << t;
    }
    // When every image sits well right of the middle, the left edge is dark.
    const double t = kPi / 2 / 0.9 + 0.4;
    for (double y : {0.0, 0.5, 1.0}) EXPECT_EQ(jw::phantom(t, 0.0, y), Rgb{}) << y;
    // The oldest image (lag 0.8) is coloured, dimmer than the head.
    const double t2 = 6.0, lag = 0.8;
    const double ox = 0.5 + 0.42 * std::sin(0.9 * (t2 - lag));
    const double oy = 0.5 + 0.36 * std::sin(1.53 * (t2 - lag) + 0.8);
    const Rgb tail = jw::phantom(t2, ox, oy);
    EXPECT_GT(std::max({tail.r, tail.g, tail.b}), 0.0);
    EXPECT_LT(std::min({tail.r, tail.g, tail.b}), std::max({tail.r, tail.g, tail.b}));
}

TEST(JiangwanRender, EveryLookDrawsOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    for (const ReactiveEffect& e : jiangwanEffects()) {
        for (double t : {0.0, 1.0, 7.3}) {
            const Frame f = e.renderT(t, 1, keys, Transform{});
            ASSERT_EQ(f.size(), 384u) << e.name;
            int lit = 0;
            for (const KeySlot& k : keys) {
                const size_t i = static_cast<size_t>(3 * k.slot);
                if (f[i] + f[i + 1] + f[i + 2] > 0) ++lit;
            }
            EXPECT_GT(lit, 0) << e.name << " t=" << t;
        }
    }
}

}  // namespace
}  // namespace ovik
