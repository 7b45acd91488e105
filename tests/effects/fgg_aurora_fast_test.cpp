// The aurora's fast step against its exact one: the same bands, run side by
// side on real layouts, give frames whose every byte is within 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "effects/reactive_effect.h"
#include "effects/vendor/fgg_effects.h"
#include "effects/vendor/fgg_sims.h"

namespace ovik {
namespace {

using FggCore::AuroraSim;

// The frame a board is sent for the simulation's colours, built the way the
// effect builds it.
Frame frameOf(const AuroraSim& sim, const KeySlots& keys) {
    return ReactiveEffect::pack(
        keys, [&](const KeySlot& k) { return sim.out[static_cast<size_t>(&k - keys.data())]; });
}

struct Layout {
    std::string name;
    const KeySlots* keys;
    bool flipH, flipV;
};

TEST(FggAuroraFast, EveryByteStaysWithinOneOfTheExactStep) {
    const std::vector<Layout> layouts = {
        {"k99", &KeyMap::k99(), false, false},
        {"k99 mirrored", &KeyMap::k99(), true, true},
        {"mix87", &KeyMap::mix87(), true, false},
    };
    // From a fresh start, and from an hour into a run, where the angles are
    // large and the rotations have the most to keep up with.
    const double starts[] = {0, 3600};
    constexpr int kSteps = 1000;  // 16 s: two breaths of the bands

    for (const Layout& l : layouts) {
        const auto grid = fggGrid(*l.keys, l.flipH, l.flipV);
        ASSERT_EQ(static_cast<size_t>(grid->n), l.keys->size());
        for (double start : starts) {
            AuroraSim exact(*grid, AuroraSim::Precision::exact);
            AuroraSim fast(*grid, AuroraSim::Precision::fast);
            exact.time = fast.time = start;
            int lit = 0;  // bytes the exact step lit, so the run is not all dark
            for (int step = 0; step < kSteps; ++step) {
                exact.tick({}, 0);
                fast.tick({}, 0);
                const Frame a = frameOf(exact, *l.keys);
                const Frame b = frameOf(fast, *l.keys);
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i) {
                    const int d = std::abs(int(a[i]) - int(b[i]));
                    lit += a[i] > 40;
                    ASSERT_LE(d, 1)
                        << l.name << " from " << start << " s, step " << step << ", byte " << i
                        << ": exact " << int(a[i]) << ", fast " << int(b[i]);
                }
            }
            EXPECT_GT(lit, kSteps) << l.name << ": the bands must light the keys";
        }
    }
}

// Keys on the canvas's edges and corners, where a key's window of segments
// is cut short by the curve's ends, and on the bands' middle heights.
TEST(FggAuroraFast, KeysAtTheCanvasEdgesStayWithinOneOfTheExactStep) {
    FggCore::Grid g;
    for (double x : {0.0, 4.5, 9.999, 10.0, 15.0, 400.5, 785.0, 790.0, 795.5, 799.999, 800.0}) {
        for (double y : {0.0, 37.5, 100.0, 175.0, 250.0, 325.0, 400.0, 462.5, 500.0}) {
            g.pts.push_back({x, y});
        }
    }
    g.n = static_cast<int>(g.pts.size());
    g.heart.assign(g.pts.size(), false);
    g.rows.emplace_back();
    for (int i = 0; i < g.n; ++i) g.rows[0].push_back({i, i, 0});
    g.cols = g.n;
    g.tag = "edges";
    for (double start : {0.0, 3600.0}) {
        AuroraSim exact(g, AuroraSim::Precision::exact);
        AuroraSim fast(g, AuroraSim::Precision::fast);
        exact.time = fast.time = start;
        int lit = 0;
        for (int step = 0; step < 1000; ++step) {
            exact.tick({}, 0);
            fast.tick({}, 0);
            for (size_t i = 0; i < g.pts.size(); ++i) {
                const Rgb& a = exact.out[i];
                const Rgb& b = fast.out[i];
                for (auto [u, v] : {std::pair{a.r, b.r}, {a.g, b.g}, {a.b, b.b}}) {
                    const int ua = ReactiveEffect::channelByte(u);
                    const int ub = ReactiveEffect::channelByte(v);
                    lit += ua > 40;
                    ASSERT_LE(std::abs(ua - ub), 1)
                        << "from " << start << " s, step " << step << ", key at (" << g.pts[i].x
                        << ", " << g.pts[i].y << "): exact " << ua << ", fast " << ub;
                }
            }
        }
        EXPECT_GT(lit, 1000) << "the bands must light the keys";
    }
}

}  // namespace
}  // namespace ovik
