#include "effects/fill_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/centers.h"
#include "boards/key_map.h"
#include "boards/render_board.h"
#include "effects/color_routines.h"
#include "effects/palettes.h"

namespace ovik {
namespace {

using Bytes = std::array<int, 3>;

KeySlots keyAt(double u, double v) {
    const Rect& box = KeyMap::keyBox();
    return {KeySlot{0, "k", 4, Rect{box.x + u * box.w, box.y + v * box.h, 0, 0}}};
}

Bytes bytesAt(const ReactiveEffect& e, double u, double v, double t, bool reverse) {
    const Frame f = e.renderT(t, 1, keyAt(u, v), Transform{.reverse = reverse});
    return {f[0], f[1], f[2]};
}

Bytes hexBytes(const std::string& hex) {
    const Rgb c = parseHex(hex).value();
    return {static_cast<int>(c.r * 255), static_cast<int>(c.g * 255), static_cast<int>(c.b * 255)};
}

std::vector<std::string> paletteHexes(const std::string& name) {
    for (const Palette& p : palettes()) {
        if (p.name == name) return p.hexes;
    }
    ADD_FAILURE() << "no palette " << name;
    return {};
}

std::vector<std::string> names(const std::vector<ReactiveEffect>& list) {
    std::vector<std::string> out;
    for (const ReactiveEffect& e : list) out.push_back(e.name);
    return out;
}

// The colours of each look of the two lists: the hand-made lists of
// ambientSpin, the palette's own colours for every other name.
std::vector<std::string> coloursOf(const std::string& name) {
    static const std::map<std::string, std::vector<std::string>> own = {
        {"旋转·糖果", {"#FF3CAC", "#784BA0", "#2B86C5", "#00E5C8", "#FFE066"}},
        {"螺旋·彩虹",
         {"#FF0040", "#FF7A00", "#FFE600", "#3CFF3C", "#00F0FF", "#2A5BFF", "#9B30FF", "#FF30C8"}},
        {"螺旋·霓虹",
         {"#00F5FF", "#2E6BFF", "#6A2BFF", "#B12CFF", "#FF2BD6", "#FF5E5E", "#FFB000"}},
        {"螺旋·海洋", {"#00FFC8", "#00E0FF", "#1FA0FF", "#2F4BFF", "#5A2BFF", "#9B3CFF"}},
        {"螺旋·极光", {"#00FF9C", "#00E5FF", "#3C64FF", "#8C3CFF", "#E03CFF", "#3CFF64"}},
    };
    if (const auto it = own.find(name); it != own.end()) return it->second;
    return paletteHexes(name.substr(name.find("·") + std::string("·").size()));
}

// Shows every colour stop of a look in turn on one key and checks it, with
// time running forwards and backwards. Wheels and spirals: a key 0.25 of the
// key box right of the centre, where the angle is 0 and the spiral adds
// twist * 1.6 * 0.25 turns; the wheel turns once per 3.6 s. Loop flows: the
// key at the middle of the top edge of its loop (u 0.38, v 0.2), 1.8 / 8.4
// of the way round, the colours going round once per 2.95 s.
void expectStopsInTurn(const ReactiveEffect& e, Point centre) {
    const std::vector<std::string> hexes = coloursOf(e.name);
    const double n = static_cast<double>(hexes.size());
    const bool flow = e.name.starts_with("环绕·");
    const double twist = e.name.starts_with("螺旋·") ? 0.55 : 0;
    const double u = flow ? 0.38 : centre.x + 0.25;
    const double v = flow ? 0.2 : centre.y;
    const double start = flow ? 1.8 / 8.4 : twist * 1.6 * 0.25;
    const double lap = flow ? 2.95 : 3.6;
    for (size_t i = 0; i < hexes.size(); ++i) {
        // Stop i shows when start + phase / lap is i / n, a whole lap on.
        const double turns = static_cast<double>(i) / n - start;
        for (const bool reverse : {false, true}) {
            const double t = reverse ? lap * (1 - turns) : lap * (1 + turns);
            const Bytes got = bytesAt(e, u, v, t, reverse);
            const Bytes want = hexBytes(hexes[i]);
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[c], want[c], 2)
                    << e.name << " stop " << i << " channel " << c << (reverse ? " reversed" : "");
            }
        }
    }
}

