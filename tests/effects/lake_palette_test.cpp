// Expected values were worked through the steps of each routine by hand
// arithmetic in double precision (seeds and salts wrapping at 32 bits).
#include "effects/lake_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/option_store.h"
#include "effects/render_context.h"
#include "support/expect_rgb.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::expectRgb;
using testing_support::OnBoard;

// Red at a quarter, cyan-ish, a pale blue: one stop per colour.
const Stops kPalette = {{0.9583333333333334, 1.0, 1.0},
                        {0.5499999999999999, 1.0, 1.0},
                        {0.6666666666666666, 0.7777777777777777, 0.9}};

// Fixes the tables the lake kinds read, so a change in their derivation shows here and not only as
// shifted colours in later tests.
TEST(LakeTables, SunAndSwell) {
    EXPECT_NEAR(lakeSunL().x, -0.5933618117209785, 1e-15);
    EXPECT_NEAR(lakeSunL().z, 0.5439149940775637, 1e-15);
    EXPECT_NEAR(lakeSunH().x, -0.3376703295828774, 1e-15);
    EXPECT_NEAR(lakeSunH().z, 0.8786111182080397, 1e-15);
    // Raising lakeP0 to 2.2 gives back 0.12, so a key with no light at all still keeps 12 %
    // brightness after gamma on the kinds that use the floor.
    EXPECT_DOUBLE_EQ(lakeP0, std::pow(0.12, 1 / 2.2));

    // The swell's seeds use negative salts: their 32-bit wrap matters here.
    const std::array<LakeWave, 6> want = {{
        {5.7047753823096725, 1.979286703722059, 1.6280683186436231, 2.387398240795357, 0},
        {2.5260501231028942, 7.214498435454552, 2.4182983295534033, 4.394319650257764, 0},
        {-4.225105468358255, 4.117690087968037, 2.904010135069026, 0.7997717184599143, 0},
        {-8.297197671796798, -0.9050401084562172, 1.9592431737492424, 4.050702880291478, 0},
        {-2.99912427353659, -6.628626373250948, 2.521644761567387, 0.6850186161287344, 0},
        {3.309512212276762, -5.010696664280517, 1.7687898322576168, 3.5310799301889095, 0},
    }};
    // Compares kx, ky, w and p only; the fifth number of each row takes no part. Order matters,
    // since wave i is matched with row i.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(lakeSwell()[i].kx, want[i].kx, 1e-12) << i;
        EXPECT_NEAR(lakeSwell()[i].ky, want[i].ky, 1e-12) << i;
        EXPECT_NEAR(lakeSwell()[i].w, want[i].w, 1e-12) << i;
        EXPECT_NEAR(lakeSwell()[i].p, want[i].p, 1e-12) << i;
    }
}

// One sample point with its expected results. The cases below fill it by position, so reordering
// fields would silently swap inputs of the same type.
struct LightCase {
    double x, y, t;
    int64_t kind;
    double light;
    Rgb colour;  // lakeColor over kPalette without a single colour
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const LightCase& c, std::ostream* os) {
    *os << "kind " << c.kind << " at (" << c.x << ", " << c.y << ") t=" << c.t;
}

class LakeCases : public ::testing::TestWithParam<LightCase> {};

TEST_P(LakeCases, LightAndColourOfEachKind) {
    const LightCase& c = GetParam();
    // The light is checked apart from the colour, so a failure of the second expectation alone
    // points to the palette step, floor, gamma or white mix.
    EXPECT_NEAR(lakeLight(c.x, c.y, c.t, c.kind), c.light, 1e-9);
    expectRgb(lakeColor(kPalette, c.x, c.y, c.t, c.kind, std::nullopt), c.colour);
}

