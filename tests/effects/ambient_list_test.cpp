#include "effects/ambient_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <set>
#include <tuple>

#include "boards/centers.h"
#include "boards/key_map.h"
#include "boards/render_board.h"
#include "effects/color_routines.h"
#include "effects/render_context.h"
#include "support/expect_rgb.h"

namespace ovik {
namespace {

using testing_support::expectRgb;

// A look that shows its inputs: red = phase / 10, green = x, blue = y.
ReactiveEffect probe() {
    return amb("probe", [](double phase, const KeySlot&, double x, double y) {
        return Rgb{phase / 10, x, y};
    });
}

uint8_t byteOf(double c) {
    return static_cast<uint8_t>(std::clamp(c * 255, 0.0, 255.0));
}

TEST(Amb, IsAnAmbientLookThatIgnoresPresses) {
    const ReactiveEffect e = probe();
    EXPECT_TRUE(e.ambient);
    EXPECT_FALSE(e.music || e.screen);
    ASSERT_TRUE(e.renderT && e.render);
    const KeySlots& keys = KeyMap::k99();
    const Presses presses = {Press{keys[5].slot, 0, 0, 1.5, 0, std::nullopt}};
    EXPECT_EQ(e.render(2, presses, {keys[5].slot}, 1.5, keys),
              e.renderT(2, 1.5, keys, Transform{}));
}

TEST(Amb, PassesPhaseAndMirroredPositions) {
    const ReactiveEffect e = probe();
    // One key centred at x = 0.2 * 655, y = 0.25 * 240, and keys whose slots
    // lie past the frame: they are skipped, nothing is written beyond it.
    const KeySlots keys = {KeySlot{7, "k", 4, Rect{121, 50, 20, 20}},
                           KeySlot{128, "past", 5, Rect{300, 50, 20, 20}},
                           KeySlot{4000, "far", 6, Rect{400, 50, 20, 20}}};
    const Frame whole = e.renderT(3, 2, keys, {});
    ASSERT_EQ(whole.size(), kFrameBytes);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), 0), static_cast<long>(kFrameBytes - 3));
    auto bytes = [&](double t, double s, Transform tr) {
        const Frame f = e.renderT(t, s, keys, tr);
        return std::array<uint8_t, 3>{f[21], f[22], f[23]};
    };
    EXPECT_EQ(bytes(3, 2, {}), (std::array<uint8_t, 3>{byteOf(0.6), byteOf(0.2), byteOf(0.25)}));
    // Mirrored left to right the key is drawn as if at x = 0.8.
    EXPECT_EQ(bytes(3, 2, {.flipH = true}),
              (std::array<uint8_t, 3>{byteOf(0.6), byteOf(0.8), byteOf(0.25)}));
    EXPECT_EQ(bytes(3, 2, {.flipV = true}),
              (std::array<uint8_t, 3>{byteOf(0.6), byteOf(0.2), byteOf(0.75)}));
}

TEST(Amb, ReverseNegatesThePhase) {
    EXPECT_DOUBLE_EQ(ambientPhase(3, 2, false), 6);
    EXPECT_DOUBLE_EQ(ambientPhase(3, 2, true), -6);
    // Reversed frames are the forward frames at the negated phase.
    const ReactiveEffect wave = amb("wave", [](double phase, const KeySlot&, double x, double) {
        return hsv(x + phase / 7, 1, 1);
    });
    const KeySlots& keys = KeyMap::k99();
    EXPECT_EQ(wave.renderT(4, 1.5, keys, {.reverse = true}), wave.renderT(-4, 1.5, keys, {}));
}

TEST(Amb, TimeWrapsAtOneHundredThousandSecondsBeforeSpeed) {
    EXPECT_NEAR(ambientPhase(100001, 3, false), 3, 1e-9);
    EXPECT_NEAR(ambientPhase(-100001, 1, false), -1, 1e-9);  // the remainder keeps the sign
    // On both sides of the period, exactly: below it the time itself.
    struct Case {
        double t, want;
    };
    const Case cases[] = {{99999.75, 99999.75},
                          {100000.0, 0.0},
                          {100000.25, 0.25},
                          {-99999.75, -99999.75},
                          {-100000.25, -0.25},
                          {0.1, 0.1}};
    for (const Case& c : cases) EXPECT_EQ(ambientPhase(c.t, 1, false), c.want) << c.t;
    EXPECT_TRUE(std::signbit(ambientPhase(-0.0, 1, false)));
    EXPECT_TRUE(std::isnan(ambientPhase(std::nan(""), 1, false)));
    EXPECT_TRUE(std::isnan(ambientPhase(INFINITY, 1, false)));
}

