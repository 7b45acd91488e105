// The effect list over the page's whole list: the light shows, music light
// shows and zoned effects first, each show section ending with the line that
// adds one, searches that find them, and how their rows are described.
#include <gtest/gtest.h>

#include <set>

#include "zones/custom_fx_store.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "lights/page_list.h"
#include "platform/files/settings.h"

namespace ovik::page {
namespace {

namespace LS = LightShowStore;

// Puts one two-segment show and one zoned effect beside the built-in shows, then checks what an
// EffectList built over them lists, hides, finds and describes. The stores are shared by the whole
// process, so SetUp clears the shows before adding its own and TearDown takes both additions out
// again. input() hands ShowBinding::sharedList() to the list as its owned effects, and the tests
// build the EffectList after their last store change. From there rows() gives the lines and
// effect(row) leads from a reactive line back to its effect.
class ListOfShows : public testing::Test {
  protected:
    void SetUp() override {
        clearShows();
        ShowDef d;
        d.name = "我的一场";
        // Two segments of 6.5 + 6 = 12.5 s in all; the description test counts on both the number
        // and the half second.
        d.segs = {{"流星破晓", 6.5}, {"星门跃迁", 6}};
        LS::put(d, std::nullopt);
        CustomDef z;
        z.name = "列表分区";
        z.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, std::string("#00FF00")});
        CustomFxStore::shared().put(z, std::nullopt);
    }
    void TearDown() override {
        // Removal goes by name, so this string has to match the one given in SetUp.
        CustomFxStore::shared().remove("列表分区");
        clearShows();
    }
    static void clearShows() {
        auto& s = platform::settings();
        for (const auto& k : s.keys()) {
            // Matches by prefix, so every saved key that begins with LS::key() goes, not just that
            // exact key.
            if (k.starts_with(LS::key())) s.remove(k);
        }
        LS::resetForTesting();
    }
    static ListInput input() {
        ListInput in;
        in.owned = ShowBinding::sharedList();
        in.prefix = "lights.kb.";
        return in;
    }
    // Flattens rows to strings so that one comparison covers order, kind and text: "# " marks a
    // header, "+ " a hint, and an effect stands bare. Rows of other kinds are dropped.
    static std::vector<std::string> names(const EffectList& l, const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const Row& r : rows) {
            if (r.kind == Row::Kind::reactive) out.push_back(l.effect(r)->name);
            if (r.kind == Row::Kind::header) out.push_back("# " + r.text);
            if (r.kind == Row::Kind::hint) out.push_back("+ " + r.text);
        }
        return out;
    }
};

TEST_F(ListOfShows, WhatTheUserMadeComesFirstAndEachShowSectionEndsWithItsAddLine) {
    const EffectList l(input());
    const auto sections = l.makeSections({});
    // Stops the test before the indexing below could run past the end.
    ASSERT_GE(sections.size(), 4u);
    EXPECT_EQ(sections[0].title, "灯光秀");
    EXPECT_EQ(sections[1].title, "音乐灯光秀");
    EXPECT_EQ(sections[2].title, "我的灯效");
    const auto rows = l.rows();
    ASSERT_GE(rows.size(), 16u);
    // The 16 rows are 1 header + 8 shows + 1 add line, then 1 + 2 + 1 for the music shows, then 1
    // header + 1 zoned effect.
    EXPECT_EQ(names(l, std::vector<Row>(rows.begin(), rows.begin() + 16)),
              (std::vector<std::string>{
                  "# 灯光秀", "灯光秀:星河漫游", "灯光秀:浪漫告白", "灯光秀:深海潜行",
                  "灯光秀:熔火之心", "灯光秀:赛博夜城", "灯光秀:静谧时光", "灯光秀:节日焰火",
                  "灯光秀:我的一场", "+ ＋ 新建灯光秀", "# 音乐灯光秀", "音乐灯光秀:律动派对",
                  "音乐灯光秀:电音风暴", "+ ＋ 新建音乐灯光秀", "# 我的灯效", "我的:列表分区"}));
    // Nothing the user made is among the catalogue's "其他".
    for (const auto& s : sections) {
        if (s.title != "其他") continue;
        for (const Row& r : s.rows) {
            // displayName gives an empty result for a name that is not of its store's kind.
            EXPECT_FALSE(LS::displayName(l.effect(r)->name)) << l.effect(r)->name;
            EXPECT_FALSE(CustomFxStore::displayName(l.effect(r)->name)) << l.effect(r)->name;
        }
    }
}

