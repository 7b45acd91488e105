// The show store over the user defaults: built-ins and overrides, saving
// under names, the load-time merge and a damaged document kept aside.
#include <gtest/gtest.h>

#include "light_show/light_show_store.h"
#include "platform/settings.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;
using platform::settings;

class ShowStoreTest : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        LS::setRenameHook({});
        reset();
    }
    static void reset() {
        for (const auto& k : settings().keys()) {
            if (k.starts_with(LS::key())) settings().remove(k);
        }
        LS::resetForTesting();
    }
    static void store(const std::string& doc) {
        settings().set(LS::key(), doc);
        LS::resetForTesting();
    }
    static std::vector<std::string> names(const std::vector<ShowPtr>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d->name);
        return out;
    }
    testing_support::LogCapture log;
};

TEST_F(ShowStoreTest, EmptyStoreListsTheNineBuiltins) {
    EXPECT_EQ(names(LS::shows()),
              (std::vector<std::string>{"星河漫游", "浪漫告白", "律动派对", "深海潜行", "熔火之心",
                                        "赛博夜城", "静谧时光", "节日焰火", "电音风暴"}));
    EXPECT_TRUE(LS::savedShows().empty());
    EXPECT_EQ(LS::key(), "lights.shows");
}

TEST_F(ShowStoreTest, LoadMergesAndCleans) {
    store(R"({"v": 1, "shows": [
        {"name": "星河漫游", "builtin": true, "segs": [["极光", 10]]},
        {"name": "律动派对", "builtin": true, "kind": "light", "segs": [["极光", 10]]},
        {"name": "浪漫告白", "segs": [["极光", 10]]},
        {"name": "没有这个", "builtin": true, "segs": [["极光", 10]]},
        {"name": "我的灯光秀", "segs": [["极光", 10]]},
        {"name": "我的灯光秀", "segs": [["海浪", 10]]}]})");
    const auto all = LS::shows();
    EXPECT_EQ(all[0]->segs.front().effect, "极光");
    EXPECT_TRUE(all[2]->music);
    EXPECT_EQ(names(std::vector<ShowPtr>(all.begin() + 9, all.end())),
              (std::vector<std::string>{"我的灯光秀", "我的灯光秀 (2)"}));
    EXPECT_TRUE(LS::modified("星河漫游"));
    LS::restore("星河漫游");
    EXPECT_FALSE(LS::modified("星河漫游"));
    EXPECT_EQ(LS::shows()[0]->segs.front().effect, "流星破晓");
    EXPECT_EQ(settings().text(LS::key())->find("星河漫游"), std::string::npos);
}

TEST_F(ShowStoreTest, ADamagedDocumentIsKeptAside) {
    store("{this is not json");
    EXPECT_EQ(LS::shows().size(), 9u);
    auto d = LS::newDef(false);
    LS::put(*d, std::nullopt);
    std::string asideKey;
    for (const auto& k : settings().keys()) {
        if (k.starts_with(LS::key() + ".damaged-")) asideKey = k;
    }
    ASSERT_FALSE(asideKey.empty());
    EXPECT_EQ(settings().text(asideKey), "{this is not json");
    EXPECT_EQ(log.count("读不出来"), 1u);
    // The new document holds the saved show.
    EXPECT_EQ(ShowCore::fromJSON(settings().text(LS::key())).size(), 1u);
}

TEST_F(ShowStoreTest, ADamagedDocumentIsMovedAsideOnceNotAtEveryStart) {
    store("{this is not json");
    auto asides = [] {
        std::vector<std::string> out;
        for (const auto& k : settings().keys()) {
            if (k.starts_with(LS::key() + ".damaged-")) out.push_back(k);
        }
        return out;
    };
    // Three starts that never save a show.
    for (int start = 0; start < 3; ++start) {
        LS::resetForTesting();
        EXPECT_EQ(LS::shows().size(), 9u) << start;
    }
    const auto kept = asides();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(settings().text(kept.front()), "{this is not json");
    EXPECT_FALSE(settings().text(LS::key())) << "the damaged text left its key";
    EXPECT_EQ(log.count("读不出来"), 1u);
    // Only the run that moved it names where it went.
    EXPECT_FALSE(LS::damagedAside());
    store("[1, 2");
    EXPECT_EQ(LS::shows().size(), 9u);
    // A second damage, perhaps within the same second, gets a key of its own.
    const auto both = asides();
    ASSERT_EQ(both.size(), 2u);
    const std::string second = both[0] == kept.front() ? both[1] : both[0];
    EXPECT_EQ(settings().text(second), "[1, 2");
    EXPECT_EQ(settings().text(kept.front()), "{this is not json");
    EXPECT_EQ(LS::damagedAside(), second);
}

TEST_F(ShowStoreTest, SavingBuiltinsAndOverrides) {
    const int v0 = LS::version();
    auto same = LS::builtinDefault("深海潜行");
    same->name = "被忽略的名字";
    EXPECT_EQ(LS::put(*same, std::string("深海潜行")), "深海潜行");
    EXPECT_FALSE(LS::modified("深海潜行"));
    EXPECT_EQ(LS::version(), v0 + 1);

    auto changed = LS::builtinDefault("深海潜行");
    changed->trSec = 3;
    LS::put(*changed, std::string("深海潜行"));
    EXPECT_TRUE(LS::modified("深海潜行"));
    EXPECT_EQ(LS::shows()[3]->trSec, 3);
    EXPECT_EQ(LS::savedShows().front()->name, "深海潜行");
}

