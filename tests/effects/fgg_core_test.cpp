// The FGG core's shared pieces: spectrum conversion, beat detector and
// tempo, key grid, fixed-step runner and canvas helpers.
#include "effects/vendor/fgg_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "effects/meters.h"

namespace ovik {
namespace {

using namespace FggCore;

// --- Spectrum ----------------------------------------------------------------

TEST(FggSpectrum, BinsMapToTheBandThatHoldsTheirFrequency) {
    struct Case {
        int bin;
        int band;
    };
    // 0 Hz and 23.4 Hz lie below the spectrum and take band 0; 46.9 Hz lies
    // 6.2 bands up; 15984 Hz is still in the top band; 16008 Hz is above.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 6}, {682, 63}, {683, -1}, {1023, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(binRaw()[static_cast<size_t>(c.bin)], c.band) << "bin " << c.bin;
    }
    EXPECT_EQ(binOct()[682], 0.0);
    EXPECT_NEAR(binOct()[1023], std::log2(1023 * 23.4375 / 16000), 1e-12);
}

TEST(FggSpectrum, RestingLevelIsSilence) {
    Bins out{};
    out.fill(7);
    std::vector<double> raw(64, -120);
    EXPECT_FALSE(waDb(raw, out));
    EXPECT_EQ(out[0], 7) << "silence leaves the output alone";
    EXPECT_FALSE(waDb({}, out));
    EXPECT_FALSE(waDb(std::vector<double>(10, -20), out)) << "too short to be a spectrum";

    Bins bytes{};
    bytes.fill(9);
    bytesOf(raw, bytes);
    for (double b : bytes) ASSERT_EQ(b, 0);

    raw[5] = -118.5;  // a whisper above the resting level
    EXPECT_TRUE(waDb(raw, out));
}

TEST(FggSpectrum, BinsTakeTheirBandAndRollOffAbove16kHz) {
    std::vector<double> raw(64);
    for (int k = 0; k < 64; ++k) raw[static_cast<size_t>(k)] = -60 + k;
    Bins db{};
    ASSERT_TRUE(waDb(raw, db));
    EXPECT_DOUBLE_EQ(db[0], -60 - 79.9);
    EXPECT_DOUBLE_EQ(db[2], -54 - 79.9);
    EXPECT_DOUBLE_EQ(db[682], 3 - 79.9);
    // 40 dB per octave above 16 kHz, from the top band's level.
    EXPECT_NEAR(db[1023], 3 - 40 * std::log2(1023 * 23.4375 / 16000) - 79.9, 1e-9);
}

TEST(FggSpectrum, ByteScaleRunsFromMinus100ToMinus30Db) {
    struct Case {
        double db, byte;
    };
    const Case cases[] = {{-120, 0}, {-100, 0}, {-65, 127}, {-30, 255}, {-10, 255}, {-99.8, 0}};
    for (const Case& c : cases) EXPECT_EQ(byteOf(c.db), c.byte) << c.db;
}

TEST(FggSpectrum, DemoSpectrumFollowsTheDemoMusicBands) {
    for (double t : {0.0, 12.34, 1.7e9}) {
        const Raw r = demoRaw(t);
        const Music m = AudioMeter::demo(t);
        // The lowest band lies below 40 Hz (the bottom of the band scale), the
        // top one above 14 kHz (its top).
        EXPECT_DOUBLE_EQ(r[0], m.band(0) * 52 - 4.1);
        EXPECT_DOUBLE_EQ(r[63], m.band(1) * 52 - 4.1);
        for (double v : r) {
            EXPECT_GE(v, -4.1);
            EXPECT_LE(v, 47.9);
        }
    }
}

// --- Random generator ----------------------------------------------------------

TEST(FggRng, XorshiftSequenceRepeatsFromItsSeed) {
    Rng a{0x9E3779B97F4A7C15ull}, b{0x9E3779B97F4A7C15ull};
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 100; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        const double x = a.next();
        EXPECT_EQ(x, b.next());
        EXPECT_EQ(x, static_cast<double>(s >> 11) / 9007199254740992.0);
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 1);
    }
}

// --- Beat detector -------------------------------------------------------------

Bins bassOnly(double level) {
    Bins b{};
    for (int i = 0; i <= 100; ++i) b[static_cast<size_t>(i)] = level;
    return b;
}

