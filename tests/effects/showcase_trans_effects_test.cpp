#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/showcase/trans_effects.h"

namespace ovik {
namespace {

struct Entry {
    const char* name;
    double period;
    double litAt;  // a phase at which the look lights a good part of the board
};

// The catalogue order.
const Entry kEntries[] = {
    {"星门跃迁", 11, 6.5}, {"四季换装", 12, 1}, {"雷霆蓄能", 10, 4.3},  {"像素重组", 12, 1},
    {"矩阵解码", 11, 6},   {"流星破晓", 12, 9}, {"流光织心", 20, 11.5}, {"双心流转", 24, 19.5},
    {"极光幕变", 22, 1},   {"花火绽放", 18, 5}, {"星环涟漪", 24, 2},
};

int maxByteGap(const Frame& a, const Frame& b) {
    int gap = 0;
    for (size_t i = 0; i < a.size(); ++i) gap = std::max(gap, std::abs(int(a[i]) - int(b[i])));
    return gap;
}

TEST(ShowcaseTransEffects, ElevenAmbientEffectsInCatalogueOrder) {
    const auto& list = transEffects();
    ASSERT_EQ(list.size(), std::size(kEntries));
    std::set<std::string> names;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, kEntries[i].name);
        EXPECT_TRUE(list[i].ambient) << list[i].name;
        EXPECT_FALSE(list[i].music) << list[i].name;
        EXPECT_FALSE(list[i].screen) << list[i].name;
        EXPECT_TRUE(list[i].renderT) << list[i].name;
        EXPECT_TRUE(list[i].render) << list[i].name;
        names.insert(list[i].name);
    }
    EXPECT_EQ(names.size(), list.size());
    EXPECT_EQ(&transEffects(), &list);  // built once
}

TEST(ShowcaseTransEffects, EveryEffectRendersOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    const auto& list = transEffects();
    ASSERT_EQ(list.size(), std::size(kEntries));
    for (size_t i = 0; i < list.size(); ++i) {
        const ReactiveEffect& e = list[i];
        const Frame f = e.renderT(kEntries[i].litAt, 1, keys, Transform{});
        ASSERT_EQ(f.size(), 384u) << e.name;
        int lit = 0;
        for (const KeySlot& k : keys) {
            const auto at = static_cast<size_t>(3 * k.slot);
            if (f[at] + f[at + 1] + f[at + 2] > 30) ++lit;
        }
        EXPECT_GT(lit, 10) << e.name;
        // The key-press render is the unmirrored forward frame.
        EXPECT_EQ(e.render(kEntries[i].litAt, {}, {}, 1, keys), f) << e.name;
        // Same inputs, same frame.
        EXPECT_EQ(e.renderT(kEntries[i].litAt, 1, keys, Transform{}), f) << e.name;
    }
}

TEST(ShowcaseTransEffects, WovenHeartFillsFromItsTipOnTheK99) {
    // Half-way through the filling the heart keys low in the figure are lit
    // fully and the top ones dimly: the keys carry heart coordinates.
    const KeySlots& keys = KeyMap::k99();
    const KeyFit::Heart heart = KeyFit::heartShape(keys);
    ASSERT_TRUE(heart.tip.has_value());
    const Frame f = transEffects()[6].renderT(7.7, 1, keys, Transform{});
    const auto level = [&f](int64_t slot) {
        const auto at = static_cast<size_t>(3 * slot);
        return f[at] + f[at + 1] + f[at + 2];
    };
    int dimmest = 1000;
    for (int64_t s : heart.ledSlots) dimmest = std::min(dimmest, level(s));
    EXPECT_GT(level(*heart.tip), 3 * dimmest);
    EXPECT_GT(dimmest, 0);
}

TEST(ShowcaseTransEffects, EveryLoopClosesAtItsPeriod) {
    const KeySlots& keys = KeyMap::k99();
    const auto& list = transEffects();
    ASSERT_EQ(list.size(), std::size(kEntries));
    for (size_t i = 0; i < list.size(); ++i) {
        const ReactiveEffect& e = list[i];
        const double period = kEntries[i].period;
        for (const Transform tr : {Transform{}, Transform{true, true, false}}) {
            const Frame start = e.renderT(0, 1, keys, tr);
            // The period is the loop: one period on is the same frame...
            EXPECT_EQ(e.renderT(period, 1, keys, tr), start) << e.name;
            EXPECT_EQ(e.renderT(3 * period, 1, keys, tr), start) << e.name;
            // ...and the frames just before it run into the start smoothly.
            EXPECT_LE(maxByteGap(e.renderT(period - 1e-4, 1, keys, tr), start), 2) << e.name;
        }
        // Backwards, a phase of -a is the frame at period - a.
        EXPECT_EQ(e.renderT(1.25, 1, keys, Transform{false, false, true}),
                  e.renderT(period - 1.25, 1, keys, Transform{}))
            << e.name;
    }
}

}  // namespace
}  // namespace ovik
