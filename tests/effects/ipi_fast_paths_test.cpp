// The shortcuts the IPI canvas effects take on the player thread, each checked
// against the plain way: the inline rounding, a canvas that keeps only the
// sampled pixels, simulations restarted in place, and skipped drawing of
// steps nobody looks at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "boards/key_map.h"
#include "effects/vendor/fgg_core.h"
#include "effects/vendor/ipi_canvas.h"
#include "effects/vendor/ipi_effects.h"
#include "effects/vendor/ipi_sims.h"

namespace ovik::IpiCore {
namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(IpiRounding, MatchesTheLibraryRoundEverywhere) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  2.5,
                                  -2.5,
                                  254.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  -0.3,
                                  4503599627370495.5,
                                  -4503599627370495.5,
                                  4503599627370496.0,
                                  9007199254740993.0,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> canvasRange(-300, 600);
    for (int i = 0; i < 20000; ++i) {
        const double v = canvasRange(gen);
        values.push_back(v);
        const double half = std::floor(v) + 0.5;
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e9));
    }
    for (const double v : values) {
        ASSERT_TRUE(sameBits(roundStore(v), std::round(v))) << v;
    }
    EXPECT_TRUE(std::isnan(roundStore(std::nan(""))));
}

// Whole-canvas and rectangle blends (which run several pixels at a time where
// the processor can, and skip channels they cannot change) against the blend
// rule written out with std::round, on values of every kind: canvas bytes,
// negatives, huge values, channels holding one value.
TEST(IpiCanvasBlend, WideBlendsFollowTheRulePixelForPixel) {
    std::mt19937_64 gen(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> wild(-1e6, 1e6);
    Canvas cv;
    for (int i = 0; i < W * H; ++i) {
        const double r = byte(gen);
        const double g = i % 5 == 0 ? wild(gen) : byte(gen);
        const double b = i % 7 == 0 ? std::ldexp(static_cast<double>(byte(gen)), 50) : byte(gen);
        cv.put(i, {r, g, b}, 1, false);
    }
    struct Op {
        Rgb c;
        double a;
        bool lighter;
    };
    const std::vector<Op> ops = {{{81, 21, 0}, 2.0 / 15, false},
                                 {{255, 255, 255}, 0.35, false},
                                 {{0, 0, 0}, 1, false},
                                 {{12.5, 200.25, 99}, 0.9, true},
                                 {{255, 45, 0}, 2.0 / 3, false},
                                 {{-40, 300, 7}, 0.5, false},
                                 {{254.5, 0.5, 128}, 0.999, true},
                                 {{3, 3, 3}, 1, false},
                                 // Channels that hold one value everywhere.
                                 {{3, 100, 0}, 0.5, false},
                                 {{0, 40, 3}, 0.7, true},
                                 {{3, 20, 0}, 0.25, false}};
    for (const Op& op : ops) {
        std::vector<double> wantR = cv.r, wantG = cv.g, wantB = cv.b;
        auto rule = [&op](double old, double c) {
            return op.lighter ? std::min(255.0, std::round(old + c * op.a))
                              : std::round(old + (c - old) * op.a);
        };
        for (size_t i = 0; i < wantR.size(); ++i) {
            wantR[i] = rule(wantR[i], op.c.r);
            wantG[i] = rule(wantG[i], op.c.g);
            wantB[i] = rule(wantB[i], op.c.b);
        }
        if (op.lighter) {
            cv.fillRect(0, 0, W, H, op.c, op.a, true);
        } else {
            cv.fillAll(op.c, op.a);
        }
        for (size_t i = 0; i < wantR.size(); ++i) {
            ASSERT_TRUE(sameBits(cv.r[i], wantR[i]) && sameBits(cv.g[i], wantG[i]) &&
                        sameBits(cv.b[i], wantB[i]))
                << "pixel " << i << " after colour " << op.c.r << "," << op.c.g << "," << op.c.b;
        }
    }
}

// The same drawing on a full canvas and on one that keeps a scattered set of
// pixels (whole rows, short stretches, single pixels, the corners).
TEST(IpiSparseCanvas, KeptPixelsEqualTheFullCanvas) {
    std::vector<int> kept;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const bool keep = y == 0 || y == H - 1 || (y % 7 == 3 && x % 11 < 6) ||
                              (x == 0 || x == W - 1) || (x * 31 + y * 17) % 97 == 0;
            if (keep) kept.push_back(y * W + x);
        }
    }
    Canvas full, part;
    part.keepOnly(kept);
    ASSERT_EQ(part.r.size(), kept.size());

    const int someKept = kept[kept.size() / 2];
    auto draw = [someKept](Canvas& cv) {
        cv.fillAll({81, 21, 0}, 2.0 / 15);
        cv.fillRect(10.5, 2.25, 200.3, 90.7, {255, 45, 0}, 2.0 / 3);
        cv.fillRect(300, 170, -120.6, -40.2, {12, 200, 99}, 0.9, true);
        cv.fillRect(-5, -5, 400, 300, {}, 0.4, false, [](int x) { return Rgb{0.75 * x, 3, 250}; });
        cv.strokeRect(40.5, 30.25, 100, 80, 15, {255, 255, 0}, 0.7);
        cv.strokeRect(150, 50, 4, 20, 6, {0, 128, 255}, 1);
        cv.fillCircle(160, 90, 54, {200, 0, 255}, true);
        cv.fillCircle(3.2, 177.5, 9.7, {0, 255, 60}, false);
        cv.fillAll({255, 255, 255}, 0.35);
        cv.put(someKept, {9, 9, 9}, 0.5, true);
    };
    draw(full);
    draw(part);
    for (size_t k = 0; k < kept.size(); ++k) {
        const size_t p = static_cast<size_t>(kept[k]);
        ASSERT_TRUE(sameBits(part.r[k], full.r[p]) && sameBits(part.g[k], full.g[p]) &&
                    sameBits(part.b[k], full.b[p]))
            << "pixel " << p;
        ASSERT_EQ(part.slot(kept[k]), static_cast<int64_t>(k));
    }
    // A pixel that is not kept has no place, and putting it changes nothing.
    EXPECT_EQ(part.slot(1 * W + 1), -1);
    const std::vector<double> before = part.r;
    part.put(1 * W + 1, {255, 255, 255}, 1, false);
    EXPECT_EQ(part.r, before);
}

