// The FGG music simulation: column heights of the rising spectrum, silence,
// the heart, the flowing line and the ripples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/ambient_groups.h"
#include "effects/vendor/fgg_core.h"
#include "effects/vendor/fgg_sims.h"

namespace ovik {
namespace {

using namespace FggCore;

TEST(FggSpectrumHeight, HeightsFromTheBandConfidences) {
    struct Case {
        const char* what;
        double x;
        std::vector<double> conf;
        int rows;
        double h;
    };
    const Case cases[] = {
        {"no confidence", 0.3, {0, 0, 0}, 6, 0},
        // Low band alone: the leftmost column is the low band at its full
        // weight, base 1.35 plus the capped gain 0.4.
        {"bass at the left", 0, {1, 0, 0}, 5, 5 * 1.75},
        {"bass at the right", 1, {1, 0, 0}, 5, 0},
        // High band alone: base 0.92 plus the capped gain 0.15.
        {"treble at the right", 1, {0, 0, 1}, 5, 5 * 1.07},
        {"treble at the left", 0, {0, 0, 1}, 5, 0},
        // Balanced: no boost; the first column is the low mix at 0.5.
        {"balanced", 0, {0.5, 0.5, 0.5}, 6, 6 * 0.5 * (1.35 + 0.25)},
        // Mids dominate: their region widens and the middle weight grows.
        {"mids in the middle", 0.5, {0, 1, 0}, 4, 5.173484},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(spectrumHeight(c.x, c.conf, c.rows), c.h, 1e-5) << c.what;
    }
}

TEST(FggSpectrumHeight, DominantBandIsTallestOnItsSide) {
    auto argmax = [](std::vector<double> conf) {
        double best = -1, at = -1;
        for (int i = 0; i <= 100; ++i) {
            const double h = spectrumHeight(i / 100.0, conf, 6);
            if (h > best) {
                best = h;
                at = i / 100.0;
            }
        }
        return at;
    };
    EXPECT_LT(argmax({1, 0.1, 0.1}), 0.2);
    EXPECT_GT(argmax({0.1, 0.1, 1}), 0.8);
    const double mid = argmax({0.1, 1, 0.1});
    EXPECT_GT(mid, 0.35);
    EXPECT_LT(mid, 0.65);
}

// A board of five rows of twelve keys, pitch 19; the heart codes sit on the
// right half of rows 1 to 3; H (11) in the middle row.
Grid board() {
    std::vector<GridKey> keys;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 12; ++c) {
            GridKey k{19.0 * c + 9.5, 19.0 * r + 9.5, 18, 18, 0, false};
            if (r == 1 && c == 1) k.code = 20;  // Q
            if (r == 1 && c == 2) k.code = 26;  // W
            if (r == 2 && c == 6) k.code = 11;  // H
            k.inHeart = r >= 1 && r <= 3 && c >= 7 && c <= 10;
            keys.push_back(k);
        }
    }
    return grid(keys, "board");
}

std::vector<double> level(double db) {
    return std::vector<double>(64, db);
}

// Feeds the detector a long steady history of the spectrum, so that steady
// sound afterwards shows no beats; the beat times of the warm-up are dropped.
void settle(MusicSim& sim, const std::vector<double>& raw, double untilMs) {
    Bins bytes{};
    bytesOf(raw, bytes);
    for (int i = 300; i > 0; --i) sim.det.detect(bytes, untilMs - 16.0 * i);
    for (auto& t : sim.det.beatT) t.clear();
}

std::vector<int> litKeys(const Sim& sim) {
    std::vector<int> ids;
    for (size_t i = 0; i < sim.out.size(); ++i) {
        const Rgb& c = sim.out[i];
        if (c.r + c.g + c.b > 0) ids.push_back(static_cast<int>(i));
    }
    return ids;
}

