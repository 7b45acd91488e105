// Names, colours, rounding and creation times of presets, zoned effects and
// shows.
#include "presets/preset_rules.h"

#include <gtest/gtest.h>

#include <QJsonValue>
#include <regex>
#include <set>

namespace ovik {
namespace {

using namespace PresetCodec;

TEST(PresetRules, CleanName) {
    EXPECT_EQ(cleanName("  早 安\n晚安  "), "早 安 晚安");
    const std::string fortyFive(45, 'x');
    EXPECT_EQ(cleanName(fortyFive), std::string(40, 'x'));
    // Forty Chinese characters are forty characters, not forty bytes.
    std::string han;
    for (int i = 0; i < 45; ++i) han += "灯";
    EXPECT_EQ(charCount(cleanName(han)), 40);
    EXPECT_EQ(cleanName("\r\n"), "");
}

// A name shows what it spells: control characters go (line breaks and tabs
// become spaces), and so do the characters that turn the text's direction
// around; joined emoji keep their joiners.
TEST(PresetRules, CleanNameTakesOutControlAndDirectionCharacters) {
    const struct {
        std::string raw, clean;
    } cases[] = {
        {std::string("a\0b", 3) + "\x07" + "c\u202E" + "evil", "abcevil"},
        {"x\ty\rz", "x y z"},
        {"\x1B[31m红\x7F", "[31m红"},
        {"\u2066右\u2069\u200F左\u200E\u061C", "右左"},
        {"\u202A\u202B\u202C\u202D", ""},
        {"程序员\U0001F469\u200D\U0001F4BB", "程序员\U0001F469\u200D\U0001F4BB"},
        {"\u0085夜\u009F", "夜"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanName(c.raw), c.clean) << c.raw;
        EXPECT_EQ(cleanName(c.clean), c.clean) << "a clean name stays as it is";
    }
    EXPECT_EQ(uniqueName("\u202E", {}), "未命名组合") << "nothing left is no name";
}

// A cleaned name is read again every time its file loads: cleaning it once
// more must not change it, or whatever refers to it by name is lost. The cut
// at forty characters can land inside a run of spaces.
TEST(PresetRules, CleanNameIsStableWhenTheCutEndsInSpaces) {
    const std::string cases[] = {
        std::string(38, 'a') + "    b",
        "灯" + std::string(39, ' ') + "光",
        std::string(39, 'x') + "\r\r\r)",
        std::string(40, 'y') + "   ",
    };
    for (const std::string& raw : cases) {
        const std::string once = cleanName(raw);
        EXPECT_EQ(cleanName(once), once) << raw;
        EXPECT_FALSE(once.empty());
        EXPECT_FALSE(QString::fromStdString(once).back().isSpace()) << raw;
    }
    EXPECT_EQ(cleanName(std::string(38, 'a') + "    b"), std::string(38, 'a'));
}

TEST(PresetRules, UniqueName) {
    EXPECT_EQ(uniqueName("", {}), "未命名组合");
    EXPECT_EQ(uniqueName("   ", {"未命名组合"}), "未命名组合 (2)");
    EXPECT_EQ(uniqueName("夜", {"夜"}), "夜 (2)");
    EXPECT_EQ(uniqueName("夜", {"夜", "夜 (2)"}), "夜 (3)");
}

// A numbered name stays within the 40 characters a reader keeps: the name's
// end gives way to the number, so the name read back is the one written.
TEST(PresetRules, ANumberedNameKeepsItsNumberWithinTheCut) {
    const auto rep = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string name;
        std::set<std::string> taken;
        std::string want;
    };
    const Case cases[] = {
        // 36 characters and " (2)" make 40: nothing gives way.
        {rep("a", 36), {rep("a", 36)}, rep("a", 36) + " (2)"},
        // One more: the last character gives way.
        {rep("a", 37), {rep("a", 37)}, rep("a", 36) + " (2)"},
        {rep("夜", 37), {rep("夜", 37)}, rep("夜", 36) + " (2)"},
        {rep("a", 40) + "bbb", {rep("a", 40)}, rep("a", 36) + " (2)"},
        // Two digits take one more character.
        {rep("a", 36),
         {rep("a", 36), rep("a", 36) + " (2)", rep("a", 36) + " (3)", rep("a", 36) + " (4)",
          rep("a", 36) + " (5)", rep("a", 36) + " (6)", rep("a", 36) + " (7)",
          rep("a", 36) + " (8)", rep("a", 36) + " (9)"},
         rep("a", 35) + " (10)"},
    };
    for (const Case& c : cases) {
        const std::string got = uniqueName(c.name, c.taken);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(cleanName(got), got) << "reads back as written: " << got;
        EXPECT_LE(charCount(got), 40) << got;
    }
}

TEST(PresetRules, NormHexTable) {
    struct Case {
        QJsonValue in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {QJsonValue(" #3d5afe\t"), "#3D5AFE"},
        {QJsonValue("3d5afe"), std::nullopt},
        {QJsonValue("#3d5af"), std::nullopt},
        {QJsonValue("#3d5agf"), std::nullopt},
        {QJsonValue(0x3d5afe), std::nullopt},
        {QJsonValue("#3d5afe\n"), std::nullopt},
        {QJsonValue(QString::fromUtf8("#ＦＦ0000")), "#ＦＦ0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(normHex(c.in), c.out) << c.in.toString().toStdString();
}

TEST(PresetRules, R4AndNow) {
    EXPECT_DOUBLE_EQ(r4(1.23456), 1.2346);
    EXPECT_DOUBLE_EQ(r4(0.00005), 0.0001);
    EXPECT_DOUBLE_EQ(r4(-0.00005), -0.0001);
    EXPECT_TRUE(std::regex_match(nowISO(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

}  // namespace
}  // namespace ovik
