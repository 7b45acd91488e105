// The IPI stage (which canvas pixels each key reads), the 512-bin analyser
// and the bass beat detector.
#include "effects/vendor/ipi_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/vendor/ipi_canvas.h"

namespace ovik::IpiCore {
namespace {

struct PixelPos {
    int x, y;
};

PixelPos pos(int index) {
    return {index % W, index / W};
}

// The key pitch decides the scale: a layout 22 units wide whose two 2 x 1
// keys are 20 apart reads 11 x 5 pixel boxes with a pitch of 20 (scale
// 213.33 / (0.76 * 20 + 22)), but 18 x 9 boxes when the pitch falls back to
// 1.05 x the median width (scale 213.33 / (0.76 * 2.1 + 22)).
TEST(IpiStage, PitchComesFromTheFirstNeighbourPairFound) {
    struct Case {
        const char* what;
        std::vector<StageKey> keys;
        size_t boxPixels;
    };
    const std::vector<Case> cases = {
        {"Q W", {{1, 0.5, 2, 1, 20}, {21, 0.5, 2, 1, 26}}, 55},
        {"A S", {{1, 0.5, 2, 1, 4}, {21, 0.5, 2, 1, 22}}, 55},
        {"Z X", {{1, 0.5, 2, 1, 29}, {21, 0.5, 2, 1, 27}}, 55},
        {"1 2", {{1, 0.5, 2, 1, 30}, {21, 0.5, 2, 1, 31}}, 55},
        {"no pair", {{1, 0.5, 2, 1, 0}, {21, 0.5, 2, 1, 0}}, 162},
        {"half a pair", {{1, 0.5, 2, 1, 20}, {21, 0.5, 2, 1, 0}}, 162},
        // Q and W closer than half a key height are passed over for A and S.
        {"Q W too close",
         {{1, 0.5, 2, 1, 20}, {1.3, 0.5, 2, 1, 26}, {1, 0.5, 2, 1, 4}, {21, 0.5, 2, 1, 22}},
         55},
        {"Q W too close, nothing else",
         {{1, 0.5, 2, 1, 20}, {1.3, 0.5, 2, 1, 26}, {21, 0.5, 2, 1, 0}},
         162},
    };
    for (const Case& c : cases) {
        const Stage st = stage(c.keys, "t");
        ASSERT_EQ(st.idx.size(), c.keys.size()) << c.what;
        EXPECT_EQ(st.idx.back().size(), c.boxPixels) << c.what;
    }
}

TEST(IpiStage, RowOfOneUnitKeysReadsThirteenByThirteenNearestFirst) {
    std::vector<StageKey> keys;
    for (int i = 0; i < 15; ++i) {
        const int64_t code = i == 3 ? 20 : i == 4 ? 26 : 0;  // Q and W one unit apart
        keys.push_back({i + 0.5, 0.5, 1, 1, code});
    }
    const Stage st = stage(keys, "row");
    EXPECT_EQ(st.n, 15);
    EXPECT_EQ(st.tag, "row");
    const double s = 213.33333333333334 / 15.76;  // 13.536 pixels per unit
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::vector<int>& list = st.idx[k];
        ASSERT_EQ(list.size(), 169u) << k;
        const double px = (keys[k].x - 7.5) * s + 160, py = 90;
        double last = -1;
        for (const int p : list) {
            const PixelPos q = pos(p);
            const double dx = q.x + 0.5 - px, dy = q.y + 0.5 - py;
            EXPECT_LT(std::abs(dx), 6.5 + 1e-9);
            EXPECT_LT(std::abs(dy), 6.5 + 1e-9);
            const double d = dx * dx + dy * dy;
            EXPECT_GE(d, last) << "key " << k << " not nearest first";
            last = d;
        }
        // The nearest pixel centre; on a tie (px whole) the earlier column.
        const double fx = std::floor(px);
        const PixelPos first = pos(list.front());
        EXPECT_EQ(first.x, static_cast<int>(px == fx ? fx - 1 : fx)) << k;
        EXPECT_EQ(first.y, 89) << k;
    }
}

TEST(IpiStage, TinyKeyReadsItsNearestPixel) {
    const std::vector<StageKey> keys = {
        {0.5, 0.5, 1, 1, 0}, {14.5, 0.5, 1, 1, 0}, {7.5, 0.5, 0.05, 0.05, 0}};
    const Stage st = stage(keys, "tiny");
    ASSERT_EQ(st.idx[2].size(), 1u);
    const PixelPos p = pos(st.idx[2][0]);
    EXPECT_EQ(p.x, 160);
    EXPECT_EQ(p.y, 90);
}

TEST(IpiStage, KeysOffTheCanvasReadOnlyWhatIsOnIt) {
    // Two 1 x 1 keys stacked so far apart that their 20 x 20 boxes centre
    // about 5.2 pixels inside the top and bottom edges: 15 rows of 20 remain.
    const std::vector<StageKey> partly = {{0.5, 0.5, 1, 1, 0}, {0.5, 1.92942, 1, 1, 0}};
    const Stage st = stage(partly, "partly");
    ASSERT_EQ(st.idx[0].size(), 300u);
    ASSERT_EQ(st.idx[1].size(), 300u);
    for (const int p : st.idx[0]) EXPECT_LE(pos(p).y, 14);
    for (const int p : st.idx[1]) EXPECT_GE(pos(p).y, 165);

    const std::vector<StageKey> wholly = {{0.5, 0.5, 1, 1, 0}, {0.5, 10, 1, 1, 0}};
    const Stage off = stage(wholly, "off");
    EXPECT_TRUE(off.idx[0].empty());
    EXPECT_TRUE(off.idx[1].empty());
}

TEST(IpiStage, NoKeysGivesTheEmptyStage) {
    const Stage st = stage({}, "none");
    EXPECT_EQ(st.n, 0);
    EXPECT_TRUE(st.idx.empty());
    EXPECT_EQ(st.tag, "none");
}

TEST(IpiAnalyser, BinsMapOntoMusicBands) {
    struct Case {
        int bin;
        int band;
        double octaves;
    };
    for (const Case& c :
         {Case{0, 0, 0}, Case{1, 5, 0}, Case{371, 63, 0},
          Case{372, -1, std::log2(372 * binHz / 16000)}, Case{511, -1, 0.45988623160777947}}) {
        EXPECT_EQ(binRaw()[static_cast<size_t>(c.bin)], c.band) << c.bin;
        EXPECT_NEAR(binOct()[static_cast<size_t>(c.bin)], c.octaves, 1e-12) << c.bin;
    }
    for (size_t i = 1; i < nBins; ++i) {
        if (binRaw()[i] >= 0) {
            EXPECT_GE(binRaw()[i], binRaw()[i - 1]) << i;
        }
    }
}

TEST(IpiAnalyser, SteadyToneRisesOverSeveralAnalyses) {
    std::vector<double> raw(64, 20.0);  // 20 dB everywhere: -56.9 dB after the offset
    Analyser an;
    std::vector<double> bin10;
    std::vector<double> last;
    for (int i = 0; i < 60; ++i) {
        last = an.bytes(raw);
        ASSERT_EQ(last.size(), 512u);
        bin10.push_back(last[10]);
    }
    // (20 log10(1 - 0.6^n) - 56.9 + 85) * 4.25, floored: 85, 102, 110 ... 119.
    EXPECT_EQ(bin10[0], 85);
    EXPECT_EQ(bin10[1], 102);
    EXPECT_EQ(bin10[2], 110);
    EXPECT_EQ(bin10.back(), 119);
    // Above 16 kHz the level rolls off 40 dB per octave from the top band.
    const double level511 = 20 - 40 * 0.45988623160777947 - dbOffset;
    EXPECT_EQ(last[511], std::floor((level511 + 85) * 4.25));
}

TEST(IpiAnalyser, OneLoudBandLightsItsBins) {
    std::vector<double> raw(64, -120.0);
    raw[5] = 40;  // -36.9 dB after the offset: byte 204 once settled
    Analyser an;
    std::vector<double> out;
    for (int i = 0; i < 60; ++i) an.bytes(raw, out);
    EXPECT_EQ(out[1], 204);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);  // bin 2 (86 Hz) lies in a higher band
}

