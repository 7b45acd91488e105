// The shorter rounding the IPI canvas takes while every value is a canvas
// byte, and the sampling shortcut for a channel that holds one value, each
// checked against the rule written out plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "boards/key_map.h"
#include "effects/vendor/ipi_canvas.h"
#include "effects/vendor/ipi_effects.h"
#include "effects/vendor/ipi_sims.h"

namespace ovik::IpiCore {
namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Blend {
    Rgb c;
    double a;
};

// Colours and coverages within range, among them a coverage that puts the
// blended value on the double just below one half (0 blended towards 1),
// which must still round down.
const std::vector<Blend>& blends() {
    static const std::vector<Blend> list = {
        {{81, 21, 0}, 2.0 / 15},
        {{255, 45, 0}, 2.0 / 3},
        {{255, 148, 0}, 2.0 / 3},
        {{1, 1, 1}, std::nextafter(0.5, 0.0)},
        {{1, 2, 3}, 0.5},
        {{255, 0, 128}, 0.999},
        {{0, 255, 254}, 1e-300},
        {{17, 200, 90}, 0.3},
        {{254, 1, 255}, 0.75},
        {{128, 128, 128}, 0.0},
        {{3, 250, 77}, 0.49999999999},
        {{0, 0, 0}, 0.1},
    };
    return list;
}

// Every pair of old value and colour value occurs: pixel i starts at
// (i mod 256, i / 256 mod 256, 7i + 3 mod 256).
void fillBytes(Canvas& cv, const std::vector<int>& pixels) {
    for (const int i : pixels) {
        cv.put(i,
               {static_cast<double>(i % 256), static_cast<double>((i / 256) % 256),
                static_cast<double>((7 * i + 3) % 256)},
               1, false);
    }
}

double rule(double old, double c, double k) {
    return std::round(old + (c - old) * k);
}

TEST(IpiInRangeBlend, WholeCanvasAndRectanglesFollowTheRule) {
    std::vector<int> all(W * H), kept;
    for (int i = 0; i < W * H; ++i) {
        all[static_cast<size_t>(i)] = i;
        if ((i / W) % 3 != 1 && (i % W) % 5 != 2) kept.push_back(i);
    }
    for (const bool sparse : {false, true}) {
        const std::vector<int>& pixels = sparse ? kept : all;
        Canvas cv;
        if (sparse) cv.keepOnly(kept);
        fillBytes(cv, pixels);
        for (const Blend& op : blends()) {
            for (const bool rect : {false, true}) {
                // A rectangle with fractional edges on all four sides.
                const double x0 = 10.3, x1 = 301.7, y0 = 5.5, y1 = 170.25;
                auto coverage = [&](int i) {
                    if (!rect) return op.a;
                    const int x = i % W, y = i / W;
                    const double kx = std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x));
                    const double ky = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
                    return kx > 0 && ky > 0 ? kx * op.a * ky : -1.0;
                };
                std::vector<double> wantR = cv.r, wantG = cv.g, wantB = cv.b;
                for (size_t n = 0; n < pixels.size(); ++n) {
                    const double k = coverage(pixels[n]);
                    if (k < 0) continue;
                    wantR[n] = rule(wantR[n], op.c.r, k);
                    wantG[n] = rule(wantG[n], op.c.g, k);
                    wantB[n] = rule(wantB[n], op.c.b, k);
                }
                if (rect) {
                    cv.fillRect(x0, y0, x1 - x0, y1 - y0, op.c, op.a);
                } else {
                    cv.fillAll(op.c, op.a);
                }
                for (size_t n = 0; n < pixels.size(); ++n) {
                    ASSERT_TRUE(sameBits(cv.r[n], wantR[n]) && sameBits(cv.g[n], wantG[n]) &&
                                sameBits(cv.b[n], wantB[n]))
                        << "pixel " << pixels[n] << " colour " << op.c.r << "," << op.c.g << ","
                        << op.c.b << " coverage " << op.a << (rect ? " rect" : " all")
                        << (sparse ? " sparse" : "");
                }
                // Start the next blend from all pairs again.
                fillBytes(cv, pixels);
            }
        }
    }
}

// The keys' pick written out: brightest, then most saturated, then the
// earlier pixel in the key's list.
std::vector<Rgb> pickByRule(const Sim& sim) {
    std::vector<Rgb> out;
    for (const std::vector<int>& list : sim.st.idx) {
        double bestHi = -1, bestSpread = -1;
        Rgb got{};
        for (const int p : list) {
            const int64_t at = sim.cv.slot(p);
            if (at < 0) continue;
            const size_t e = static_cast<size_t>(at);
            const double r = sim.cv.r[e], g = sim.cv.g[e], b = sim.cv.b[e];
            const double hi = std::max({r, g, b}), spread = hi - std::min({r, g, b});
            if (hi > bestHi || (hi == bestHi && spread > bestSpread)) {
                bestHi = hi;
                bestSpread = spread;
                got = {r / 255, g / 255, b / 255};
            }
        }
        out.push_back(got);
    }
    return out;
}

// Blue held at one value across the canvas (read once, not per pixel) and
// blue changed in places pick the same pixels as the rule.
TEST(IpiInRangeBlend, SamplingAChannelThatHoldsOneValue) {
    const Stage st = *stageFor(KeyMap::k99(), false, false);
    for (const double blue : {0.0, 7.0, 255.0}) {
        for (const bool touchBlue : {false, true}) {
            Sim sim(st);
            sim.keepSampledOnly();
            sim.cv.fillAll({10, 20, blue}, 1);
            for (int n = 0; n < 40; ++n) {
                const double x = 40 + 5.3 * n, y = 50 + (n * 37) % 80;
                const Rgb c{static_cast<double>((n * 53) % 256),
                            static_cast<double>((n * 97) % 256),
                            touchBlue && n % 4 == 0 ? 255 - blue : blue};
                sim.cv.fillRect(x, y, 7.5 + n % 9, 6.25, c, n % 3 == 0 ? 1.0 : 2.0 / 3);
            }
            double same = 0;
            EXPECT_EQ(sim.cv.uniform(2, same), !touchBlue);
            sim.sample();
            ASSERT_EQ(sim.out, pickByRule(sim)) << "blue " << blue << " touched " << touchBlue;
        }
    }
}

}  // namespace
}  // namespace ovik::IpiCore
