#include "effects/render_routines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "boards/mus_geo.h"
#include "effects/option_store.h"
#include "effects/reactive_effect.h"
#include "effects/render_context.h"
#include "support/expect_rgb.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::expectRgb;
using testing_support::OnBoard;

struct WipeCase {
    double x, y, t;
    int64_t kind;
    Rgb want;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const WipeCase& c, std::ostream* os) {
    *os << "kind " << c.kind << " at (" << c.x << ", " << c.y << ") t=" << c.t;
}

class RowWipeCases : public ::testing::TestWithParam<WipeCase> {};

TEST_P(RowWipeCases, PaintsRowsBehindTheFront) {
    const WipeCase& c = GetParam();
    expectRgb(rowWipe(c.x, c.y, c.t, c.kind), c.want);
}

// Worked through the steps: progress per kind, serpentine rows, the new colour
// with its flash behind the front, the darkened old colour ahead of it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RowWipeCases,
    ::testing::Values(
        WipeCase{0.3, 0.2, 1.37, 0, {0.096804325216907, 0.8800005746523791, 4.7887698263085e-06}},
        WipeCase{0.7, 0.6, 2.15, 5, {0.85, 0, 0.7395}},
        WipeCase{
            0.2, 0.4, 3.9, 7, {0.8800064184376212, 0.5280252458546424, 5.3486980176130876e-05}},
        WipeCase{0.9, 0.0, 0.1, 2, {0.221, 0, 0.85}},
        WipeCase{0.5, 0.8, 7.65, 4, {0.25188847516699175, 0.02993837547587131, 0.8835926050571046}},
        WipeCase{0.1, 0.6, 0.33, 3, {0.6034999210078853, 0, 0.8499998887435005}}));

TEST(RowWipe, SerpentineKindsMirrorOddRowsOnly) {
    for (double x : {0.1, 0.35, 0.8}) {
        // Row 3 (y = 0.6) runs backwards in kind 1, row 0 does not.
        expectRgb(rowWipe(x, 0.6, 1.23, 1), rowWipe(1 - x, 0.6, 1.23, 0));
        expectRgb(rowWipe(x, 0.0, 1.23, 1), rowWipe(x, 0.0, 1.23, 0));
    }
}

TEST(RowWipe, ExactlyOnTheFrontTheEdgeLiftsEverythingTo95) {
    // Kind 0, row 0, t = 0: the front sits at x = -0.15, so d = 0 there.
    expectRgb(rowWipe(-0.15, 0, 0, 0), {0.95, 0.95, 0.95});
}

TEST(DimBase, JudgesFromTestRendersAndRemembersPerName) {
    std::atomic<int> renders = 0;
    auto painter = [&renders](double level, int darkEvery) {
        return [&renders, level, darkEvery](double, const Presses&, const HeldSlots&, double,
                                            const KeySlots& keys) {
            ++renders;
            return ReactiveEffect::pack(keys, [&](const KeySlot& k) {
                if (darkEvery > 0 && k.slot % darkEvery == 0) return Rgb{};
                return Rgb{level, level, level};
            });
        };
    };
    ReactiveEffect bright;
    bright.name = "dim-test bright";
    bright.render = painter(20.5 / 255, 0);  // every key at 20
    EXPECT_FALSE(ReactiveEffect::dimBase(bright));
    EXPECT_EQ(renders, 24);

    ReactiveEffect holes;
    holes.name = "dim-test holes";
    holes.render = painter(1, 5);  // about a fifth of the keys dark
    EXPECT_TRUE(ReactiveEffect::dimBase(holes));

    ReactiveEffect dim;
    dim.name = "dim-test dim";
    dim.render = painter(19.5 / 255, 0);  // every key at 19: dark
    EXPECT_TRUE(ReactiveEffect::dimBase(dim));

    // Answered from memory the second time.
    renders = 0;
    EXPECT_FALSE(ReactiveEffect::dimBase(bright));
    EXPECT_EQ(renders, 0);

    ReactiveEffect music;
    music.name = "dim-test music";
    music.music = true;
    music.render = painter(1, 0);
    EXPECT_TRUE(ReactiveEffect::dimBase(music));
    EXPECT_EQ(renders, 0);

    // A frame too short for any key gives no samples: not dark.
    ReactiveEffect empty;
    empty.name = "dim-test empty";
    empty.render = [](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        return Frame{};
    };
    EXPECT_FALSE(ReactiveEffect::dimBase(empty));
}

