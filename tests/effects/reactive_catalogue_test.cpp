// The key-press catalogue as the lights page reads it: its order, the
// browser's sections and the info card's descriptions, and that every member
// renders on the K99 map.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

// The full catalogue in order: 42 effects, the two typing-wake effects and
// the K99 looks.
const std::vector<std::string>& fullOrder() {
    // Built on the first call and returned by reference, so the tests share one list. Position
    // counts for the order test; the group and blurb tests use it as a set of names to look up.
    static const std::vector<std::string> names = {"余辉(彩虹)",
                                                   "余辉(白色 + 彩虹底)",
                                                   "涟漪",
                                                   "单色涟漪",
                                                   "扩散",
                                                   "扩散(小)",
                                                   "光环",
                                                   "光环(随机色)",
                                                   "十字",
                                                   "射线",
                                                   "火焰",
                                                   "星光 + 余辉",
                                                   "彩虹涟漪 + 流动底",
                                                   "轨迹",
                                                   "反向余辉",
                                                   "彩虹冲击波",
                                                   "下落",
                                                   "打字速度",
                                                   "烟花",
                                                   "光柱",
                                                   "双环",
                                                   "聚光灯",
                                                   "像素爆裂",
                                                   "彗星横扫",
                                                   "闪电",
                                                   "飘雪",
                                                   "打字热力图",
                                                   "涂鸦",
                                                   "染色",
                                                   "彩虹染色",
                                                   "暗涟漪",
                                                   "连线",
                                                   "菱形扩散",
                                                   "菱形扩散(四圈)",
                                                   "双向冲击",
                                                   "气泡上浮",
                                                   "花瓣",
                                                   "爱心",
                                                   "连击",
                                                   "黑洞",
                                                   "小蜜蜂(互动)",
                                                   "按键心跳",
                                                   "打字唤醒",
                                                   "彩虹唤醒",
                                                   "常亮涟漪",
                                                   "按键烟花",
                                                   "按键光柱"};
    return names;
}

// Keeps the order in which all() yields the effects, which is what the order test checks.
std::vector<std::string> catalogueNames() {
    std::vector<std::string> names;
    for (const ReactiveEffect& e : ReactiveEffect::all()) names.push_back(e.name);
    return names;
}

TEST(ReactiveCatalogue, KeepsTheCatalogueOrderWithOnlyKeyPressEffects) {
    const std::vector<std::string> names = catalogueNames();
    // Every member stands at its place: the list is the full order with
    // effects still to come left out.
    size_t next = 0;
    // The cursor moves forward only, so the catalogue must be a subsequence of the full order. Say
    // it held just the list's first and third names: next goes from 0 to 1, skips one and matches
    // at 2. With those two swapped, the search for the first name would start at 3 and run off the
    // end.
    for (const std::string& name : names) {
        while (next < fullOrder().size() && fullOrder()[next] != name) ++next;
        // Stops the test at the first misplaced name, because next is then at the end and each
        // later name would fail too.
        ASSERT_LT(next, fullOrder().size()) << name << " is out of order or unknown";
        // Stepping past the match also rejects a name the catalogue holds twice: the second copy
        // finds no place left.
        ++next;
    }
    // Key-press effects draw through render, which receives the presses. renderT takes a Transform
    // and no presses, so it must stay empty here.
    for (const ReactiveEffect& e : ReactiveEffect::all()) {
        EXPECT_FALSE(e.ambient || e.music || e.screen) << e.name;
        EXPECT_FALSE(e.renderT) << e.name;
        EXPECT_TRUE(e.render) << e.name;
    }
    // The stateless families are all in.
    const std::set<std::string> have(names.begin(), names.end());
    // The forward search lets an absent name go unnoticed, so presence needs its own check.
    for (const char* name :
         {"涟漪", "单色涟漪", "扩散",     "扩散(小)",          "光环",       "光环(随机色)",
          "十字", "射线",     "火焰",     "彩虹涟漪 + 流动底", "彩虹冲击波", "下落",
          "光柱", "双环",     "聚光灯",   "像素爆裂",          "彗星横扫",   "闪电",
          "飘雪", "暗涟漪",   "菱形扩散", "菱形扩散(四圈)",    "双向冲击",   "气泡上浮",
          "花瓣", "爱心"}) {
        EXPECT_EQ(have.count(name), 1u) << name;
    }
    // The order check would also accept a catalogue that begins later in the list, so the first
    // name is pinned.
    EXPECT_EQ(names.front(), "余辉(彩虹)");
    // Equal addresses from two calls show that the accessor refers to one stored object and does
    // not build a new one each time.
    EXPECT_EQ(&ReactiveEffect::e28b(), &ReactiveEffect::e28b());
}

