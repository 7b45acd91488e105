// The hourglass: its outline, how sand starts, falls and spreads, when the
// glass turns, and how grains are drawn between steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effects/showcase/hourglass_sim.h"

namespace ovik {
namespace {

using ExtraCore::Hourglass;
using Cell = std::pair<int64_t, int64_t>;  // (row, column)

struct GlassProbe : Hourglass {
    using Hourglass::draw;
    using Hourglass::flips_;
    using Hourglass::gs_;
    using Hourglass::idle_;
    using Hourglass::reset;
    using Hourglass::step;
    using Hourglass::up_;

    // Only these grains, resting where they are.
    void place(const std::vector<Cell>& cells) {
        gs_.clear();
        for (const auto& [r, c] : cells) gs_.push_back({r, c, r, c, 0.3});
    }
    std::set<Cell> where() const {
        std::set<Cell> out;
        for (const Grain& g : gs_) out.insert({g.r, g.c});
        return out;
    }
};

std::vector<Cell> rowsOf(
    const std::vector<std::pair<int64_t, std::pair<int64_t, int64_t>>>& spans) {
    std::vector<Cell> out;
    for (const auto& [r, span] : spans) {
        for (int64_t c = span.first; c <= span.second; ++c) out.push_back({r, c});
    }
    return out;
}

TEST(ShowcaseHourglass, AResetFillsTheUpperChamberFromItsNeckUp) {
    GlassProbe glass;
    glass.place({{5, 5}});
    glass.reset();
    std::map<int64_t, std::set<int64_t>> rows;
    for (const Hourglass::Grain& g : glass.grains()) {
        rows[g.r].insert(g.c);
        EXPECT_EQ(g.pr, g.r);
        EXPECT_EQ(g.pc, g.c);
        EXPECT_NEAR(g.h, g.c / 19.0 * 0.85 + g.r * 0.06, 1e-12);
    }
    EXPECT_EQ(glass.grains().size(), 40u);
    auto span = [](int64_t a, int64_t b) {
        std::set<int64_t> s;
        for (int64_t c = a; c <= b; ++c) s.insert(c);
        return s;
    };
    EXPECT_EQ(rows[2], span(5, 13));
    EXPECT_EQ(rows[1], span(2, 16));
    EXPECT_EQ(rows[0], span(1, 16));
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_FALSE(glass.up());
}

TEST(ShowcaseHourglass, TheGlassIsDrawnAroundItsOutline) {
    // Wall cells: outside the glass with a neighbour inside it.
    const std::vector<std::set<int64_t>> walls = {
        {},
        {0, 1, 17, 18},
        {1, 2, 3, 4, 14, 15, 16, 17},
        {1, 2, 3, 4, 14, 15, 16, 17},
        {0, 1, 17, 18},
        {},
    };
    for (bool up : {false, true}) {
        GlassProbe glass;
        glass.place({});
        glass.up_ = up;
        Grid grid = ExtraCore::blank();
        glass.draw(grid);
        for (int64_t r = 0; r < ExtraCore::R; ++r) {
            for (int64_t c = 0; c < ExtraCore::C; ++c) {
                // The outline is symmetric top to bottom, so turning changes nothing.
                const bool wall = walls[static_cast<size_t>(r)].count(c) > 0;
                const Rgb want = wall ? Rgb{0.05, 0.07, 0.11} : Rgb{};
                EXPECT_EQ(grid[static_cast<size_t>(r)][static_cast<size_t>(c)], want)
                    << "row " << r << " column " << c;
                const int64_t half[] = {9, 7, 4, 4, 7, 9};
                EXPECT_EQ(Hourglass::ok(r, c), std::abs(c - 9) <= half[r])
                    << "row " << r << " column " << c;
            }
        }
    }
}

TEST(ShowcaseHourglass, ALoneGrainFindsItsWayThroughTheNeck) {
    struct Case {
        const char* what;
        Cell start;
        std::vector<Cell> path;
    };
    const std::vector<Case> cases = {
        {"from the top left corner",
         {0, 1},
         {{1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {2, 9}, {3, 9}, {4, 9}, {5, 9}}},
        {"from the right of row 2: slides to the neck first",
         {2, 12},
         {{2, 11}, {2, 10}, {2, 9}, {3, 9}, {4, 9}, {5, 9}}},
        {"in the lower chamber it spreads outwards",
         {4, 5},
         {{5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}, {5, 0}, {5, 0}, {5, 0}}},
        {"right of the neck it spreads to the right",
         {5, 12},
         {{5, 13}, {5, 14}, {5, 15}, {5, 16}, {5, 17}, {5, 18}, {5, 18}}},
    };
    for (const Case& k : cases) {
        GlassProbe glass;
        glass.place({k.start});
        for (size_t i = 0; i < k.path.size(); ++i) {
            glass.step();
            EXPECT_EQ(*glass.where().begin(), k.path[i]) << k.what << ", step " << i + 1;
        }
    }
}

TEST(ShowcaseHourglass, SandNeverRisesJumpsOrPassesBesideTheNeck) {
    GlassProbe glass;
    int turns = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::vector<Hourglass::Grain> before = glass.grains();
        const bool up = glass.up();
        const int64_t flips = glass.flips();
        glass.step();
        ASSERT_EQ(glass.where().size(), glass.grains().size()) << "two grains in one cell";
        if (glass.up() != up || glass.flips() != flips) {
            ++turns;  // the glass turned (or started again): rows were mirrored
            continue;
        }
        for (size_t i = 0; i < before.size(); ++i) {
            const Hourglass::Grain& a = before[i];
            const Hourglass::Grain& b = glass.grains()[i];
            EXPECT_TRUE(Hourglass::ok(b.r, b.c));
            EXPECT_EQ(b.pr, a.r);
            EXPECT_EQ(b.pc, a.c);
            EXPECT_TRUE(b.r == a.r || b.r == a.r + 1) << "round " << round;
            EXPECT_LE(std::abs(b.c - a.c), 1) << "round " << round;
            if (a.r == 2 && b.r == 3) {
                EXPECT_EQ(a.c, 9) << "round " << round;
                EXPECT_EQ(b.c, 9) << "round " << round;
            }
        }
    }
    // 225 s of sand: the glass has turned several times.
    EXPECT_GE(turns, 3);
}

// A lower chamber packed so that nothing can move: rows 3, 4 and 5 full.
std::vector<Cell> packedBelow() {
    return rowsOf({{3, {5, 13}}, {4, {2, 16}}, {5, {0, 18}}});
}

TEST(ShowcaseHourglass, TheGlassTurnsOnlyWhenAllSandRestsBelow) {
    {
        GlassProbe glass;
        std::vector<Cell> cells = packedBelow();
        cells.push_back({2, 9});  // one grain left above, resting on the neck
        glass.place(cells);
        for (int i = 0; i < 200; ++i) glass.step();
        EXPECT_FALSE(glass.up());
        EXPECT_EQ(glass.flips(), 0);
        EXPECT_EQ(glass.where().count({2, 9}), 1u);
        EXPECT_GT(glass.idle(), 10.0);
    }
    {
        GlassProbe glass;
        glass.place(packedBelow());
        // 1.1 s of stillness is 14.7 steps: the 15th step turns the glass.
        for (int i = 0; i < 14; ++i) glass.step();
        EXPECT_FALSE(glass.up());
        glass.step();
        EXPECT_TRUE(glass.up());
        EXPECT_EQ(glass.flips(), 1);
        EXPECT_EQ(glass.idle(), 0);
        std::set<Cell> mirrored;
        for (const auto& [r, c] : packedBelow()) mirrored.insert({5 - r, c});
        EXPECT_EQ(glass.where(), mirrored);
        for (const Hourglass::Grain& g : glass.grains()) EXPECT_EQ(g.pr, g.r);
        // Now upside down in grid terms, the sand starts falling again.
        glass.step();
        EXPECT_NE(glass.where(), mirrored);
    }
}

TEST(ShowcaseHourglass, TheTwelfthTurnPutsTheSandBackOnTop) {
    GlassProbe fresh;
    fresh.reset();
    GlassProbe glass;
    glass.place(packedBelow());
    glass.flips_ = 11;
    glass.up_ = true;
    for (int i = 0; i < 15; ++i) glass.step();
    EXPECT_EQ(glass.flips(), 0);
    EXPECT_FALSE(glass.up());
    EXPECT_EQ(glass.where(), fresh.where());
}

TEST(ShowcaseHourglass, AMovingGrainCrossFadesBetweenItsCells) {
    const Rgb colour = ExtraCore::hue(0.3, 0.85, 1);
    struct Case {
        bool up;
        double lagShare;  // lag as a share of dt
        double k;         // smoothstep of it
    };
    for (const Case& k : std::vector<Case>{
             {false, 0.25, 0.15625}, {true, 0.25, 0.15625}, {false, 0.5, 0.5}, {true, 0, 0}}) {
        GlassProbe glass;
        glass.frame(100);
        glass.place({});
        glass.gs_.push_back({3, 9, 2, 9, 0.3});  // just fell through the neck
        glass.gs_.push_back({5, 2, 5, 2, 0.3});  // resting
        glass.up_ = k.up;
        const Grid& g = glass.frame(glass.simT() + k.lagShare * glass.dt);
        auto at = [&](int64_t r, int64_t c) {
            return g[static_cast<size_t>(k.up ? 5 - r : r)][static_cast<size_t>(c)];
        };
        auto near = [](const Rgb& a, const Rgb& b) {
            return std::abs(a.r - b.r) < 1e-12 && std::abs(a.g - b.g) < 1e-12 &&
                   std::abs(a.b - b.b) < 1e-12;
        };
        EXPECT_TRUE(near(at(3, 9), ExtraCore::sc(colour, k.k))) << k.up << " " << k.lagShare;
        EXPECT_TRUE(near(at(2, 9), ExtraCore::sc(colour, 1 - k.k))) << k.up << " " << k.lagShare;
        EXPECT_EQ(at(5, 2), colour);
        EXPECT_EQ(at(4, 9), Rgb{});
    }
}

}  // namespace
}  // namespace ovik