TEST(IpiAnalyser, SilenceDecaysToZero) {
    Analyser an;
    std::vector<double> out;
    for (int i = 0; i < 60; ++i) an.bytes(std::vector<double>(64, 20.0), out);
    std::vector<double> seen;
    for (int i = 0; i < 10; ++i) {
        an.bytes({}, out);
        seen.push_back(out[10]);
    }
    // Each analysis keeps 0.6 of the amplitude: 4.44 dB, about 19 bytes less.
    EXPECT_EQ(seen[0], std::floor((20 * std::log10(0.6) - 56.9 + 85) * 4.25));
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i - 1] > 0) {
            EXPECT_LT(seen[i], seen[i - 1]) << i;
        }
    }
    EXPECT_EQ(seen.back(), 0);
    // A spectrum at rest (-120 dB everywhere) counts as silence too.
    Analyser rest;
    for (const double v : rest.bytes(std::vector<double>(64, -120.0))) EXPECT_EQ(v, 0);
}

// Levels every 30 ms (the window of 116.69 ms then holds the last three).
std::vector<bool> run(BeatG& g, const std::vector<double>& levels, double sensitivity = 50,
                      double t0 = 0) {
    std::vector<bool> out;
    for (size_t i = 0; i < levels.size(); ++i) {
        out.push_back(g.detect(t0 + 30.0 * static_cast<double>(i), levels[i], sensitivity));
    }
    return out;
}