TEST_F(ShowStoreTest, UserShowsNamesAndRenames) {
    std::vector<std::pair<std::string, std::string>> renames;
    LS::setRenameHook(
        [&](const std::string& a, const std::string& b) { renames.emplace_back(a, b); });
    ShowDef blank;
    blank.name = "  \t ";
    EXPECT_EQ(LS::put(blank, std::nullopt), "我的灯光秀");
    EXPECT_EQ(LS::def(std::string("我的灯光秀"))->segs,
              (std::vector<ShowDef::Seg>{{"流星破晓", 10}}));
    blank.music = true;
    EXPECT_EQ(LS::put(blank, std::nullopt), "我的音乐灯光秀");
    EXPECT_EQ(LS::def(std::string("我的音乐灯光秀"))->segs.front().effect, "频谱柱·光谱");
    EXPECT_EQ(LS::newDef(false)->name, "我的灯光秀 (2)");

    ShowDef a;
    a.name = "A";
    a.segs = {{"极光", 5}};
    LS::put(a, std::nullopt);
    ShowDef b = a;
    b.name = "B";
    EXPECT_EQ(LS::put(b, std::string("A")), "B");
    EXPECT_EQ(renames,
              (std::vector<std::pair<std::string, std::string>>{{"灯光秀:A", "灯光秀:B"}}));
    const auto saved = LS::savedShows();
    EXPECT_EQ(saved[2]->name, "B");  // kept its place
    // A taken name gets a number; a name like a built-in's too.
    b.name = "星河漫游";
    EXPECT_EQ(LS::put(b, std::nullopt), "星河漫游 (2)");
    // Replacing a name that is not stored appends.
    b.name = "C";
    EXPECT_EQ(LS::put(b, std::string("不存在")), "C");
    EXPECT_EQ(LS::savedShows().back()->name, "C");

    LS::remove("星河漫游");  // a built-in cannot be removed
    EXPECT_EQ(LS::shows().size(), 9u + 5u);
    const int v = LS::version();
    LS::remove("没有");
    EXPECT_EQ(LS::version(), v);
    LS::remove("C");
    EXPECT_EQ(LS::version(), v + 1);
}

TEST_F(ShowStoreTest, NamesOfEffects) {
    EXPECT_EQ(LS::displayName(std::string("灯光秀:夜")), "夜");
    EXPECT_EQ(LS::displayName(std::string("音乐灯光秀:夜")), "夜");
    EXPECT_EQ(LS::displayName(std::string("夜")), std::nullopt);
    EXPECT_EQ(LS::effectName(std::string("X")), "灯光秀:X");
    EXPECT_EQ(LS::effectName(std::string("律动派对")), "音乐灯光秀:律动派对");
    EXPECT_TRUE(LS::isMusic("电音风暴"));
    EXPECT_EQ(LS::kindName(true), "音乐灯光秀");
}

TEST_F(ShowStoreTest, PickableAndCatalogue) {
    for (const auto& [name, e] : LS::pickable(false)) {
        EXPECT_FALSE(e.music) << name;
        EXPECT_FALSE(e.screen) << name;
        EXPECT_TRUE(e.ambient) << name;
    }
    for (const auto& [name, e] : LS::pickable(true)) {
        EXPECT_TRUE(e.music) << name;
        EXPECT_FALSE(e.screen) << name;
    }
    std::set<std::string> placed;
    for (const auto& g : LS::catalog(false)) {
        EXPECT_FALSE(g.names.empty());
        for (const auto& n : g.names) {
            EXPECT_TRUE(LS::pickable(false).count(n)) << n;
            EXPECT_TRUE(placed.insert(n).second) << n << " placed twice";
        }
    }
}

TEST_F(ShowStoreTest, MergedAndZoneEffectsFollowTheVersion) {
    const std::vector<ReactiveEffect> base(2);
    const auto m1 = LS::merged(base, 7);
    ASSERT_EQ(m1.size(), 2u + 9u);
    EXPECT_EQ(m1[2].name, "灯光秀:星河漫游");
    EXPECT_TRUE(m1[4].music);
    // Same key and length but other effects: not the cached list.
    std::vector<ReactiveEffect> other(2);
    other[0].name = "x";
    EXPECT_EQ(LS::merged(other, 7)[0].name, "x");
    EXPECT_EQ(LS::merged(base, 7)[0].name, "");
    ShowDef s;
    s.name = "新";
    s.segs = {{"极光", 5}};
    LS::put(s, std::nullopt);
    EXPECT_EQ(LS::merged(other, 7).size(), 2u + 10u);
    EXPECT_EQ(LS::merged(other, 7)[0].name, "x");

    EXPECT_FALSE(LS::zoneEffect("我的:分区"));
    ASSERT_TRUE(LS::zoneEffect("灯光秀:新"));
    LS::remove("新");
    EXPECT_FALSE(LS::zoneEffect("灯光秀:新"));
}

}  // namespace
}  // namespace ovik
