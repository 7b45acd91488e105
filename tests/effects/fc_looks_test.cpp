// The grid-game looks: each rendering thread plays its own game, the game
// follows the look's phase, and keys take their colour through the board fit.
#include "effects/fc_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_map.h"
#include "effects/galaga_sim.h"
#include "effects/grid_sim.h"
#include "effects/tetris_sim.h"

namespace ovik {
namespace {

const ReactiveEffect& look(const std::string& name) {
    for (const ReactiveEffect& e : ambientFc()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no look " << name;
    return ambientFc().front();
}

// A game of the look's kind, driven by the test as a reference.
struct Game {
    const char* look;
    std::function<std::unique_ptr<GridSim>()> make;
};

const std::vector<Game>& games() {
    static const std::vector<Game> list = {
        {"小蜜蜂", [] { return std::make_unique<GalagaSim>(false); }},
        {"俄罗斯方块", [] { return std::make_unique<TetrisSim>(); }},
    };
    return list;
}

// The frame a fresh game shows on these keys at phase p.
Frame expectedFrame(GridSim& game, double p, const KeySlots& keys) {
    const Grid& grid = game.frame(p);
    return ReactiveEffect::pack(keys, [&grid](const KeySlot& k) { return FcGrid::at(grid, k); });
}

bool anyLit(const Frame& f) {
    return std::any_of(f.begin(), f.end(), [](uint8_t b) { return b > 0; });
}

// Runs `body` on a thread of its own, which starts without games.
void onFreshThread(const std::function<void()>& body) {
    std::thread worker(body);
    worker.join();
}

TEST(GridGameLooks, PlayTheGameAtTheLooksPhaseSampledOnTheKeys) {
    struct Run {
        const char* what;
        double speed;
        bool reverse;
        std::vector<double> times;
    };
    const std::vector<Run> runs = {
        {"steady frames", 1, false, {50, 50.05, 50.1, 50.3, 50.3, 51.0, 52.7}},
        {"speed doubles the phase", 2, false, {50, 50.05, 50.4, 53}},
        {"a jump of more than 30 s restarts", 1, false, {50, 50.2, 90, 90.1}},
        // Reversed: the phase falls; the game stands while it is less than
        // 0.5 s behind, then restarts 8 s before the new phase.
        {"reversed time", 1, true, {20, 20.1, 20.3, 20.45, 20.7, 21.5}},
    };
    const KeySlots& keys = KeyMap::k99();
    for (const Game& g : games()) {
        for (const Run& r : runs) {
            onFreshThread([&] {
                std::unique_ptr<GridSim> ref = g.make();
                for (double t : r.times) {
                    const double p = (r.reverse ? -t : t) * r.speed;
                    const Frame got =
                        look(g.look).renderT(t, r.speed, keys, Transform{.reverse = r.reverse});
                    EXPECT_EQ(got, expectedFrame(*ref, p, keys))
                        << g.look << ", " << r.what << ", t " << t;
                    EXPECT_TRUE(anyLit(got)) << g.look << ", " << r.what << ", t " << t;
                }
            });
        }
    }
}

TEST(GridGameLooks, TwoBoardsPlayTwoIndependentGames) {
    const KeySlots& keys = KeyMap::k99();
    for (const Game& g : games()) {
        // Far apart in time: one shared game would restart on every frame
        // and match neither reference.
        auto play = [&](double start) {
            std::unique_ptr<GridSim> ref = g.make();
            for (int i = 0; i < 60; ++i) {
                const double t = start + 0.1 * i;
                EXPECT_EQ(look(g.look).renderT(t, 1, keys, {}), expectedFrame(*ref, t, keys))
                    << g.look << " from " << start << ", t " << t;
            }
        };
        std::thread a(play, 100.0);
        std::thread b(play, 5000.0);
        a.join();
        b.join();
    }
}

TEST(GridGameLooks, SwitchingLooksKeepsEachGameGoing) {
    const KeySlots& keys = KeyMap::k99();
    onFreshThread([&] {
        std::vector<std::unique_ptr<GridSim>> refs;
        for (const Game& g : games()) refs.push_back(g.make());
        for (int i = 0; i < 40; ++i) {
            // The looks take turns; each game catches up with the time it missed.
            const size_t k = static_cast<size_t>(i % 2);
            const double t = 200 + 0.15 * i;
            EXPECT_EQ(look(games()[k].look).renderT(t, 1, keys, {}),
                      expectedFrame(*refs[k], t, keys))
                << games()[k].look << " t " << t;
        }
    });
}

TEST(GridGameLooks, MirroringDoesNotMirrorTheGameAndOffGridKeysStayDark) {
    // K99 plus keys far beyond both ends of the grid.
    KeySlots keys = KeyMap::k99();
    keys.push_back(KeySlot{120, "far left", 0, Rect{-300, 124, 34, 37}});
    keys.push_back(KeySlot{121, "far right", 0, Rect{1000, 124, 34, 37}});
    keys.push_back(KeySlot{122, "below", 0, Rect{300, 420, 34, 37}});
    for (const Game& g : games()) {
        onFreshThread([&] {
            const ReactiveEffect& e = look(g.look);
            for (int i = 0; i < 50; ++i) {
                const double t = 70 + 0.1 * i;
                const Frame plain = e.renderT(t, 1, keys, {});
                EXPECT_EQ(e.renderT(t, 1, keys, Transform{.flipH = true, .flipV = true}), plain)
                    << g.look << " t " << t;
                for (int64_t slot : {120, 121, 122}) {
                    const size_t at = static_cast<size_t>(3 * slot);
                    EXPECT_EQ(plain[at] + plain[at + 1] + plain[at + 2], 0)
                        << g.look << " slot " << slot << " t " << t;
                }
            }
        });
    }
}

}  // namespace
}  // namespace ovik
