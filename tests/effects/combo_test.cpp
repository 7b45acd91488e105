// The combo counter: how a run is counted on a board's own thread and in a
// preview, how the count is spelled in digit glyphs across the key rows, and
// its colours and flashes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "boards/render_board.h"
#include "effects/color_routines.h"
#include "effects/effect_memory.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

class OnBoardThread {
  public:
    OnBoardThread() {
        RenderContext::setBoard(std::string("combo-board"));
        EffectMemory::reset();
    }
    ~OnBoardThread() {
        EffectMemory::reset();
        RenderContext::setBoard(std::nullopt);
    }
};

const ReactiveEffect& combo() {
    return ReactiveEffect::eCombo();
}

// A board of `rows` key rows (the last `rows` of F1, 1, Q, A, Z), 25 keys of
// 10 x 10 units each, 20 units between rows. Key (r, c) has slot 25 r + c
// and centre (10 c + 5, 25 + 20 r). G and H sit in column 12 of the last two
// rows, so the number is centred on x = 125.
KeySlots digitBoard(int rows) {
    const std::array<int64_t, 5> anchors = {58, 30, 20, 4, 29};
    KeySlots keys;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 25; ++c) {
            int64_t code = 0;
            if (c == 0) code = anchors[static_cast<size_t>(5 - rows + r)];
            if (c == 12 && r == rows - 2) code = 10;
            if (c == 12 && r == rows - 1) code = 11;
            keys.push_back(KeySlot{25 * r + c, "k", code, Rect{10.0 * c, 20.0 + 20 * r, 10, 10}});
        }
    }
    return keys;
}

// A moment near `from` at which the number does not shake sideways (its
// random sample is one half), so that glyph cells fall on known keys.
double steadyMoment(double from) {
    for (double t = from;; t += 1.0 / 24) {
        if (std::abs(hash01(std::floor(24 * t), 1) - 0.5) < 0.005) return t;
    }
}

// `n` presses 0.1 s apart on one key, the last at `last`.
Presses run(int n, double last, int64_t slot = 124, double x = 245, double y = 105) {
    Presses p;
    for (int i = 0; i < n; ++i) p.push_back(pressAt(x, y, last - 0.1 * (n - 1 - i), 0, slot));
    return p;
}

std::set<int64_t> litSlots(const Frame& f, const KeySlots& keys, int64_t except) {
    std::set<int64_t> lit;
    for (const KeySlot& k : keys) {
        if (k.slot != except && brightness(f, k.slot) > 0) lit.insert(k.slot);
    }
    return lit;
}

// The slots a glyph lights: digit rows (3 bits, left column first) on board
// rows starting at `firstRow`, its three columns given.
std::set<int64_t> glyph(const std::vector<int>& rowBits, int firstRow, std::array<int, 3> cols) {
    std::set<int64_t> s;
    for (size_t i = 0; i < rowBits.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            if ((rowBits[i] >> (2 - k)) & 1) {
                s.insert(25 * (firstRow + static_cast<int>(i)) + cols[static_cast<size_t>(k)]);
            }
        }
    }
    return s;
}

std::set<int64_t> joined(std::initializer_list<std::set<int64_t>> parts) {
    std::set<int64_t> all;
    for (const auto& p : parts) all.insert(p.begin(), p.end());
    return all;
}

TEST(Combo, DigitsAreSpelledAcrossTheRows) {
    struct Case {
        int rows;   // key rows of the board
        int count;  // presses in the run
        std::set<int64_t> lit;
    };
    const std::array<int, 3> mid = {11, 12, 13};
    const std::vector<Case> cases = {
        // Five rows: the five-row glyphs.
        {5, 1, glyph({2, 6, 2, 2, 7}, 0, mid)},
        {5, 4, glyph({5, 5, 7, 1, 1}, 0, mid)},
        // Four rows: the four-row glyphs; three rows: their top three rows.
        {4, 1, glyph({6, 2, 2, 7}, 0, mid)},
        {3, 1, glyph({6, 2, 2}, 0, mid)},
        // Three digits without a keypad: four columns per digit.
        {5, 123,
         joined({glyph({2, 6, 2, 2, 7}, 0, {7, 8, 9}), glyph({7, 1, 7, 4, 7}, 0, {11, 12, 13}),
                 glyph({7, 1, 7, 1, 7}, 0, {15, 16, 17})})},
    };
    for (const Case& c : cases) {
        const KeySlots keys = digitBoard(c.rows);
        const double t = steadyMoment(1000.7);
        const int64_t pressed = 25 * (c.rows - 1) + 24;  // bottom right
        const Frame f = combo().render(t, run(c.count, t - 0.7, pressed), {}, 1, keys);
        EXPECT_EQ(litSlots(f, keys, pressed), c.lit) << c.rows << " rows, count " << c.count;
    }
}