// Kind 4 as an example: 101.7 / 3.6 = 28.25, so stop 28 mod 3 = 1 is held. Light 0.770 is lifted
// to 0.381 + 0.619 * 0.770 = 0.858, and gamma 2.2 makes that 0.714, the expected blue. The white
// share is 0.08 * 0.770^3 = 0.0365, which times 0.714 gives the red of 0.026. Kind 6 differs: its
// light is 1 and yet its colour is almost black, so its brightness does not come from lakeLight.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LakeCases,
    ::testing::Values(LightCase{0.1,
                                0.1,
                                1.0,
                                0,
                                0.9991907150791739,
                                {0.9988990608768064, 0.07971806729346123, 0.3095133156892975}},
                      LightCase{0.55,
                                0.9,
                                20.2,
                                1,
                                0.023433983030431756,
                                {0.026052301182845985, 0.026052301182845985, 0.11723488595784018}},
                      LightCase{0.77,
                                0.13,
                                12.9,
                                2,
                                0.3128420273269962,
                                {0.29594337182284214, 0.0007248929557151138, 0.07452951267249687}},
                      LightCase{0.5,
                                0.5,
                                3.3,
                                3,
                                0.4773443097204407,
                                {0.1670661411375471, 0.003685345907303255, 0.4235386232549923}},
                      LightCase{0.12,
                                0.8,
                                101.7,
                                4,
                                0.7701689835075076,
                                {0.026082042264924277, 0.5073891179344258, 0.7136635789356414}},
                      LightCase{0.66,
                                0.35,
                                5.05,
                                5,
                                0.5882358166090044,
                                {0.005067078141233427, 0.2193468984415056, 0.31118110714162217}},
                      LightCase{
                          0.4,
                          0.6,
                          2.2,
                          6,
                          1,
                          {0.02640846084465161, 2.1622815952674855e-07, 0.003561431603546877}},
                      LightCase{0.9,
                                0.2,
                                8.75,
                                7,
                                0.03178493817558649,
                                {0.02464933692592872, 0.020656784741229298, 0.10932109424389441}},
                      LightCase{0.25,
                                0.75,
                                4.4,
                                8,
                                0.5768767428648854,
                                {0.007878178308719577, 0.36143812157639327, 0.5129638115482533}},
                      LightCase{0.58,
                                0.27,
                                9.1,
                                9,
                                0.09707714294191948,
                                {0.03311408407285001, 0.03311408407285001, 0.14897097844863982}}));

// At t = 2.2 the palette would still hold its first stop, a red. Both results are strongest in
// blue, like the single colour, so nothing of the palette gets through.
TEST(LakeColor, SingleColourReplacesThePalette) {
    const Rgb single{0.2, 0.5, 0.9};
    expectRgb(lakeColor(kPalette, 0.4, 0.6, 2.2, 6, single),
              {0.0031532731063429772, 0.009614305931273695, 0.023767636383002402});
    expectRgb(lakeColor(kPalette, 0.4, 0.6, 2.2, 4, single),
              {0.19762653139015157, 0.4312198223083873, 0.7426775435327017});
}

// White stays white under the white mix, since 1 + (1 - 1) * w = 1, which leaves brightness as the
// only factor. The empty palette is allowed because a single colour is given, so lakeColor must
// not index the stops in that case.
TEST(LakeColor, BlobsSkipTheFloorLift) {
    // Under white the colour is the light after gamma: kind 5 without the
    // floor, the others lifted to it.
    const Rgb white{1, 1, 1};
    const double blob = lakeLight(0.66, 0.35, 5.05, 5);
    // Light 0.588 gives 0.311 without the floor; with the lift it would be 0.524, far outside the
    // tolerance. One channel is enough, as all three are equal under white.
    EXPECT_NEAR(lakeColor({}, 0.66, 0.35, 5.05, 5, white).g, std::pow(blob, 2.2), 1e-12);
    const double swell = lakeLight(0.66, 0.35, 5.05, 4);
    EXPECT_NEAR(lakeColor({}, 0.66, 0.35, 5.05, 4, white).g,
                std::pow(lakeP0 + (1 - lakeP0) * swell, 2.2), 1e-12);
}

// Both calls use the same point and moment, so the kind is the only cause of the different slopes
// (gx 0.121 against 0.558). The point lies at x = 1.3, past the right edge of the key box, where
// slopes must still be defined.
TEST(LakeSlope, RaindropsOnlyOnTheRainyKind) {
    const LakeSlope rain = lakeLitGrad(1.3, 0.4, 10.6, 7);
    EXPECT_NEAR(rain.gx, 0.12052715924188057, 1e-12);
    EXPECT_NEAR(rain.gy, 0.059713576288329386, 1e-12);
    const LakeSlope calm = lakeLitGrad(1.3, 0.4, 10.6, 6);
    EXPECT_NEAR(calm.gx, 0.5581041394511097, 1e-12);
    EXPECT_NEAR(calm.gy, 0.2352870776880156, 1e-12);
}