// The K99's keys on the canvas, for simulations stepped by hand.
Stage someKeys() {
    return *stageFor(KeyMap::k99(), false, false);
}

// Steps a simulation through `n` steps from `from`, feeding it the synthetic
// spectrum the way the runner does for a preview.
struct Feeder {
    Analyser an;
    AudioFrame frame;
    void run(Sim& sim, int from, int n, const std::function<bool(int)>& seen = {}) {
        for (int i = from; i < from + n; ++i) {
            const double t = i / 60.0;
            const bool listens = sim.wantsAudio();
            if (listens && i % 2 == 0) {
                an.bytes(FggCore::demoRaw(t), frame.bytes);
                double low = 0;
                for (size_t k = 0; k < 6; ++k) low += frame.bytes[k];
                frame.time = t * 1000;
                frame.bass = low / 1530;
            }
            sim.seen = seen ? seen(i) : true;
            sim.step(t * 1000, listens ? &frame : nullptr);
        }
    }
};

using Maker = std::function<std::unique_ptr<Sim>(const Stage&)>;

const std::vector<std::pair<const char*, Maker>>& makers() {
    static const std::vector<std::pair<const char*, Maker>> list = {
        {"side", [](const Stage& s) { return std::make_unique<SideSim>(s); }},
        {"brim", [](const Stage& s) { return std::make_unique<BrimSim>(s); }},
        {"party", [](const Stage& s) { return std::make_unique<PartySim>(s); }},
        {"prism", [](const Stage& s) { return std::make_unique<PrismSim>(s); }},
    };
    return list;
}

TEST(IpiSimRestart, ARestartedSimulationReplaysAFreshOne) {
    const Stage st = someKeys();
    for (const auto& [name, make] : makers()) {
        std::unique_ptr<Sim> used = make(st);
        used->keepSampledOnly();
        Feeder f1;
        f1.run(*used, 0, 150);
        ASSERT_TRUE(used->restart()) << name;

        std::unique_ptr<Sim> fresh = make(st);
        fresh->keepSampledOnly();
        Feeder a, b;
        for (int chunk = 0; chunk < 20; ++chunk) {
            a.run(*used, 1000 + chunk * 5, 5);
            b.run(*fresh, 1000 + chunk * 5, 5);
            used->sample();
            fresh->sample();
            ASSERT_EQ(used->out, fresh->out) << name << " chunk " << chunk;
            ASSERT_EQ(used->cv.r, fresh->cv.r) << name << " chunk " << chunk;
        }
    }
}

TEST(IpiSimRestart, SimulationsThatCannotRestartSaySo) {
    Sim plain(someKeys());
    EXPECT_FALSE(plain.restart());
}

// Keys read the same colours from a canvas that keeps only their pixels, and
// the music simulations may skip drawing steps that are painted over before
// the keys look.
TEST(IpiSimSampling, SampledOnlyAndSkippedStepsShowWhatTheFullCanvasShows) {
    const Stage st = someKeys();
    for (const auto& [name, make] : makers()) {
        std::unique_ptr<Sim> full = make(st), part = make(st);
        part->keepSampledOnly();
        const bool paintsOver = part->wantsAudio();
        Feeder a, b;
        for (int chunk = 0; chunk < 40; ++chunk) {
            const int from = chunk * 3;
            a.run(*full, from, 3);
            // Only the last step of each chunk is looked at.
            b.run(*part, from, 3, [&](int i) { return !paintsOver || i == from + 2; });
            full->sample();
            part->sample();
            ASSERT_EQ(full->out, part->out) << name << " chunk " << chunk;
        }
    }
}

}  // namespace
}  // namespace ovik::IpiCore