TEST(EcgHeart, BreathingPulseAndShift) {
    OnBoard board("lights.test-ecg.");
    const Rgb base{1, 16 / 255.0, 48 / 255.0};  // "#FF1030"
    const Rgb other{1, 0x7A / 255.0, 0xB8 / 255.0};

    board.set("lights.ecg.heartBreath", "0");
    expectRgb(ecgHeartAt(3.3, std::nullopt), base);
    expectRgb(ecgHeartAt(3.3, 1.0), base);
    expectRgb(ecgHeartAt(3.3, 0.0), {0.55, 0.55 * base.g, 0.55 * base.b});

    board.set("lights.ecg.heartBreath", "1");
    board.set("lights.ecg.heartHz", "0.5");
    // t = 0: breath 0, so 30 %; t = 1: breath 1, full.
    expectRgb(ecgHeartAt(0, std::nullopt), {0.3, 0.3 * base.g, 0.3 * base.b});
    expectRgb(ecgHeartAt(1, std::nullopt), base);
    // A pulse stronger than the breath wins.
    expectRgb(ecgHeartAt(0, 0.5), {0.65, 0.65 * base.g, 0.65 * base.b});

    board.set("lights.ecg.heartShift", "1");
    expectRgb(ecgHeartAt(1, std::nullopt), other);
    expectRgb(ecgHeartAt(0, std::nullopt), {0.3, 0.3 * base.g, 0.3 * base.b});
}

TEST(Nailong, FaceWithBlinkingEyes) {
    KeyFit::use(KeyMap::k99());
    ASSERT_EQ(KeyFit::current(), KeyFit::identity());
    // A key without a usage is placed by its x, y.
    const KeySlot blank{3, "blank", 0, Rect{}};
    auto at = [&](double px, double py, double t, bool look = false) {
        return nailong(t, blank, px / 655, py / 240, look);
    };
    const Rgb body{1, 0.62, 0};
    // Esc, far from the eyes, by its K99 position whatever x, y say.
    expectRgb(nailong(0, KeySlot{0, "Esc", 41, Rect{}}, 0.5, 0.5, false), body);
    // The left eye's centre is its black pupil; to the side, green.
    expectRgb(at(135.5, 123.5, 0), {0, 0, 0});
    expectRgb(at(135.5 + 0.22 / 2.7291666666666665 * 655, 123.5, 0), {0, 1, 0.05});
    expectRgb(at(358.5, 123.5, 0), {0, 0, 0});
    // Above the centre the eye is open at t = 0 and shut mid-blink.
    const double above = 123.5 - 0.05 * 240;
    expectRgb(at(135.5 + 0.2 / 2.7291666666666665 * 655, above, 0), {0, 1, 0.05});
    expectRgb(at(135.5 + 0.2 / 2.7291666666666665 * 655, above, 5.5), body);
    expectRgb(at(135.5 + 0.2 / 2.7291666666666665 * 655, above, 11.5), body);  // 6 s loop
}

TEST(NeonRing, EasesBetweenNeighboursAndWraps) {
    expectRgb(neonRing(0), NEON_RING[0]);
    expectRgb(neonRing(6), NEON_RING[0]);
    expectRgb(neonRing(-1), NEON_RING[5]);
    expectRgb(neonRing(5.5), {0x3C / 255.0 / 2, (1 + 0xD2 / 255.0) / 2, (0xB4 / 255.0 + 1) / 2});
    expectRgb(neonRing(std::numeric_limits<double>::quiet_NaN()), NEON_RING[0]);
}

TEST(SoftBandMeter, LevelIsTheChoiceClampedToItsRange) {
    OnBoard board("lights.test-soft.");
    EXPECT_EQ(SoftBandMeter::level(), 2);  // default
    board.set("lights.softspec.level", "0");
    EXPECT_EQ(SoftBandMeter::level(), 0);
    board.set("lights.softspec.level", "1");
    EXPECT_EQ(SoftBandMeter::level(), 1);
    EXPECT_EQ(SoftBandMeter::levelOf(7), 2);
    EXPECT_EQ(SoftBandMeter::levelOf(-1), 0);
    EXPECT_EQ(SoftBandMeter::levelOf(std::numeric_limits<double>::quiet_NaN()), 2);
}

TEST(PeakNear, ComparesRowsOfTheBoardGeometry) {
    MusGeo::use(MusGeo::k99());
    const double n = static_cast<double>(MusGeo::current().rows);
    ASSERT_GE(n, 3);
    const double row = 1 / n;
    EXPECT_TRUE(peakNear(0.5 * row, 0.5 * row));
    EXPECT_TRUE(peakNear(1.5 * row, 0.5 * row));   // one row higher still counts
    EXPECT_FALSE(peakNear(2.5 * row, 0.5 * row));  // two rows does not
    EXPECT_TRUE(peakNear(0, 0.99));
    EXPECT_TRUE(peakNear(1.5, 1.2));  // beyond the last row counts as the last
}

TEST(MusCenter, ExpressesTheCentreInTheBoardsGeometry) {
    MusGeo::use(MusGeo::k99());
    const Point k99 = musCenter("旋转");
    EXPECT_NEAR(k99.x, 0.5, 1e-12);
    EXPECT_NEAR(k99.y, 0.5, 1e-12);

    KeySlots shifted = KeyMap::k99();
    for (KeySlot& k : shifted) k.rect.x += 100;
    MusGeo::use(MusGeo::of(shifted));
    const Point moved = musCenter("旋转");
    EXPECT_NEAR(moved.x, 0.5 - 100 / KeyMap::keyBox().w, 1e-9);
    EXPECT_NEAR(moved.y, 0.5, 1e-9);
    MusGeo::use(MusGeo::k99());
}

