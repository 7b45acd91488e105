// The scrolling text: how a text becomes pixel columns, how the columns
// scroll and are coloured, and how the look reads its options per board.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_map.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/render_context.h"
#include "effects/showcase/extra_effects.h"
#include "effects/showcase/scroll_text.h"
#include "look_probe.h"

namespace ovik {
namespace {

using ExtraCore::columns;

// The strip of these glyphs: their columns, one blank after each, six more.
std::vector<int> stripOf(const std::u32string& glyphs) {
    std::vector<int> out;
    for (char32_t ch : glyphs) {
        const ExtraCore::Glyph* g = ExtraCore::glyphOf(ch);
        EXPECT_NE(g, nullptr);
        if (!g) return {};
        for (size_t n = 0; n < g->rows[0].size(); ++n) {
            int bits = 0;
            for (size_t j = 0; j < 5; ++j) bits |= (g->rows[j][n] == '#') << j;
            out.push_back(bits);
        }
        out.push_back(0);
    }
    out.insert(out.end(), 6, 0);
    return out;
}

TEST(ShowcaseScrollText, TheFontHasItsGlyphsAtTheirWidths) {
    struct Case {
        std::u32string glyphs;
        size_t width;
    };
    const std::vector<Case> cases = {
        {U"ABCDEFGHJKLNOPQRSUXZ", 4},
        {U"MTVWY\u2665", 5},
        {U"I0123456789?-+/_", 3},
        {U", ", 2},
        {U"!.:'", 1},
    };
    size_t count = 0;
    for (const Case& k : cases) {
        for (char32_t ch : k.glyphs) {
            const ExtraCore::Glyph* g = ExtraCore::glyphOf(ch);
            ASSERT_NE(g, nullptr) << static_cast<uint32_t>(ch);
            for (std::string_view row : g->rows) EXPECT_EQ(row.size(), k.width);
            ++count;
        }
    }
    EXPECT_EQ(ExtraCore::font().size(), count);
    EXPECT_EQ(ExtraCore::glyphOf(U'a'), nullptr);
}

TEST(ShowcaseScrollText, ColumnsHoldTheRowsAsBitsTopFirst) {
    // "I": ### / .#. / .#. / .#. / ###; the heart: .#.#. ##### ##### .###. ..#..
    EXPECT_EQ(columns("I"), (std::vector<int>{17, 31, 17, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(columns("<3"), (std::vector<int>{6, 15, 30, 15, 6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(columns("."), (std::vector<int>{16, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ShowcaseScrollText, TextsBecomeGlyphsByTheirRules) {
    struct Case {
        std::string text;
        std::u32string glyphs;
    };
    const std::string forty9A(39, 'A');
    const std::vector<Case> cases = {
        {"I <3 OVIK", U"I \u2665 OVIK"},
        {"", U"?"},
        {"     ", U"?"},
        {"hi <3", U"HI \u2665"},
        {"\u2764\ufe0f ok", U"\u2665 OK"},
        {"a\u4e2db", U"A?B"},  // a character without a glyph
        {"\u00e9", U"?"},
        {"e\u0301x", U"?X"},  // a letter with a combining accent is one character
        {"\u00df", U"SS"},    // upper-casing may lengthen a text
        {"  x1+2=3?  ", U"X1+2?3?"},
        // Cut to 40 characters before trimming: the 40th, a space, goes.
        {forty9A + " " + std::string(10, 'B'), std::u32string(39, U'A')},
        {" " + std::string(45, 'A'), std::u32string(39, U'A')},
        {std::string(50, 'Z'), std::u32string(40, U'Z')},
    };
    for (const Case& k : cases) EXPECT_EQ(columns(k.text), stripOf(k.glyphs)) << k.text;
}

TEST(ShowcaseScrollText, TheWindowMovesLeftFiveColumnsASecondAndBlends) {
    // A strip of 25 columns with only the first lit (all five rows).
    std::vector<int> strip(25, 0);
    strip[0] = 31;
    const Rgb white{1, 1, 1};
    struct Case {
        double t;
        std::vector<std::pair<int, double>> lit;  // grid column -> coverage
    };
    const std::vector<Case> cases = {
        {0, {{0, 1}}},
        {0.1, {{0, 0.5}}},  // half scrolled out on the left
        {2, {{15, 1}}},     // 10 columns on: column (25 - 10)
        {2.1, {{14, 0.5}, {15, 0.5}}},
        {2.2, {{14, 1}}},
        {-0.2, {{1, 1}}},  // time running back scrolls to the right
        {-0.3, {{1, 0.5}, {2, 0.5}}},
        {5, {{0, 1}}},  // 25 columns later the strip repeats
    };
    for (const Case& k : cases) {
        const Grid g = ExtraCore::text(k.t, strip, 1, white);
        for (int c = 0; c < ExtraCore::C; ++c) {
            double want = 0;
            for (const auto& [col, v] : k.lit) {
                if (col == c) want = v;
            }
            for (int r = 0; r < ExtraCore::R; ++r) {
                const double w = r == 0 ? 0 : want;
                EXPECT_NEAR(g[r][c].r, w, 1e-9) << "t " << k.t << " row " << r << " col " << c;
                EXPECT_NEAR(g[r][c].b, w, 1e-9) << "t " << k.t << " row " << r << " col " << c;
            }
        }
    }
}

TEST(ShowcaseScrollText, OneColourOrARainbowAcrossTheBoard) {
    const std::vector<int> strip = {1, 16, 0, 0};  // top row, then bottom row
    const Rgb pick{0.2, 0.4, 0.8};
    const Grid one = ExtraCore::text(0, strip, 1, pick);
    EXPECT_EQ(one[1][0], pick);
    EXPECT_EQ(one[5][0], Rgb{});
    EXPECT_EQ(one[5][1], pick);
    EXPECT_EQ(one[1][1], Rgb{});
    EXPECT_EQ(one[1][4], pick);  // the strip repeats every 4 columns
    for (int mode : {0, 2, -1}) {
        for (double t : {0.0, 1.0}) {
            const Grid g = ExtraCore::text(t, strip, mode, pick);
            // At t = 1 the strip has moved 5 columns: one full turn plus one.
            const int c = t == 0 ? 4 : 3;
            const Rgb want = ExtraCore::hue(0.035 * c - 0.12 * t, 0.9, 1);
            EXPECT_EQ(g[1][c], want) << "mode " << mode << " t " << t;
        }
    }
}

// Keys centred on the grid cells of row r, on the K99's fit.
KeySlots rowKeys(int r) {
    KeySlots keys;
    const Rect& box = KeyMap::keyBox();
    const double h = box.h / 5, w = 0.925 * h;
    for (int c = 0; c < ExtraCore::C; ++c) {
        const double cx = box.x + c * w, cy = box.y + r * h;
        keys.push_back(KeySlot{c, "k", 4, Rect{cx - 2, cy - 2, 4, 4}});
    }
    return keys;
}

const ReactiveEffect& scrollLook() {
    return *testing_support::find(extraEffects(), "滚动文字");
}

// The frame the look should show on these keys for these option values.
Frame expected(double tau, const std::string& text, int mode, const Rgb& colour,
               const KeySlots& keys) {
    const Grid g = ExtraCore::text(tau, columns(text), mode, colour);
    return ReactiveEffect::pack(keys, [&](const KeySlot& k) { return FcGrid::at(g, k); });
}

TEST(ShowcaseScrollText, TheLookFollowsTheBoardsOptionsFromTheNextFrame) {
    const std::string board = "lights.w4text.";
    const KeySlots& keys = KeyMap::k99();
    std::thread([&] {
        RenderContext::setOptPrefix(board);
        const ReactiveEffect& look = scrollLook();
        EXPECT_EQ(look.renderT(3, 1, keys, {}), expected(3, "I <3 OVIK", 0, {}, keys));
        setOpt("lights.scrolltext.text", "go 42", board);
        EXPECT_EQ(look.renderT(3.05, 1, keys, {}), expected(3.05, "GO 42", 0, {}, keys));
        setOpt("lights.scrolltext.cmode", "1", board);
        setOpt("lights.scrolltext.color", "#00FF00", board);
        EXPECT_EQ(look.renderT(3.1, 2, keys, {}), expected(6.2, "GO 42", 1, {0, 1, 0}, keys));
        // Reversed, the effect time runs backwards.
        EXPECT_EQ(look.renderT(3.1, 1, keys, Transform{.reverse = true}),
                  expected(-3.1, "GO 42", 1, {0, 1, 0}, keys));
        setOpt("lights.scrolltext.text", "", board);
        EXPECT_EQ(look.renderT(4, 1, keys, {}), expected(4, "?", 1, {0, 1, 0}, keys));
        RenderContext::setOptPrefix(std::nullopt);
    }).join();
}

TEST(ShowcaseScrollText, EachBoardsThreadScrollsItsOwnText) {
    const KeySlots keys = rowKeys(3);
    setOpt("lights.scrolltext.text", "AAAA", "lights.w4one.");
    setOpt("lights.scrolltext.text", "----", "lights.w4two.");
    auto play = [&](const std::string& board, const std::string& text) {
        RenderContext::setOptPrefix(board);
        for (int i = 0; i < 30; ++i) {
            const double t = 0.07 * i;
            EXPECT_EQ(scrollLook().renderT(t, 1, keys, {}), expected(t, text, 0, {}, keys))
                << board << " t " << t;
        }
    };
    std::thread a(play, "lights.w4one.", "AAAA");
    std::thread b(play, "lights.w4two.", "----");
    a.join();
    b.join();
}

}  // namespace
}  // namespace ovik