TEST(FggBeat, EnergyIsRootMeanSquare) {
    const std::vector<double> v = {3, 4, 0, 0};
    EXPECT_DOUBLE_EQ(Beat::energy(v, 0, 1), std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(Beat::energy(v, 1, 1), 4);
    EXPECT_DOUBLE_EQ(Beat::energy(v, 2, 3), 0);
}

TEST(FggBeat, MedianOfOddAndEvenCounts) {
    EXPECT_EQ(Beat::median(std::vector<double>{5, 1, 3}), 3);
    EXPECT_EQ(Beat::median(std::vector<double>{4, 1, 3, 10}), 3.5);
    EXPECT_EQ(Beat::median(std::vector<double>{2}), 2);
}

std::vector<double> beatsEvery(std::initializer_list<double> gaps) {
    std::vector<double> t = {1000};
    for (double g : gaps) t.push_back(t.back() + g);
    return t;
}

TEST(FggBeat, TempoFromBeatTimes) {
    struct Case {
        const char* what;
        std::vector<double> times;
        double bpm;
    };
    const Case cases[] = {
        {"steady 500 ms", beatsEvery({500, 500, 500, 500, 500, 500, 500}), 120},
        {"250 ms is too fast to count", beatsEvery({250, 250, 250, 250}), 0},
        {"one beat", {1000}, 0},
        {"alternating 400/800: the short beat wins", beatsEvery({400, 800, 400, 800, 400, 800}),
         150},
        {"three intervals: plain median", beatsEvery({400, 800, 800}), 75},
        {"four intervals, double length: the short one", beatsEvery({400, 800, 800, 800}), 150},
        {"an outlier is dropped", beatsEvery({500, 500, 500, 500, 500, 500, 500, 1400}), 120},
        {"slow beats", beatsEvery({1400, 1400}), 43},
        {"out-of-range gaps are skipped", beatsEvery({600, 200, 600, 2000, 600}), 100},
    };
    for (const Case& c : cases) EXPECT_EQ(Beat::bpm(c.times), c.bpm) << c.what;

    // Only the last 30 beats count: 40 slow beats, then 30 quick ones.
    std::vector<double> t = {0};
    for (int i = 0; i < 40; ++i) t.push_back(t.back() + 1200);
    for (int i = 0; i < 30; ++i) t.push_back(t.back() + 500);
    EXPECT_EQ(Beat::bpm(t), 120);
}

TEST(FggBeat, NeedsTenStepsOfHistoryBeforeItJudges) {
    Beat b;
    for (int i = 0; i < 9; ++i) {
        // Wildly alternating energy: would be beats if judged.
        const auto r = b.detect(bassOnly(i % 2 ? 250 : 10), i * 16.0);
        EXPECT_FALSE(r.beat[0]) << i;
        EXPECT_EQ(r.conf[0], 0) << i;
    }
    EXPECT_TRUE(b.beatT[0].empty());
    EXPECT_EQ(b.hist[0].size(), 9u);
}

TEST(FggBeat, SpikeAfterSteadyLevelIsABeatWithConfidence) {
    Beat b;
    double now = 0;
    for (int i = 0; i < 300; ++i, now += 16) b.detect(bassOnly(100), now);
    ASSERT_EQ(b.hist[0].size(), 50u);
    // The warm-up itself may have beaten while the mean rose from 0.
    const size_t before = b.beatT[0].size();

    // A rise to 130: mean 104.5, ratio 1.2440, variance 97.54, threshold
    // 1.25 * (1 - 0.3 * 9.876 / 104.5) = 1.21456; flux 30 boosts the score by
    // 1.2 to 1.4928 and adds 0.3: conf = (1.4928 - 1.21456) / 0.60728 + 0.3.
    const auto r = b.detect(bassOnly(130), now);
    EXPECT_TRUE(r.beat[0]);
    EXPECT_FALSE(r.beat[1]) << "silent bands are never judged";
    EXPECT_FALSE(r.beat[2]);
    EXPECT_NEAR(r.conf[0], 0.7582, 2e-3);
    ASSERT_EQ(b.beatT[0].size(), before + 1);
    EXPECT_EQ(b.beatT[0].back(), now);
    EXPECT_EQ(b.lastBeat[0], now);

    // A second spike 32 ms later is too soon to be another beat; it may only
    // show a swell of at most 0.4.
    b.detect(bassOnly(100), now + 16);
    const auto again = b.detect(bassOnly(180), now + 32);
    EXPECT_FALSE(again.beat[0]);
    EXPECT_GT(again.conf[0], 0);
    EXPECT_LE(again.conf[0], 0.4);
    EXPECT_EQ(b.beatT[0].size(), before + 1);

    // 80 ms after the beat it may beat again.
    b.detect(bassOnly(100), now + 48);
    b.detect(bassOnly(100), now + 64);
    EXPECT_TRUE(b.detect(bassOnly(250), now + 80).beat[0]);
}

TEST(FggBeat, KeepsTheLastThirtyBeats) {
    Beat b;
    double now = 0;
    for (int n = 0; n < 40; ++n) {
        for (int i = 0; i < 30; ++i, now += 16) b.detect(bassOnly(100), now);
        b.detect(bassOnly(200), now);
        now += 16;
    }
    EXPECT_EQ(b.beatT[0].size(), 30u);
    EXPECT_EQ(b.hist[0].size(), 50u);
    for (size_t i = 1; i < b.beatT[0].size(); ++i) EXPECT_GT(b.beatT[0][i], b.beatT[0][i - 1]);
}

// --- Grid ------------------------------------------------------------------

GridKey key(double x, double y, int64_t code = 0, double w = 18, double h = 18) {
    return GridKey{x, y, w, h, code, false};
}

TEST(FggGrid, PitchFromTheFirstQualifyingKeyPair) {
    struct Case {
        const char* what;
        std::vector<GridKey> keys;
        int cols;
    };
    const Case cases[] = {
        // Q and W 20 apart: a key 60 right of Q is three columns on.
        {"Q/W", {key(0, 0, 20), key(20, 0, 26), key(60, 0)}, 4},
        // Q and W on top of each other do not qualify; A/S 30 apart do.
        {"A/S after a degenerate Q/W",
         {key(0, 0, 20), key(0, 0, 26), key(0, 30, 4), key(30, 30, 22), key(90, 30)},
         4},
        {"1/2", {key(0, 0, 30), key(15, 0, 31), key(60, 0)}, 5},
        // No pair: 1.05 x the median key width (20) = 21; 63 / 21 = 3.
        {"median width", {key(0, 0, 0, 20), key(63, 0, 0, 20), key(10, 0, 0, 30)}, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(grid(c.keys, "t").cols, c.cols) << c.what;
}

TEST(FggGrid, RowsGroupWithinHalfAKeyHeightOfTheRowsFirstKey) {
    // Height 10: tolerance 5. y 5 joins the row of y 0; 5.01 opens a new one;
    // y 8 joins that one; 10.02 lies more than 5 below its opener (5.01),
    // though within 5 of y 8, and opens a third row.
    const std::vector<GridKey> keys = {key(40, 8, 0, 18, 10), key(0, 0, 0, 18, 10),
                                       key(20, 5, 0, 18, 10), key(10, 5.01, 0, 18, 10),
                                       key(60, 10.02, 0, 18, 10)};
    const Grid g = grid(keys, "rows");
    std::vector<std::vector<int>> ids;
    for (const auto& row : g.rows) {
        ids.emplace_back();
        for (const Grid::Member& m : row) ids.back().push_back(m.id);
    }
    const std::vector<std::vector<int>> want = {{1, 2}, {3, 0}, {4}};
    EXPECT_EQ(ids, want);
}

TEST(FggGrid, HColumnAndHeartAndCanvasPoints) {
    std::vector<GridKey> keys = {key(0, 0, 20), key(19, 0, 26), key(95, 0, 11), key(190, 40)};
    keys[3].inHeart = true;
    const Grid g = grid(keys, "tag-1");
    EXPECT_EQ(g.n, 4);
    EXPECT_EQ(g.tag, "tag-1");
    EXPECT_EQ(g.cols, 11);
    EXPECT_EQ(g.hCol, 5);
    EXPECT_FALSE(g.inHeart(0));
    EXPECT_TRUE(g.inHeart(3));
    // Centre (95, 20) lands on (400, 250); one pitch (19) is 38 canvas units.
    EXPECT_EQ(g.pts[2].x, 400.5);
    EXPECT_EQ(g.pts[0].x, 400 - 190 + 0.5);
    EXPECT_EQ(g.pts[0].y, 250 - 40 + 0.5);
    EXPECT_EQ(g.pts[3].x, 400 + 190 + 0.5);
    EXPECT_EQ(g.pts[3].y, 250 + 40 + 0.5);

    // Without H the centre column is cols / 2; far keys clamp to the canvas.
    const Grid wide = grid(std::vector<GridKey>{key(0, 0, 20), key(10, 0, 26), key(300, 0)}, "w");
    EXPECT_EQ(wide.cols, 31);
    EXPECT_EQ(wide.hCol, 15);
    EXPECT_EQ(wide.pts[0].x, 0.5);
    EXPECT_EQ(wide.pts[2].x, 799.5);
}

TEST(FggGrid, EmptyKeyListGivesTheEmptyGrid) {
    const Grid g = grid(std::vector<GridKey>{}, "none");
    EXPECT_EQ(g.n, 0);
    EXPECT_EQ(g.cols, 0);
    EXPECT_EQ(g.hCol, 0);
    EXPECT_TRUE(g.rows.empty());
    EXPECT_TRUE(g.pts.empty());
    EXPECT_EQ(g.tag, "none");
}

// --- Runner ------------------------------------------------------------------

// Records every step it is given.
class Probe : public Sim {
  public:
    using Sim::Sim;
    void tick(std::span<const double> raw, double ms) override {
        ++ticks;
        lastMs = ms;
        rawSize = raw.size();
        raw0 = raw.empty() ? 0 : raw[0];
        for (Rgb& c : out) c = {ticks / 1000.0, 0, 0};
    }
    int ticks = 0;
    double lastMs = 0;
    size_t rawSize = 0;
    double raw0 = 0;
};

struct RunnerFixture : ::testing::Test {
    Grid g = grid(std::vector<GridKey>{key(0, 0), key(20, 0)}, "layout-a");
    int builds = 0;
    int rawReads = 0;
    Probe* last = nullptr;
    MakeSim make = [this](const Grid& gr) {
        ++builds;
        auto p = std::make_unique<Probe>(gr);
        last = p.get();
        return p;
    };
    RawFn raw = [this] {
        ++rawReads;
        Raw r{};
        r.fill(-50);
        return r;
    };
    Runs runs;

    int ticksAt(double now, bool live, double speed = 1) {
        runs.frame("fx", live, now, speed, g, raw, make);
        return last->ticks;
    }
};

TEST_F(RunnerFixture, PreviewStartsOneAndAHalfSecondsInOnTheDemoSpectrum) {
    EXPECT_EQ(ticksAt(1000, false), 93);
    EXPECT_EQ(rawReads, 0) << "a preview never reads the meter";
    EXPECT_EQ(last->rawSize, 64u);
    const Runs::Run* run = runs.find("fx");
    ASSERT_NE(run, nullptr);
    EXPECT_DOUBLE_EQ(last->raw0, demoRaw(run->tickT)[0]);
    EXPECT_NEAR(last->lastMs, run->tickT * 1000, 1e-6);
}

TEST_F(RunnerFixture, LiveStartsNowAndReadsTheMeterOncePerFrame) {
    EXPECT_EQ(ticksAt(1000, true), 0);
    EXPECT_EQ(ticksAt(1000.1, true), 6);  // 0.1 s of 16 ms steps
    EXPECT_EQ(rawReads, 2);
    EXPECT_EQ(last->raw0, -50);
    EXPECT_EQ(builds, 1);
}

TEST_F(RunnerFixture, RebuildsOnTimeGoingBackLongPauseOrNewLayout) {
    struct Step {
        double now;
        bool rebuilt;
    };
    const Step steps[] = {
        {1000, true}, {1000.5, false}, {1001.01, true}, {1001.0, true}, {1001.2, false},
    };
    int expectBuilds = 0;
    for (const Step& s : steps) {
        ticksAt(s.now, true);
        if (s.rebuilt) ++expectBuilds;
        EXPECT_EQ(builds, expectBuilds) << "at " << s.now;
    }
    g.tag = "layout-b";
    ticksAt(1001.3, true);
    EXPECT_EQ(builds, expectBuilds + 1) << "another layout";
}

TEST_F(RunnerFixture, SpeedScalesSimulatedTimeDownToFivePercent) {
    ticksAt(1000, true, 0.01);
    for (int i = 1; i <= 10; ++i) ticksAt(1000 + 0.4 * i, true, 0.01);
    // 4 s of real time at the 0.05 floor is 0.2 s: 12 whole steps.
    EXPECT_EQ(last->ticks, 12);
    EXPECT_EQ(builds, 1);
}

TEST_F(RunnerFixture, AtMost120StepsAndTheBacklogIsDropped) {
    ticksAt(1000, true, 100);
    EXPECT_EQ(ticksAt(1000.5, true, 100), 120);  // 50 s owed, 120 taken
    const Runs::Run* run = runs.find("fx");
    EXPECT_DOUBLE_EQ(run->tickT, run->simT);
    EXPECT_EQ(ticksAt(1000.6, true, 1), 126);  // then only what is new
}

TEST_F(RunnerFixture, SeparateKeysRunSeparately) {
    runs.frame("one", false, 1000, 1, g, raw, make);
    Probe* one = last;
    runs.frame("two", false, 1000.2, 1, g, raw, make);
    EXPECT_EQ(one->ticks, 93);
    EXPECT_EQ(builds, 2);
}

TEST_F(RunnerFixture, NonFiniteTimeDrawsNothing) {
    EXPECT_TRUE(runs.frame("fx", true, std::nan(""), 1, g, raw, make).empty());
    EXPECT_EQ(builds, 0);
}

// --- Drawing helpers -------------------------------------------------------------

void expectRgb(const Rgb& got, const Rgb& want, const char* what) {
    EXPECT_NEAR(got.r, want.r, 1e-9) << what;
    EXPECT_NEAR(got.g, want.g, 1e-9) << what;
    EXPECT_NEAR(got.b, want.b, 1e-9) << what;
}

TEST(FggDraw, HslAsInCss) {
    expectRgb(hsl(0, 100, 50), {255, 0, 0}, "red");
    expectRgb(hsl(120, 100, 50), {0, 255, 0}, "green");
    expectRgb(hsl(-120, 100, 50), {0, 0, 255}, "negative hue wraps");
    expectRgb(hsl(600, 100, 50), {0, 0, 255}, "hue beyond a turn wraps");
    expectRgb(hsl(77, 0, 50), {127.5, 127.5, 127.5}, "grey");
    expectRgb(hsl(0, 150, 120), {255, 255, 255}, "clamped to 100 %");
    expectRgb(hsl(30, 100, 50), {255, 127.5, 0}, "orange");
}

TEST(FggDraw, CoverageAndBlur) {
    EXPECT_EQ(cov(0, 1), 1);
    EXPECT_EQ(cov(0.5, 1), 0.5);
    EXPECT_EQ(cov(1, 1), 0);
    EXPECT_EQ(cov(0, 0.2), 0.6);
    EXPECT_NEAR(FggCore::erf(1), 0.8427007929, 3e-7);
    EXPECT_NEAR(FggCore::erf(-0.5), -0.5204998778, 3e-7);
    EXPECT_NEAR(FggCore::erf(0), 0, 1e-8);
    EXPECT_NEAR(blurCov(0, 4, 10), blurCov(-0.0, 4, 10), 1e-12);
    EXPECT_NEAR(blurCov(3, 4, 10), blurCov(-3, 4, 10), 1e-9) << "symmetric about the line";
    EXPECT_GT(blurCov(0, 4, 10), blurCov(10, 4, 10));
    EXPECT_LT(blurCov(200, 4, 10), 1e-9);
}

TEST(FggDraw, SegmentAndArcDistances) {
    EXPECT_DOUBLE_EQ(segDist(5, 3, 0, 0, 10, 0), 3);
    EXPECT_DOUBLE_EQ(segDist(13, 4, 0, 0, 10, 0), 5);
    EXPECT_DOUBLE_EQ(segDist(3, 4, 0, 0, 0, 0), 5);

    const double pi = std::numbers::pi;
    // A point at angle 0 and distance 12 from an arc of radius 10 spanning
    // -0.1 .. 0.1 (given as 2 pi - 0.1 .. 2 pi + 0.1).
    EXPECT_NEAR(arcDist(12, 0, 10, 2 * pi - 0.1, 2 * pi + 0.1, 12, 0, 0, 0), 2, 1e-12);
    // Outside the span: distance to the nearer end point.
    const double d = arcDist(10, pi / 2, 10, 0, 0.5, 0, 10, 0, 0);
    EXPECT_NEAR(d, std::hypot(10 * std::cos(0.5), 10 - 10 * std::sin(0.5)), 1e-12);
}

TEST(FggDraw, AdditiveCapsAndAlphaBlends) {
    Rgb c{200, 10, 0};
    addC(c, {100, 100, 100}, 0.5);
    expectRgb(c, {250, 60, 50}, "add");
    addC(c, {100, 0, 0}, 1);
    expectRgb(c, {255, 60, 50}, "capped");
    Rgb o{0, 100, 200};
    over(o, {100, 100, 100}, 0.25);
    expectRgb(o, {25, 100, 175}, "over");
}

TEST(FggConstants, ModesHeartAndColours) {
    EXPECT_EQ(modes()[0], "波形跳动");
    EXPECT_EQ(modes()[5], "S线律动");
    expectRgb(heartColor(), {1.0, 45 / 255.0, 85 / 255.0}, "heart");
    int n = 0;
    for (int64_t u = 0; u < 256; ++u) n += isHeartCode(u) ? 1 : 0;
    EXPECT_EQ(n, 20);
    EXPECT_TRUE(isHeartCode(230));
    EXPECT_TRUE(isHeartCode(37));
    EXPECT_FALSE(isHeartCode(11));
    expectRgb(rgb(0x0080FF), {0, 128 / 255.0, 1}, "hex");
}

}  // namespace
}  // namespace ovik