struct KindCase {
    int64_t code, kind;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

class KeyKindCases : public ::testing::TestWithParam<KindCase> {};

TEST_P(KeyKindCases, ClassifiesByUsage) {
    EXPECT_EQ(keyKind(KeySlot{1, "k", GetParam().code, Rect{}}), GetParam().kind)
        << "usage " << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(Usages, KeyKindCases,
                         ::testing::Values(KindCase{44, 7}, KindCase{0, 7}, KindCase{40, 3},
                                           KindCase{41, 2}, KindCase{4, 0}, KindCase{29, 0},
                                           KindCase{45, 0}, KindCase{56, 0}, KindCase{30, 1},
                                           KindCase{39, 1}, KindCase{58, 2}, KindCase{69, 2},
                                           KindCase{79, 4}, KindCase{82, 4}, KindCase{73, 5},
                                           KindCase{78, 5}, KindCase{83, 6}, KindCase{99, 6},
                                           KindCase{57, 3}, KindCase{70, 3}, KindCase{100, 3},
                                           KindCase{-1, 3}));

TEST(SineStep, TwoPhases) {
    EXPECT_DOUBLE_EQ(sineStep(0.92, 0), 1);
    EXPECT_DOUBLE_EQ(sineStep(0.02, 0), 0);
    EXPECT_NEAR(sineStep(0.47, 0), std::pow(0.5, 1.6), 1e-12);
    EXPECT_DOUBLE_EQ(sineStep(0.5, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(sineStep(0.2, 0.5), 0);
    EXPECT_DOUBLE_EQ(sineStep(0.7, 0.5), 1);
}

TEST(FlowBand, StripesAndTheirWobble) {
    OnBoard board("lights.test-flow.");
    // pos 0.1: the middle of a dark stripe; pos 0.26: fully lit.
    FlowBand b = flowBand(1, 0, 0);
    EXPECT_NEAR(b.pos, 0.1, 1e-12);
    EXPECT_NEAR(b.band, 0, 1e-12);
    b = flowBand(2.6, 0, 0);
    EXPECT_NEAR(b.band, 1, 1e-12);
    EXPECT_NEAR(flowBand(1, 0.3, 0.5).pos, 0.1 - 0.093 + 0.05, 1e-12);

    const double fixed = flowBand(1.7, 0.41, 0.33).band;
    board.set("lights.flow.mode", "1");
    EXPECT_NE(flowBand(1.7, 0.41, 0.33).band, fixed);
    EXPECT_NEAR(flowBand(1.7, 0.41, 0.33).pos, 0.17 - 0.31 * 0.41 + 0.033, 1e-12);
}

TEST(HeartR, BisectsTheHeartCurve) {
    // On the vertical axis the outline is at Y = +-1.
    EXPECT_NEAR(heartR(0, 1), 1, 2e-4);
    EXPECT_NEAR(heartR(0, 0.5), 0.5, 2e-4);
    EXPECT_NEAR(heartR(0, -2), 2, 2e-4);
    EXPECT_LT(heartR(0, 0), 0.001);
    EXPECT_NEAR(heartR(100, 0), 12, 2e-4);  // beyond the search: its top
}

TEST(HeartK, HeartScaleOfKeysAndTheDropSet) {
    KeyFit::use(KeyMap::k99());
    auto k99 = [](int64_t code) {
        for (const KeySlot& k : KeyMap::k99()) {
            if (k.code == code) return k;
        }
        return KeySlot{};
    };
    EXPECT_NEAR(heartK(k99(15)), 0.034, 1e-3);  // L, near the heart's centre
    EXPECT_NEAR(heartK(k99(13)), 0.746, 1e-3);  // J, inside
    EXPECT_NEAR(heartK(k99(41)), 3.366, 1e-3);  // Esc, far outside

    // A layout that leaves a key out of heart figures puts it far outside.
    KeySlots keys = {KeySlot{0, "L", 15, Rect{400, 120, 40, 40}},
                     KeySlot{1, "J", 13, Rect{320, 120, 40, 40}}};
    KeyFit::dropHeart(keys, {15});
    KeyFit::use(keys);
    EXPECT_EQ(heartK(keys[0]), 9);
    EXPECT_LT(heartK(keys[1]), 1);
    KeyFit::use(KeyMap::k99());
}

TEST(K99Pos, CentresByUsage) {
    const auto& pos = k99Pos();
    const Point enter = pos.at(40);
    EXPECT_DOUBLE_EQ(enter.x, 476);
    EXPECT_DOUBLE_EQ(enter.y, 142.5);
    EXPECT_EQ(pos.count(0), 0u);
}

}  // namespace
}  // namespace ovik
