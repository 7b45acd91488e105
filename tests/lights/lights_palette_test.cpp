// The palette section's model and the colour menu's contents.
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/effect_variants.h"
#include "lights/lights_fixture.h"

namespace ovik::lightstest {
namespace {

using Palette = LightsFixture;

// A family with at least two variants whose palette part names a shared
// palette.
std::vector<ReactiveEffect> familyVariants() {
    // Takes the first family that fits, so the tests below depend on no particular effect name.
    // Two variants are the least that allow a switch from index 0 to index 1.
    for (const FamilyEntry& f : families()) {
        const auto& v = variants(f.prefix);
        if (v.size() >= 2) return v;
    }
    // ADD_FAILURE and not FAIL, because FAIL returns without a value and this function has one to
    // return.
    ADD_FAILURE() << "no family with two variants";
    return {};
}

TEST_F(Palette, AFamilyShowsItsVariantsAndPlaysThePickedOne) {
    auto l = make();
    const auto v = familyVariants();
    std::optional<PaletteBinding::PaletteView> shown;
    // The hook keeps a reference to the local `shown`, so it must be cleared before this test
    // returns.
    l->hooks.showPalette = [&](const PaletteBinding::PaletteView& p) { shown = p; };
    l->play(v[0]);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->swatchShown);
    EXPECT_EQ(shown->names.size(), v.size());
    EXPECT_EQ(shown->selected, 0);
    EXPECT_EQ(shown->note, "共 " + std::to_string(v.size()) + " 套");
    const auto fam = family(v[0].name);
    ASSERT_TRUE(fam.has_value());
    EXPECT_EQ(shown->label, fam->palette);
    // Titles drop the family word.
    EXPECT_EQ(shown->titles[1], family(v[1].name)->palette);

    // Takes an index into the names shown and returns whether it was accepted; accepting it plays
    // that variant and shows the section again with the new selection.
    EXPECT_TRUE(l->palette.paletteChanged(1));
    EXPECT_EQ(l->player->currentName(), v[1].name);
    EXPECT_EQ(shown->selected, 1);
    // The size is one past the last index. This and -1 are refused, and the variant already
    // playing goes on.
    EXPECT_FALSE(l->palette.paletteChanged(static_cast<int>(v.size())));
    EXPECT_FALSE(l->palette.paletteChanged(-1));
    EXPECT_EQ(l->player->currentName(), v[1].name);
    // What the plays left for the main thread runs after `shown` is gone.
    l->hooks.showPalette = nullptr;
}

TEST_F(Palette, ASingleColourBoardNeverShowsAPalette) {
    auto l = make("mono", true, true);
    l->play(familyVariants()[0]);
    // With nullopt the section describes what is playing; with an effect, that effect. The box
    // replaces the swatches and names the board in its title.
    const auto p = l->palette.updatePalette(std::nullopt);
    EXPECT_FALSE(p.swatchShown);
    ASSERT_TRUE(p.box.has_value());
    EXPECT_EQ(p.box->title, "mono 只有白光");
    EXPECT_TRUE(l->palette.paletteNames.empty());
}

TEST_F(Palette, NoteBoxSaysWhyThereIsNoPalette) {
    auto l = make();
    auto p = l->palette.updatePalette(std::nullopt);
    ASSERT_TRUE(p.box.has_value());
    EXPECT_EQ(p.box->title, "未播放");
    l->play(solidClip("clip", 1));
    p = l->palette.updatePalette(std::nullopt);
    ASSERT_TRUE(p.box.has_value());
    EXPECT_EQ(p.box->title, "GIF 原色");
    // A demo changes the section without changing what plays.
    p = l->palette.updatePalette(familyVariants()[0]);
    EXPECT_TRUE(p.swatchShown);
    EXPECT_EQ(l->player->current()->name, "clip");
}

TEST_F(Palette, ColourMenuListsPresetsSavedColoursAndCustom) {
    auto l = make();
    const std::string name = customColorKeys().begin()->first;
    // Eight empty slots mean no saved colour, so the menu has no section for them.
    auto menu = l->palette.colorMenu(name, std::vector<std::string>(8));
    ASSERT_EQ(menu.size(), 12u);  // ten presets, a separator, the custom item
    EXPECT_EQ(menu[0].title, "红");
    EXPECT_TRUE(menu[10].separator);
    EXPECT_TRUE(menu[11].custom);

    menu = l->palette.colorMenu(name, {"", "#00FF00", "", "#zz"});
    // Empty slots are skipped: of four only two give an item, at 12 and 13, below the heading at
    // 11. A text that does not parse keeps its item, with colour 0.
    ASSERT_EQ(menu.size(), 16u);
    EXPECT_EQ(menu[11].title, "我的颜色");
    EXPECT_FALSE(menu[11].enabled);
    EXPECT_EQ(menu[12].rgb, 0x00FF00);
    EXPECT_EQ(menu[13].rgb, 0);  // does not parse

    // The pick names no effect: it is stored for the one whose menu was opened last, so
    // colorMenu() has to come first.
    l->palette.presetPicked(0x2F6BFF);
    EXPECT_EQ(customHex(name), "#2F6BFF");
    const auto p = l->palette.updatePalette(effectNamed(name));
    EXPECT_TRUE(p.customColor);
    EXPECT_EQ(p.colors, (std::vector<std::string>{"#2F6BFF"}));
    menu = l->palette.colorMenu(name, {});
    EXPECT_TRUE(menu[4].on);  // 蓝

    // Channels are scaled by 255 and rounded: 0.5 gives 127.5, thus 128 or 80 in hex. Values
    // outside 0 to 1 are clamped, as the 2.0 and -1.0 below show.
    EXPECT_EQ(l->palette.colorPanelChanged(Rgb{1.0, 0.5, 0.0}), "#FF8000");
    EXPECT_EQ(customHex(name), "#FF8000");
    EXPECT_EQ(PaletteBinding::hexOf(Rgb{2.0, -1.0, 0.5}), "#FF0080");
}

TEST_F(Palette, OverlayOnlyPreviewTakesTheFirstOverlay) {
    auto l = make();
    // Returns the new state. No overlay was chosen before, so turning it on picks the first of the
    // list; otherwise there would be nothing to preview.
    EXPECT_TRUE(l->looks.toggleOverlayOnly());
    EXPECT_TRUE(l->player->overlayOnly());
    ASSERT_TRUE(l->player->currentOverlay().has_value());
    EXPECT_EQ(l->player->currentOverlay()->name, l->overlays.front().name);
    EXPECT_TRUE(l->looks.overlayControls().baseAccepts);
    EXPECT_EQ(l->looks.overlayControls().onlyTitle, "退出");
    EXPECT_FALSE(l->looks.toggleOverlayOnly());
}

}  // namespace
}  // namespace ovik::lightstest
