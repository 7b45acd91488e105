// The game of life on the wrapping key grid: its rules at the edges, the
// hues of newborns, reseeding and resets, and how a generation is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effects/showcase/life_sim.h"

namespace ovik {
namespace {

using ExtraCore::Life;
using Cell = std::pair<int, int>;  // (row, column)

// Opens the simulation's state to the test.
struct LifeProbe : Life {
    using Life::alive_;
    using Life::draw;
    using Life::gen_;
    using Life::ghost_;
    using Life::ghostWas_;
    using Life::hues_;
    using Life::reset;
    using Life::step;
    using Life::was_;

    // Only these cells alive (nothing before, no afterglow), every hue h.
    void board(const std::vector<Cell>& cells, double h = 0.5) {
        reset();
        alive_.fill(false);
        hues_.fill(h);
        for (const auto& [r, c] : cells) alive_[at(r, c)] = true;
    }
    static size_t at(int r, int c) { return static_cast<size_t>(r * ExtraCore::C + c); }
    std::set<Cell> living() const {
        std::set<Cell> out;
        for (int i = 0; i < N; ++i) {
            if (alive_[static_cast<size_t>(i)]) out.insert({i / ExtraCore::C, i % ExtraCore::C});
        }
        return out;
    }
};

std::set<Cell> shifted(const std::vector<Cell>& cells, int dr, int dc) {
    std::set<Cell> out;
    for (const auto& [r, c] : cells) {
        out.insert(
            {(r + dr + ExtraCore::R) % ExtraCore::R, (c + dc + ExtraCore::C) % ExtraCore::C});
    }
    return out;
}

TEST(ShowcaseLife, TheBoardWrapsAroundAllFourEdges) {
    const std::vector<Cell> block = {{2, 8}, {2, 9}, {3, 8}, {3, 9}};
    struct Case {
        const char* what;
        std::vector<Cell> start;
        int steps;
        std::set<Cell> want;
    };
    std::vector<Cell> blinker = {{5, 0}, {0, 0}, {1, 0}};
    blinker.insert(blinker.end(), block.begin(), block.end());
    std::set<Cell> flipped = {{0, 18}, {0, 0}, {0, 1}};
    flipped.insert(block.begin(), block.end());
    const std::vector<Cell> corner = {{5, 18}, {5, 0}, {0, 18}, {0, 0}};
    const std::vector<Cell> glider = {{4, 18}, {5, 0}, {0, 17}, {0, 18}, {0, 0}};
    const std::vector<Cell> blinkerAcross = {{3, 18}, {3, 0}, {3, 1}, {0, 8},
                                             {0, 9},  {1, 8}, {1, 9}};
    std::set<Cell> blinkerUp = {{2, 0}, {3, 0}, {4, 0}, {0, 8}, {0, 9}, {1, 8}, {1, 9}};
    const std::vector<Case> cases = {
        {"a blinker across the bottom and top rows", blinker, 1, flipped},
        {"a block split over the four corners is a still life",
         corner,
         1,
         {corner.begin(), corner.end()}},
        {"a blinker across the left and right edges", blinkerAcross, 1, blinkerUp},
        {"a glider crosses the corner", glider, 4, shifted(glider, 1, 1)},
    };
    for (const Case& k : cases) {
        LifeProbe life;
        life.board(k.start);
        for (int i = 0; i < k.steps; ++i) life.step();
        EXPECT_EQ(life.living(), k.want) << k.what;
    }
}

TEST(ShowcaseLife, NewbornsTakeTheCircularMeanHueOfTheirParents) {
    struct Case {
        double a, b, c;  // hues of the three parents in a row
        double want;     // hue of the cell born above the middle one
    };
    const std::vector<Case> cases = {
        {0.1, 0.1, 0.1, 0.13},
        // Around the wrap: 0.95 and 0.05 average to 0, not 0.5.
        {0.95, 0.05, 0.0, 0.03},
        // Unit vectors (0, 1), (0, 1), (-1, 0): atan2(2, -1) / 2 pi + 0.03.
        {0.25, 0.25, 0.5, 0.35379180882521663},
    };
    for (const Case& k : cases) {
        LifeProbe life;
        // A horizontal blinker and a block far from it, so nothing reseeds.
        life.board({{2, 5}, {2, 6}, {2, 7}, {2, 14}, {2, 15}, {3, 14}, {3, 15}}, 0.7);
        life.hues_[LifeProbe::at(2, 5)] = k.a;
        life.hues_[LifeProbe::at(2, 6)] = k.b;
        life.hues_[LifeProbe::at(2, 7)] = k.c;
        life.step();
        ASSERT_TRUE(life.alive_[LifeProbe::at(1, 6)]);
        ASSERT_TRUE(life.alive_[LifeProbe::at(3, 6)]);
        const double got = life.hues_[LifeProbe::at(1, 6)];
        // Only the fractional part of a hue counts.
        EXPECT_NEAR(got - std::floor(got), k.want, 1e-9) << k.a << " " << k.b << " " << k.c;
        EXPECT_DOUBLE_EQ(life.hues_[LifeProbe::at(1, 6)], life.hues_[LifeProbe::at(3, 6)]);
        // The survivor in the middle keeps its own hue.
        EXPECT_DOUBLE_EQ(life.hues_[LifeProbe::at(2, 6)], k.b);
    }
}

// Whether the living cells are one of the seed patterns, shifted and wrapped.
bool isSeedPattern(const std::set<Cell>& cells) {
    for (const Life::Pattern& p : Life::patterns()) {
        for (int r = 0; r < ExtraCore::R; ++r) {
            for (int c = 0; c < ExtraCore::C; ++c) {
                std::vector<Cell> v(p.begin(), p.end());
                if (shifted(v, r, c) == cells) return true;
            }
        }
    }
    return false;
}

TEST(ShowcaseLife, ADyingBoardIsReseededAtOnce) {
    LifeProbe life;
    // Three lone cells all die: the board is reseeded in the same step.
    life.board({{0, 0}, {3, 6}, {5, 12}});
    life.step();
    EXPECT_TRUE(isSeedPattern(life.living())) << life.living().size() << " cells";
    EXPECT_EQ(life.stuck(), 0);
}

TEST(ShowcaseLife, AStalledBoardIsReseededAfterFiveRepeats) {
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        int reseedAt;  // the step that reseeds
    };
    const std::vector<Case> cases = {
        // The first step already repeats nothing recorded, the second repeats
        // the first: stuck reaches 5 at step 6.
        {"two blocks (still life)",
         {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 10}, {1, 11}, {2, 10}, {2, 11}},
         6},
        // Period 2: the third generation is the first to repeat one of the
        // two before it, so stuck reaches 5 at step 7.
        {"two blinkers", {{2, 2}, {2, 3}, {2, 4}, {2, 12}, {2, 13}, {2, 14}}, 7},
    };
    for (const Case& k : cases) {
        LifeProbe life;
        life.board(k.cells);
        std::set<std::set<Cell>> phases;
        for (int i = 1; i < k.reseedAt; ++i) {
            life.step();
            phases.insert(life.living());
            EXPECT_EQ(life.living().size(), k.cells.size()) << k.what << ", step " << i;
        }
        EXPECT_EQ(life.stuck(), 4) << k.what;
        life.step();
        EXPECT_EQ(life.stuck(), 0) << k.what;
        EXPECT_EQ(phases.count(life.living()), 0u) << k.what << ": not reseeded";
    }
}