TEST(SpinList, TheHandMadeLooksInOrder) {
    const std::vector<std::string> want = {
        "旋转·撞色", "旋转·彩虹", "环绕·光谱", "环绕·彩虹", "环绕·霓虹", "环绕·糖果",
        "环绕·海洋", "环绕·日落", "环绕·极光", "环绕·冰火", "环绕·樱花", "环绕·薄荷",
        "旋转·霓虹", "旋转·糖果", "旋转·海洋", "旋转·日落", "旋转·极光", "旋转·冰火",
        "旋转·樱花", "螺旋·彩虹", "螺旋·霓虹", "螺旋·海洋", "螺旋·热带", "螺旋·极光"};
    EXPECT_EQ(names(ambientSpin()), want);
}

TEST(FillList, CompletesTheFamiliesPaletteByPalette) {
    const std::vector<std::string> want = {
        "旋转·光谱", "螺旋·光谱", "环绕·赛博", "旋转·赛博", "螺旋·赛博", "环绕·撞色",
        "螺旋·撞色", "螺旋·糖果", "环绕·热带", "旋转·热带", "螺旋·日落", "环绕·熔岩",
        "旋转·熔岩", "螺旋·熔岩", "环绕·黑金", "旋转·黑金", "螺旋·黑金", "螺旋·冰火",
        "环绕·冰川", "旋转·冰川", "螺旋·冰川", "旋转·薄荷", "螺旋·薄荷", "环绕·森林",
        "旋转·森林", "螺旋·森林", "螺旋·樱花", "环绕·葡萄", "旋转·葡萄", "螺旋·葡萄"};
    EXPECT_EQ(names(ambientFill()), want);

    // Together the two lists hold each family exactly once per palette.
    std::multiset<std::string> both;
    for (const std::string& n : names(ambientSpin())) both.insert(n);
    for (const std::string& n : names(ambientFill())) both.insert(n);
    std::multiset<std::string> families;
    for (const Palette& p : palettes()) {
        for (const char* f : {"环绕·", "旋转·", "螺旋·"}) families.insert(f + p.name);
    }
    EXPECT_EQ(both, families);
    EXPECT_EQ(both.size(), 54u);
}

TEST(FillList, EveryLookShowsItsColoursInTurn) {
    for (const auto* list : {&ambientSpin(), &ambientFill()}) {
        for (const ReactiveEffect& e : *list) {
            EXPECT_TRUE(e.ambient && e.renderT && e.render) << e.name;
            EXPECT_FALSE(e.music || e.screen) << e.name;
            expectStopsInTurn(e, Point{0.5, 0.5});
        }
    }
}

// The wheels turn around the centre the user stored for "旋转" on this board,
// the spirals around the one stored for "螺旋"; one move shifts the whole
// family, in either list, at once.
TEST(FillList, WheelsAndSpiralsFollowTheirFamilysCentre) {
    const std::string board = "fill-looks-test";
    RenderContext::setBoard(board);
    Centers::set("旋转", Point{0.2, 0.3}, board);
    Centers::set("螺旋", Point{0.7, 0.65}, board);
    for (const auto* list : {&ambientSpin(), &ambientFill()}) {
        for (const ReactiveEffect& e : *list) {
            if (e.name.starts_with("旋转·")) expectStopsInTurn(e, Point{0.2, 0.3});
            if (e.name.starts_with("螺旋·")) expectStopsInTurn(e, Point{0.7, 0.65});
        }
    }
    // Moved back, the default centre holds again.
    Centers::set("旋转", std::nullopt, board);
    expectStopsInTurn(ambientSpin()[0], Point{0.5, 0.5});
    Centers::resetAll(board);
    RenderContext::setBoard(std::nullopt);
}

TEST(FillList, EveryLookLightsTheK99) {
    for (const auto* list : {&ambientSpin(), &ambientFill()}) {
        for (const ReactiveEffect& e : *list) {
            const Frame f = e.renderT(12.5, 1.2, KeyMap::k99(), {.flipH = true});
            ASSERT_EQ(f.size(), kFrameBytes) << e.name;
            const auto lit = std::count_if(f.begin(), f.end(), [](uint8_t b) { return b > 16; });
            EXPECT_GT(lit, 100) << e.name;
            EXPECT_EQ(e.render(3, {}, {}, 1, KeyMap::k99()), e.renderT(3, 1, KeyMap::k99(), {}))
                << e.name;
        }
    }
}

}  // namespace
}  // namespace ovik