TEST(FggMusicSim, SilenceKeepsTheHeartForFiveSecondsThenGoesBlack) {
    const Grid g = board();
    MusicSim sim(g, 4, fggThemes()[0]);
    const std::vector<double> quiet = level(-120);
    std::vector<int> heart;
    for (int i = 0; i < g.n; ++i) {
        if (g.inHeart(i)) heart.push_back(i);
    }
    ASSERT_EQ(heart.size(), 12u);

    // The line of mode 4 starts at the bottom and climbs out of sight within
    // the first second; from then on only the heart shows.
    double ms = 100000;
    const double start = ms;
    for (; ms < start + 5000; ms += 16) {
        sim.tick(quiet, ms);
        const std::vector<int> lit = litKeys(sim);
        ASSERT_TRUE(std::includes(lit.begin(), lit.end(), heart.begin(), heart.end()))
            << "at " << ms - start << " ms";
        if (ms >= start + 1000) {
            ASSERT_EQ(lit, heart) << "at " << ms - start << " ms";
        }
    }
    for (int id : heart) {
        EXPECT_EQ(sim.out[static_cast<size_t>(id)].r, 1.0);
        EXPECT_NEAR(sim.out[static_cast<size_t>(id)].g, 45 / 255.0, 1e-12);
        EXPECT_NEAR(sim.out[static_cast<size_t>(id)].b, 85 / 255.0, 1e-12);
    }
    sim.tick(quiet, start + 5000);
    EXPECT_TRUE(litKeys(sim).empty()) << "5 s of silence";
    sim.tick(quiet, start + 9000);
    EXPECT_TRUE(litKeys(sim).empty());
    // The first sound ends the silence at once.
    sim.tick(level(20), start + 9016);
    const std::vector<int> back = litKeys(sim);
    EXPECT_TRUE(std::includes(back.begin(), back.end(), heart.begin(), heart.end()));
}

TEST(FggMusicSim, SteadySoundWithoutBeatsLightsNothingButTheHeartAndWaves) {
    const Grid g = board();
    const std::vector<double> steady = level(-50);
    for (int mode : {0, 1, 2, 4, 5}) {
        MusicSim sim(g, mode, fggThemes()[2]);
        settle(sim, steady, 0);
        double ms = 0;
        for (int i = 0; i < 200; ++i, ms += 16) sim.tick(steady, ms);
        EXPECT_EQ(sim.conf, (std::array<double, 3>{0, 0, 0})) << mode;
        EXPECT_EQ(litKeys(sim).size(), mode == 4 ? 12u : 0u) << "mode " << mode;
        if (mode == 5) {
            EXPECT_NEAR(sim.center, -1.12, 1e-6) << "the line rests above the top row";
        }
    }
}

TEST(FggMusicSim, LineStartsAtTheBottomAndIsDrawnInFullThemeColour) {
    const Grid g = board();
    const FggTheme& theme = fggThemes()[7];
    const std::vector<double> steady = level(-50);
    MusicSim sim(g, 5, theme);
    settle(sim, steady, 0);
    sim.tick(steady, 0);
    // center = 0 + (-1.12 - 0) * 0.15 = -0.168: in column 0, the one column
    // the line has reached, it lies at 0.832 of the height, where only row 3
    // (f = 0.75) is within 0.1 of it; the columns it has not reached read 0,
    // which is the bottom row.
    std::vector<int> want = {3 * 12};
    for (int c = 1; c < 12; ++c) want.push_back(4 * 12 + c);
    EXPECT_EQ(litKeys(sim), want);
    for (int id : {3 * 12, 4 * 12 + 5}) {
        // Strength 0 (no confidence), yet the full colour of the column.
        const Rgb w = fggThemeColor(theme, (id % 12) / 12.0);
        const Rgb& got = sim.out[static_cast<size_t>(id)];
        EXPECT_NEAR(got.r, w.r, 1e-12) << id;
        EXPECT_NEAR(got.g, w.g, 1e-12) << id;
        EXPECT_NEAR(got.b, w.b, 1e-12) << id;
    }
}

TEST(FggMusicSim, ModesAboveFiveDrawTheLine) {
    const Grid g = board();
    MusicSim five(g, 5, fggThemes()[1]), seven(g, 7, fggThemes()[1]);
    double ms = 50000;
    for (int i = 0; i < 400; ++i, ms += 16) {
        const Raw raw = demoRaw(ms / 1000);
        five.tick(raw, ms);
        seven.tick(raw, ms);
        ASSERT_EQ(five.out, seven.out) << i;
    }
}