TEST(Combo, CountOnABoardThreadFollowsGapsAndCountsEachPressOnce) {
    const KeySlots& keys = KeyMap::k99();
    const KeySlot& g = k99Key(10);
    const KeySlot& esc = k99Key(41);
    // Each board frame is compared with a preview frame whose presses give
    // the expected count by themselves.
    struct Case {
        std::vector<std::pair<double, Presses>> boardFrames;
        Presses preview;
        double t;
    };
    const std::vector<Case> cases = {
        // 1.2 s apart continue the run: 2.
        {{{10, {pressOn(g, 10)}}, {11.25, {pressOn(g, 10), pressOn(esc, 11.2)}}},
         {pressOn(g, 10.2), pressOn(esc, 11.2)},
         11.25},
        // 1.21 s apart start again: 1.
        {{{10, {pressOn(g, 10)}}, {11.25, {pressOn(g, 10), pressOn(esc, 11.21)}}},
         {pressOn(esc, 11.21)},
         11.25},
        // The same press over three frames: 1.
        {{{10, {pressOn(g, 10)}}, {10.1, {pressOn(g, 10)}}, {10.2, {pressOn(g, 10)}}},
         {pressOn(g, 10)},
         10.2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Frame board;
        {
            OnBoardThread ctx;
            for (const auto& [t, presses] : cases[i].boardFrames) {
                board = combo().render(t, presses, {}, 1, keys);
            }
        }
        EXPECT_EQ(board, combo().render(cases[i].t, cases[i].preview, {}, 1, keys)) << "case " << i;
    }
}

TEST(Combo, PreviewCountsOnlyTheNewestRun) {
    const KeySlots& keys = KeyMap::k99();
    const KeySlot& g = k99Key(10);
    const Presses four = {pressOn(g, 10), pressOn(g, 10.5), pressOn(g, 11), pressOn(g, 12.5)};
    EXPECT_EQ(combo().render(12.6, four, {}, 1, keys),
              combo().render(12.6, {pressOn(g, 12.5)}, {}, 1, keys));
    EXPECT_NE(combo().render(12.6, four, {}, 1, keys),
              combo().render(12.6, {pressOn(g, 12), pressOn(g, 12.5)}, {}, 1, keys));
    // The number fades out between 1.2 s and 2 s after the last press.
    EXPECT_TRUE(allDark(combo().render(14.6, four, {}, 1, keys)));
    EXPECT_TRUE(allDark(combo().render(10, {}, {}, 1, keys)));
}

TEST(Combo, EveryTenthPressFlashesTheBoard) {
    const KeySlots& keys = KeyMap::k99();
    // Presses on the far right of the board; Esc lies far from every shock
    // ring and from the digits.
    const KeySlot& right = k99Key(99);
    const int64_t esc = k99Key(41).slot;
    auto pressesOf = [&](int n, double last) {
        Presses p;
        for (int i = 0; i < n; ++i) p.push_back(pressOn(right, last - 0.2 * (n - 1 - i)));
        return p;
    };
    const Rgb gold{1, 0.802, 0.1};
    const double B = 0.55 * std::exp(-0.8);
    EXPECT_EQ(at(combo().render(10.1, pressesOf(10, 10), {}, 1, keys), esc),
              bytesOf({gold.r * B, gold.g * B, gold.b * B}));
    EXPECT_EQ(at(combo().render(10.1, pressesOf(11, 10), {}, 1, keys), esc), (Bytes{0, 0, 0}));
    EXPECT_EQ(at(combo().render(10.3, pressesOf(10, 10), {}, 1, keys), esc), (Bytes{0, 0, 0}));
}

TEST(Combo, TierColoursAndTheCapAt999) {
    const KeySlots keys = digitBoard(5);
    const int64_t pressed = 124;
    struct Case {
        int count;
        Rgb colour;
    };
    for (const Case c : {Case{1, {0.93, 1, 1}}, Case{9, {0.37, 1, 1}}, Case{12, {1, 0.802, 0.1}},
                         Case{35, {1, 0.18, 0}}}) {
        const double t = steadyMoment(1000.7);
        const Frame f = combo().render(t, run(c.count, t - 0.7, pressed), {}, 1, keys);
        // The digits' brightness, the same on every lit key.
        const double f9 = std::exp(-9 * 0.7);
        const double b = (0.25 * f9 + 0.75) * std::min(c.count / 50.0 * 0.3 + 0.7, 1.0);
        const std::set<int64_t> lit = litSlots(f, keys, pressed);
        ASSERT_FALSE(lit.empty()) << c.count;
        for (int64_t s : lit) {
            EXPECT_EQ(at(f, s), bytesOf({c.colour.r * b, c.colour.g * b, c.colour.b * b}))
                << "count " << c.count << " slot " << s;
        }
    }
    // 1000 presses show what 999 show (no tenth-press flash 0.35 s on).
    const double t = steadyMoment(2000.35);
    EXPECT_EQ(combo().render(t, run(1000, t - 0.35, pressed), {}, 1, keys),
              combo().render(t, run(999, t - 0.35, pressed), {}, 1, keys));
}

TEST(Combo, ThirdDigitGoesOnTheKeypadOfAFullSizeBoard) {
    const KeySlots& keys = KeyMap::k99();
    const double t = steadyMoment(3000.7);
    const KeySlot& right = k99Key(99);  // keypad dot: not part of any glyph cell used below
    Presses p;
    for (int i = 0; i < 123; ++i) p.push_back(pressOn(right, t - 0.7 - 0.1 * (122 - i)));
    const Frame f = combo().render(t, p, {}, 1, keys);
    // "3" has a full right column: keypad 9, 6 and 3 light (usages 97, 94, 91).
    for (int64_t code : {97, 94, 91}) EXPECT_GT(brightness(f, k99Key(code).slot), 100) << code;
}

TEST(Combo, EveryPressWhitensItsKey) {
    const KeySlots& keys = KeyMap::k99();
    const KeySlot& esc = k99Key(41);
    EXPECT_EQ(at(combo().render(10, {pressOn(esc, 10)}, {}, 1, keys), esc.slot),
              (Bytes{255, 255, 255}));
}

}  // namespace
}  // namespace ovik
