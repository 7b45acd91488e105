// The self-playing falling-blocks game: its player, its line clears, its lost
// games and its course under a given seed.
#include "effects/tetris_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "support/expect_rgb.h"

namespace ovik {
namespace {

using testing_support::expectRgb;
using Shape = TetrisSim::Shape;
using Board = TetrisSim::Board;

// A game whose state a test may set and read.
class Probe : public TetrisSim {
  public:
    using TetrisSim::draw;
    using TetrisSim::fits;
    using TetrisSim::step;

    Board& board() { return g_; }
    const std::optional<Shape>& falling() const { return cur_; }
    int64_t piece() const { return curCol_; }
    int64_t row() const { return pr_; }
    int64_t col() const { return pc_; }
    int64_t target() const { return tc_; }
    const std::vector<int64_t>& clearing() const { return clearing_; }
    double overLeft() const { return overLeft_; }

    void setFalling(int64_t piece, const Shape& cells, int64_t row, int64_t col, int64_t target) {
        cur_ = cells;
        curCol_ = piece;
        pr_ = row;
        pc_ = col;
        tc_ = target;
    }
    void clearFalling() { cur_.reset(); }
    // A running game on this board: nothing falling, clearing or lost.
    void start(const Board& b) {
        g_ = b;
        cur_.reset();
        clearing_.clear();
        overLeft_ = 0;
    }

    Grid drawn() {
        Grid g{};
        draw(g);
        return g;
    }
};

// A board from six rows of 19 characters: '.' empty, '1'..'7' the tetromino
// index + 1 of a locked cell.
Board boardOf(const std::vector<std::string>& rows) {
    Board b{};
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            b[r][c] = rows[r][c] == '.' ? 0 : static_cast<int8_t>(rows[r][c] - '0');
        }
    }
    return b;
}

std::string rowText(const Board& b, size_t r) {
    std::string s;
    for (int8_t v : b[r]) s += v == 0 ? '.' : static_cast<char>('0' + v);
    return s;
}

const Shape kFlatI = {{{0, 0}, {0, 1}, {0, 2}, {0, 3}}};
const Shape kTallI = {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}};

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

bool lit(const Rgb& c) {
    return c.r + c.g + c.b > 0;
}

bool anyLit(const Grid& g) {
    for (const auto& row : g) {
        for (const Rgb& c : row) {
            if (lit(c)) return true;
        }
    }
    return false;
}

// The set of cells of a shape, for comparing shapes whatever their order.
std::set<TetrisSim::Cell> cellsOf(const Shape& s) {
    return {s.begin(), s.end()};
}

// The four quarter turns of a table shape, each moved to offsets from 0.
std::vector<std::set<TetrisSim::Cell>> turnsOf(const Shape& s) {
    std::vector<std::set<TetrisSim::Cell>> out;
    Shape cur = s;
    for (int k = 0; k < 4; ++k) {
        out.push_back(cellsOf(cur));
        Shape next;
        int64_t minR = 99, minC = 99;
        for (size_t i = 0; i < 4; ++i) {
            next[i] = {cur[i].second, -cur[i].first};
            minR = std::min(minR, next[i].first);
            minC = std::min(minC, next[i].second);
        }
        for (auto& [r, c] : next) {
            r -= minR;
            c -= minC;
        }
        cur = next;
    }
    return out;
}

// ------------------------------------------------------------------ placement

TEST(TetrisFits, CellsAboveTheBoardFitButWallsFloorAndBlocksDoNot) {
    const Board b = boardOf({
        "...................",
        "...................",
        "...................",
        "...................",
        "..1................",
        "...................",
    });
    struct Case {
        const char* what;
        Shape shape;
        int64_t row, col;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"wholly above the board", kTallI, -4, 0, true},
        {"partly above, rest free", kTallI, -2, 5, true},
        {"on the floor", kFlatI, 5, 15, true},
        {"below the floor", kFlatI, 6, 0, false},
        {"past the right wall", kFlatI, 0, 16, false},
        {"past the left wall, even above the board", kFlatI, -3, -1, false},
        {"onto a locked cell", kTallI, 2, 2, false},
        {"just beside a locked cell", kTallI, 2, 3, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Probe::fits(b, c.shape, c.row, c.col), c.fits) << c.what;
    }
}

