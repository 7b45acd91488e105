// The FGG plasma and aurora simulations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/vendor/fgg_core.h"
#include "effects/vendor/fgg_sims.h"

namespace ovik {
namespace {

using namespace FggCore;

// A grid whose keys sit exactly on the given canvas points, one row.
Grid at(std::vector<Grid::Point> pts) {
    // Filled by hand instead of through grid(), so the points are not rescaled or clamped. n, pts,
    // heart and the single row must agree in length, because keys are addressed by index.
    Grid g;
    g.n = static_cast<int>(pts.size());
    g.pts = std::move(pts);
    g.heart.assign(g.pts.size(), false);
    g.rows.emplace_back();
    for (int i = 0; i < g.n; ++i) g.rows[0].push_back({i, i, 0});
    // An empty point list still gets one column.
    g.cols = std::max(g.n, 1);
    g.tag = "points";
    return g;
}

// One equal level for all 64 bands. At -120, the resting level, the spectrum counts as silence.
std::vector<double> level(double db) {
    return std::vector<double>(64, db);
}

double brightest(const Rgb& c) {
    return std::max({c.r, c.g, c.b});
}

TEST(FggPlasma, FirstStepTakesTheMagnitudesThenSmoothsAndDecays) {
    PlasmaSim sim(at({{400.5, 250.5}}));
    EXPECT_FALSE(sim.anSm.has_value());
    sim.tick(level(20), 0);
    ASSERT_TRUE(sim.anSm.has_value());
    ASSERT_EQ(sim.anSm->size(), 1024u);
    // The conversion takes 79.9 off the level: 20 dB becomes -59.9 dB, a magnitude of about
    // 0.00101.
    const double lin = std::pow(10.0, (20 - 79.9) / 20);
    EXPECT_DOUBLE_EQ((*sim.anSm)[0], lin) << "no ramp from 0";
    // Bin 682 is the last one inside the top band, so no roll-off applies to it yet.
    EXPECT_DOUBLE_EQ((*sim.anSm)[682], lin);

    sim.tick(level(0), 16);
    EXPECT_NEAR((*sim.anSm)[0], 0.8 * lin + 0.2 * std::pow(10.0, -79.9 / 20), 1e-15);
    const double before = (*sim.anSm)[0];
    // Silence adds no new magnitude, so only the 0.8 share of the old value is left.
    sim.tick(level(-120), 32);
    EXPECT_NEAR((*sim.anSm)[0], 0.8 * before, 1e-15) << "silence decays by 0.8 per step";
    // Three steps of 16 ms each.
    EXPECT_NEAR(sim.time, 0.048, 1e-12);
    EXPECT_EQ(sim.elapsed, 48);
}

TEST(FggPlasma, FarKeysAreDimmedAndQuietTrailsFadeFast) {
    // One key at the centre, one in the far corner (471 units out).
    PlasmaSim sim(at({{400.5, 250.5}, {0.5, 0.5}}));
    // A trail planted by hand gives the far key a known colour to fade from. The buffer counts to
    // 255 and the output to 1, hence the division below: 200 * 0.5 * 0.45 / 255 is about 0.176.
    sim.buf[1] = {200, 200, 200};
    sim.tick(level(-120), 0);
    // Quiet: the trail keeps half; far out the vignette keeps 0.45.
    const double want = 200 * 0.5 * 0.45 / 255;
    EXPECT_NEAR(sim.out[1].r, want, 1e-12);
    EXPECT_NEAR(sim.out[1].g, want, 1e-12);
    EXPECT_NEAR(sim.out[1].b, want, 1e-12);
    EXPECT_GT(brightest(sim.out[0]), 0.01) << "the core's disc lights the centre";
}

TEST(FggPlasma, LoudMusicGrowsTheCoreAndSilenceShrinksItBack) {
    PlasmaSim sim(at({{400.5, 250.5}, {400.5 + 150, 250.5}}));
    for (int i = 0; i < 100; ++i) sim.tick(level(40), 16.0 * i);
    const double loudBass = sim.smoothBass;
    EXPECT_GT(loudBass, 0.5);
    // The same 0.15 mark serves both halves of the test: all 48 values must pass it when loud, and
    // every one must fall back under it after 300 silent steps.
    int bolts = 0;
    for (double s : sim.smoothed) bolts += s > 0.15 ? 1 : 0;
    EXPECT_EQ(bolts, 48) << "every bolt reaches out";
    for (int i = 100; i < 400; ++i) sim.tick(level(-120), 16.0 * i);
    EXPECT_LT(sim.smoothBass, 0.01);
    for (double s : sim.smoothed) EXPECT_LT(s, 0.15);
    EXPECT_GT(brightest(sim.out[0]), 0) << "the core keeps turning in silence";
}

TEST(FggPlasma, ReplaysTheSameWayAfterARebuild) {
    const Grid g = at({{400.5, 250.5}, {300.5, 200.5}, {520.5, 310.5}, {120.5, 60.5}});
    PlasmaSim a(g), b(g);
    // Each frame builds on the state left by the one before, so equal frames throughout need both
    // simulations to start from the same random state and draw from it in step.
    for (int i = 0; i < 300; ++i) {
        const Raw raw = demoRaw(100 + 0.016 * i);
        a.tick(raw, 0);
        b.tick(raw, 12345);  // the step time is not used
        ASSERT_EQ(a.out, b.out) << i;
    }
}

TEST(FggAurora, BandsAreBuiltFromTheirSeed) {
    AuroraSim sim(at({}));
    const auto& colors = auroraColors();
    EXPECT_EQ(colors[0][0], (Rgb{0, 255, 200}));
    EXPECT_EQ(colors[4][1], (Rgb{200, 160, 0}));
    for (size_t i = 0; i < 5; ++i) {
        const AuroraSim::Band& b = sim.waves[i];
        // Heights run 0.2, 0.35, 0.5, 0.65, 0.8 of the canvas, and the phases are a fifth of a
        // turn apart.
        EXPECT_DOUBLE_EQ(b.y, 0.2 + 0.15 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(b.ph, 2 * std::numbers::pi * static_cast<double>(i) / 5);
        // Lower bounds are inclusive and upper ones are not, as the generator returns values from
        // 0 up to but not including 1.
        EXPECT_GE(b.amp, 28);
        EXPECT_LT(b.amp, 60);
        EXPECT_GE(b.speed, 0.5);
        EXPECT_LT(b.speed, 1.1);
        EXPECT_GE(b.lw, 1.5);
        EXPECT_LT(b.lw, 4);
        EXPECT_EQ(b.rgb, colors[i][0]);
        EXPECT_EQ(b.glow, colors[i][1]);
    }
    // The first band's amplitude is the first draw of its generator.
    Rng rng{AuroraSim::seed};
    // Ties the draw order down: another draw taken before this amplitude would shift every band.
    EXPECT_DOUBLE_EQ(sim.waves[0].amp, 28 + 32 * rng.next());
    sim.tick({}, 0);  // no keys: the curves move, nothing else happens
    EXPECT_NEAR(sim.time, 0.016, 1e-12);
}

TEST(FggAurora, EdgesStayFaint) {
    // Centre, left edge, top edge, bottom edge.
    const Grid g = at({{400.5, 250.5}, {0.5, 250.5}, {400.5, 0.5}, {400.5, 499.5}});
    AuroraSim sim(g);
    // Peaks over 600 steps, since the bands move and a single frame may miss a key.
    std::vector<double> most(4, 0);
    for (int i = 0; i < 600; ++i) {
        sim.tick({}, 0);
        for (size_t k = 0; k < 4; ++k) most[k] = std::max(most[k], brightest(sim.out[k]));
        // The top and bottom rows keep at most 0.3 of any colour.
        ASSERT_LE(brightest(sim.out[2]), 1 - 0.7 * (1 - 0.5 / 75) + 1e-12);
        // The fade covers the outer 75 units. At y 499.5 it is 74.5 / 75 complete, leaving 1 - 0.7
        // * 0.9933, about 0.305; the top key at 0.5 mirrors this.
        ASSERT_LE(brightest(sim.out[3]), 1 - 0.7 * (499.5 - 425) / 75 + 1e-12);
    }
    EXPECT_GT(most[0], 0.3) << "bands cross the middle";
    EXPECT_LT(most[1], most[0]) << "the left edge has almost no envelope";
}

}  // namespace
}  // namespace ovik
