#include "effects/custom_colors.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <cmath>
#include <limits>

#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/render_context.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

Rgb fromInt(int n) {
    return {((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0};
}

struct Fixture {
    std::unique_ptr<platform::Settings> settings = platform::makeMemorySettings();
    CustomColors colors{settings.get()};
};

struct StoredCase {
    const char* what;
    const char* name;
    QVariant stored;  // invalid: nothing stored
    Rgb want;
};

TEST(CustomColors, StoredIntegersElseTheTableDefault) {
    const StoredCase cases[] = {
        {"nothing stored: white", "纯色", QVariant(), {1, 1, 1}},
        {"nothing stored: heart default", "纯色爱心", QVariant(), fromInt(0xFF1030)},
        {"nothing stored: sine default", "正弦波", QVariant(), fromInt(0xFF1010)},
        {"nothing stored: ripple default", "单色涟漪", QVariant(), fromInt(0x00D8FF)},
        {"an integer", "纯色", QVariant(qlonglong(0x123456)), fromInt(0x123456)},
        {"an integer as the settings file gives it back", "纯色", QVariant(QString("16744448")),
         fromInt(0xFF8000)},
        {"text instead of an integer", "纯色爱心", QVariant(QString("red")), fromInt(0xFF1030)},
        {"a fraction", "纯色爱心", QVariant(1.5), fromInt(0xFF1030)},
        {"fraction as text", "纯色爱心", QVariant(QString("1.5")), fromInt(0xFF1030)},
    };
    for (const StoredCase& c : cases) {
        Fixture f;
        if (c.stored.isValid()) {
            f.settings->setValue(customColorKeys().at(c.name).key, c.stored);
        }
        EXPECT_EQ(f.colors.color(c.name), c.want) << c.what;
    }
}

TEST(CustomColors, NamesWithoutACustomColourAreWhiteAndCannotBeSet) {
    Fixture f;
    f.colors.set("涟漪", {1, 0, 0});
    EXPECT_TRUE(f.settings->keys().empty());
    EXPECT_EQ(f.colors.color("涟漪"), (Rgb{1, 1, 1}));
}

TEST(CustomColors, SetStoresRoundedBytesAndCachesTheColourAsGiven) {
    Fixture f;
    f.colors.set("纯色", {1, 0.5, 0});
    EXPECT_EQ(f.settings->integer("lights.solidColor", -1), (255 << 16) | (128 << 8));
    EXPECT_EQ(f.colors.color("纯色"), (Rgb{1, 0.5, 0}));
    EXPECT_EQ(hexText(f.colors.color("纯色")), "#FF8000");
    // Global: any reader over the same settings sees it.
    CustomColors other(f.settings.get());
    EXPECT_EQ(hexText(other.color("纯色")), "#FF8000");
}

TEST(CustomColors, SetIgnoresChannelsThatAreNotNumbers) {
    Fixture f;
    f.colors.set("纯色", {std::numeric_limits<double>::quiet_NaN(), 0, 0});
    EXPECT_FALSE(f.settings->contains("lights.solidColor"));
    EXPECT_EQ(f.colors.color("纯色"), (Rgb{1, 1, 1}));
}

TEST(CustomColors, SharedHexFollowsSet) {
    setCustomColor("单色涟漪", {0, 0.5, 1});
    EXPECT_EQ(customHex("单色涟漪"), "#0080FF");
    EXPECT_EQ(customColor("单色涟漪"), (Rgb{0, 0.5, 1}));
    EXPECT_EQ(platform::settings().integer("lights.rippleColor", -1), 0x0080FF);
    // Other tests in this binary render the ripple with its default colour.
    setCustomColor("单色涟漪", fromInt(0x00D8FF));
}

TEST(HeartColors, CustomOptionDefaultsAreTheFirstSets) {
    EXPECT_EQ(hexText(redHeartSets()[0][0]), oRedHeartC().def);
    EXPECT_EQ(hexText(redHeartSets()[0][1]), oRedHeartBg().def);
    EXPECT_EQ(hexText(pinkHeartSets()[0][0]), oPinkHeartC().def);
    EXPECT_EQ(hexText(pinkHeartSets()[0][1]), oPinkHeartBg().def);
    EXPECT_EQ(hexText(gradHeartSets()[0][0]), oGradHeartTop().def);
    EXPECT_EQ(hexText(gradHeartSets()[0][1]), oGradHeartBot().def);
    EXPECT_EQ(hexText(gradHeartSets()[0][2]), oGradHeartBg().def);
    // One set per choice but the last ("自定义").
    EXPECT_EQ(redHeartSets().size() + 1, oRedHeartSet().choices.size());
    EXPECT_EQ(pinkHeartSets().size() + 1, oPinkHeartSet().choices.size());
    EXPECT_EQ(gradHeartSets().size() + 1, oGradHeartSet().choices.size());
}

ColorSet pickRed() {
    return heartPick(oRedHeartSet(), redHeartSets(), {oRedHeartC(), oRedHeartBg()});
}

TEST(HeartColors, PickTheSetTheOptionNamesElseTheCustomColours) {
    const std::string board = "lights.heart-pick-test.";
    RenderContext::setOptPrefix(board);
    EXPECT_EQ(heartPick(oGradHeartSet(), gradHeartSets(),
                        {oGradHeartTop(), oGradHeartBot(), oGradHeartBg()}),
              gradHeartSets()[0]);  // nothing stored: the default "0"

    setOpt("lights.redheart.set", "0", board);
    setOpt("lights.redheart.heart", oRedHeartC().def, board);
    setOpt("lights.redheart.bg", oRedHeartBg().def, board);
    EXPECT_EQ(pickRed(), redHeartSets()[0]);

    setOpt("lights.redheart.set", "2", board);
    EXPECT_EQ(pickRed(), redHeartSets()[2]);

    setOpt("lights.redheart.set", "4", board);
    EXPECT_EQ(pickRed(), (ColorSet{*parseHex("#FF001A"), *parseHex("#00298C")}));

    setOpt("lights.redheart.heart", "#00FF00", board);
    setOpt("lights.redheart.bg", "#000080", board);
    EXPECT_EQ(pickRed(), (ColorSet{{0, 1, 0}, *parseHex("#000080")}));
    RenderContext::setOptPrefix(std::nullopt);
}

// A stored value is read as stored: a set past the presets is the custom
// colours, here the options' defaults #FF0066 and #B3CCFF.
TEST(HeartColors, AStoredSetPastThePresetsTakesTheCustomColours) {
    const std::string board = "lights.heart-pick-bad.";
    platform::settings().set(board + "pinkheart.set", "9");
    RenderContext::setOptPrefix(board);
    ColorSet custom;
    custom.push(Rgb{1, 0, 0x66 / 255.0});
    custom.push(Rgb{0xB3 / 255.0, 0xCC / 255.0, 1});
    EXPECT_EQ(heartPick(oPinkHeartSet(), pinkHeartSets(), {oPinkHeartC(), oPinkHeartBg()}),
              custom);
    RenderContext::setOptPrefix(std::nullopt);
}

TEST(AuroraColors, TheOverrideNeedsTwoColoursAndKeepsGreysAtHueZero) {
    EXPECT_EQ(auroraEnvStops("#FF0000"), nullptr);
    EXPECT_EQ(auroraEnvStops("#FF0000,nope"), nullptr);
    EXPECT_EQ(auroraEnvStops(""), nullptr);
    const auto stops = auroraEnvStops("#00FF00,,zz,#FFFFFF,#0000FF");
    ASSERT_TRUE(stops);
    ASSERT_EQ(stops->size(), 3u);
    EXPECT_NEAR((*stops)[0].h, 1.0 / 3, 1e-12);
    EXPECT_EQ((*stops)[1], (Hsv{0, 0, 1}));  // unlike the option's stops
    EXPECT_NEAR((*stops)[2].h, 2.0 / 3, 1e-12);
}

TEST(AuroraColors, WithoutTheOverrideTheBoardsOptionDecides) {
    ASSERT_EQ(std::getenv("FX_AURORA"), nullptr);
    EXPECT_STREQ(auroraDefault, oAuroraColors().def.c_str());
    const std::string board = "lights.aurora-test.";
    RenderContext::setOptPrefix(board);
    setOpt("lights.aurora.colors", auroraDefault, board);
    EXPECT_EQ(auroraStops(), nullptr);
    setOpt("lights.aurora.colors", "#FF0000,#0000FF", board);
    const auto stops = auroraStops();
    ASSERT_TRUE(stops);
    EXPECT_EQ(stops->size(), 2u);
    RenderContext::setOptPrefix(std::nullopt);
}

}  // namespace
}  // namespace ovik
