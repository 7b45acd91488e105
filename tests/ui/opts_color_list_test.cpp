// The colour-list editor's list, limits and edits, without a window.
#include <gtest/gtest.h>

#include "effects/color_routines.h"
#include "ui/color_list_model.h"

namespace ovik {
namespace {

// The bounds stay doubles, so tests can pass fractions. The second preset repeats the default, and
// the first is in lower case to show that applied values are reported in upper case.
EffectOpt listOpt(double min, double max) {
    EffectOpt o;
    o.key = "lights.fx.colors";
    o.label = "颜色";
    o.kind = OptKind::colorList;
    o.def = "#FF0000,#00FF00,#0000FF";
    o.min = min;
    o.max = max;
    o.presets = {{"暖", "#ff6a00,#ffb000"}, {"原样", "#FF0000,#00FF00,#0000FF"}};
    return o;
}

using Hexes = ColorListModel::Hexes;

TEST(OptsColorList, ValueReadsUpperCaseAndDropsEmptyParts) {
    ColorListModel m(listOpt(0, 6));
    // The result tells how much changed: count when the number of colours differs, colors when
    // only the colours or their order do, and none when the cleaned list is the same.
    EXPECT_EQ(m.setValue("#ff0000,#00ff00"), ColorListModel::Change::count);
    EXPECT_EQ(m.value(), "#FF0000,#00FF00");
    EXPECT_EQ(m.setValue("#FF0000,,#00FF00,"), ColorListModel::Change::none);
    EXPECT_EQ(m.setValue("#00FF00,#FF0000"), ColorListModel::Change::colors);

    // An empty text on a new editor changes nothing.
    ColorListModel fresh(listOpt(0, 6));
    EXPECT_EQ(fresh.setValue(""), ColorListModel::Change::none);
    // The new colour is derived from the last one, so an empty list has nothing to start from.
    EXPECT_EQ(fresh.add(), std::nullopt);
}

TEST(OptsColorList, LimitsFromTheOptionBounds) {
    struct Case {
        double min, max;
        int lo, hi;
    };
    // Bounds lose their fraction, the minimum is raised to at least 2, and the maximum to at least
    // the minimum. So 2.9 and 5.9 give 2 and 5, while 3 and 2 give 3 and 3.
    for (const Case& c : {Case{0, 6, 2, 6}, Case{3, 2, 3, 3}, Case{0, 1, 2, 2},
                          Case{2.9, 5.9, 2, 5}, Case{4, 8, 4, 8}}) {
        ColorListModel m(listOpt(c.min, c.max));
        EXPECT_EQ(m.minN(), c.lo) << c.min << " " << c.max;
        EXPECT_EQ(m.maxN(), c.hi) << c.min << " " << c.max;
    }
    EXPECT_EQ(ColorListModel(listOpt(0, 6)).note(),
              "从上到下 = 极光从一头流到另一头的颜色，最少 2 个、最多 6 个");
}

TEST(OptsColorList, AddMoveRemoveStayWithinLimits) {
    ColorListModel m(listOpt(0, 3));
    m.setValue("#FF0000,#00FF00");
    // At the minimum nothing may be removed, neither by button nor by action.
    EXPECT_FALSE(m.canRemove(true));
    EXPECT_EQ(m.remove(0), std::nullopt);
    // Up on the first row and down on the last are impossible.
    EXPECT_FALSE(m.canUp(0, true));
    EXPECT_FALSE(m.canDown(1, true));
    EXPECT_EQ(m.up(0), std::nullopt);
    EXPECT_EQ(m.down(1), std::nullopt);
    // Edits return a proposed list and leave the model alone until apply. That is why down(0) and
    // then up(1) give the same answer: both start from red, green.
    EXPECT_EQ(m.down(0), (Hexes{"#00FF00", "#FF0000"}));
    EXPECT_EQ(m.up(1), (Hexes{"#00FF00", "#FF0000"}));

    ASSERT_TRUE(m.canAdd(true));
    auto added = m.add();
    ASSERT_TRUE(added);
    m.apply(*added);
    EXPECT_EQ(m.count(), 3);
    // At the maximum: no more.
    EXPECT_FALSE(m.canAdd(true));
    EXPECT_EQ(m.add(), std::nullopt);
    EXPECT_TRUE(m.canRemove(true));
    EXPECT_EQ(m.remove(1), (Hexes{"#FF0000", added->back()}));
    // The removal above was not applied, so three rows remain and index 3 is just past the end.
    EXPECT_EQ(m.remove(3), std::nullopt);

    // A disabled editor offers nothing.
    EXPECT_FALSE(m.canRemove(false));
    EXPECT_FALSE(m.canUp(1, false));
    EXPECT_FALSE(m.canReset(false));
}

TEST(OptsColorList, AddTurnsTheHueAndLiftsDullColours) {
    ColorListModel m(listOpt(0, 8));
    // Red stands last because add starts from the last colour, not the first.
    m.setValue("#00FF00,#FF0000");
    auto next = m.add();
    ASSERT_TRUE(next);
    // The hue moves on by 0.1 of the circle. From pure red the green channel becomes 0.6 * 255 =
    // 153, hex 99.
    EXPECT_EQ(next->back(), hexText(hsv(0.1, 1, 1)));
    EXPECT_EQ(next->back(), "#FF9900");

    m.setValue("#00FF00,#333333");  // dark grey: hue 0, saturation 0, value 0.2
    next = m.add();
    ASSERT_TRUE(next);
    // Saturation is raised to at least 0.6 and value to at least 0.8, so dark grey still yields a
    // visible colour.
    EXPECT_EQ(next->back(), hexText(hsv(0.1, 0.6, 0.8)));

    m.setValue("#00FF00,#XYZ");  // the last colour does not read
    // setValue keeps the unreadable text as the last entry; had it been dropped, add would have
    // continued from the green.
    EXPECT_EQ(m.add(), std::nullopt);
}

TEST(OptsColorList, TypedHexIsTrimmedOrRefused) {
    ColorListModel m(listOpt(0, 6));
    m.setValue("#FF0000,#00FF00");
    // Blanks at both ends go, a missing "#" is added and the letters become upper case.
    EXPECT_EQ(m.typed(1, "  00ff88\t"), (Hexes{"#FF0000", "#00FF88"}));
    EXPECT_EQ(m.typed(0, "#ab12cd"), (Hexes{"#AB12CD", "#00FF00"}));
    for (const char* bad : {"12345", "#1234567", "GG0000", "", "  ", "#-1234"}) {
        EXPECT_EQ(m.typed(0, bad), std::nullopt) << bad;
    }
    // Only rows 0 and 1 exist, so a valid colour is refused here for its row.
    EXPECT_EQ(m.typed(2, "#00FF88"), std::nullopt);
    EXPECT_EQ(m.recolor(0, {0, 0, 1}), (Hexes{"#0000FF", "#00FF00"}));
    EXPECT_EQ(m.recolor(-1, {0, 0, 1}), std::nullopt);
}

TEST(OptsColorList, PresetsAndReset) {
    ColorListModel m(listOpt(0, 6));
    m.setValue("#123456,#654321");
    // The preset is found by comparing colours, so a list that matches none gives -1.
    EXPECT_EQ(m.presetIndex(), -1);  // shown as "自定义"
    EXPECT_TRUE(m.canReset(true));

    auto warm = m.preset(0);
    ASSERT_TRUE(warm);
    m.apply(*warm);
    EXPECT_EQ(m.value(), "#FF6A00,#FFB000");
    EXPECT_EQ(m.presetIndex(), 0);
    EXPECT_TRUE(m.canReset(true));

    // A preset equal to the default leaves reset disabled.
    m.apply(*m.preset(1));
    // Preset 1 and the default hold the same three colours, so the list matches a preset and has
    // nothing to reset.
    EXPECT_EQ(m.presetIndex(), 1);
    EXPECT_FALSE(m.canReset(true));
    EXPECT_EQ(m.preset(2), std::nullopt);
    EXPECT_EQ(m.preset(-1), std::nullopt);

    m.setValue("#000000,#FFFFFF");
    // Like the other edits, reset only proposes the list, and apply stores it; here it goes from
    // two colours back to three.
    m.apply(*m.reset());
    EXPECT_EQ(m.value(), "#FF0000,#00FF00,#0000FF");
}

}  // namespace
}  // namespace ovik