// ------------------------------------------------------------------ the player

TEST(TetrisPlayer, EveryTetrominoStartsJustAboveTheBoardNearItsTarget) {
    Probe p;
    int64_t spawns = 0;
    std::set<int64_t> kinds;
    for (int i = 0; i < 5000; ++i) {
        const bool had = p.falling().has_value();
        p.step();
        if (had || !p.falling()) continue;
        ++spawns;
        const Shape& s = *p.falling();
        const int64_t n = p.piece();
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 7);
        kinds.insert(n);
        // A quarter turn of the tetromino it names, offsets from 0.
        const auto turns = turnsOf(TetrisSim::shapes()[static_cast<size_t>(n)]);
        EXPECT_NE(std::find(turns.begin(), turns.end(), cellsOf(s)), turns.end());
        int64_t maxR = 0, maxC = 0;
        for (const auto& [r, c] : s) {
            maxR = std::max(maxR, r);
            maxC = std::max(maxC, c);
        }
        EXPECT_EQ(p.row(), -(maxR + 1)) << "the lowest cells sit in row -1";
        EXPECT_LE(std::abs(p.col() - p.target()), 5);
        EXPECT_GE(p.col(), 0);
        EXPECT_LE(p.col(), TetrisSim::C - 1 - maxC);
        EXPECT_GE(p.target(), 0);
        EXPECT_LE(p.target(), TetrisSim::C - 1 - maxC);
    }
    EXPECT_GT(spawns, 100);
    EXPECT_EQ(kinds.size(), 7u);
}

TEST(TetrisPlayer, AimsForThePlaceThatClearsRows) {
    struct Case {
        const char* what;
        int64_t piece;
        Board board;
        int64_t target;
        Shape cells;
    };
    const std::vector<Case> cases = {
        {"an I stands up in a four-deep well", 0,
         boardOf({
             "...................",
             "...................",
             "3333333.33333333333",
             "3333333.33333333333",
             "3333333.33333333333",
             "3333333.33333333333",
         }),
         7, kTallI},
        {"an O fills a two-wide pit",
         1,
         boardOf({
             "...................",
             "...................",
             "...................",
             "...................",
             "555555555555555..55",
             "555555555555555..55",
         }),
         15,
         {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}}},
    };
    for (const Case& c : cases) {
        Probe p;
        bool found = false;
        // Seeds until the generator deals the tetromino of the case.
        for (uint64_t seed = 1; seed < 2000 && !found; ++seed) {
            p.start(c.board);
            p.rnd.s = seed;
            p.step();
            ASSERT_TRUE(p.falling()) << c.what;
            found = p.piece() == c.piece;
        }
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(p.target(), c.target) << c.what;
        EXPECT_EQ(cellsOf(*p.falling()), cellsOf(c.cells)) << c.what;
        EXPECT_EQ(rowText(p.board(), 5), rowText(c.board, 5)) << "choosing places nothing";
    }
}

TEST(TetrisPlayer, ABlockedTetrominoKeepsTryingSidewaysWhileItFalls) {
    Probe p;
    // A post in column 5, rows 0..2, stands between a flat I and its target.
    p.start(boardOf({
        ".....1.............",
        ".....1.............",
        ".....1.............",
        "...................",
        "...................",
        "...................",
    }));
    p.setFalling(0, kFlatI, -1, 0, 6);
    // Each step: one column towards the target when it fits, then one row down.
    struct After {
        int64_t row, col;
    };
    const std::vector<After> steps = {
        {0, 1},                  // above the board it slides freely
        {1, 1},                  // column 2 would put a cell on the post
        {2, 1}, {3, 1}, {4, 2},  // below the post: one column per step again
        {5, 3},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        p.step();
        ASSERT_TRUE(p.falling()) << "step " << i;
        EXPECT_EQ(p.row(), steps[i].row) << "step " << i;
        EXPECT_EQ(p.col(), steps[i].col) << "step " << i;
    }
    p.step();  // slides once more, then cannot fall: locked there
    EXPECT_FALSE(p.falling());
    EXPECT_EQ(rowText(p.board(), 5), "....1111...........");
}

