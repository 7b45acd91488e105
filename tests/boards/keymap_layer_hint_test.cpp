// The players' side of the layer hint: key names, the LED slots of usages on a
// board, the category colours and the layer colour.
#include "boards/keymap_layer_hint.h"

#include <gtest/gtest.h>

#include "boards/board.h"
#include "boards/km_keys.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using Color = KeymapLayerHint::Color;

TEST(KMKeys, NamesByUsageAndACodeForTheRest) {
    struct Case {
        int64_t usage;
        const char* name;
    };
    for (const Case c :
         {Case{0x04, "A"}, Case{0x27, "0"}, Case{0x31, "\\"}, Case{0x35, "`"}, Case{0x64, "§"},
          Case{0x58, "Num Enter"}, Case{0x4F, "→"}, Case{0xE0, "左 Ctrl"}, Case{0xE7, "右 Win"},
          Case{0x66, "键码 0x66"}, Case{0x32, "键码 0x32"}, Case{0, "键码 0x00"},
          Case{0x1A3, "键码 0x1A3"}}) {
        EXPECT_EQ(KMKeys::name(c.usage), c.name) << c.usage;
    }
    EXPECT_TRUE(KMKeys::isModifier(0xE0));
    EXPECT_TRUE(KMKeys::isModifier(0xE7));
    EXPECT_FALSE(KMKeys::isModifier(0xE8));
}

Board makeBoard(const std::string& id) {
    const KeySlots keys{
        {0, "A", 0x04, {}}, {1, "LAlt", 0xE2, {}}, {2, "LCmd", 0xE3, {}}, {3, "Space", 0, {}},
        {4, "Fn", 255, {}}, {5, "A2", 0x04, {}},   {7, "RAlt", 0xE6, {}},
    };
    return Board(id, id, keys, 1, 2, -1, "lights." + id + ".", nullptr, nullptr);
}

TEST(KeymapLayerHintSlots, UsagesToSlotsOnABoard) {
    const Board plain = makeBoard("hintslots");
    ASSERT_TRUE(plain.keyAlias.empty());
    using V = std::vector<int64_t>;
    EXPECT_EQ(KeymapLayerHint::ledSlots({0x04}, plain, "win"), (V{0, 5}));
    // Each slot once, in the order found.
    EXPECT_EQ(KeymapLayerHint::ledSlots({0xE2, 0x04, 0x04}, plain, "win"), (V{1, 0, 5}));
    // A key named Space counts as Space without a code; 255 is no usage.
    EXPECT_EQ(KeymapLayerHint::ledSlots({0x2C}, plain, "win"), (V{3}));
    EXPECT_EQ(KeymapLayerHint::ledSlots({255}, plain, "win"), V{});
    // In Mac mode the system swaps Option and Cmd: the key that sends left
    // Option is found under left Cmd and the other way round.
    EXPECT_EQ(KeymapLayerHint::ledSlots({0xE2}, plain, "mac"), (V{2}));
    EXPECT_EQ(KeymapLayerHint::ledSlots({0xE3}, plain, "mac"), (V{1}));
    EXPECT_EQ(KeymapLayerHint::ledSlots({0xE7}, plain, "mac"), (V{7}));
    EXPECT_EQ(KeymapLayerHint::ledSlots({0xE6}, plain, "mac"), V{});
    EXPECT_EQ(KeymapLayerHint::ledSlots({0x50}, plain, "win"), V{});
}

TEST(KeymapLayerHintSlots, ABoardWhoseAliasesSwapModifiersIsTakenAsDrawn) {
    // This model's own aliases swap Alt and Command in Mac mode (and light
    // right Cmd's slot for right Alt's usage).
    Board halo = makeBoard("halo96");
    halo.swapsInMacMode({{226, 227}, {227, 226}, {231, 230}});
    using V = std::vector<int64_t>;
    EXPECT_EQ(KeymapLayerHint::ledSlots({0xE2}, halo, "mac"), (V{1}));
    // No key carries right Cmd (231): the alias names right Alt's slot.
    EXPECT_EQ(KeymapLayerHint::ledSlots({0xE7}, halo, "win"), (V{7}));
}

TEST(KeymapLayerHintColors, ParseHex) {
    struct Case {
        std::optional<std::string> text;
        std::optional<Color> color;
    };
    const Case cases[] = {
        {"#46AAFF", Color{70, 170, 255}}, {" 46aaff\t", Color{70, 170, 255}},
        {"+00010", Color{0, 0, 16}},      {"-00001", Color{255, 255, 255}},
        {"46AAF", std::nullopt},          {"#46AAFFF", std::nullopt},
        {"##46AAFF", std::nullopt},       {"0x46AA", std::nullopt},
        {"zz0000", std::nullopt},         {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeymapLayerHint::parseHex(c.text), c.color) << c.text.value_or("(none)");
    }
    EXPECT_EQ(KeymapLayerHint::colorKey(3), "keymap.layerHint.color.3");
    EXPECT_EQ(KeymapLayerHint::colorKey(std::nullopt), "keymap.layerHint.color.layer");
}

// The only test of this binary that reads the colours: they are loaded once,
// on first use, with the user's colours over the defaults.
TEST(KeymapLayerHintColors, DefaultsWithTheUsersColoursOverThem) {
    platform::settings().set("keymap.layerHint.color.3", "#010203");
    platform::settings().set("keymap.layerHint.color.5", "not a colour");
    platform::settings().set("keymap.layerHint.color.layer", "#FF0000");
    const auto palette = KeymapLayerHint::palette();
    ASSERT_EQ(palette.size(), 7u);
    EXPECT_EQ(palette[0].name, "按键映射");
    EXPECT_EQ(palette[0].color, (Color{255, 255, 255}));
    EXPECT_EQ(palette[2].name, "媒体和音量");
    EXPECT_EQ(palette[2].color, (Color{56, 224, 123}));
    EXPECT_EQ(palette[3].name, "宏");
    EXPECT_EQ(palette[3].color, (Color{1, 2, 3}));
    EXPECT_EQ(palette[5].color, (Color{255, 95, 168}));  // unreadable: the default
    EXPECT_EQ(palette[6].name, "禁用");
    EXPECT_EQ(KeymapLayerHint::paletteColor(3), (Color{1, 2, 3}));
    EXPECT_EQ(KeymapLayerHint::paletteColor(99), (Color{255, 255, 255}));  // unknown: category 0
    EXPECT_EQ(KeymapLayerHint::layerColor(), (Color{255, 0, 0}));
    for (const char* k :
         {"keymap.layerHint.color.3", "keymap.layerHint.color.5", "keymap.layerHint.color.layer"}) {
        platform::settings().remove(k);
    }
}

}  // namespace
}  // namespace ovik
