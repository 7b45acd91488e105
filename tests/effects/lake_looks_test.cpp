#include "effects/lake_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "boards/key_map.h"
#include "effects/ambient_list.h"
#include "effects/lake_palette.h"
#include "effects/option_store.h"
#include "effects/palettes.h"
#include "effects/shape_looks.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::OnBoard;

const ReactiveEffect& look(const std::string& name) {
    for (const ReactiveEffect& e : ambientShapes()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no lake look " << name;
    static const ReactiveEffect none;
    return none;
}

Stops paletteStops(const std::string& name) {
    for (const Palette& p : palettes()) {
        if (p.name == name) return hsvStops(p.hexes);
    }
    ADD_FAILURE() << "no palette " << name;
    return {};
}

uint8_t byteOf(double c) {
    return static_cast<uint8_t>(std::clamp(c * 255, 0.0, 255.0));
}

// The hue (in turns) of a frame's key, or nothing for a key too dark to tell.
std::optional<double> hueAt(const Frame& f, const KeySlot& key) {
    const size_t i = static_cast<size_t>(3 * key.slot);
    const Rgb c{f[i] / 255.0, f[i + 1] / 255.0, f[i + 2] / 255.0};
    if (std::max({c.r, c.g, c.b}) < 0.25) return std::nullopt;
    return toHsv(c).h;
}

// The distance between two hues round the circle.
double hueGap(double a, double b) {
    const double d = std::abs(a - b);
    return std::min(d, 1 - d);
}

// Which water model each family draws, and where the lakes sit in the shapes.
struct FamilyCase {
    const char* prefix;
    int64_t mode;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.prefix << " (model " << c.mode << ")";
}

class LakeFamilyModel : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(LakeFamilyModel, EveryKeyShowsItsModelInTheKeyBoxOnePeriodPerSecond) {
    const FamilyCase& c = GetParam();
    const KeySlots& keys = KeyMap::k99();
    // The palette "彩虹" steps through the lake's own rainbow instead.
    for (auto [palette, stops] :
         {std::pair{"海洋", paletteStops("海洋")}, std::pair{"彩虹", lakeStops()}}) {
        const ReactiveEffect& e = look(std::string(c.prefix) + "·" + palette);
        for (auto [t, speed] : {std::pair{0.7, 1.0}, std::pair{2.65, 2.0}, std::pair{11.3, 1.0}}) {
            const Frame f = e.renderT(t, speed, keys, Transform{});
            for (const KeySlot& k : keys) {
                const Point u = inKeyBox(k.rect.midX() / 655, k.rect.midY() / 240);
                const Rgb want = lakeColor(stops, u.x, u.y, t * speed, c.mode, std::nullopt);
                const size_t i = static_cast<size_t>(3 * k.slot);
                ASSERT_EQ(f[i], byteOf(want.r)) << e.name << " t " << t << " key " << k.name;
                ASSERT_EQ(f[i + 1], byteOf(want.g)) << e.name << " t " << t << " key " << k.name;
                ASSERT_EQ(f[i + 2], byteOf(want.b)) << e.name << " t " << t << " key " << k.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, LakeFamilyModel,
                         ::testing::Values(FamilyCase{"湖面", 0}, FamilyCase{"湖面像素", 2},
                                           FamilyCase{"湖面涟漪", 3}, FamilyCase{"湖面起伏", 4},
                                           FamilyCase{"湖面晨星", 5}, FamilyCase{"湖面光照", 6},
                                           FamilyCase{"湖面落雨", 7}, FamilyCase{"湖面海浪", 8},
                                           FamilyCase{"湖面波光", 9}));

TEST(LakeList, ClosesTheShapeListFamilyByFamily) {
    const std::vector<ReactiveEffect>& shapes = ambientShapes();
    const std::vector<ReactiveEffect>& lakes = ambientShapesLakes();
    const size_t n = palettes().size();
    ASSERT_EQ(lakes.size(), lakeFamilies().size() * n);
    ASSERT_GE(shapes.size(), lakes.size());
    const size_t first = shapes.size() - lakes.size();
    for (size_t i = 0; i < lakes.size(); ++i) {
        EXPECT_EQ(shapes[first + i].name, lakes[i].name);
        EXPECT_EQ(lakes[i].name,
                  std::string(lakeFamilies()[i / n].prefix) + "·" + palettes()[i % n].name);
        EXPECT_TRUE(lakes[i].ambient && !lakes[i].music && !lakes[i].screen);
    }
}

// The whole board shows one colour at a time: each palette colour holds for
// 3.6 s and then the next follows; only the brightness differs per key.
TEST(LakeColour, WholeBoardStepsThroughThePalette) {
    const KeySlots& keys = KeyMap::k99();
    struct Step {
        const char* palette;
        Stops stops;
    };
    for (const Step& s : {Step{"海洋", paletteStops("海洋")}, Step{"樱花", paletteStops("樱花")},
                          Step{"彩虹", lakeStops()}}) {
        // The unlit models keep the colour's hue on every key.
        for (const char* fam : {"湖面", "湖面起伏", "湖面海浪", "湖面波光", "湖面晨星"}) {
            const ReactiveEffect& e = look(std::string(fam) + "·" + s.palette);
            for (size_t k = 0; k < 3; ++k) {
                const double t = 1.5 + 3.6 * static_cast<double>(k);
                const Frame f = e.renderT(t, 1, keys, Transform{});
                const Hsv& want = s.stops[k % s.stops.size()];
                int seen = 0;
                for (const KeySlot& key : keys) {
                    const std::optional<double> h = hueAt(f, key);
                    if (!h) continue;
                    ++seen;
                    EXPECT_LT(hueGap(*h, want.h - std::floor(want.h)), 0.02)
                        << e.name << " step " << k << " key " << key.name;
                }
                EXPECT_GT(seen, 0) << e.name << " step " << k;
            }
        }
    }
}

// "单色": every lake look on that board shows the chosen colour whatever its
// palette, the palette controls say so, and other boards keep their palettes.
TEST(LakeSingleColour, ReplacesThePaletteOnItsBoardOnly) {
    const KeySlots& keys = KeyMap::k99();
    const std::string mono = "lights.lake-mono.";
    const std::string plain = "lights.lake-plain.";
    setOpt("lights.lake.cmode", "1", mono);
    const Hsv blue = toHsv(*parseHex("#00B4FF"));

    for (const LakeFamily& fam : lakeFamilies()) {
        const std::string p = fam.prefix;
        auto frame = [&](const char* palette, double t) {
            return look(p + "·" + palette).renderT(t, 1, keys, Transform{});
        };
        RenderContext::setOptPrefix(mono);
        const Frame ocean = frame("海洋", 2.3);
        EXPECT_EQ(ocean, frame("樱花", 2.3)) << p;
        EXPECT_EQ(ocean, frame("彩虹", 2.3)) << p;
        if (fam.mode != 6 && fam.mode != 7) {
            for (const KeySlot& key : keys) {
                if (const std::optional<double> h = hueAt(ocean, key)) {
                    EXPECT_LT(hueGap(*h, blue.h), 0.02) << p << " " << key.name;
                }
            }
        }
        EXPECT_EQ(paletteOffNote(p + "·海洋", mono), "单色：配色不生效，颜色去「参数」改");

        RenderContext::setOptPrefix(plain);
        EXPECT_NE(frame("海洋", 2.3), frame("樱花", 2.3)) << p;
        EXPECT_FALSE(paletteOffNote(p + "·海洋", plain).has_value());
    }
    RenderContext::setOptPrefix(std::nullopt);
    // Only lake looks have the switch.
    EXPECT_FALSE(paletteOffNote("波浪·海洋", mono).has_value());
}

// The glint model has no brightness floor: a key far from every glint sits
// at the steady level 0.62 before gamma, in the chosen colour.
TEST(LakeSingleColour, PickedColourAtTheSteadyGlintLevel) {
    OnBoard board("lights.lake-red.");
    board.set("lights.lake.cmode", "1");
    board.set("lights.lake.color", "#FF4000");
    const Rect& box = ReactiveEffect::keyBox();
    // Six box widths to the right of the board: no glint reaches it.
    const KeySlots keys = {KeySlot{0, "far", 4, Rect{box.x + 6 * box.w - 5, box.y - 5, 10, 10}}};
    const double level = std::pow(0.62, 2.2);
    const double white = 0.08 * 0.62 * 0.62 * 0.62;
    const Rgb c{1, 64 / 255.0, 0};
    for (double t : {0.3, 4.4, 17.0}) {
        const Frame f = look("湖面晨星·海洋").renderT(t, 1, keys, Transform{});
        EXPECT_NEAR(f[0], byteOf(level * (c.r + (1 - c.r) * white)), 1) << t;
        EXPECT_NEAR(f[1], byteOf(level * (c.g + (1 - c.g) * white)), 1) << t;
        EXPECT_NEAR(f[2], byteOf(level * (c.b + (1 - c.b) * white)), 1) << t;
    }
}

}  // namespace
}  // namespace ovik