TEST(Amb, ThePhaseIsTheLibrarysRemainderToTheBitAtEveryMagnitude) {
    // The players' time is the wall clock's: about 1.8e9 s today.
    std::mt19937_64 rng(20261229);
    std::uniform_real_distribution<double> exponent(0, 60);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 200000; ++i) {
        const double sign = (i & 1) != 0 ? -1 : 1;
        const double t = sign * std::exp2(exponent(rng)) * (1 + unit(rng));
        const double want = std::fmod(t, 100000.0);
        const double got = ambientPhase(t, 1, false);
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << std::hexfloat << t;
    }
    // Just below, at and just above whole periods, where the quotient rounds.
    for (const double k : {1.0, 2.0, 3.0, 17999.0, 18000.0, 1e9, 4.5e10}) {
        for (const double t : {std::nextafter(k * 100000.0, 0.0), k * 100000.0,
                               std::nextafter(k * 100000.0, INFINITY)}) {
            for (const double s : {1.0, -1.0}) {
                const double want = std::fmod(s * t, 100000.0);
                const double got = ambientPhase(s * t, 1, false);
                EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
                    << std::hexfloat << s * t;
            }
        }
    }
    const ReactiveEffect e = probe();
    EXPECT_EQ(e.renderT(100001, 2, KeyMap::k99(), {}), e.renderT(1, 2, KeyMap::k99(), {}));
}

// The colours of slots 7 and 2 in a frame.
std::array<uint8_t, 6> slots7and2(const Frame& f) {
    return {f[21], f[22], f[23], f[6], f[7], f[8]};
}

TEST(AmbHue, ThePlayersOwnLayoutDrawsAsAnyOther) {
    // The hue is the key's height: slot 7 sits at a quarter (yellow-green),
    // slot 2 at three quarters (violet); slot 128 lies past the frame.
    const ReactiveEffect e = ambHue("height", [](double, double, double y) { return y; });
    KeySlots keys = {KeySlot{7, "a", 4, Rect{100, 50, 20, 20}},
                     KeySlot{2, "b", 5, Rect{300, 170, 20, 20}},
                     KeySlot{128, "past", 6, Rect{400, 50, 20, 20}}};
    const std::array<uint8_t, 6> upright = {127, 255, 0, 127, 0, 255};
    const std::array<uint8_t, 6> flipped = {127, 0, 255, 127, 255, 0};
    struct Case {
        Transform tr;
        std::array<uint8_t, 6> want;
    };
    const Case cases[] = {{{}, upright}, {{.flipH = true}, upright}, {{.flipV = true}, flipped}};
    RenderContext::setLayout(&keys);
    for (const Case& c : cases) {
        const Frame f = e.renderT(0, 1, keys, c.tr);
        EXPECT_EQ(slots7and2(f), c.want);
        EXPECT_EQ(std::count(f.begin(), f.end(), 0), static_cast<long>(kFrameBytes - 4));
    }
    // Another list while this one is set is drawn from its own keys.
    KeySlots moved = keys;
    moved[0].rect.y = 170;
    EXPECT_EQ(slots7and2(e.renderT(0, 1, moved, {})),
              (std::array<uint8_t, 6>{127, 0, 255, 127, 0, 255}));
    // The list changed and set again: its keys are read afresh.
    keys[1].rect.y = 50;
    RenderContext::setLayout(&keys);
    EXPECT_EQ(slots7and2(e.renderT(0, 1, keys, {})),
              (std::array<uint8_t, 6>{127, 255, 0, 127, 255, 0}));
    RenderContext::setLayout(nullptr);
    EXPECT_EQ(slots7and2(e.renderT(0, 1, keys, {.flipV = true})),
              (std::array<uint8_t, 6>{127, 0, 255, 127, 0, 255}));
}

