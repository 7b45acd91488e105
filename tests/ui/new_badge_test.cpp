/*
 * Follows the path that decides what is marked as new: a version text is split into numbers, the
 * numbers become a position on one time line, and that position is compared with the program's.
 * The later tests apply this rule to effect names and feature labels, then check the painted badge
 * itself. Most cases pass the program version explicitly, so they hold for whatever version is
 * being built. Only the tests that use the build's version or paint the badge start the
 * application.
 */
#include "ui/new_badge.h"

#include <gtest/gtest.h>

#include "ui_test_support.h"

namespace ovik {
namespace {

// A part that is not wholly a number is dropped, not read as 0, so later parts move forward:
// "1.x.8" gives {1, 8}. A sign in front of digits is accepted, a sign alone is not.
TEST(NewBadge, VersionPartsKeepWholeNumbersOnly) {
    struct Case {
        const char* text;
        std::vector<int> parts;
    };
    const Case cases[] = {
        {"1.1.8", {1, 1, 8}}, {"1.x.8", {1, 8}},       {"", {}},           {"2", {2}},
        {"1..8", {1, 8}},     {"-1.+2.3", {-1, 2, 3}}, {"1.8a.2", {1, 2}}, {"1.+.2", {1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Theme::verParts(c.text), c.parts) << c.text;
}

// The 1.1 releases carry on where 1.0.9 stops: 1.1.8 is 9 + 8 = 17. Positions are not unique, as
// 1.0.9 and 1.1.0 are both 9.
TEST(NewBadge, ReleaseOrdinalOnTheTimeLine) {
    struct Case {
        const char* version;
        int ordinal;
    };
    const Case cases[] = {
        {"1.0.0", 0},  {"1.0.5", 5},  {"1.0.9", 9},  {"1.1.0", 9},  {"1.1.4", 13}, {"1.1.5", 14},
        {"1.1.6", 15}, {"1.1.8", 17}, {"1.2.0", 14}, {"2.0.3", 17}, {"0.9.0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Theme::releaseOrdinal(Theme::verParts(c.version)), c.ordinal) << c.version;
    }
}

TEST(NewBadge, NewCountsReleasesBehindTheProgram) {
    struct Case {
        const char* app;
        const char* version;
        bool isNew;
    };
    const Case cases[] = {
        {"1.1.8", "1.1.8", true},  {"1.1.8", "1.1.6", true},    {"1.1.8", "1.1.5", false},
        {"1.1.6", "1.1.4", true},  {"1.1.6", "1.1.5", true},    {"1.1.6", "1.1.8", true},
        {"1.1.6", "1.1.3", false}, {"1.1.4", "1.1.2", true},    {"1.1.4", "1.1.3", true},
        {"1.1.4", "1.1.1", false}, {"1.1.4", "1.1.6", true},    {"1.1.8", "9.9.9", true},
        {"1.1.8", "1.2", false},   {"1.1.8", "1.1.8.0", false}, {"1.1.8", "", false},
        {"0.0.0", "1.0.0", true},  {"1.2", "1.1.8", false},     {"1.1.0", "1.0.9", true},
    };
    for (const Case& c : cases) {
        // The table lists the program first, but the function takes the release first and the
        // program second.
        EXPECT_EQ(Theme::isNewVersion(c.version, c.app), c.isNew) << c.app << " " << c.version;
    }
}

// The running program counts from the version its build names, whatever
// the application object says.
TEST(NewBadge, TheProgramCountsFromTheBuildsVersion) {
    ui_testing::guiApp();
    ASSERT_EQ(Theme::appVersion(), OVIK_BUILD_VERSION);
    EXPECT_TRUE(Theme::isNewVersion(OVIK_BUILD_VERSION)) << "what this release brings is new";
    // 1.0.0 is at position 0, so this holds once the build's own position is 3 or more.
    EXPECT_FALSE(Theme::isNewVersion("1.0.0")) << "the first release is old news";
    EXPECT_FALSE(Theme::isNewVersion("1.0"));
    // At the build's version not every catalogue entry is new any more.
    EXPECT_LT(Theme::newEffects().size(), Theme::newSince().size());
}

TEST(NewBadge, EffectsByNameFamilyAndShowMarker) {
    const std::set<std::string> at118 = Theme::newEffects("1.1.8");
    const std::set<std::string> at104 = Theme::newEffects("1.0.4");
    struct Case {
        const char* name;
        bool at118, at104;
    };
    // A release ahead of the program counts as new, so a late entry can be new at both versions.
    // Variants after "·" or in brackets are expected to give the same answer as their base name.
    const Case cases[] = {
        {"灯光秀:夜航", true, true},
        {"音乐灯光秀:鼓点", true, true},
        {"奶龙·张望", true, true},
        {"漫流·极光", true, true},
        {"湖面", false, true},
        {"湖面·晨雾", false, true},
        {"霓光频谱", false, true},
        {"霓光频谱(流彩)", false, true},
        {"纯色", false, true},
        {"连击", false, true},
        {"没有这个灯效", false, false},
        // A name that only looks like a family variant.
        {"不存在·极光", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Theme::isNew(c.name, at118), c.at118) << c.name << " at 1.1.8";
        EXPECT_EQ(Theme::isNew(c.name, at104), c.at104) << c.name << " at 1.0.4";
    }
    // At 1.0.4 the releases 1.0.2 to 1.0.4 count, 1.0.1 and older would not.
    EXPECT_EQ(Theme::newSince().at("霓光频谱"), "1.0.2");
    // 1.0.5 is three positions past 1.0.2, one more than the rule allows.
    EXPECT_FALSE(Theme::isNew("霓光频谱", Theme::newEffects("1.0.5")));
}

TEST(NewBadge, FeatureLabelsMissingFromTheTableAreNeverNew) {
    auto featureIsNew = [](const std::string& label, const char* app) {
        // A missing label becomes an empty version, which has no three parts and so is not new
        // even for program 0.0.0.
        auto it = Theme::featureSince().find(label);
        return Theme::isNewVersion(it == Theme::featureSince().end() ? "" : it->second, app);
    };
    EXPECT_TRUE(featureIsNew("分区灯效", "1.1.8"));
    // Not new at position 17 but new at 9 means this label's release lies between positions 7 and
    // 14.
    EXPECT_FALSE(featureIsNew("饱和度", "1.1.8"));
    EXPECT_TRUE(featureIsNew("饱和度", "1.1.0"));
    EXPECT_FALSE(featureIsNew("不在表里", "0.0.0"));
}

TEST(NewBadge, BadgeScalesAndItsGradientSpansTheWidth) {
    ui_testing::guiApp();
    const QSizeF small = Theme::newBadgeSize(8);
    const QSizeF big = Theme::newBadgeSize(10);
    EXPECT_GT(big.width(), small.width());
    EXPECT_GT(big.height(), small.height());
    EXPECT_EQ(small.width(), std::ceil(small.width()));

    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = Theme::newBadge(8, dpr).toImage();
        // These sizes must hold before pixels are read, since the sample points below are worked
        // out from the image's width and height.
        ASSERT_EQ(img.width(), int(std::ceil(small.width() * dpr)));
        ASSERT_EQ(img.height(), int(std::ceil(small.height() * dpr)));
        const int mid = img.height() / 2;
        // At both ends, outside the text's margin.
        const QColor left = img.pixelColor(int(2 * dpr), mid);
        // The mirror image of the left sample: at ratio 2 the two are x = 4 and x = width - 5.
        const QColor right = img.pixelColor(img.width() - 1 - int(2 * dpr), mid);
        EXPECT_GT(left.blue(), 200) << dpr;
        EXPECT_LT(left.red(), 70) << dpr;
        EXPECT_GT(right.red(), left.red() + 40) << dpr;
        // The rounded corners stay clear.
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << dpr;
        // White text in the middle.
        bool white = false;
        // One nearly white pixel in the middle row is enough; the limit of 230 leaves room for
        // smoothed glyph edges.
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, mid);
            white = white || (c.red() > 230 && c.green() > 230 && c.blue() > 230);
        }
        EXPECT_TRUE(white) << dpr;
    }
}

}  // namespace
}  // namespace ovik
