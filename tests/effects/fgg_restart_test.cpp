// Restarting an FGG simulation in place, as the runner does when a run starts
// over on the same layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "effects/vendor/fgg_core.h"
#include "effects/vendor/fgg_effects.h"
#include "effects/vendor/fgg_sims.h"

namespace ovik {
namespace {

using namespace FggCore;

// Music for step s: demo music with a wobble, and a stretch of silence long
// enough for the music simulations' silence timer.
Raw spectrumAt(int s) {
    Raw r{};
    if (s % 700 >= 300 && s % 700 < 660) {
        r.fill(-120);
        return r;
    }
    r = demoRaw(0.016 * s);
    for (size_t k = 0; k < r.size(); ++k) r[k] += 9 * std::sin(0.41 * s + 0.3 * k);
    return r;
}

bool sameColours(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgb)) == 0;
}

struct Kind {
    std::string name;
    std::function<std::unique_ptr<Sim>(const Grid&)> make;
};

std::vector<Kind> kinds() {
    std::vector<Kind> list = {{"plasma", makePlasma}, {"aurora", makeAurora}};
    for (int m = 0; m < static_cast<int>(modes().size()); ++m) {
        const FggTheme& theme = fggThemes()[static_cast<size_t>(m) % fggThemes().size()];
        list.push_back({"music mode " + std::to_string(m),
                        [m, theme](const Grid& g) { return makeMusic(g, m, theme); }});
    }
    return list;
}

TEST(FggRestart, ARestartedSimulationReplaysLikeANewOne) {
    const std::shared_ptr<const Grid> grid = fggGrid(KeyMap::k99(), false, false);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<Sim> used = kind.make(*grid);
        // Long enough for waves, beats, the silence timer and the trails.
        for (int s = 1; s <= 800; ++s) used->tick(spectrumAt(s), 16.0 * s);
        ASSERT_TRUE(used->restart());
        for (const Rgb& c : used->out) ASSERT_TRUE(c.r == 0 && c.g == 0 && c.b == 0);

        const std::unique_ptr<Sim> fresh = kind.make(*grid);
        for (int s = 1; s <= 800; ++s) {
            const Raw r = spectrumAt(s + 40);
            used->tick(r, 16.0 * s);
            fresh->tick(r, 16.0 * s);
            ASSERT_TRUE(sameColours(used->out, fresh->out)) << "step " << s;
        }
    }
}

TEST(FggRestart, PlasmaStartsItsSmoothingAfreshAfterARestart) {
    const std::shared_ptr<const Grid> grid = fggGrid(KeyMap::k99(), false, false);
    PlasmaSim sim(*grid);
    sim.tick(spectrumAt(1), 16);
    ASSERT_TRUE(sim.anSm.has_value());
    ASSERT_TRUE(sim.restart());
    EXPECT_FALSE(sim.anSm.has_value());
    EXPECT_EQ(sim.time, 0);
    sim.tick(spectrumAt(1), 16);
    PlasmaSim fresh(*grid);
    fresh.tick(spectrumAt(1), 16);
    ASSERT_TRUE(sim.anSm.has_value());
    EXPECT_EQ(*sim.anSm, *fresh.anSm) << "the first step after a restart takes the magnitudes";
}

// Counts its steps and its restarts.
class Restartable : public Sim {
  public:
    using Sim::Sim;
    void tick(std::span<const double>, double) override { ++ticks; }
    bool restart() override {
        ticks = 0;
        ++restarts;
        return true;
    }
    int ticks = 0;
    int restarts = 0;
};

TEST(FggRestart, RunnerRestartsInPlaceOnTheSameLayoutOnly) {
    Grid g =
        grid(std::vector<GridKey>{{0, 0, 1, 1, 4, false}, {20, 0, 1, 1, 22, false}}, "layout-a");
    int builds = 0;
    Restartable* last = nullptr;
    const MakeSim make = [&](const Grid& gr) {
        ++builds;
        auto sim = std::make_unique<Restartable>(gr);
        last = sim.get();
        return sim;
    };
    const RawFn raw = [] { return Raw{}; };
    Runs runs;
    runs.frame("fx", true, 1000, 1, g, raw, make);
    runs.frame("fx", true, 1000.1, 1, g, raw, make);
    Restartable* first = last;
    ASSERT_EQ(first->ticks, 6);

    // Time going back and a long pause start the run over on the same object.
    runs.frame("fx", true, 999, 1, g, raw, make);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(first->restarts, 1);
    EXPECT_EQ(first->ticks, 0);
    runs.frame("fx", true, 1000, 1, g, raw, make);
    EXPECT_EQ(first->restarts, 2);
    EXPECT_EQ(builds, 1);

    // Another layout needs a new simulation.
    g.tag = "layout-b";
    runs.frame("fx", true, 1000.1, 1, g, raw, make);
    EXPECT_EQ(builds, 2);
    EXPECT_NE(last, first);
}

}  // namespace
}  // namespace ovik
