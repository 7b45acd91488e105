// The K99's temporal dither.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/files/settings.h"
#include "drivers/k99/k99_dither_proto.h"

namespace ovik {
namespace {

// Clears the stored step before and after each test, because the dither reads it from settings
// shared by the whole process.
class DitherTest : public testing::Test {
  protected:
    void SetUp() override { platform::settings().remove(K99Dither::kStepKey); }
    void TearDown() override { SetUp(); }
    void step(int64_t s) { platform::settings().set(K99Dither::kStepKey, s); }
};

TEST_F(DitherTest, OffBelowAStepOfTwo) {
    // -1 stands for a step that was never stored, as step() is not called for it. In all three
    // rounds the very same frame object must come back, with no state built up.
    for (int s : {-1, 0, 1}) {
        if (s >= 0) step(s);
        K99Dither d;
        const Frame f{73, 100, 200};
        const Frame& out = d.apply(f);
        EXPECT_EQ(&out, &f) << s;
        EXPECT_TRUE(d.last().empty());
        EXPECT_TRUE(d.acc().empty());
        EXPECT_EQ(d.same(), 0);
    }
}

TEST_F(DitherTest, ValuesBetweenStepsAlternateInProportion) {
    step(7);
    K99Dither d;
    // Byte 3 changes every frame so the picture never counts as still; it
    // is below 70 and never dithered.
    int upper = 0;
    const int frames = 700;
    for (int i = 0; i < frames; ++i) {
        const Frame f{73, 73, 73, static_cast<uint8_t>(i % 2)};
        const Frame out = d.apply(f);
        ASSERT_TRUE(out[0] == 70 || out[0] == 77) << int(out[0]);
        EXPECT_EQ(out[1], out[0]);  // the channels of a slot share a phase
        EXPECT_EQ(out[3], f[3]);
        upper += out[0] == 77;
    }
    // 73 lies 3 above 70 on a step of 7, so 3 of 7 frames show 77: 300 of 700. The margin of 1
    // allows for where the phase starts.
    EXPECT_NEAR(upper, frames * 3 / 7, 1);
}

TEST_F(DitherTest, ValuesOnAStepBelowSeventyOrPastTheLastStepPass) {
    step(7);
    K99Dither d;
    // The last whole step is 36 * 7 = 252, so 253 and 255 have no upper neighbour within a byte.
    const Frame f{0, 69, 70, 77, 245, 252, 253, 255};
    for (int i = 0; i < 10; ++i) {
        const Frame& out = d.apply(f);
        EXPECT_EQ(&out, &f);  // nothing to change: the frame itself
    }
}

TEST_F(DitherTest, TheLastWholeStepIsStillDithered) {
    step(10);  // 25 whole steps end at 250: 249 lies between 240 and 250
    K99Dither d;
    Frame f{249, 249, 249, 0};
    bool sawUpper = false;
    for (int i = 0; i < 20; ++i) {
        f[3] = static_cast<uint8_t>(i % 2);  // keep the picture moving
        const Frame out = d.apply(f);
        EXPECT_TRUE(out[0] == 240 || out[0] == 250);
        sawUpper |= out[0] == 250;
    }
    EXPECT_TRUE(sawUpper);
}

TEST_F(DitherTest, StepsAbove255ChangeNothing) {
    step(300);
    K99Dither d;
    const Frame f{73, 100, 200};
    EXPECT_EQ(&d.apply(f), &f);
}

TEST_F(DitherTest, AStillPictureIsSentUnditheredAfter36Frames) {
    step(7);
    K99Dither d;
    const Frame f{73, 73, 73};
    for (int i = 1; i <= 40; ++i) {
        const Frame& out = d.apply(f);
        if (i <= 36) {
            EXPECT_NE(&out, &f) << i;
            EXPECT_NE(out[0], 73) << i;
        } else {
            EXPECT_EQ(&out, &f) << i;
        }
    }
    // The first of the 40 frames has nothing to equal, which leaves 39 repeats. Frame 36 is the
    // 35th repeat and still dithered; frame 37 is the first sent plain.
    EXPECT_EQ(d.same(), 39);
    const Frame g{74, 74, 74};
    EXPECT_NE(&d.apply(g), &g);
    EXPECT_EQ(d.same(), 0);
    EXPECT_EQ(d.last(), g);
}

TEST_F(DitherTest, PhasesAreRebuiltPerLengthAndSharedWithinASlot) {
    step(7);
    K99Dither d;
    d.apply(Frame(6, 77));
    ASSERT_EQ(d.acc().size(), 6u);
    const double g = 0.6180339887;
    EXPECT_EQ(d.acc()[0], 0);
    EXPECT_EQ(d.acc()[2], 0);
    EXPECT_DOUBLE_EQ(d.acc()[3], g);
    EXPECT_DOUBLE_EQ(d.acc()[5], g);

    d.apply(Frame(9, 77));
    ASSERT_EQ(d.acc().size(), 9u);
    // The third slot starts at twice the golden fraction less its whole part, about 0.236. Both
    // warm-up frames hold 77, a whole step, so they leave the starting phases unchanged.
    EXPECT_DOUBLE_EQ(d.acc()[8], 2 * g - 1);

    // The remainders carry over from frame to frame.
    Frame f(9, 77);
    f[0] = 73;
    d.apply(f);
    // 73 leaves 3 of a step of 7, added to a phase of 0. The sum stays below 1, so this frame
    // shows 70 and the rest is kept.
    EXPECT_DOUBLE_EQ(d.acc()[0], 3.0 / 7);
    EXPECT_EQ(d.acc()[1], 0);
}

}  // namespace
}  // namespace ovik
