// The look descriptions of the info card: every effect of the catalogue has
// one, the resource file is read defensively, and the key-press effects keep
// their own blurbs.
#include "lights/taglines.h"

#include <gtest/gtest.h>

#include "effects/effect_families.h"
#include "lights/page_list.h"
#include "platform/files/settings.h"

namespace ovik::page {
namespace {

class Taglines : public testing::Test {
  protected:
    // Each test gets fresh settings held in memory, installed before its body builds an
    // EffectList, so nothing stored by another test or on the machine can change the result.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
    static ListInput input(bool mono) {
        ListInput in;
        in.prefix = "lights.kb.";
        in.mono = mono;
        return in;
    }
};

TEST_F(Taglines, EveryEffectOfTheCatalogueHasADescription) {
    // On a single-colour board a family member's text is its tagline alone,
    // so an empty text there means the family has none.
    const EffectList mono(input(true));
    const auto& all = EffectList::allReactives();
    // With an empty catalogue the loop below would check nothing and the test would pass.
    ASSERT_FALSE(all.empty());
    int missing = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        // A row is identified by its index in allReactives(), so all[i] and d describe the same
        // effect only while this index is used for both.
        const auto d = mono.describe(Row::reactive(static_cast<int64_t>(i)));
        EXPECT_FALSE(d.text.empty()) << all[i].name << " (" << d.name << ") has no description";
        missing += d.text.empty();
    }
    EXPECT_EQ(missing, 0);
}

TEST_F(Taglines, TheResourceFolderHoldsTheFixedLinesVerbatim) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"横向波浪", "彩虹从右往左流"},
        {"频谱柱", "跟着正在放的音乐跳，左低音右高音"},
        {"节拍闪光", "每个鼓点全板闪一下并换色"},
        {"生命游戏", "细胞自己繁殖、死掉，图案一直在变"},
        {"纯白", "干净的白光"},
        {"电竞高亮", "WASD 和方向键突出"},
        {"流光织心", "双向流光交汇、描心、灌注、心跳扫光，再化成心形波与星屑，20 秒一轮"},
    };
    // The comparison is exact, punctuation included, so rewording one of these lines in the
    // resource means changing it here too.
    for (const auto& c : cases) EXPECT_EQ(taglineOf(c.name), c.text) << c.name;
    // An unknown name gives an empty text, not an error.
    EXPECT_EQ(taglineOf("没有这个灯效"), "");
}

TEST_F(Taglines, CardTextsPickTaglineForAmbientAndFamiliesAndBlurbForKeyPresses) {
    const EffectList colour(input(false));
    const auto& all = EffectList::allReactives();
    const auto& blurbs = ReactiveEffect::blurbs();
    int families = 0, ambient = 0, keys = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Row row = Row::reactive(static_cast<int64_t>(i));
        const auto d = colour.describe(row);
        // The family check comes first, so a family member that is also ambient counts as a
        // family. Its card shows the family's title in place of the member's own name.
        if (const auto f = family(all[i].name)) {
            EXPECT_EQ(d.name, f->title);
            // On a colour board the count of variants follows the tagline: a tagline T with 3
            // variants reads "T。共 3 套配色可选".
            EXPECT_EQ(d.text, taglineOf(f->title) + "。共 " +
                                  std::to_string(colour.variantCount(row)) + " 套配色可选")
                << all[i].name;
            ++families;
        } else if (all[i].ambient) {
            EXPECT_EQ(d.text, taglineOf(all[i].name)) << all[i].name;
            ++ambient;
        } else {
            const auto it = blurbs.find(all[i].name);
            // This must stop the test, because the next line dereferences the iterator.
            ASSERT_NE(it, blurbs.end()) << all[i].name;
            EXPECT_EQ(d.text, it->second) << all[i].name;
            ++keys;
        }
    }
    // Each kind must have occurred at least once, or its branch above would have checked nothing.
    EXPECT_GT(families, 0);
    EXPECT_GT(ambient, 0);
    EXPECT_GT(keys, 0);
}

TEST(TaglineFile, ReadsOnlyWellFormedEntries) {
    const auto t = parseTaglines(R"([
        {"name": "甲", "text": "第一句"},
        {"name": "甲", "text": "被忽略"},
        {"name": "乙", "text": ""},
        {"name": "", "text": "无名"},
        {"name": 3, "text": "数字名"},
        {"text": "缺名字"},
        "不是对象",
        {"name": "丙", "text": "第三句"}
    ])");
    // Only 甲 and 丙 survive. The first entry wins over a duplicate, and an empty text, an empty,
    // missing or numeric name, or a non-object drops that entry alone; 丙 comes last to show that
    // reading goes on.
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t.at("甲"), "第一句");
    EXPECT_EQ(t.at("丙"), "第三句");
}

TEST(TaglineFile, ADamagedFileGivesAnEmptyTable) {
    // The third text is valid JSON but an object where a list is expected, and the last is not
    // valid UTF-8. Both give an empty table, as broken syntax does.
    for (const char* text : {"", "{", R"({"name": "甲", "text": "一"})", "[1, 2", "\xff\xfe"}) {
        EXPECT_TRUE(parseTaglines(text).empty()) << text;
    }
}

}  // namespace
}  // namespace ovik::page
