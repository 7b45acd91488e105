// The four IPI simulations stepped by hand: what each paints on its canvas,
// how its state grows and ends, and how keys read the canvas.
#include "effects/vendor/ipi_sims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace ovik::IpiCore {
namespace {

size_t at(int x, int y) {
    return static_cast<size_t>(y) * W + static_cast<size_t>(x);
}

Rgb pixel(const Canvas& cv, int x, int y) {
    const size_t i = at(x, y);
    return {cv.r[i], cv.g[i], cv.b[i]};
}

Rgb rounded(const Rgb& c) {
    return {std::round(c.r), std::round(c.g), std::round(c.b)};
}

bool allBlack(const Canvas& cv) {
    for (size_t i = 0; i < cv.r.size(); ++i) {
        if (cv.r[i] != 0 || cv.g[i] != 0 || cv.b[i] != 0) return false;
    }
    return true;
}

// A stage of one key reading the given pixels, plus a key that reads none.
Stage handStage(std::vector<int> pixels) {
    Stage st;
    st.idx = {std::move(pixels), {}};
    st.n = 2;
    st.tag = "hand";
    return st;
}

AudioFrame frameAt(double ms, double bass, std::vector<double> bytes = {}) {
    return AudioFrame{ms, bass, std::move(bytes)};
}

TEST(IpiSample, KeysShowTheBrightestThenMostSaturatedPixel) {
    struct Case {
        const char* what;
        std::vector<Rgb> pixels;  // in list order, nearest first
        Rgb want;
    };
    const std::vector<Case> cases = {
        {"brighter later pixel wins", {{10, 10, 10}, {0, 0, 200}}, {0, 0, 200}},
        {"equal brightness: more saturated", {{100, 100, 100}, {100, 0, 0}}, {100, 0, 0}},
        {"full tie: nearer stays", {{100, 50, 0}, {0, 50, 100}}, {100, 50, 0}},
        {"all black", {{0, 0, 0}, {0, 0, 0}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> idx;
        for (size_t i = 0; i < c.pixels.size(); ++i) idx.push_back(static_cast<int>(i) * 7 + 3);
        Sim sim(handStage(idx));
        for (size_t i = 0; i < c.pixels.size(); ++i) sim.cv.put(idx[i], c.pixels[i], 1, false);
        sim.sample();
        ASSERT_EQ(sim.out.size(), 2u);
        EXPECT_EQ(sim.out[0], (Rgb{c.want.r / 255, c.want.g / 255, c.want.b / 255})) << c.what;
        EXPECT_EQ(sim.out[1], Rgb{}) << c.what;
    }
}

TEST(IpiSim, FreshSimulationsReplayIdentically) {
    const Stage st = handStage({0, 1, 2});
    auto check = [&](auto make, const char* name) {
        auto a = make(st);
        auto b = make(st);
        for (int i = 0; i < 50; ++i) {
            const AudioFrame f =
                frameAt(i * 1000.0 / 60, (i % 9) / 8.0, std::vector<double>(40, (i * 37) % 256));
            a->step(i * 1000.0 / 60, &f);
            b->step(i * 1000.0 / 60, &f);
            ASSERT_TRUE(a->cv.r == b->cv.r && a->cv.g == b->cv.g && a->cv.b == b->cv.b)
                << name << " step " << i;
        }
    };
    check([](const Stage& s) { return std::make_unique<SideSim>(s); }, "side");
    check([](const Stage& s) { return std::make_unique<BrimSim>(s); }, "brim");
    check([](const Stage& s) { return std::make_unique<PartySim>(s); }, "party");
    check([](const Stage& s) { return std::make_unique<PrismSim>(s); }, "prism");
}

TEST(IpiSim, OnlyTheMusicSimulationsListen) {
    const Stage st = handStage({0});
    EXPECT_FALSE(Sim(st).wantsAudio());
    EXPECT_FALSE(SideSim(st).wantsAudio());
    EXPECT_FALSE(BrimSim(st).wantsAudio());
    EXPECT_TRUE(PartySim(st).wantsAudio());
    EXPECT_TRUE(PrismSim(st).wantsAudio());
}

TEST(IpiSideSim, PanelsSweepFromEachEdgeInTurn) {
    SideSim sim(handStage({0}));
    struct Sweep {
        int edge;
        int steps;
    };
    std::vector<Sweep> sweeps;
    for (int i = 0; i < 37 + 65 + 37 + 65 + 10; ++i) {
        const bool fresh = !sim.panel.has_value();
        sim.step(0, nullptr);
        if (fresh) {
            // A new panel's two hues differ by at least 60 degrees.
            EXPECT_GE(std::abs(sim.hues[0] - sim.hues[1]), 60.0);
            sweeps.push_back({sim.panel->edge, 0});
        }
        ++sweeps.back().steps;
    }
    ASSERT_GE(sweeps.size(), 5u);
    const std::vector<std::pair<int, int>> want = {{0, 37}, {1, 65}, {2, 37}, {3, 65}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(sweeps[i].edge, want[i].first) << i;
        EXPECT_EQ(sweeps[i].steps, want[i].second) << i;
    }
    EXPECT_EQ(sweeps[4].edge, 0);
}

TEST(IpiSideSim, TopPanelGrowsDownAndCoversTheBoard) {
    SideSim sim(handStage({0}));
    sim.step(0, nullptr);  // the ground colour, then the first panel's empty band
    const Rgb ground = pixel(sim.cv, 0, 0);
    EXPECT_EQ(sim.n, 1);
    for (int i = 1; i < 10; ++i) sim.step(0, nullptr);
    // The tenth step painted rows 0..44 (the panel at 135 of 180).
    const Rgb paint = rounded(hsl(sim.hues[1], 100, 50));
    EXPECT_EQ(pixel(sim.cv, 10, 44), paint);
    EXPECT_EQ(pixel(sim.cv, 300, 0), paint);
    EXPECT_EQ(pixel(sim.cv, 10, 45), ground);
    EXPECT_EQ(pixel(sim.cv, 10, 179), ground);
    for (int i = 10; i < 37; ++i) sim.step(0, nullptr);
    EXPECT_FALSE(sim.panel.has_value());
    EXPECT_EQ(pixel(sim.cv, 319, 179), paint);
    // The next panel comes from the right in the other hue.
    sim.step(0, nullptr);
    sim.step(0, nullptr);
    EXPECT_EQ(sim.n, 0);
    EXPECT_EQ(sim.panel->edge, 1);
    const Rgb second = rounded(hsl(sim.hues[0], 100, 50));
    EXPECT_EQ(pixel(sim.cv, 315, 90), second);
    EXPECT_EQ(pixel(sim.cv, 314, 90), paint);
}

TEST(IpiBrimSim, EmbersStayRedOnAFadingGround) {
    BrimSim sim(handStage({0}));
    sim.step(0, nullptr);
    EXPECT_TRUE(sim.started);
    EXPECT_GE(sim.ps.size(), 55u);
    EXPECT_LE(sim.ps.size(), 62u);
    // The first step fades the black canvas twice towards (81, 21, 0):
    // 0 -> 11 -> 20 in red, 0 -> 3 -> 5 in green. Most pixels show just that.
    std::map<std::vector<double>, int> counts;
    for (size_t i = 0; i < sim.cv.r.size(); ++i) ++counts[{sim.cv.r[i], sim.cv.g[i], sim.cv.b[i]}];
    const std::vector<double> ground = {20, 5, 0};
    EXPECT_GT(counts[ground], 50000);

    size_t most = 0;
    for (int i = 0; i < 600; ++i) {
        sim.step(0, nullptr);
        most = std::max(most, sim.ps.size());
        for (const BrimSim::P& p : sim.ps) {
            ASSERT_LE(p.rad, 20.75);
            ASSERT_TRUE(p.ci == 0 || p.ci == 1);
        }
    }
    EXPECT_LE(most, 201u);
    EXPECT_GT(most, 62u);
    // Every colour involved is red over green with no blue.
    for (size_t i = 0; i < sim.cv.r.size(); ++i) {
        ASSERT_EQ(sim.cv.b[i], 0);
        ASSERT_GE(sim.cv.r[i], sim.cv.g[i]);
    }
}

TEST(IpiBrimSim, NewEmbersEnterAboveAndBelow) {
    BrimSim sim(handStage({0}));
    for (int i = 0; i < 20; ++i) {
        const BrimSim::P down = sim.make(false, false);
        const BrimSim::P up = sim.make(false, true);
        EXPECT_LE(down.y, 0);
        EXPECT_GE(down.y, -50);
        EXPECT_EQ(down.dir, 1);
        EXPECT_GE(up.y, 180);
        EXPECT_LE(up.y, 230);
        EXPECT_EQ(up.dir, -1);
        EXPECT_EQ(up.rad, 1);
        EXPECT_LT(std::abs(up.sx), 1);
        EXPECT_LT(std::abs(up.sy), 1);
    }
    const BrimSim::P any = sim.make(true, true);
    EXPECT_GE(any.y, 0);
    EXPECT_LT(any.y, 180);
}

// Steps a party or prism simulation through beat cycles of three steps:
// bass 0, 0, then 1 (a beat) 40 ms apart.
template <typename S>
void beatCycles(S& sim, int cycles, int& step, std::vector<double> bytes = {}) {
    for (int c = 0; c < cycles; ++c) {
        for (const double bass : {0.0, 0.0, 1.0}) {
            const double ms = 40.0 * step++;
            const AudioFrame f = frameAt(ms, bass, bytes);
            sim.step(ms, &f);
        }
    }
}

TEST(IpiPartySim, BlackUntilTheFirstAnalysis) {
    PartySim sim(handStage({0}));
    sim.cv.fillAll({200, 200, 200});
    sim.step(0, nullptr);
    EXPECT_TRUE(allBlack(sim.cv));
    // A frame without bytes draws no bar and no spectrum.
    const AudioFrame empty = frameAt(16, 0);
    sim.step(16, &empty);
    EXPECT_TRUE(allBlack(sim.cv));
    EXPECT_EQ(sim.bar, 0);
}

TEST(IpiPartySim, RingsBurstOnBeatsAndExpire) {
    PartySim sim(handStage({0}));
    int step = 0;
    beatCycles(sim, 1, step);
    ASSERT_EQ(sim.rings.size(), 1u);
    EXPECT_EQ(sim.rings[0].size, 8);  // drawn at 0, then grown
    EXPECT_EQ(sim.rings[0].life, 49);
    // Outline of the 0-wide ring: a 15 x 15 square around the centre.
    EXPECT_EQ(pixel(sim.cv, 160, 90), rounded(hsl(0, 100, 50)));

    // Quiet steps: the ring lives 50 steps in all.
    for (int i = 0; i < 48; ++i) {
        const AudioFrame f = frameAt(40.0 * step, 0);
        sim.step(40.0 * step++, &f);
    }
    ASSERT_EQ(sim.rings.size(), 1u);
    EXPECT_EQ(sim.rings[0].life, 1);
    const AudioFrame last = frameAt(40.0 * step, 0);
    sim.step(40.0 * step++, &last);
    EXPECT_TRUE(sim.rings.empty());
}

TEST(IpiPartySim, SeventeenthRingReplacesTheOldest) {
    PartySim sim(handStage({0}));
    int step = 0;
    beatCycles(sim, 17, step);
    // Beats on steps 3, 6, ..., 51. The ring of step 3 was dropped for the
    // 17th; the oldest left is the ring of step 6, updated 46 times.
    ASSERT_EQ(sim.rings.size(), 16u);
    EXPECT_EQ(sim.rings.front().size, 8 * 46);
    EXPECT_EQ(sim.rings.front().life, 50 - 46);
    EXPECT_EQ(sim.rings.back().size, 8);
    EXPECT_EQ(sim.rings.back().life, 49);
}

TEST(IpiPartySim, LevelBarJumpsUpAndSinksSmoothly) {
    PartySim sim(handStage({0}));
    const AudioFrame loud = frameAt(0, 0, std::vector<double>(32, 255));
    sim.step(0, &loud);
    EXPECT_EQ(sim.bar, 320);
    // The bar's rainbow starts red and passes yellow a sixth of the way in.
    EXPECT_EQ(pixel(sim.cv, 0, 0), (Rgb{255, 2, 0}));
    EXPECT_EQ(pixel(sim.cv, 53, 29), rounded(hsl(60 * (53.5 / 320 * 6), 100, 50)));
    EXPECT_EQ(pixel(sim.cv, 100, 30), Rgb{});
    // The spectrum rises 45 rows from the bottom, mirrored about column 160:
    // byte 2 fills columns 170..174 and 145..149.
    const Rgb band2 = rounded(hsl(255.0 / 32 * 2, 100, 50));
    EXPECT_EQ(pixel(sim.cv, 172, 150), band2);
    EXPECT_EQ(pixel(sim.cv, 147, 150), band2);
    EXPECT_EQ(pixel(sim.cv, 172, 135), band2);
    EXPECT_EQ(pixel(sim.cv, 172, 134), Rgb{});

    const std::vector<double> want = {217.6, 147.968};
    for (size_t i = 0; i < want.size(); ++i) {
        const AudioFrame quiet =
            frameAt(20.0 * static_cast<double>(i + 1), 0, std::vector<double>(32, 0));
        sim.step(quiet.time, &quiet);
        EXPECT_NEAR(sim.bar, want[i], 1e-9) << i;
    }
}

TEST(IpiPrismSim, SingleValueDrawsBothDiscsAtTheCentre) {
    PrismSim sim(handStage({0}));
    const AudioFrame f = frameAt(0, 0, {255});
    sim.step(0, &f);
    // Radius 54, drawn twice additively in hue 255.
    const Rgb c = hsl(255, 100, 50);
    auto again = [](double v) { return std::min(255.0, std::round(std::round(v) + v)); };
    const Rgb twice = {again(c.r), again(c.g), again(c.b)};
    EXPECT_EQ(pixel(sim.cv, 160, 90), twice);
    EXPECT_EQ(pixel(sim.cv, 160 + 50, 90), twice);
    EXPECT_EQ(pixel(sim.cv, 160 + 56, 90), Rgb{});
    EXPECT_EQ(pixel(sim.cv, 160 - 57, 90), Rgb{});
}

TEST(IpiPrismSim, DiscsSpreadAcrossTheBoardInMirroredPairs) {
    PrismSim sim(handStage({0}));
    std::vector<double> bytes(512, 0);
    bytes[0] = 255;  // d = 0: the centre pair
    const AudioFrame f = frameAt(0, 0, bytes);
    sim.step(0, &f);
    EXPECT_NE(pixel(sim.cv, 160, 90), Rgb{});
    EXPECT_EQ(pixel(sim.cv, 20, 90), Rgb{});
    bytes[0] = 0;
    bytes[504] = 200;  // d = 63 (c * d / k = 504): the outermost pair
    const AudioFrame g = frameAt(20, 0, bytes);
    sim.step(20, &g);
    EXPECT_EQ(pixel(sim.cv, 160, 90), Rgb{});
    EXPECT_NE(pixel(sim.cv, 319, 90), Rgb{});
    EXPECT_EQ(pixel(sim.cv, 319, 90), pixel(sim.cv, 0, 90));
}

TEST(IpiPrismSim, BeatFlashFadesOverTwentySteps) {
    PrismSim sim(handStage({0}));
    int step = 0;
    beatCycles(sim, 1, step);
    std::vector<double> seen = {sim.cv.r[at(5, 5)]};
    for (int i = 0; i < 21; ++i) {
        const AudioFrame f = frameAt(40.0 * step, 0);
        sim.step(40.0 * step++, &f);
        seen.push_back(sim.cv.r[at(5, 5)]);
    }
    EXPECT_EQ(seen[0], 255);
    EXPECT_EQ(seen[1], 242);
    for (size_t i = 1; i < 20; ++i) EXPECT_LT(seen[i], seen[i - 1]) << i;
    EXPECT_GT(seen[19], 0);
    EXPECT_EQ(seen[20], 0);
    EXPECT_TRUE(sim.flashes.empty());
}

}  // namespace
}  // namespace ovik::IpiCore
