#include "effects/ambient_groups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effects/color_routines.h"
#include "effects/option_table.h"
#include "effects/palettes.h"

namespace ovik {
namespace {

KeySlot keyAt(int64_t slot, double x, double y) {
    KeySlot k;
    k.slot = slot;
    k.name = "K" + std::to_string(slot);
    k.rect = Rect{x, y, 20, 20};
    return k;
}

// An effect that records every render call and paints the first slot with
// the time's fraction, so samples can be traced back to their times.
struct Recorder {
    std::vector<double> times;
    std::vector<Presses> presses;
    std::vector<HeldSlots> held;
};

ReactiveEffect recording(std::string name, std::shared_ptr<Recorder> rec) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.render = [rec](double t, const Presses& p, const HeldSlots& h, double, const KeySlots&) {
        rec->times.push_back(t);
        rec->presses.push_back(p);
        rec->held.push_back(h);
        Frame f(384, 0);
        f[0] = static_cast<uint8_t>(std::lround((t - 1000) * 10));
        return f;
    };
    return e;
}

TEST(AmbientGroups, SectionsInOrderStartingWithTheScreenLooks) {
    const auto& groups = ambientGroups();
    ASSERT_EQ(groups.size(), 16u);
    EXPECT_EQ(groups.front().title, "屏幕取色");
    EXPECT_EQ(groups.front().names, screenNames());
    EXPECT_EQ(groups[1].title, "流动波浪");
    EXPECT_EQ(groups[1].names.front(), "波浪·彩虹");
    EXPECT_EQ(groups[9].title, "音乐律动");
    EXPECT_EQ(groups[13].names, (std::vector<std::string>{"小蜜蜂", "俄罗斯方块"}));
    EXPECT_EQ(groups.back().title, "静态常亮");
    EXPECT_EQ(groups.back().names.back(), "分区配色");
}

TEST(AmbientGroups, RenamedMapsOldNamesAndEveryLakeBaseLight) {
    const auto& table = renamed();
    EXPECT_EQ(table.size(), 26 + palettes().size());
    EXPECT_EQ(table.at("逐行流光"), "逐行·原版");
    EXPECT_EQ(table.at("镜像频谱(缓动)"), "镜像频谱·光谱");
    for (const Palette& p : palettes()) EXPECT_EQ(table.at("湖面底光·" + p.name), "湖面·" + p.name);
    // A current name is never renamed again.
    for (const auto& [old, now] : table) EXPECT_EQ(table.count(now), 0u) << now;
}

TEST(AmbientGroups, ThemeStopsRunThroughTheThreeColours) {
    const auto stops = fggThemeStops("霓虹青");
    ASSERT_TRUE(stops.has_value());
    ASSERT_EQ(stops->size(), 16u);
    EXPECT_EQ(stops->front(), (Rgb{0, 1, 1}));
    EXPECT_EQ(stops->back(), (Rgb{0, 128 / 255.0, 1}));
    // The middle colour (00FF80) lies between stops 7 and 8.
    EXPECT_NEAR((*stops)[7].b, 1 + (128 / 255.0 - 1) * (14 / 15.0), 1e-12);
    EXPECT_GT((*stops)[8].b, 128 / 255.0);
    EXPECT_FALSE(fggThemeStops("霓虹").has_value());
}

TEST(AmbientGroups, ThemeColourClampsOutsideZeroToOne) {
    const FggTheme& t = fggThemes().front();
    EXPECT_EQ(fggThemeColor(t, -3), t.c1);
    EXPECT_EQ(fggThemeColor(t, 0.5), t.c2);
    EXPECT_EQ(fggThemeColor(t, 7), t.c3);
    EXPECT_EQ(fggThemeColor(t, std::nan("")), t.c1);
}

TEST(AmbientGroups, SampleHuesOfPaletteFamiliesComeFromThePalette) {
    const KeySlots keys = {keyAt(0, 0, 0)};
    auto rec = std::make_shared<Recorder>();

    const auto rainbow = sampleHues(recording("频谱柱·彩虹", rec), keys);
    ASSERT_EQ(rainbow.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rainbow[i], hsv(i * 0.0625, 1, 1)) << i;

    const Palette& other = palettes().back();
    const auto pal = sampleHues(recording("频谱柱·" + other.name, rec), keys);
    ASSERT_EQ(pal.size(), 16u);
    const Stops stops = hsvStops(other.hexes);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pal[i], hgrad(stops, i * 0.0625)) << i;

    const auto theme = sampleHues(recording("波形跳动·霓虹青", rec), keys);
    EXPECT_EQ(theme, *fggThemeStops("霓虹青"));
    EXPECT_TRUE(rec->times.empty()) << "palette swatches render nothing";
}

TEST(AmbientGroups, SampleHuesOfOtherLooksRenderTheFirstKey) {
    struct Case {
        std::string name;
        double cycle;
    };
    for (const Case& c : {Case{"经典均衡器", 3.6}, Case{"环绕·不是调色板", 2.95}}) {
        auto rec = std::make_shared<Recorder>();
        const auto hues = sampleHues(recording(c.name, rec), {keyAt(0, 0, 0), keyAt(1, 30, 0)});
        ASSERT_EQ(hues.size(), 16u) << c.name;
        ASSERT_EQ(rec->times.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_DOUBLE_EQ(rec->times[i], 1000 + i * c.cycle * 0.0625) << c.name;
            EXPECT_EQ(hues[i].r, std::lround((rec->times[i] - 1000) * 10) / 255.0);
            EXPECT_TRUE(rec->presses[i].empty());
        }
    }
    auto rec = std::make_shared<Recorder>();
    EXPECT_TRUE(sampleHues(recording("经典均衡器", rec), {}).empty());
}

TEST(AmbientGroups, DemoFramePressesAroundTheMiddleKeys) {
    auto rec = std::make_shared<Recorder>();
    KeySlots keys;
    for (int64_t i = 0; i < 8; ++i) keys.push_back(keyAt(i, 25.0 * i, 10));
    (void)demoFrame(recording("涟漪", rec), keys, 5000);
    ASSERT_EQ(rec->presses.size(), 1u);
    const Presses& p = rec->presses[0];
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].slot, 2);  // 8 / 3
    EXPECT_EQ(p[1].slot, 4);  // 8 / 2
    EXPECT_EQ(p[2].slot, 6);  // 3 * 8 / 4
    EXPECT_DOUBLE_EQ(p[0].t, 4999.85);
    EXPECT_FALSE(p[0].up.has_value());
    EXPECT_DOUBLE_EQ(*p[1].up, 4999.95);
    EXPECT_DOUBLE_EQ(p[2].hue, 2.0 / 3);
    EXPECT_DOUBLE_EQ(p[1].x, keys[4].rect.midX());
    EXPECT_EQ(rec->held[0], (HeldSlots{2}));

    // One key carries all three presses; no keys gives a black frame.
    auto one = std::make_shared<Recorder>();
    (void)demoFrame(recording("涟漪", one), {keyAt(9, 0, 0)}, 10);
    for (const Press& q : one->presses[0]) EXPECT_EQ(q.slot, 9);
    EXPECT_EQ(demoFrame(recording("涟漪", one), {}, 10), Frame(384, 0));
}

}  // namespace
}  // namespace ovik