// ------------------------------------------------------------------ clearing

// A board whose bottom row waits for a flat I in columns 0..3, with a marker
// in row 4 to watch the rows above come down.
Probe& readyToClearOne(Probe& p) {
    (void)p.frame(0);  // the first frame restarts the game; set the state after it
    p.start(boardOf({
        "...................",
        "...................",
        "...................",
        "...................",
        "..........3........",
        "....666666666666666",
    }));
    p.setFalling(0, kFlatI, 5, 0, 0);  // resting on the floor: the next step locks it
    return p;
}

TEST(TetrisClear, AFullRowFlashesWipesFromTheMiddleAndGoesAfterEightTenths) {
    Probe p;
    readyToClearOne(p);
    const double t0 = p.simT();
    const Rgb cyan = TetrisSim::colors()[0];
    const Rgb blue = TetrisSim::colors()[5];
    const Rgb lockedBlue = scaled(blue, 0.8);
    auto towardsWhite = [](const Rgb& c, double w) {
        return Rgb{c.r + (1 - c.r) * w, c.g + (1 - c.g) * w, c.b + (1 - c.b) * w};
    };

    // Lock, 0.06 s into the animation: a = 0.075, the peak of the first flash.
    Grid g = p.frame(t0 + 0.2 + 0.06);
    EXPECT_FALSE(p.falling());
    ASSERT_EQ(p.clearing(), std::vector<int64_t>{5});
    expectRgb(g[5][0], towardsWhite(scaled(cyan, 0.8), 0.55), 1e-6);
    expectRgb(g[5][18], towardsWhite(lockedBlue, 0.55), 1e-6);
    expectRgb(g[4][10], scaled(TetrisSim::colors()[2], 0.8));  // other rows as they are

    // One step later plus 0.128 s: a = 0.41, the front runs 2.31 columns out
    // from column 9.
    g = p.frame(t0 + 0.4 + 0.128);
    const double s = (1 - 2 * 0.11) * 0.5;
    struct Cell {
        int64_t col;
        Rgb want;
    };
    const std::vector<Cell> wipe = {
        {0, scaled(cyan, 0.8)},
        {4, lockedBlue},
        {6, lockedBlue},                     // |i| = 3: not reached yet
        {7, towardsWhite(lockedBlue, 0.8)},  // |i| = 2: the bright front
        {11, towardsWhite(lockedBlue, 0.8)},
        {8, {s, 0.85 * s, 0.5 * s}},  // a spark: (7 * 8 + 16) % 3 == 0
        {10, {}},                     // behind the front
        {9, {}},
    };
    for (const Cell& c : wipe) expectRgb(g[5][static_cast<size_t>(c.col)], c.want, 1e-6);

    // 0.8 s after the lock the row is dark but not gone yet.
    g = p.frame(t0 + 0.8 + 0.19);
    for (const Rgb& c : g[5]) expectRgb(c, {});
    EXPECT_EQ(rowText(p.board(), 5).substr(0, 4), "1111");

    // The next step removes it and brings the rest down one row.
    g = p.frame(t0 + 1.0 + 0.05);
    EXPECT_TRUE(p.clearing().empty());
    EXPECT_EQ(rowText(p.board(), 5), "..........3........");
    EXPECT_EQ(rowText(p.board(), 4), "...................");
    // And the game goes on with a new tetromino.
    (void)p.frame(t0 + 1.2 + 0.05);
    EXPECT_TRUE(p.falling());
}