TEST(ShowcaseLife, A241stGenerationStartsAFreshBoard) {
    const std::vector<Cell> glider = {{0, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    for (int64_t gen : {239, 240}) {
        LifeProbe life;
        life.board(glider);
        life.gen_ = gen;
        LifeProbe fresh;
        fresh.rnd.s = life.rnd.s;
        fresh.reset();
        LifeProbe stepped;
        stepped.board(glider);
        stepped.step();
        life.step();
        if (gen == 240) {
            EXPECT_EQ(life.gen(), 0);
            EXPECT_EQ(life.living(), fresh.living());
            EXPECT_EQ(life.hues_, fresh.hues_);
        } else {
            EXPECT_EQ(life.gen(), 240);
            EXPECT_EQ(life.living(), stepped.living());
        }
    }
}

TEST(ShowcaseLife, AResetFillsAboutAThirdOfTheBoardWithAHueGradient) {
    LifeProbe life;
    for (int round = 0; round < 5; ++round) {
        life.reset();
        EXPECT_GT(life.living().size(), 20u);
        EXPECT_LT(life.living().size(), 65u);
        for (int r = 0; r < ExtraCore::R; ++r) {
            for (int c = 0; c < ExtraCore::C; ++c) {
                EXPECT_NEAR(life.hues_[LifeProbe::at(r, c)] - life.hues_[LifeProbe::at(r, 0)],
                            c / 19.0 * 0.55, 1e-12);
            }
        }
        EXPECT_EQ(std::count(life.was_.begin(), life.was_.end(), true), 0);
        EXPECT_EQ(life.gen(), 0);
    }
}

TEST(ShowcaseLife, GenerationsCrossFadeWithABirthFlashAndAnAfterglow) {
    // hue 0 at saturation 0.85: (1, 0.15, 0.15).
    struct Case {
        const char* what;
        bool alive, was;
        double ghost, ghostWas;
        double k;     // progress into the generation (smoothstep of lag / dt)
        double r, g;  // expected red and green (= blue)
    };
    const std::vector<Case> cases = {
        {"alive on", true, true, 0, 0, 0.5, 1, 0.15},
        {"born, half way", true, false, 0, 0, 0.5, 0.5 + 0.175, 0.075 + 0.175},
        {"born, at the start", true, false, 0, 0, 0, 0, 0},
        {"died, half way", false, true, 0, 0, 0.5, 0.675, 0.10125},
        {"died, at the start", false, true, 0, 0, 0, 1, 0.15},
        {"afterglow, half way", false, false, 0.55, 1, 0.5, 0.27125, 0.27125 * 0.15},
        {"afterglow, at the start", false, false, 0.55, 1, 0, 0.35, 0.0525},
        {"dark", false, false, 0, 0, 0.5, 0, 0},
    };
    for (const Case& k : cases) {
        LifeProbe life;
        life.frame(100);
        life.board({}, 0.0);
        const size_t i = LifeProbe::at(3, 4);
        life.alive_[i] = k.alive;
        life.was_[i] = k.was;
        life.ghost_[i] = k.ghost;
        life.ghostWas_[i] = k.ghostWas;
        // lag = dt / 2 gives k = 0.5; lag 0 gives k = 0. Neither takes a step.
        const double lag = k.k > 0 ? life.dt / 2 : 0;
        const Grid& g = life.frame(life.simT() + lag);
        const Rgb got = g[3][4];
        EXPECT_NEAR(got.r, k.r, 1e-9) << k.what;
        EXPECT_NEAR(got.g, k.g, 1e-9) << k.what;
        EXPECT_NEAR(got.b, k.g, 1e-9) << k.what;
    }
}

}  // namespace
}  // namespace ovik
