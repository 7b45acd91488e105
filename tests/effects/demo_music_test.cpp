// The demo groove that previews read, and which frame the meter hands to
// which thread.
#include "effects/demo_music.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "boards/render_board.h"
#include "effects/meters.h"

namespace ovik {
namespace {

constexpr double P = 60.0 / 122.0;

void expectSameFrame(const Music& a, const Music& b) {
    EXPECT_EQ(a.bands, b.bands);
    EXPECT_EQ(a.peaks, b.peaks);
    EXPECT_EQ(a.hist, b.hist);
    EXPECT_EQ(a.cols, b.cols);
    EXPECT_EQ(a.colPeaks, b.colPeaks);
    EXPECT_EQ(a.colHist, b.colHist);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.bass, b.bass);
    EXPECT_EQ(a.treble, b.treble);
    EXPECT_EQ(a.beatN, b.beatN);
    EXPECT_EQ(a.beatAge, b.beatAge);
    EXPECT_EQ(a.beatHit, b.beatHit);
}

TEST(DemoMusic, IsAFunctionOfTimeAlone) {
    for (double t : {0.0, 0.37, 12.5, 1234.567, 9999.9}) {
        SCOPED_TRACE(t);
        expectSameFrame(demoMusic(t), demoMusic(t));
        // The groove wraps every 10000 s.
        const Music a = demoMusic(t), b = demoMusic(t + 10000);
        EXPECT_EQ(a.beatN, b.beatN);
        for (size_t i = 0; i < a.bands.size(); ++i) EXPECT_NEAR(a.bands[i], b.bands[i], 1e-9);
        EXPECT_NEAR(a.level, b.level, 1e-9);
    }
    // Different moments differ.
    EXPECT_NE(demoMusic(1.0).bands, demoMusic(1.3).bands);
}

// Right on beat c: age 0, a full kick, the strength of every fourth beat.
TEST(DemoMusic, KicksOnEveryBeat) {
    struct Case {
        int64_t c;
        double hit;
        bool odd;
    };
    const Case cases[] = {{0, 1.0, false}, {1, 0.7, true},  {2, 0.7, false},
                          {3, 0.7, true},  {4, 1.0, false}, {9, 0.7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        // A hair past the beat, so that rounding cannot land in the beat before.
        const double T = static_cast<double>(c.c) * P + 1e-9;
        const Music m = demoMusic(T);
        EXPECT_EQ(m.beatN, c.c);
        EXPECT_NEAR(m.beatAge, 0, 1e-6);
        EXPECT_EQ(m.beatHit, c.hit);
        EXPECT_NEAR(m.bass, 0.95, 1e-6);
        EXPECT_NEAR(m.level, 0.75 + 0.1 * std::sin(0.7 * T), 1e-6);
        EXPECT_NEAR(m.pulse(), 0.55 + 0.45 * c.hit, 1e-5);
        // Odd beats add the accent to the treble.
        EXPECT_NEAR(m.treble, 0.4 + (c.odd ? 0.3 : 0.0) + 0.1 * std::sin(2.3 * T), 1e-6);
        ASSERT_EQ(m.beatCount, 4);
        for (int j = 0; j < 4; ++j) {
            const MusicBeat& b = m.beats[static_cast<size_t>(j)];
            EXPECT_EQ(b.n, c.c - j);
            EXPECT_NEAR(b.age, j * P, 1e-6);
            EXPECT_EQ(b.hit, (c.c - j) % 4 == 0 ? 1.0 : 0.7);
        }
    }
}

TEST(DemoMusic, TheKickLiftsTheBassBandsAndFades) {
    // Half a beat later the kick has faded: the low bands drop.
    const Music on = demoMusic(40 * P + 1e-9);
    const Music later = demoMusic(40 * P + 0.45);
    EXPECT_GT(on.bass, later.bass + 0.5);
    EXPECT_GT(on.bands[0] + on.bands[1], later.bands[0] + later.bands[1]);
}

TEST(DemoMusic, HistoriesArePastMomentsAndColumnsRepeatBands) {
    const double T = 77.3;
    const Music m = demoMusic(T);
    EXPECT_EQ(m.hist[0], m.bands);
    for (size_t u = 1; u < 8; ++u) {
        // Row u is the bands as they were 0.09 s x u earlier.
        EXPECT_EQ(m.hist[u], demoMusic(T - 0.09 * static_cast<double>(u)).bands) << u;
    }
    for (size_t i = 0; i < 18; ++i) {
        double peak = 0;
        for (int j = 0; j < 6; ++j) peak = std::max(peak, demoMusic(T - 0.12 * j).bands[i]);
        EXPECT_EQ(m.peaks[i], peak);
    }
    const std::array<size_t, 24> bandOf = {0, 1,  1,  2,  3,  4,  4,  5,  6,  7,  7,  8,
                                           9, 10, 10, 11, 12, 13, 13, 14, 15, 16, 16, 17};
    for (size_t j = 0; j < 24; ++j) {
        EXPECT_EQ(m.cols[j], m.bands[bandOf[j]]);
        EXPECT_EQ(m.colPeaks[j], m.peaks[bandOf[j]]);
        EXPECT_EQ(m.colHist[5][j], m.hist[5][bandOf[j]]);
    }
}

TEST(DemoMusic, StaysInRangeAndKeepsTheSilentRest) {
    for (double t = -3; t < 60; t += 0.173) {
        const Music m = demoMusic(t);
        for (const auto* arr : {&m.bands, &m.peaks}) {
            for (double v : *arr) ASSERT_TRUE(v >= 0 && v <= 1) << t;
        }
        for (const auto& row : m.hist) {
            for (double v : row) ASSERT_TRUE(v >= 0 && v <= 1) << t;
        }
        for (double v : m.cols) ASSERT_TRUE(v >= 0 && v <= 1) << t;
        ASSERT_FALSE(m.flowHist);
        ASSERT_EQ(m.raw[0], -120);
        ASSERT_EQ(m.raw[63], -120);
        ASSERT_EQ(m.histN, 0);
        ASSERT_EQ(m.histStep, 0.09);
    }
    // Before time 0 beats count negative and are never odd: no accent.
    const Music early = demoMusic(-P + 1e-9);
    EXPECT_EQ(early.beatN, -1);
    EXPECT_NEAR(early.treble, 0.4 + 0.1 * std::sin(2.3 * (-P + 1e-9)), 1e-6);
}

TEST(AudioMeter, PreviewsGetTheDemoPlayersTheMeter) {
    AudioMeter& meter = AudioMeter::shared();
    expectSameFrame(meter.read(42.5), demoMusic(42.5));
    RenderContext::setBoard("meter-board");
    // Nothing is captured: a player reads silence, never the demo.
    const Music m = meter.read(42.5);
    RenderContext::setBoard(std::nullopt);
    expectSameFrame(m, Music{});
    EXPECT_EQ(m.tune.colMix, 0);
    std::vector<double> bands(24, 0.5);
    EXPECT_EQ(meter.peek(bands), 0);
    EXPECT_EQ(bands, std::vector<double>(24, 0.0));
}

}  // namespace
}  // namespace ovik