TEST(Duo, FloorLightsTheMixBetweenTheWaves) {
    const Rgb red{1, 0, 0}, blue{0, 0, 1};
    const KeySlot key{};
    const double pi = std::numbers::pi;

    // x = pi / 14 at phase 0: the first wave at its crest (w1 = 1), the
    // second at (cos 1 + 1) / 2; the background is fully covered.
    const double bright = std::pow((std::cos(1.0) + 1) / 2, 3);
    expectRgb(duoColour(red, blue, 0)(0, key, pi / 14, 0), {bright, 0, 1});
    expectRgb(duoColour(red, blue, 0.65)(0, key, pi / 14, 0), {bright, 0, 1});

    // x = -pi / 14: the first wave at its trough (w1 = 0), the second low at
    // (1 - cos 1) / 2: nearly black without a floor; with floor 0.65 the
    // background shows colour 1 (u = 0) at 0.65 of full strength.
    const double low = std::pow((1 - std::cos(1.0)) / 2, 3);
    expectRgb(duoColour(red, blue, 0)(0, key, -pi / 14, 0), {low, 0, 0});
    EXPECT_LT(low, 0.013);
    expectRgb(duoColour(red, blue, 0.65)(0, key, -pi / 14, 0),
              {(1 - 1.5 * low) * 0.65 + low, 0, 0});

    // Full waves never exceed 1.
    for (double px = 0; px < 1; px += 0.01) {
        const Rgb d = duoColour({1, 1, 1}, {1, 1, 1}, 1)(0.3, key, px, 0);
        EXPECT_LE(std::max({d.r, d.g, d.b}), 1.0);
    }
}

TEST(LoopFlow, FlowsTheColoursAroundTheLoop) {
    const AmbientFn f = loopFlowColour({"#FF0000", "#00FF00", "#0000FF"});
    const Stops stops = hsvStops({"#FF0000", "#00FF00", "#0000FF"});
    const KeySlot key{};
    const Rect& box = KeyMap::keyBox();
    for (const auto& [nx, ny, t] :
         {std::tuple{0.1, 0.2, 0.0}, std::tuple{0.9, 0.7, 1.3}, std::tuple{0.38, 0.5, 5.0}}) {
        const double x = (box.x + nx * box.w) / 655, y = (box.y + ny * box.h) / 240;
        expectRgb(f(t, key, x, y), hgrad(stops, loopPos(nx, ny) + t / 2.95));
    }
}

TEST(Ring, TurnsAroundTheLooksCentre) {
    const std::vector<std::string> hexes = {"#FF0000", "#00FF00", "#0000FF"};
    const Stops stops = hsvStops(hexes);
    const Rect& box = KeyMap::keyBox();
    auto at = [&](double nx, double ny) {
        return std::pair{(box.x + nx * box.w) / 655, (box.y + ny * box.h) / 240};
    };
    const KeySlot key{};

    // To the right of the default centre (0.5, 0.5) the angle is 0.
    const AmbientFn wheel = ringColour("旋转·测试", hexes, 0);
    auto [x, y] = at(0.8, 0.5);
    expectRgb(wheel(0, key, x, y), hgrad(stops, 0));
    expectRgb(wheel(0.9, key, x, y), hgrad(stops, 0.25));
    // Straight below: a quarter turn (y grows downwards).
    std::tie(x, y) = at(0.5, 0.9);
    expectRgb(wheel(0, key, x, y), hgrad(stops, 0.25));

    // The spiral adds twist times the distance.
    const AmbientFn spiral = ringColour("螺旋·测试", hexes, 0.55);
    std::tie(x, y) = at(0.8, 0.5);
    expectRgb(spiral(0, key, x, y), hgrad(stops, 0.3 * 1.6 * 0.55));

    // A centre the user moved on this board is followed.
    RenderContext::setBoard("ring-test");
    Centers::set("旋转", Point{0.8, 0.5}, "ring-test");
    std::tie(x, y) = at(0.8, 0.9);
    expectRgb(wheel(0, key, x, y), hgrad(stops, 0.25));
    Centers::resetAll("ring-test");
    RenderContext::setBoard(std::nullopt);
}

TEST(Ring, UnreadableColoursAreBlackStops) {
    const AmbientFn f = ringColour("旋转·坏", {"#nothex", "#nothex"}, 0);
    expectRgb(f(0.4, KeySlot{}, 0.3, 0.3), {0, 0, 0});
    const ReactiveEffect e = ring("旋转·坏", {"#FF0000", "oops"}, 0);
    EXPECT_EQ(e.name, "旋转·坏");
    EXPECT_TRUE(e.ambient);
}

TEST(KeyBox, IsTheK99KeyBox) {
    EXPECT_EQ(&ReactiveEffect::keyBox(), &KeyMap::keyBox());
    const Point p =
        inKeyBox((KeyMap::keyBox().x + KeyMap::keyBox().w) / 655, KeyMap::keyBox().y / 240);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);
}

TEST(AmbientAll, OnlyAmbientEffectsWithUniqueNames) {
    std::set<std::string> seen;
    for (const ReactiveEffect& e : ReactiveEffect::ambientAll()) {
        EXPECT_TRUE(seen.insert(e.name).second) << e.name;
        EXPECT_TRUE(e.render) << e.name;
    }
}

}  // namespace
}  // namespace ovik