TEST(ReactiveCatalogue, GroupsHoldEveryEffectOnceInDisplayOrder) {
    const auto& groups = ReactiveEffect::reactiveGroups();
    // The sizes add up to 9 + 17 + 9 + 8 + 2 + 1 + 1 = 47, the length of fullOrder(). Moving an
    // effect between groups changes two of these numbers; adding one changes a number here and the
    // list above.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"点亮余辉", 9}, {"波纹扩散", 17}, {"线条射线", 9}, {"粒子特效", 8},
        {"冲击特效", 2}, {"FC 游戏", 1},   {"爱心", 1}};
    // The loop below indexes expected by group position, so a different number of groups must end
    // the test first.
    ASSERT_EQ(groups.size(), expected.size());
    std::map<std::string, int> seen;
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].title, expected[i].first);
        EXPECT_EQ(groups[i].names.size(), expected[i].second) << groups[i].title;
        // A new name starts at 0, so the count ends as the number of times it is listed across the
        // groups.
        for (const std::string& n : groups[i].names) ++seen[n];
    }
    // The 47 names of the full catalogue, each in exactly one group.
    EXPECT_EQ(seen.size(), fullOrder().size());
    // Looking up a missing name inserts it with 0, so the size had to be compared before this loop
    // could grow the map.
    for (const std::string& name : fullOrder()) EXPECT_EQ(seen[name], 1) << name;
    // Covers a catalogue name that fullOrder() lacks: it would still need a group.
    for (const std::string& name : catalogueNames()) EXPECT_EQ(seen[name], 1) << name;

    // Display order differs from catalogue order.
    EXPECT_EQ(groups[0].names[2], "反向余辉");
    // The three names checked from here on are the last three of fullOrder(), yet each belongs to
    // a different section.
    EXPECT_EQ(groups[1].names.back(), "常亮涟漪");
    EXPECT_EQ(groups[2].names[3], "按键光柱");
    EXPECT_EQ(groups[3].names[2], "按键烟花");
}

TEST(ReactiveCatalogue, BlurbsAreTheExactTexts) {
    const auto& blurbs = ReactiveEffect::blurbs();
    // There are 47 names in fullOrder() and each needs a text, so 14 of the 61 entries describe
    // names outside that list.
    EXPECT_EQ(blurbs.size(), 61u);
    const std::vector<std::pair<std::string, std::string>> rows = {
        // ASCII commas.
        {"余辉(彩虹)", "按哪亮哪,松手慢慢淡出"},
        {"打字热力图", "常按的键越来越热,不按慢慢凉"},
        {"涂鸦", "按过的地方留一团颜色,8 秒才褪"},
        // Full-width commas and colons.
        {"单色涟漪", "按键处扩散一圈波纹，全程一种颜色，颜色可以改"},
        {"连击", "按键拼出连击数，越连越亮、越烫、越抖，逢 10 爆闪"},
        {"小蜜蜂(互动)", "FC 小蜜蜂：← → 移动飞船，空格发射，打光一关全板闪彩虹"},
        {"光柱", "这一列整列亮起"},
        {"彩虹冲击波", "扩出一圈跨全板的彩虹环"},
        // Entries beyond the catalogue.
        {"奶龙", "整块奶龙黄，两只绿眼睛，隔几秒眨一下眼"},
        {"多色正弦波", "正弦波的彩虹版：亮暗扇区绕中间旋转，颜色沿螺旋渐变"},
        {"按键光柱", "按住时这一列从底排往上长出光柱，松手慢慢落下"},
    };
    for (const auto& [name, text] : rows) {
        const auto it = blurbs.find(name);
        // Must end the test on a missing entry, since the next line reads through the iterator.
        ASSERT_NE(it, blurbs.end()) << name;
        EXPECT_EQ(it->second, text) << name;
    }
    for (const std::string& name : fullOrder()) EXPECT_EQ(blurbs.count(name), 1u) << name;
    // The bare word has no entry of its own, although longer names that contain it do.
    EXPECT_EQ(blurbs.count("彩虹"), 0u);
}

TEST(ReactiveCatalogue, EveryEffectRendersAFrameOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    // Listed oldest first. At the first render time, 99.95, the ages are 0.75, 0.35 and 0.05; at
    // 101.0 they are 1.8, 1.4 and 1.1, so each effect meets both fresh and old presses.
    const Presses typing = {pressOn(keys[10], 99.2, 0, 99.3), pressOn(keys[40], 99.6, 0.25),
                            pressOn(keys[70], 99.9, 0.5)};
    for (const ReactiveEffect& e : ReactiveEffect::all()) {
        for (double t : {99.95, 100.4, 101.0}) {
            const Frame f = e.render(t, typing, {keys[40].slot}, 1, keys);
            // What is lit differs by effect, so the common requirement is the full frame length.
            EXPECT_EQ(f.size(), kFrameBytes) << e.name;
        }
        // Without keys there is nothing to colour, but the result must still be a full-length
        // black frame and not an empty one.
        EXPECT_EQ(e.render(100, {}, {}, 1, {}), Frame(kFrameBytes, 0)) << e.name;
    }
}

}  // namespace
}  // namespace ovik
