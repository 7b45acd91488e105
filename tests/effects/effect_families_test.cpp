/*
 * Checks two kinds of naming: effect names split into a family and a variant, and clip file names
 * turned into display names. The part of an effect name before its first middle dot must be a
 * known word; variantMapOf groups effects by that word and orders each group. The helpers build
 * bare effects for the grouping and flatten a group back to strings, so one comparison covers both
 * content and order. Sizes of the word tables are fixed here too, so adding a word means changing
 * its count.
 */
#include "effects/effect_families.h"

#include <gtest/gtest.h>

#include <set>

#include "effects/effect_clip.h"
#include "effects/effect_variants.h"
#include "effects/palettes.h"

namespace ovik {
namespace {

struct FamilyCase {
    std::string name;
    // nullopt when the name has no dot or the part before it is not a known word. A known word
    // with nothing after the dot still has a family, with an empty last field.
    std::optional<Family> want;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class FamilyCases : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyCases, SplitsAtTheFirstDotAndNeedsAKnownWord) {
    EXPECT_EQ(family(GetParam().name), GetParam().want) << GetParam().name;
}

// 湖面像素 and 湖面 begin alike, so the whole word before the dot has to match. Later dots stay in the
// rest: 柔光频谱·原版·二 yields 原版·二.
INSTANTIATE_TEST_SUITE_P(
    Names, FamilyCases,
    ::testing::Values(FamilyCase{"光环", std::nullopt},
                      FamilyCase{"旋转·极光", Family{"旋转", "旋转色环", "极光"}},
                      FamilyCase{"旋转·随便什么", Family{"旋转", "旋转色环", "随便什么"}},
                      FamilyCase{"旋转·", Family{"旋转", "旋转色环", ""}},
                      FamilyCase{"湖面像素·海洋", Family{"湖面像素", "湖面像素", "海洋"}},
                      FamilyCase{"湖面·海洋", Family{"湖面", "湖面光斑", "海洋"}},
                      FamilyCase{"柔光频谱·原版·二", Family{"柔光频谱", "柔光频谱", "原版·二"}},
                      FamilyCase{"未知·光谱", std::nullopt}, FamilyCase{"·光谱", std::nullopt},
                      FamilyCase{"旋转 · 光谱", std::nullopt},  // blanks are part of the word
                      FamilyCase{"烈焰·日落", Family{"烈焰", "烈焰", "日落"}}));

TEST(Families, TheTableHasSixtyDistinctWords) {
    std::set<std::string> words;
    // The set drops repeats, so equal sizes below mean no prefix occurs twice.
    for (const FamilyEntry& f : families()) words.insert(f.prefix);
    EXPECT_EQ(families().size(), 60u);
    EXPECT_EQ(words.size(), 60u);
    EXPECT_EQ(families().front().prefix, "环绕");
    EXPECT_EQ(families().back().prefix, "烈焰");
}

ReactiveEffect named(const std::string& name) {
    ReactiveEffect e;
    e.name = name;
    e.ambient = true;
    return e;
}

std::vector<std::string> names(const std::vector<ReactiveEffect>& list) {
    std::vector<std::string> out;
    for (const ReactiveEffect& e : list) out.push_back(e.name);
    return out;
}

TEST(Variants, OwnWordsLeadThenPaletteOrder) {
    // The input is shuffled on purpose: 常亮 comes after 光谱 here but must lead it in the result. 光环
    // has no dot and 未知 is no known word, so neither gets a group and two remain.
    const auto map = variantMapOf({named("旋转·彩虹"), named("光环"), named("旋转·原版"),
                                   named("螺旋·葡萄"), named("旋转·光谱"), named("旋转·常亮"),
                                   named("螺旋·光谱"), named("未知·光谱")});
    EXPECT_EQ(names(map.at("旋转")),
              (std::vector<std::string>{"旋转·原版", "旋转·常亮", "旋转·光谱", "旋转·彩虹"}));
    EXPECT_EQ(names(map.at("螺旋")), (std::vector<std::string>{"螺旋·光谱", "螺旋·葡萄"}));
    EXPECT_EQ(map.size(), 2u);
}

TEST(Variants, EveryPaletteInItsOwnPlace) {
    std::vector<ReactiveEffect> catalogue;
    // Fed in reverse, so merely keeping the input order would fail.
    for (auto it = palettes().rbegin(); it != palettes().rend(); ++it) {
        catalogue.push_back(named("环绕·" + it->name));
    }
    std::vector<std::string> want;
    for (const Palette& p : palettes()) want.push_back("环绕·" + p.name);
    EXPECT_EQ(names(variantMapOf(catalogue).at("环绕")), want);
}

TEST(Variants, APrefixWithoutVariantsHasNone) {
    EXPECT_TRUE(variants("没有这个").empty());
    EXPECT_TRUE(variants("").empty());
}

struct ClipCase {
    std::string file, shown;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.file;
}

class ClipNames : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipNames, FromTheFileName) {
    EXPECT_EQ(Effect::displayName(GetParam().file), GetParam().shown) << GetParam().file;
}

// Letter case and outer numbers do not matter, and word order is kept. An unknown word leaves the
// whole file name as the title, even after a recognised spin: Spin-Mystery becomes 旋转 ·
// Spin-Mystery.
INSTANTIATE_TEST_SUITE_P(
    Files, ClipNames,
    ::testing::Values(
        ClipCase{"rainbow-wave", "彩虹波浪"}, ClipCase{"wave-rainbow", "波浪彩虹"},
        ClipCase{"Rainbow-Wave-2", "彩虹波浪"}, ClipCase{"fire3", "火焰"},
        ClipCase{"12fire", "火焰"}, ClipCase{"spin-rainbow", "旋转 · 彩虹"},
        ClipCase{"swirl-water-caustics", "漩涡 · 水面光斑"}, ClipCase{"stripes-4color", "四色条纹"},
        ClipCase{"4color-neon", "四色霓虹"}, ClipCase{"rainbow--neon", "彩虹霓虹"},
        ClipCase{"My-Clip-rainbow", "My-Clip-rainbow"},
        ClipCase{"Spin-Mystery", "旋转 · Spin-Mystery"}, ClipCase{"wave-+3-horizontal", "横向波浪"},
        ClipCase{"wenmira-thunder-01", "霹雳无敌"}, ClipCase{"2024", "2024"}, ClipCase{"", ""}));

TEST(ClipNames, TitleIsTheDisplayNameOfTheClip) {
    const Effect clip("neon-pulse-7", "/nowhere/neon-pulse-7.gif", 1, {0.1});
    EXPECT_EQ(clip.title(), "霓虹脉冲");
    EXPECT_EQ(Effect::words().size(), 32u);
    EXPECT_EQ(Effect::fixed().size(), 13u);
}

}  // namespace
}  // namespace ovik
