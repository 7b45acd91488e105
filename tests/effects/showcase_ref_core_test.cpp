#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/showcase/ref_core.h"

namespace ovik {
namespace {

using RefCore::Cell;
using RefCore::Key;

// Reference x of a grid column, reference y of a grid row.
double colX(double c) {
    return 36.5 + 32 * c;
}
double rowYOf(int r) {
    return RefCore::rowY()[static_cast<size_t>(r)];
}

TEST(ShowcaseRefCore, MatrixHoldsTheEightySevenKeysOfTheGrid) {
    const auto& m = RefCore::matrix();
    EXPECT_EQ(m.size(), 87u);
    struct Case {
        int64_t usage;
        double col;
        int64_t row;
    };
    for (const Case& c : std::vector<Case>{{41, 0, 0},
                                           {72, 15, 0},
                                           {53, 0, 1},
                                           {75, 16, 1},
                                           {43, 0, 2},
                                           {78, 16, 2},
                                           {40, 12, 3},
                                           {229, 11, 4},
                                           {82, 14, 4},
                                           {44, 6, 5},
                                           {101, 12, 5},
                                           {79, 16, 5},
                                           {224, 0, 5},
                                           {4, 1, 3},
                                           {29, 1, 4}}) {
        SCOPED_TRACE(c.usage);
        ASSERT_EQ(m.count(c.usage), 1u);
        EXPECT_EQ(m.at(c.usage).first, c.col);
        EXPECT_EQ(m.at(c.usage).second, c.row);
    }
    // No two keys share a cell.
    std::set<std::pair<double, int64_t>> cellsSeen;
    for (const auto& [usage, cell] : m) EXPECT_TRUE(cellsSeen.insert(cell).second) << usage;
}

TEST(ShowcaseRefCore, MatrixKeysOnTheirRowsGetTheirMatrixColumns) {
    // Every matrix key where the grid puts it, slightly off so that the row
    // is found by nearness and the column must come from the matrix.
    std::vector<Key> keys;
    int64_t slot = 0;
    for (const auto& [usage, cell] : RefCore::matrix()) {
        keys.push_back(
            {slot++, usage, "k", colX(cell.first) + 5, rowYOf(static_cast<int>(cell.second)) - 9});
    }
    const auto cells = RefCore::cells(keys, 1, 0, 1, 0);
    ASSERT_EQ(cells.size(), keys.size());
    for (const Key& k : keys) {
        const auto& want = RefCore::matrix().at(k.code);
        EXPECT_EQ(cells.at(k.slot).c, want.first) << k.code;
        EXPECT_EQ(cells.at(k.slot).r, static_cast<double>(want.second)) << k.code;
    }
}

TEST(ShowcaseRefCore, KeysOutsideTheMatrixArePlacedAlongTheirRow) {
    // Row 2 anchors: Tab (col 0), Q (1), W (2) and Page Down (16).
    const double y2 = rowYOf(2);
    const std::vector<Key> keys = {
        {0, 43, "Tab", colX(0), y2},
        {1, 20, "Q", colX(1), y2},
        {2, 26, "W", colX(2), y2},
        {3, 78, "PgDn", colX(16), y2},
        // 'A' belongs to row 3 but sits on row 2 a quarter of the way from Q
        // to W: interpolated, not its matrix column 1.
        {4, 4, "A", colX(1) + 8, y2},
        // A pad key right of Page Down: 48 units beyond, 1.5 columns.
        {5, 95, "Num 7", colX(16) + 48, y2},
        // Left of every anchor: extrapolated from Tab.
        {6, 0, "x", colX(0) - 16, y2},
        // Between W and Page Down far apart: linear between columns 2 and 16.
        {7, 0, "y", colX(2) + 0.5 * (colX(16) - colX(2)), y2 + 10},
        // A row with no matrix key (row 4 here holds only this key).
        {8, 0, "z", 100, rowYOf(4)},
        // A bottom-row key named "Space" without a usage counts as Space.
        {9, 0, "Space", 999, rowYOf(5)},
        // Space's usage with another name also lands on column 6.
        {10, 44, "Bar", -50, rowYOf(5)},
    };
    const auto cells = RefCore::cells(keys, 1, 0, 1, 0);
    struct Case {
        int64_t slot;
        double c, r;
    };
    for (const Case& c : std::vector<Case>{{4, 1.25, 2},
                                           {5, 17.5, 2},
                                           {6, -0.5, 2},
                                           {7, 9, 2},
                                           {8, (100 - 36.5) / 32, 4},
                                           {9, 6, 5},
                                           {10, 6, 5}}) {
        SCOPED_TRACE(c.slot);
        EXPECT_NEAR(cells.at(c.slot).c, c.c, 1e-12);
        EXPECT_EQ(cells.at(c.slot).r, c.r);
    }
}

TEST(ShowcaseRefCore, RowsFollowTheFitAndTiesGoUp) {
    // Key-map y = (reference y - 10) / 2: the fit ay = 2, by = 10 brings it back.
    struct Case {
        double refY;
        double row;
    };
    for (const Case& c : std::vector<Case>{{0, 0},
                                           {56, 0},  // exactly between rows 0 and 1
                                           {56.01, 1},
                                           {91.5, 1},  // between rows 1 and 2
                                           {185, 4},
                                           {190, 5},
                                           {500, 5}}) {
        SCOPED_TRACE(c.refY);
        const auto cells = RefCore::cells({{0, 0, "k", 10, (c.refY - 10) / 2}}, 1, 0, 2, 10);
        EXPECT_EQ(cells.at(0).r, c.row);
    }
}

TEST(ShowcaseRefCore, NormalisedPositionsSpanTheKeyCentres) {
    const std::vector<Key> keys = {
        {0, 0, "a", 10, 20}, {1, 0, "b", 30, 60}, {2, 0, "c", 20, 40}, {3, 0, "d", 25, 20}};
    const auto cells = RefCore::cells(keys, 1, 0, 1, 0);
    EXPECT_DOUBLE_EQ(cells.at(0).nx, 0);
    EXPECT_DOUBLE_EQ(cells.at(1).nx, 1);
    EXPECT_DOUBLE_EQ(cells.at(2).nx, 0.5);
    EXPECT_DOUBLE_EQ(cells.at(3).nx, 0.75);
    EXPECT_DOUBLE_EQ(cells.at(0).ny, 0);
    EXPECT_DOUBLE_EQ(cells.at(1).ny, 1);
    EXPECT_DOUBLE_EQ(cells.at(2).ny, 0.5);

    // One shared x (or y): the middle.
    const auto column = RefCore::cells({{0, 0, "a", 5, 0}, {1, 0, "b", 5, 100}}, 1, 0, 1, 0);
    EXPECT_DOUBLE_EQ(column.at(0).nx, 0.5);
    EXPECT_DOUBLE_EQ(column.at(1).ny, 1);
    const auto row = RefCore::cells({{0, 0, "a", 0, 7}, {1, 0, "b", 9, 7}}, 1, 0, 1, 0);
    EXPECT_DOUBLE_EQ(row.at(0).ny, 0.5);
    EXPECT_DOUBLE_EQ(row.at(1).nx, 1);

    EXPECT_TRUE(RefCore::cells({}, 1, 0, 1, 0).empty());
}

TEST(ShowcaseRefCore, ALaterKeyWithTheSameSlotWins) {
    const auto cells = RefCore::cells(
        {{3, 41, "Esc", colX(0), rowYOf(0)}, {3, 79, "Right", colX(16), rowYOf(5)}}, 1, 0, 1, 0);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells.at(3).c, 16);
    EXPECT_EQ(cells.at(3).r, 5);
}

TEST(ShowcaseRefCore, TheK99KeysLandOnTheirMatrixCells) {
    const KeySlots& keys = KeyMap::k99();
    ASSERT_FALSE(keys.empty());
    const auto grid = refCells(keys);
    std::map<std::string, std::pair<double, double>> want = {
        {"Esc", {0, 0}},   {"F12", {12, 0}}, {"`", {0, 1}},      {"Backspace", {13, 1}},
        {"Tab", {0, 2}},   {"A", {1, 3}},    {"Enter", {12, 3}}, {"↑", {14, 4}},
        {"Space", {6, 5}}, {"→", {16, 5}}};
    for (const KeySlot& k : keys) {
        const auto it = want.find(k.name);
        if (it == want.end()) continue;
        SCOPED_TRACE(k.name);
        const auto& e = grid->bySlot[static_cast<size_t>(k.slot)];
        ASSERT_TRUE(e.has);
        EXPECT_NEAR(e.cell.c, it->second.first, 1e-9);
        EXPECT_EQ(e.cell.r, it->second.second);
        want.erase(it);
    }
    EXPECT_TRUE(want.empty());
    // The number pad extends the grid to the right.
    for (const KeySlot& k : keys) {
        if (k.name == "Num 9") {
            EXPECT_GT(grid->bySlot[static_cast<size_t>(k.slot)].cell.c, 16);
        }
    }
}

// A reference look that shows its inputs: red = column / 16, green = row / 5,
// blue = 0.5 + T / 100.
ReactiveEffect probe() {
    return refAmb("probe", [](double T, const KeySlot&, const Cell& cell) {
        return Rgb{cell.c / 16, cell.r / 5, 0.5 + T / 100};
    });
}

// Keys on the grid itself (identity fit needs no usages): slot i at column
// cols[i] of row rows[i].
KeySlots gridKeys() {
    KeySlots keys;
    const std::vector<std::pair<int, int>> at = {{0, 0}, {16, 5}, {8, 2}, {4, 5}};
    for (size_t i = 0; i < at.size(); ++i) {
        const double x = colX(at[i].first), y = rowYOf(at[i].second);
        keys.push_back(KeySlot{static_cast<int64_t>(i), "k", 0, Rect{x - 10, y - 10, 20, 20}});
    }
    return keys;
}

TEST(ShowcaseRefCore, TheBuilderScalesTimeAndMirrorsCells) {
    const ReactiveEffect e = probe();
    EXPECT_EQ(e.name, "probe");
    EXPECT_TRUE(e.ambient);
    EXPECT_FALSE(e.music);
    EXPECT_FALSE(e.screen);
    ASSERT_TRUE(e.renderT);

    const KeySlots keys = gridKeys();
    const auto byteOf = [](double v) { return static_cast<int>(std::clamp(v * 255, 0.0, 255.0)); };
    struct Case {
        double t, speed;
        Transform tr;
        double T;
    };
    const std::vector<Case> cases = {
        {10, 1, {}, 10},
        {10, 2, {}, 20},
        {10, 1, {false, false, true}, -10},
        {10, -1, {}, -10},
        {10, -1, {false, false, true}, 10},
        {100005, 1, {}, 5},
        {10, 1, {true, false, false}, 10},
        {10, 1, {false, true, false}, 10},
        {10, 1, {true, true, false}, 10},
    };
    const std::vector<std::pair<int, int>> at = {{0, 0}, {16, 5}, {8, 2}, {4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.speed));
        const Frame f = e.renderT(c.t, c.speed, keys, c.tr);
        ASSERT_EQ(f.size(), 384u);
        for (size_t i = 0; i < at.size(); ++i) {
            const double col = c.tr.flipH ? 16 - at[i].first : at[i].first;
            const double row = c.tr.flipV ? 5 - at[i].second : at[i].second;
            EXPECT_EQ(f[3 * i], byteOf(col / 16)) << i;
            EXPECT_EQ(f[3 * i + 1], byteOf(row / 5)) << i;
            EXPECT_EQ(f[3 * i + 2], byteOf(0.5 + c.T / 100)) << i;
        }
    }
}