// One frame serves every key of a board and keeps what keys share (cells,
// drops, glints): each key, whatever order the keys come in and wherever they
// lie, inside the cells the frame keeps or far outside them, gets exactly the
// colour a frame of its own gives it.
TEST(LakeFrame, SharedByManyKeysGivesEachItsOwnColour) {
    constexpr int kSteps = 21;
    for (int64_t kind : {0, 2, 3, 4, 5, 6, 7, 8, 9}) {
        for (double t : {0.05, 7.31, 1234.5}) {
            // Built outside the direction loop on purpose: the backward pass then meets a frame
            // already filled by the forward one. A new frame per pass would no longer test reuse
            // of kept cells.
            LakeFrame shared(kPalette, t, kind, std::nullopt);
            for (bool backwards : {false, true}) {
                for (int i = 0; i < kSteps; ++i) {
                    for (int j = 0; j < kSteps; ++j) {
                        // Mirrors the index, so the backward pass starts at 20, which is x = 3.5,
                        // and visits the same points in reverse.
                        const int a = backwards ? kSteps - 1 - i : i;
                        const int b = backwards ? kSteps - 1 - j : j;
                        // -2.5 to 3.5 across, -2.5 to 3.5 down.
                        const double x = -2.5 + 0.3 * a, y = -2.5 + 0.3 * b;
                        // Equality is exact, not near: a kept value must be the very one a new
                        // frame would work out. The assertion stops at the first mismatch instead
                        // of reporting thousands of points.
                        ASSERT_EQ(shared.color(x, y),
                                  lakeColor(kPalette, x, y, t, kind, std::nullopt))
                            << "kind " << kind << " t " << t << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// Time is measured in steps of 3.6 s. The whole part picks the stop, modulo their number, and the
// fraction decides between holding it and easing to the next.
TEST(LakePalette, StepsHoldThenEase) {
    // 0.5 * 3.6 s in: still the first colour; at 3.6 s the second.
    EXPECT_EQ(lakePaletteStep(kPalette, 1.8), kPalette[0]);
    const Hsv second = lakePaletteStep(kPalette, 3.6);
    EXPECT_NEAR(second.h, kPalette[1].h, 1e-12);
    EXPECT_NEAR(second.v, kPalette[1].v, 1e-12);
    // Halfway through the ease the hue goes the short way (through 0.75).
    const Hsv mid = lakePaletteStep(kPalette, 3.6 * 0.91);
    // Halfway between 0.9583 and 0.55 is 0.7542. The direct distance, 0.408, is under half a turn,
    // so the hue does not wrap through 0 here.
    EXPECT_NEAR(mid.h, 0.7541666666666664, 1e-9);
    // 2.95 steps is late in the third step, so the ease wraps from the last stop to the first. The
    // expected values fit a smoothstep over the last 18 % of a step: (0.95 - 0.82) / 0.18 = 0.722
    // gives weight 0.811, and v = 0.9 + 0.1 * 0.811 = 0.981.
    const Hsv late = lakePaletteStep(kPalette, 3.6 * 2.95);
    EXPECT_NEAR(late.h, 0.903320759030636, 1e-9);
    EXPECT_NEAR(late.s, 0.9580856576741353, 1e-9);
    EXPECT_NEAR(late.v, 0.9811385459533609, 1e-9);

    // With one stop the next colour is the same one, so easing must return it bit for bit. 3.5 and
    // 100.3 fall inside the ease, and -7 checks that a negative step still gives a valid index.
    const Stops one = {{0.3, 0.6, 0.8}};
    for (double t : {0.0, 1.0, 3.5, 3.6, 100.3, -7.0}) {
        EXPECT_EQ(lakePaletteStep(one, t), one[0]) << t;
    }
    // Converting NaN to an integer is undefined in C++, so it must be caught before it becomes an
    // index; the first stop is the agreed answer.
    EXPECT_EQ(lakePaletteStep(kPalette, std::numeric_limits<double>::quiet_NaN()), kPalette[0]);
}

TEST(LakeNoise, LatticePointsGiveTheirCornerValue) {
    EXPECT_NEAR(lakeNoise(3, -2, 5, 111), 0.30719531963281227, 1e-15);
    // This point lies between lattice points on all three axes, so it tests the blending of
    // corners, including a negative coordinate whose cell starts at -1.
    EXPECT_NEAR(lakeNoise(0.25, 1.5, -0.75, 121), 0.46882752578553194, 1e-12);
}

// The steps build on each other: options set earlier stay in force for the later checks, so their
// order matters.
TEST(LakeMono, OverrideThenOptions) {
    OnBoard board("lights.test-lake.");
    const Rgb optionColour{0, 0xB4 / 255.0, 1};  // the default "#00B4FF"

    EXPECT_EQ(lakeMonoFrom(std::nullopt), std::nullopt);
    board.set("lights.lake.cmode", "1");
    // Only the mode has been set so far, so the colour comes from the option's default.
    EXPECT_EQ(lakeMonoFrom(std::nullopt), optionColour);
    board.set("lights.lake.color", "#102030");
    EXPECT_EQ(lakeMonoFrom(std::nullopt), (Rgb{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0}));

    // The override wins over the options either way.
    EXPECT_EQ(lakeMonoFrom(std::string("off")), std::nullopt);
    EXPECT_EQ(lakeMonoFrom(std::string("#FF0000")), (Rgb{1, 0, 0}));
    // An override that cannot be parsed means no single colour. It does not fall back to the
    // options, although they still ask for #102030 at this point.
    EXPECT_EQ(lakeMonoFrom(std::string("not a colour")), std::nullopt);
    board.set("lights.lake.cmode", "0");
    // The override works with the mode switched off, and its leading # may be left out.
    EXPECT_EQ(lakeMonoFrom(std::string("00FF00")), (Rgb{0, 1, 0}));
}

}  // namespace
}  // namespace ovik
