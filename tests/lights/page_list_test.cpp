// The rows of the page's effect list: sections in order, families shown
// once by their chosen variant, collapsed sections, searches, the
// favourites view and the hints of empty lists.
#include "lights/page_list.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "effects/effect_families.h"
#include "platform/files/settings.h"

namespace ovik::page {
namespace {

class PageList : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
    static ListInput input() {
        ListInput in;
        in.prefix = "lights.kb.";
        return in;
    }
};

std::vector<std::string> headers(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        if (r.kind == Row::Kind::header) out.push_back(r.text);
    }
    return out;
}

TEST_F(PageList, TheFullListGroupsAmbientThenKeyPressSectionsWithoutEmptyOnes) {
    const EffectList list(input());
    const auto rows = list.rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().kind, Row::Kind::header);
    const auto h = headers(rows);
    // Every ambient section comes before the first key-press section, and
    // "按键 · 其他" (when present) is last.
    bool keys = false;
    for (const auto& title : h) {
        const bool key = title.starts_with("按键 · ");
        EXPECT_FALSE(keys && !key) << title << " after a key-press section";
        keys = keys || key;
    }
    EXPECT_TRUE(keys);
    // A header is always followed by at least one of its effects.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != Row::Kind::header) continue;
        ASSERT_LT(i + 1, rows.size()) << rows[i].text;
        EXPECT_TRUE(rows[i + 1].playable()) << rows[i].text << " is empty";
    }
    // Every row names an effect of the catalogue.
    for (const auto& r : rows) {
        if (r.playable()) {
            EXPECT_NE(list.effect(r), nullptr);
        }
    }
}

TEST_F(PageList, AFamilyShowsOnceInASectionAsItsChosenVariant) {
    auto in = input();
    const EffectList plain(in);
    for (const auto& s : plain.makeSections({})) {
        std::map<std::string, int> perFamily;
        for (const auto& r : s.rows) {
            if (auto f = family(plain.effect(r)->name)) ++perFamily[f->prefix];
        }
        for (const auto& [prefix, n] : perFamily) {
            EXPECT_EQ(n, 1) << prefix << " in " << s.title;
        }
    }
    // Playing another variant of a family lists that variant in its place.
    std::string prefix, other;
    for (const auto& e : EffectList::allReactives()) {
        auto f = family(e.name);
        if (!f) continue;
        if (prefix.empty()) {
            prefix = f->prefix;
        } else if (f->prefix == prefix && e.name != plain.chosenVariant(prefix)) {
            other = e.name;
            break;
        }
    }
    ASSERT_FALSE(other.empty());
    in.playingName = other;
    const EffectList playing(in);
    EXPECT_EQ(playing.chosenVariant(prefix), other);
    const auto current = playing.currentRow();
    ASSERT_TRUE(current);
    const auto rows = playing.rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), *current), rows.end());
    EXPECT_EQ(playing.favoriteKey(*current), "fam:" + prefix);
}

TEST_F(PageList, ACollapsedSectionShowsOnlyItsHeader) {
    auto in = input();
    const auto open = EffectList(in).rows();
    const std::string title = open.front().text;
    in.collapsed = {title};
    const auto rows = EffectList(in).rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], Row::header(title));
    EXPECT_EQ(rows[1].kind, Row::Kind::header) << "the collapsed rows still show";
    EXPECT_LT(rows.size(), open.size());
}

TEST_F(PageList, SearchesAndEmptyViewsGiveFlatListsOrOneHint) {
    auto in = input();
    in.search = "  no effect is called this  ";
    EXPECT_EQ(EffectList(in).rows(),
              std::vector<Row>{Row::hint("没有匹配的灯效，试试其他关键词或重置筛选")});

    in.search.clear();
    in.view = "收藏";
    EXPECT_EQ(EffectList(in).rows(), std::vector<Row>{Row::hint("当前筛选没有灯效，试试重置筛选")});

    // "按" lists every key-press effect, without headers.
    in.view = "全部";
    in.search = "按";
    const EffectList search(in);
    const auto rows = search.rows();
    std::set<std::string> names;
    for (const auto& r : rows) {
        ASSERT_TRUE(r.playable());
        names.insert(search.effect(r)->name);
    }
    for (const auto& e : ReactiveEffect::all()) EXPECT_TRUE(names.count(e.name)) << e.name;
}

TEST_F(PageList, TheFavouritesViewListsTheStoredKeysInOrder) {
    auto in = input();
    const EffectList all(in);
    std::vector<Row> picked;
    for (const auto& r : all.rows()) {
        if (r.playable() && picked.size() < 3) picked.push_back(r);
    }
    ASSERT_EQ(picked.size(), 3u);
    in.view = "收藏";
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
        in.favorites.push_back(*all.favoriteKey(*it));
    }
    in.favorites.push_back("no such effect");
    const auto rows = EffectList(in).rows();
    EXPECT_EQ(rows, std::vector<Row>(picked.rbegin(), picked.rend()));
    EXPECT_EQ(all.favoriteKey(Row::header("x")), std::nullopt);
    EXPECT_EQ(all.favoriteKey(Row::reactive(1 << 30)), std::nullopt);
}

TEST_F(PageList, StringListsSurviveTheStoreAndOtherKindsReadEmpty) {
    writeStrings("lights.favorites", {"a", "fam:b"});
    EXPECT_EQ(readStrings("lights.favorites"), (std::vector<std::string>{"a", "fam:b"}));
    platform::settings().set("lights.recents", 3.0);
    EXPECT_TRUE(readStrings("lights.recents").empty());
    EXPECT_TRUE(readStrings("lights.none").empty());
}

// On a single-colour board the list leaves out what the white-level scores
// hide: a family by the variant it would list, a group's plain effect; what
// has no low score stays.
TEST_F(PageList, AWhiteOnlyBoardLeavesOutTheEffectsItsScoresHide) {
    const std::set<std::string> hidden = {"波浪·彩虹", "色相钟摆"};
    auto names = [](const EffectList& l) {
        std::set<std::string> out;
        for (const Row& r : l.allItems()) {
            if (const ReactiveEffect* e = l.effect(r)) out.insert(e->name);
        }
        return out;
    };
    ListInput in = input();
    in.reactiveHidden = [&](const std::string& name) { return hidden.count(name) > 0; };
    // Only a single-colour board asks.
    const auto all = names(EffectList(in));
    for (const std::string& n : hidden) EXPECT_TRUE(all.count(n)) << n;
    in.mono = true;
    const auto white = names(EffectList(in));
    for (const std::string& n : hidden) EXPECT_FALSE(white.count(n)) << n;
    EXPECT_TRUE(white.count("纯白")) << "an effect with no low score stays";
    EXPECT_EQ(all.size() - white.size(), hidden.size());
}

}  // namespace
}  // namespace ovik::page