TEST(ShowcaseRefCore, FlipsMirrorNormalisedPositions) {
    const ReactiveEffect e = refAmb("probe-n", [](double, const KeySlot&, const Cell& cell) {
        return Rgb{cell.nx, cell.ny, 0};
    });
    const KeySlots keys = gridKeys();
    const Frame plain = e.renderT(0, 1, keys, {});
    const Frame both = e.renderT(0, 1, keys, {true, true, false});
    // Slot 0 is the top-left corner, slot 1 the bottom-right one.
    EXPECT_EQ(plain[0], 0);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ(both[0], 255);
    EXPECT_EQ(both[1], 255);
    EXPECT_EQ(both[3], 0);
    EXPECT_EQ(both[4], 0);
}

TEST(ShowcaseRefCore, RenderIgnoresPressesAndPlaysUnmirroredForwards) {
    const ReactiveEffect e = probe();
    const KeySlots keys = gridKeys();
    Presses presses;
    HeldSlots held;
    held.insert(0);
    EXPECT_EQ(e.render(12.5, presses, held, 1.5, keys), e.renderT(12.5, 1.5, keys, Transform{}));
    EXPECT_EQ(e.renderT(1, 1, {}, {}), Frame(384, 0));
}

TEST(ShowcaseRefCore, OnlyEqualLayoutsShareOneCacheEntry) {
    KeySlots a = gridKeys();
    KeySlots b = a;
    b[1].rect.x += 3;  // a middle key moved: same count, first and last rectangle
    KeySlots c = a;
    c.back().rect.y += 1;  // the last rectangle differs
    const KeySlots copy = a;
    const auto ca = refCells(a);
    EXPECT_NE(refCells(b).get(), ca.get());
    EXPECT_NE(refCells(c).get(), ca.get());
    EXPECT_EQ(refCells(copy).get(), ca.get());
    EXPECT_EQ(refCells(a).get(), ca.get());
}

}  // namespace
}  // namespace ovik