int beats(const std::vector<bool>& v) {
    int n = 0;
    for (const bool b : v) n += b ? 1 : 0;
    return n;
}

std::vector<double> steady(double v, size_t n) {
    return std::vector<double>(n, v);
}

TEST(IpiBeat, SteadyLevelNeverFires) {
    BeatG g;
    EXPECT_EQ(beats(run(g, steady(0.4, 100))), 0);
}

TEST(IpiBeat, OneStepUpFiresOnceAndAgainOnlyAfterSettling) {
    BeatG g;
    std::vector<double> levels = steady(0.1, 20);
    for (int i = 0; i < 20; ++i) levels.push_back(0.2);
    const std::vector<bool> got = run(g, levels);
    EXPECT_EQ(beats(got), 1);
    EXPECT_TRUE(got[20]);
    // Once the average has caught up, the next step fires again.
    EXPECT_TRUE(g.detect(40 * 30.0, 0.3));
}

TEST(IpiBeat, SensitivitySetsTheRiseNeeded) {
    // Thresholds: 0.025 at 100, 0.0412 at 50, 0.0680 at 0.
    struct Case {
        double sensitivity, rise;
        bool fires;
    };
    for (const Case& c :
         {Case{100, 0.03, true}, Case{50, 0.03, false}, Case{50, 0.05, true}, Case{0, 0.05, false},
          Case{0, 0.07, true}, Case{-20, 0.07, true}, Case{150, 0.026, true}}) {
        BeatG g;
        std::vector<double> levels = steady(0.1, 10);
        levels.push_back(0.1 + c.rise);
        EXPECT_EQ(run(g, levels, c.sensitivity).back(), c.fires)
            << "sensitivity " << c.sensitivity << " rise " << c.rise;
    }
}

TEST(IpiBeat, RiseIsMeasuredFromBeforeItBegan) {
    // 0.13 then 0.145: against the window mean (0.11) the second rise is only
    // 0.035, but the level has risen twice in a row, so it is measured from
    // the mean before the rise (0.1): 0.045, a beat at sensitivity 50.
    BeatG g;
    std::vector<double> levels = steady(0.1, 10);
    levels.push_back(0.13);
    levels.push_back(0.145);
    const std::vector<bool> got = run(g, levels);
    EXPECT_FALSE(got[10]);
    EXPECT_TRUE(got[11]);
}

TEST(IpiBeat, BeatsAreAtLeastTheMergeTimeApart) {
    BeatG g;
    std::vector<double> times;
    double t = 0;
    for (int i = 0; i < 20; ++i, t += 10) g.detect(t, 0.1);
    for (int i = 0; i < 40; ++i, t += 10) {
        if (g.detect(t, i % 2 == 0 ? 0.6 : 0.1)) times.push_back(t);
    }
    ASSERT_GE(times.size(), 2u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], BeatG::merge);
}

TEST(IpiBeat, FirstTwoCallsAfterAPauseNeverFire) {
    BeatG g;
    EXPECT_FALSE(g.detect(0, 0));
    EXPECT_FALSE(g.detect(30, 1));
    EXPECT_TRUE(g.detect(60, 1));  // two levels in the window now
    for (double t = 90; t < 400; t += 30) g.detect(t, 0);
    // A pause of more than 250 ms forgets everything.
    EXPECT_FALSE(g.detect(700, 0));
    EXPECT_FALSE(g.detect(730, 1));
    EXPECT_TRUE(g.detect(760, 1));
}

TEST(IpiBeat, RepeatedOrBrokenCallsChangeNothing) {
    BeatG g;
    run(g, {0.1, 0.1, 0.1, 0.12});
    const BeatG before = g;
    auto same = [&](const BeatG& now) {
        return now.t == before.t && now.n == before.n && now.r == before.r && now.i == before.i &&
               now.a == before.a && now.armed == before.armed && now.s.size() == before.s.size();
    };
    EXPECT_FALSE(g.detect(90, 0.9));  // same time as the last call
    EXPECT_TRUE(same(g));
    EXPECT_FALSE(g.detect(60, 0.9));  // earlier
    EXPECT_TRUE(same(g));
    EXPECT_FALSE(g.detect(std::numeric_limits<double>::quiet_NaN(), 0.9));
    EXPECT_FALSE(g.detect(std::numeric_limits<double>::infinity(), 0.9));
    EXPECT_FALSE(g.detect(120, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(same(g));
    // Levels outside 0..1 are clamped: 5 counts as 1.
    EXPECT_TRUE(g.detect(120, 5));
    EXPECT_EQ(g.r, 1.0);
}

}  // namespace
}  // namespace ovik::IpiCore