TEST(TetrisClear, TwoFullRowsGoOneStepApartLowerFirst) {
    Probe p;
    p.start(boardOf({
        "...................",
        "...................",
        ".4.................",
        ".2222222222222222..",
        ".777777777777777772",
        ".777777777777777772",
    }));
    p.setFalling(0, kTallI, 2, 0, 0);
    p.step();  // locks rows 2..5 of column 0: rows 4 and 5 are full
    ASSERT_FALSE(p.falling());
    ASSERT_EQ(p.clearing(), (std::vector<int64_t>{4, 5}));
    const std::string row2 = rowText(p.board(), 2), row3 = rowText(p.board(), 3),
                      row4 = rowText(p.board(), 4);
    EXPECT_EQ(row2, "14" + std::string(17, '.'));
    for (int i = 0; i < 3; ++i) {
        p.step();
        EXPECT_EQ(p.clearing(), (std::vector<int64_t>{4, 5})) << "0.8 s of animation";
    }
    p.step();  // 0.8 s after the lock: row 5 goes, the full row 4 comes down to 5
    EXPECT_EQ(p.clearing(), std::vector<int64_t>{5});
    EXPECT_EQ(rowText(p.board(), 5), row4);
    p.step();  // one step later the second one goes
    EXPECT_TRUE(p.clearing().empty());
    EXPECT_EQ(rowText(p.board(), 5), row3);
    EXPECT_EQ(rowText(p.board(), 4), row2);
    EXPECT_EQ(rowText(p.board(), 3), "...................");
    EXPECT_EQ(rowText(p.board(), 0), "...................");
}

// ------------------------------------------------------------------ game over

TEST(TetrisOver, ALockAboveTheTopGlowsRedFadesAndStartsAgainWithoutClearing) {
    Probe p;
    // Column 0 is free only in rows 0..2: a tall I stops with a cell in row -1
    // and fills rows 0..2, which the lock would make full.
    p.start(boardOf({
        ".555555555555555555",
        ".555555555555555555",
        ".555555555555555555",
        "555555555555555555.",
        "555555555555555555.",
        "555555555555555555.",
    }));
    p.setFalling(0, kTallI, -2, 0, 0);
    p.step();  // falls to row -1
    ASSERT_TRUE(p.falling());
    p.step();  // cannot fall further: locks sticking out of the top
    EXPECT_FALSE(p.falling());
    EXPECT_GT(p.overLeft(), 0);
    EXPECT_TRUE(p.clearing().empty()) << "no clear in a lost game";
    EXPECT_EQ(rowText(p.board(), 0), "1555555555555555555");

    Grid g = p.drawn();
    expectRgb(g[0][0], {1, 0.05, 0.05});
    expectRgb(g[4][3], {1, 0.05, 0.05});
    expectRgb(g[5][18], {});  // empty cells stay dark

    double before = 2;
    int steps = 0;
    while (p.overLeft() > 0 && steps < 20) {
        g = p.drawn();
        EXPECT_LT(g[0][0].r, before) << "fading";
        EXPECT_NEAR(g[0][0].g, 0.05 * g[0][0].r, 1e-12);
        before = g[0][0].r;
        EXPECT_FALSE(p.falling()) << "nothing moves while the board glows";
        p.step();
        ++steps;
    }
    // 1.4 s of glow (one more step may fall to rounding: a is 0 there).
    EXPECT_GE(steps, 7);
    EXPECT_LE(steps, 8);
    EXPECT_FALSE(anyLit(p.drawn())) << "the board is empty again";
    p.step();
    EXPECT_TRUE(p.falling()) << "and a new game begins";
}

// ------------------------------------------------------------------ its course

TEST(TetrisCourse, TheSameSeedPlaysTheSameGameAndAnotherSeedAnother) {
    TetrisSim a, b, other;
    other.rnd.s = 8;
    bool differed = false;
    bool sawLight = false;
    for (int i = 0; i < 3000; ++i) {
        const double t = 100 + 0.1 * i;  // 300 s: many pieces, clears and lost games
        const Grid& ga = a.frame(t);
        const Grid& gb = b.frame(t);
        ASSERT_EQ(ga, gb) << "t = " << t;
        differed = differed || other.frame(t) != ga;
        sawLight = sawLight || anyLit(ga);
    }
    EXPECT_TRUE(differed);
    EXPECT_TRUE(sawLight);
}

TEST(TetrisCourse, TheFirstFrameShowsEightSecondsOfPlay) {
    TetrisSim game;
    EXPECT_TRUE(anyLit(game.frame(42)));
    EXPECT_NEAR(game.simT(), 42, 0.2 + 1e-9);
    EXPECT_LE(game.simT(), 42 + 1e-9);
}

}  // namespace
}  // namespace ovik
