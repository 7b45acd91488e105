#include "effects/vendor/marzel_core.h"

#include <gtest/gtest.h>

#include <cmath>

#include "boards/render_board.h"

namespace ovik {
namespace {

using namespace MarzelCore;

// A frame whose raw spectrum is `db` in every band.
Music loud(double db) {
    Music m;
    m.raw.fill(db);
    return m;
}

TEST(MarzelCore, BandLayout) {
    EXPECT_EQ(bins14(0), (std::pair<int, int>{1, 2}));
    EXPECT_EQ(bins14(5), (std::pair<int, int>{7, 8}));
    EXPECT_EQ(bins14(13), (std::pair<int, int>{91, 930}));
    const std::pair<int, int> want[] = {{0, 7},   {8, 10},  {11, 12}, {13, 14}, {15, 16},
                                        {17, 19}, {20, 22}, {23, 25}, {26, 28}, {29, 32},
                                        {33, 35}, {36, 39}, {40, 42}, {43, 63}};
    for (int b = 0; b < bands; ++b) {
        const std::vector<int>& raw = map14()[size_t(b)];
        ASSERT_FALSE(raw.empty()) << b;
        EXPECT_EQ(raw.front(), want[b].first) << b;
        EXPECT_EQ(raw.back(), want[b].second) << b;
        EXPECT_EQ(int(raw.size()), want[b].second - want[b].first + 1) << b;
    }
    for (int i = 0; i < 23; ++i) EXPECT_EQ(rawCorr()[size_t(i)], 0.0) << i;
    EXPECT_GT(rawCorr()[23], 0.0);
    EXPECT_NEAR(rawCorr()[63], 6.8, 0.1);
}

TEST(MarzelCore, MagnitudesAndLevels) {
    Music m;  // silent: -120 everywhere
    for (double v : mags(m.raw)) EXPECT_EQ(v, 0.0);
    // A raw value at the peak level (corrected) is magnitude 1; values at
    // -119 dB or below do not count.
    m.raw[5] = rawPeakDb;
    m.raw[6] = -119;
    m.raw[63] = rawPeakDb - rawCorr()[63];
    const auto g = mags(m.raw);
    EXPECT_DOUBLE_EQ(g[0], 1.0);
    EXPECT_DOUBLE_EQ(g[13], 1.0);
    EXPECT_EQ(g[1], 0.0);
    // Levels: (base + 0.18) * (sqrt(mag * gain) - floor) * 255, limited and
    // truncated.
    std::array<double, bands> one{};
    one[0] = 1;
    one[13] = 0.01;
    const auto lv = slow14(one, 1);
    EXPECT_EQ(lv[0], 255);
    EXPECT_EQ(lv[13], int((3.3 + 0.18) * 0.1 * 255));
    EXPECT_EQ(lv[1], 0) << "below the floor";
}

// The first call analyses at once and answers 0; further calls at the same
// time answer the same for every key without touching the state; later
// times rise towards the sound.
TEST(MarzelCore, FirstCallAndSameTime) {
    Tracker tracker;
    const Music m = loud(40);
    EXPECT_EQ(tracker.bandFor("lights.a", m, 100, 0.5), 0.0);
    EXPECT_EQ(tracker.bandFor("lights.a", m, 100, 0.2), 0.0);
    const double a = tracker.bandFor("lights.a", m, 100.033, 0.5);
    EXPECT_GT(a, 0.0);
    // Same time, a silent frame: the stored levels answer, nothing changes.
    EXPECT_EQ(tracker.bandFor("lights.a", Music(), 100.033, 0.5), a);
    EXPECT_GT(tracker.bandFor("lights.a", m, 100.066, 0.5), a);
    EXPECT_LE(tracker.bandFor("lights.a", m, 100.1, 0.5), outGain);
}

TEST(MarzelCore, TimeJumpsStartAfresh) {
    Tracker tracker;
    const Music m = loud(40);
    for (double t = 10; t < 11; t += 0.033) (void)tracker.bandFor("lights.a", m, t, 0.5);
    EXPECT_GT(tracker.bandFor("lights.a", m, 11.0, 0.5), 0.1);
    EXPECT_EQ(tracker.bandFor("lights.a", m, 11.6, 0.5), 0.0) << "more than 0.5 s ahead";
    EXPECT_GT(tracker.bandFor("lights.a", m, 11.65, 0.5), 0.0);
    EXPECT_EQ(tracker.bandFor("lights.a", m, 11.0, 0.5), 0.0) << "behind";
    // Each board keeps its own state.
    EXPECT_EQ(tracker.bandFor("lights.b", m, 11.65, 0.5), 0.0);
}

// Silence lets the shown levels fall; the gain learnt from the sound stays,
// so the same sound afterwards reads as it did.
TEST(MarzelCore, SilenceFallsAndKeepsTheGain) {
    Tracker tracker;
    const Music m = loud(30);
    double t = 50;
    for (; t < 55; t += 0.033) (void)tracker.bandFor("lights.a", m, t, 0.3);
    const double before = tracker.bandFor("lights.a", m, t, 0.3);
    t += 0.033;
    for (double end = t + 1; t < end; t += 0.033)
        (void)tracker.bandFor("lights.a", Music(), t, 0.3);
    EXPECT_LT(tracker.bandFor("lights.a", Music(), t, 0.3), 0.01);
    t += 0.033;
    for (double end = t + 1; t < end; t += 0.033) (void)tracker.bandFor("lights.a", m, t, 0.3);
    EXPECT_NEAR(tracker.bandFor("lights.a", m, t, 0.3), before, 0.01);
}

TEST(MarzelCore, PositionsOutsideTheRowAnswerAsItsEnds) {
    Tracker tracker;
    Music m;
    m.raw.fill(-120);
    for (int j = 0; j < 8; ++j) m.raw[size_t(j)] = 50;  // only the lowest band
    double t = 5;
    for (; t < 6; t += 0.033) (void)tracker.bandFor("lights.a", m, t, 0);
    const double low = tracker.bandFor("lights.a", m, t, 0);
    EXPECT_GT(low, 0.1);
    EXPECT_EQ(tracker.bandFor("lights.a", m, t, -3), low);
    EXPECT_EQ(tracker.bandFor("lights.a", m, t, 1), tracker.bandFor("lights.a", m, t, 7));
    EXPECT_LT(tracker.bandFor("lights.a", m, t, 1), low);
}

// Renders for no board read the frame's own band lookup.
TEST(MarzelCore, OffBoardReadsThePlainBands) {
    Tracker tracker;
    Music m;
    m.bands.fill(0.4);
    RenderContext::setBoard(std::nullopt);
    EXPECT_DOUBLE_EQ(tracker.band(m, 1, 0.5), m.band(0.5));
    RenderContext::setBoard("k99");
    EXPECT_EQ(tracker.band(loud(40), 1, 0.5), 0.0) << "a board's first call";
    RenderContext::setBoard(std::nullopt);
}

}  // namespace
}  // namespace ovik
