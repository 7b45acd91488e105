// The extra effect list: its names, order and kinds, one frame of every
// effect on the K99, and the per-thread simulations behind the two grid
// effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_map.h"
#include "effects/showcase/extra_effects.h"
#include "effects/showcase/hourglass_sim.h"
#include "effects/showcase/life_sim.h"
#include "effects/tetris_sim.h"
#include "look_probe.h"

namespace ovik {
namespace {

// Names are matched by index, so reordering the list fails here just as renaming an entry does.
// The size is asserted first because the loop indexes the expected names with the list's own
// range.
TEST(ShowcaseExtraList, NamesOrderAndKinds) {
    const std::vector<std::string> names = {"生命游戏", "沙漏",     "超空间跃迁",
                                            "融球",     "滚动文字", "音乐水洼"};
    const std::vector<ReactiveEffect>& list = extraEffects();
    ASSERT_EQ(list.size(), names.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, names[i]);
        EXPECT_TRUE(list[i].ambient) << names[i];
        EXPECT_EQ(list[i].music, i == 5) << names[i];
        EXPECT_FALSE(list[i].screen) << names[i];
        EXPECT_TRUE(list[i].renderT) << names[i];
        EXPECT_TRUE(list[i].render) << names[i];
    }
    // A second call must return the same object, since effect() below hands out references into
    // this list.
    EXPECT_EQ(&extraEffects(), &list);
}

TEST(ShowcaseExtraList, EveryEffectRendersAFrameOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    struct Case {
        const char* name;
        double t;
        // A lower bound rather than an exact count, so a look may light more keys without breaking
        // the test.
        int minLit;  // keys with any light
    };
    // On a thread that is no player's, the music effect hears the demo music.
    const std::vector<Case> cases = {
        {"生命游戏", 20, 8}, {"沙漏", 20, 20},    {"超空间跃迁", 20, 3},
        {"融球", 20, 20},    {"滚动文字", 20, 8}, {"音乐水洼", 20, 3},
    };
    ASSERT_EQ(cases.size(), extraEffects().size());
    std::thread([&] {
        for (const Case& k : cases) {
            const ReactiveEffect* e = testing_support::find(extraEffects(), k.name);
            ASSERT_NE(e, nullptr);
            // Both entry points are run: renderT takes time and speed first, while render has two
            // extra arguments between them.
            for (bool viaT : {true, false}) {
                const Frame f =
                    viaT ? e->renderT(k.t, 1, keys, {}) : e->render(k.t, {}, {}, 1, keys);
                // 384 bytes are 128 slots of three channels. Asserting this first keeps the reads
                // at 3 * slot in bounds for slots 0 to 127.
                ASSERT_EQ(f.size(), 384u) << k.name;
                int lit = 0;
                for (const KeySlot& key : keys) {
                    const size_t i = static_cast<size_t>(3 * key.slot);
                    lit += (f[i] | f[i + 1] | f[i + 2]) != 0;
                }
                EXPECT_GE(lit, k.minLit) << k.name << (viaT ? " renderT" : " render");
            }
        }
    }).join();
}

// The result is dereferenced unchecked, so the name must be in the list.
const ReactiveEffect& effect(const char* name) {
    return *testing_support::find(extraEffects(), name);
}

// A factory instead of an instance, so that each thread can build a fresh reference with no
// earlier frames behind it.
struct SimCase {
    const char* name;
    std::function<std::unique_ptr<GridSim>()> make;
};

const std::vector<SimCase>& sims() {
    static const std::vector<SimCase> list = {
        {"生命游戏", [] { return std::make_unique<ExtraCore::Life>(); }},
        {"沙漏", [] { return std::make_unique<ExtraCore::Hourglass>(); }},
    };
    return list;
}

// Stepping the simulation changes its state, so call this once for each frame the effect draws,
// with the same times in the same order.
Frame reference(GridSim& sim, double t, const KeySlots& keys) {
    const Grid& g = sim.frame(t);
    return ReactiveEffect::pack(keys, [&](const KeySlot& k) { return FcGrid::at(g, k); });
}

TEST(ShowcaseExtraList, EachThreadRunsItsOwnSimulation) {
    const KeySlots& keys = KeyMap::k99();
    for (const SimCase& s : sims()) {
        // Far apart in time: one shared simulation would restart on every
        // frame and match neither reference.
        auto play = [&](double start) {
            std::unique_ptr<GridSim> ref = s.make();
            for (int i = 0; i < 40; ++i) {
                // Forty frames 0.05 s apart: one thread covers 100 to 101.95, the other 7000 to
                // 7001.95.
                const double t = start + 0.05 * i;
                EXPECT_EQ(effect(s.name).renderT(t, 1, keys, {}), reference(*ref, t, keys))
                    << s.name << " from " << start << ", t " << t;
            }
        };
        std::thread a(play, 100.0);
        std::thread b(play, 7000.0);
        a.join();
        b.join();
    }
}

TEST(ShowcaseExtraList, AnotherKindOfSimulationUnderTheKeyIsReplaced) {
    const KeySlots& keys = KeyMap::k99();
    std::thread([&] {
        // Something else left under the life's key on this thread.
        TetrisSim& other =
            FcGrid::sim<TetrisSim>("ovik.life", [] { return std::make_unique<TetrisSim>(); });
        // Run to the same time as the first frame below, so the leftover has already been in use
        // when the effect meets it.
        other.frame(30);
        ExtraCore::Life ref;
        for (double t : {30.0, 30.4, 31.2}) {
            EXPECT_EQ(effect("生命游戏").renderT(t, 1, keys, {}), reference(ref, t, keys)) << t;
        }
        // The cast gives null if the slot still holds the Tetris simulation.
        EXPECT_NE(dynamic_cast<ExtraCore::Life*>(FcGrid::slot("ovik.life").get()), nullptr);
    }).join();
}

TEST(ShowcaseExtraList, SwitchingBetweenTheSimulationsKeepsBothGoing) {
    const KeySlots& keys = KeyMap::k99();
    std::thread([&] {
        ExtraCore::Life life;
        ExtraCore::Hourglass glass;
        for (int i = 0; i < 30; ++i) {
            const double t = 50 + 0.1 * i;
            // Even frames go to life and odd ones to the hourglass, so each advances in 0.2 s
            // steps: 50, 50.2 and so on against 50.1, 50.3. The references are never rebuilt, so
            // an effect that lost its state on a switch would drift from them. The cast gives both
            // branches a common type.
            GridSim& ref = i % 2 == 0 ? static_cast<GridSim&>(life) : glass;
            const char* name = i % 2 == 0 ? "生命游戏" : "沙漏";
            EXPECT_EQ(effect(name).renderT(t, 1, keys, {}), reference(ref, t, keys)) << name << t;
        }
    }).join();
}

}  // namespace
}  // namespace ovik