TEST_F(ListOfShows, AClosedShowSectionHidesItsAddLine) {
    auto in = input();
    in.collapsed = {"灯光秀"};
    const EffectList l(in);
    const auto rows = l.rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], Row::header("灯光秀"));
    // The next header follows directly, so the eight shows and the add line between them are all
    // gone.
    EXPECT_EQ(rows[1], Row::header("音乐灯光秀"));
    EXPECT_EQ(std::ranges::count(rows, Row::hint("＋ 新建灯光秀")), 0);
    EXPECT_EQ(std::ranges::count(rows, Row::hint("＋ 新建音乐灯光秀")), 1);
}

TEST_F(ListOfShows, SearchesFindShowsByTheirNameOrTheirKind) {
    auto in = input();
    in.search = "灯光";
    const EffectList l(in);
    std::set<std::string> found;
    for (const Row& r : l.rows()) {
        // Search results are flat: no headers, and no add lines either.
        ASSERT_EQ(r.kind, Row::Kind::reactive);
        found.insert(l.effect(r)->name);
    }
    // The text "灯光" occurs in the prefix of both kinds, "灯光秀:" and "音乐灯光秀:", so a show matches
    // even when its own name lacks it.
    for (const auto& d : LS::shows()) EXPECT_TRUE(found.count(LS::effectName(*d))) << d->name;
    EXPECT_FALSE(found.count("我的:列表分区"));
    in.search = "星河";
    const EffectList one(in);
    EXPECT_EQ(names(one, one.rows()), std::vector<std::string>{"灯光秀:星河漫游"});
    in.search = "列表分区";
    const EffectList zone(in);
    EXPECT_EQ(names(zone, zone.rows()), std::vector<std::string>{"我的:列表分区"});
}

TEST_F(ListOfShows, RowsOfShowsAndZonedEffectsDescribeThemselves) {
    auto changed = LS::builtinDefault("浪漫告白");
    changed->shuffle = true;
    // Saving over the built-in's own name keeps it a default show, and its row then also says
    // "已修改".
    LS::put(*changed, std::string("浪漫告白"));
    const EffectList l(input());
    auto describe = [&](const std::string& name) {
        const auto& list = *ShowBinding::sharedList();
        for (size_t i = 0; i < list.size(); ++i) {
            // The index in the shared list serves as the row's number, because input() passed that
            // same list as the owned effects.
            if (list[i].name == name) return l.describe(Row::reactive(int64_t(i)));
        }
        return Description{};
    };
    struct Case {
        std::string effect, name, text;
    };
    const Case cases[] = {
        {"灯光秀:星河漫游", "星河漫游", "灯光秀 · 默认 · 6 段 · 约 68 秒 · 右键可编辑"},
        {"灯光秀:浪漫告白", "浪漫告白", "灯光秀 · 默认 · 已修改 · 5 段 · 约 46 秒 · 右键可编辑"},
        // 12.5 s rounds up.
        {"灯光秀:我的一场", "我的一场", "灯光秀 · 自建 · 2 段 · 约 13 秒 · 右键可编辑"},
        {"音乐灯光秀:律动派对", "律动派对", "音乐灯光秀 · 默认 · 5 段 · 约 100 秒 · 右键可编辑"},
        {"我的:列表分区", "列表分区", "分区灯效 · 1 块 · 右键可编辑 / 复制 / 删除"},
    };
    for (const Case& c : cases) {
        const Description d = describe(c.effect);
        EXPECT_EQ(d.name, c.name) << c.effect;
        EXPECT_EQ(d.text, c.text) << c.effect;
    }
    // Both show sections fall under the "灯光秀" category.
    for (const Row& r : l.rows()) {
        // Headers and hints have no effect to look up, so they are skipped first.
        if (r.kind != Row::Kind::reactive) continue;
        if (LS::displayName(l.effect(r)->name)) {
            EXPECT_TRUE(l.inCat(r, "灯光秀"));
        }
    }
}

}  // namespace
}  // namespace ovik::page