TEST(FggMusicSim, RipplesEvery800MsWithoutBeats) {
    const Grid g = board();
    const std::vector<double> steady = level(-50);
    MusicSim sim(g, 3, fggThemes()[3]);
    settle(sim, steady, 0);
    std::vector<double> starts;
    bool anyLit = false;
    for (double ms = 0; ms < 6000; ms += 16) {
        sim.tick(steady, ms);
        if (!sim.waves.empty() && (starts.empty() || sim.waves.back().start != starts.back())) {
            starts.push_back(sim.waves.back().start);
        }
        anyLit = anyLit || !litKeys(sim).empty();
        for (const MusicSim::Wave& w : sim.waves) {
            EXPECT_LE(ms - w.start, 2500);
            EXPECT_EQ(w.speed, 0.012);
            EXPECT_EQ(w.inten, 1.4);
            EXPECT_DOUBLE_EQ(w.maxR, 0.6 * 12);
            EXPECT_GE(w.x, 0);
            EXPECT_LT(w.x, 12);
            EXPECT_GE(w.y, 0);
            EXPECT_LT(w.y, 5);
        }
    }
    EXPECT_TRUE(anyLit);
    ASSERT_GE(starts.size(), 6u);
    EXPECT_GT(starts[0], 800);
    EXPECT_LE(starts[0], 816);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GT(starts[i] - starts[i - 1], 800);
        EXPECT_LE(starts[i] - starts[i - 1], 816);
    }
}

TEST(FggMusicSim, RipplesStayWithinSixOnRealMusic) {
    const Grid g = board();
    MusicSim sim(g, 3, fggThemes()[5]);
    size_t most = 0;
    for (double ms = 200000; ms < 230000; ms += 16) {
        sim.tick(demoRaw(ms / 1000), ms);
        most = std::max(most, sim.waves.size());
        for (const MusicSim::Wave& w : sim.waves) ASSERT_LE(ms - w.start, 2500);
        for (const Rgb& c : sim.out) {
            ASSERT_TRUE(std::isfinite(c.r + c.g + c.b));
            ASSERT_LE(std::max({c.r, c.g, c.b}), 1.0);
        }
    }
    EXPECT_LE(most, MusicSim::maxWaves);
    EXPECT_GE(most, 2u);
}

TEST(FggMusicSim, DemoMusicMakesEveryModeMove) {
    const Grid g = board();
    for (int mode = 0; mode <= 5; ++mode) {
        MusicSim sim(g, mode, fggThemes()[0]);
        size_t most = 0;
        for (double ms = 100000; ms < 110000; ms += 16) {
            sim.tick(demoRaw(ms / 1000), ms);
            most = std::max(most, litKeys(sim).size());
        }
        EXPECT_GT(most, mode == 4 ? 12u : 0u) << "mode " << mode;
        EXPECT_GT(sim.avgBPM, 0) << "the demo groove has a tempo, mode " << mode;
    }
}

TEST(FggMusicSim, SingleRowSpectrumUsesSquaredStrength) {
    std::vector<GridKey> keys;
    for (int c = 0; c < 10; ++c) keys.push_back({19.0 * c, 0, 18, 18, 0, false});
    const Grid g = grid(keys, "one-row");
    ASSERT_EQ(g.rows.size(), 1u);
    MusicSim sim(g, 0, fggThemes()[0]);
    for (double ms = 100000; ms < 110000; ms += 16) {
        sim.tick(demoRaw(ms / 1000), ms);
        for (int id : litKeys(sim)) {
            // A lit key has a smoothed height of at least 0.08, so at least
            // 0.0064 of its colour; never more than the colour itself.
            const Rgb& c = sim.out[static_cast<size_t>(id)];
            const Rgb full =
                fggThemeColor(fggThemes()[0], g.rows[0][static_cast<size_t>(id)].col / 9.0);
            const double ratio = std::max({c.r, c.g, c.b}) / std::max({full.r, full.g, full.b});
            ASSERT_GE(ratio, 0.0064 - 1e-9);
            ASSERT_LE(ratio, 1 + 1e-9);
        }
    }
}

}  // namespace
}  // namespace ovik
