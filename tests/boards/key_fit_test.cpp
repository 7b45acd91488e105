#include "boards/key_fit.h"

#include <gtest/gtest.h>

#include <thread>

#include "boards/key_map.h"

namespace ovik {
namespace {

KeySlot key(int64_t slot, const std::string& name, int64_t code, Rect r) {
    return KeySlot{slot, name, code, r};
}

// A key whose centre is (cx, cy).
KeySlot at(int64_t code, double cx, double cy, int64_t slot = 0) {
    return KeySlot{slot, "k", code, Rect{cx - 5, cy - 5, 10, 10}};
}

void expectFit(const KeyFit& f, double ax, double bx, double ay, double by) {
    EXPECT_NEAR(f.ax, ax, 1e-9);
    EXPECT_NEAR(f.bx, bx, 1e-9);
    EXPECT_NEAR(f.ay, ay, 1e-9);
    EXPECT_NEAR(f.by, by, 1e-9);
}

TEST(KeyFit, SpreadTable) {
    struct Case {
        double ax, ay, spread;
    };
    const Case cases[] = {
        {1, 1, 1},           {0.5, 0.5, 1.6},  {0.8, 0.8, 1.25}, {2, 2, 1},
        {0.009, 0.01, 1.6},  {-0.5, 0.5, 1.6}, {1, 0.95, 1},     {1, 0.9, 1 / std::sqrt(0.9)},
        {0.7, 0.7, 1 / 0.7}, {0.0, 5.0, 1.6},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(KeyFit(c.ax, 0, c.ay, 0).spread, c.spread, 1e-12) << c.ax << " " << c.ay;
    }
    EXPECT_EQ(KeyFit::identity(), KeyFit(1, 0, 1, 0));
    EXPECT_EQ(KeyFit::identity().spread, 1);
}

TEST(KeyFit, LeastSquaresThroughSharedKeys) {
    const KeySlots reference = {at(4, 10, 10), at(22, 30, 10), at(7, 50, 30)};
    // x: (0,10) (10,30) (20,50) -> 2u + 10; y: (0,10) (0,10) (10,30) -> 2v + 10.
    const KeySlots board = {at(4, 0, 0), at(22, 10, 0), at(7, 20, 10)};
    expectFit(KeyFit::fit(board, reference), 2, 10, 2, 10);
}

TEST(KeyFit, WhatTakesPart) {
    const KeySlots reference = {at(4, 999, 999), at(4, 10, 10),  // a later entry replaces
                                at(22, 30, 10), at(7, 50, 30), at(58, 0, 0)};
    const KeySlots board = {at(4, 0, 0),      at(22, 10, 0),
                            at(7, 20, 10),    at(4, 500, -300),  // second key of a usage: ignored
                            at(58, 777, 777),  // F1 is outside the reference usages
                            at(100, 5, 5)};    // not on the reference at all
    expectFit(KeyFit::fit(board, reference), 2, 10, 2, 10);
}

TEST(KeyFit, TooFewOrFlatPairsKeepTheAxis) {
    const KeySlots reference = {at(4, 10, 10), at(22, 30, 10), at(7, 50, 30)};
    // Two keys in common: identity on both axes.
    expectFit(KeyFit::fit({at(4, 0, 0), at(22, 10, 5)}, reference), 1, 0, 1, 0);
    // Same centre x everywhere: x stays as it is, y is still fitted.
    expectFit(KeyFit::fit({at(4, 7, 0), at(22, 7, 0), at(7, 7, 10)}, reference), 1, 0, 2, 10);
}

TEST(KeyFit, TheK99ItselfIsTheIdentity) {
    const KeyFit f = KeyFit::of(KeyMap::k99());
    expectFit(f, 1, 0, 1, 0);
    EXPECT_EQ(f.spread, 1);
}

TEST(KeyFit, ABoardDrawnAtTwiceTheScale) {
    KeySlots big = KeyMap::k99();
    for (KeySlot& k : big)
        k.rect = Rect{k.rect.x * 2 + 30, k.rect.y * 2 - 8, k.rect.w * 2, k.rect.h * 2};
    const KeyFit f = KeyFit::of(big);
    expectFit(f, 0.5, -15, 0.5, 4);
    EXPECT_NEAR(f.spread, 1.6, 1e-12);
    // The F98 is stretched onto the K99's box: its fit stays close to 1.
    const KeyFit f98 = KeyFit::of(KeyMap::f98());
    EXPECT_NEAR(f98.ax, 1, 0.05);
    EXPECT_NEAR(f98.ay, 1, 0.05);
}

TEST(KeyFit, EmptyListPublishesIdentityAndNoHeartCorrections) {
    EXPECT_EQ(KeyFit::of({}), KeyFit::identity());
    KeyFit::use({});
    EXPECT_EQ(KeyFit::current(), KeyFit::identity());
    EXPECT_TRUE(KeyFit::heartDrop().empty());
    EXPECT_EQ(KeyFit::heartCode(key(3, "A", 4, {})), 4);
}

TEST(KeyFit, PublishedForTheCurrentThreadOnly) {
    KeySlots big = KeyMap::k99();
    for (KeySlot& k : big) k.rect = Rect{k.rect.x * 2, k.rect.y * 2, k.rect.w * 2, k.rect.h * 2};
    KeyFit::use(big);
    EXPECT_NEAR(KeyFit::current().ax, 0.5, 1e-9);

    KeyFit elsewhere(9, 9, 9, 9);
    std::thread([&] { elsewhere = KeyFit::current(); }).join();
    EXPECT_EQ(elsewhere, KeyFit::identity());
    KeyFit::use({});
}

TEST(KeyFit, HeartCorrectionsPerLayout) {
    const KeySlots board = {key(0, "M", 16, {0, 0, 10, 10}), key(1, "N", 17, {10, 0, 10, 10}),
                            key(2, "B", 5, {20, 0, 10, 10})};
    KeyFit::dropHeart(board, {16});
    KeyFit::heartAs(board, {{1, 55}});
    KeyFit::use(board);
    EXPECT_EQ(KeyFit::heartDrop(), (std::set<int64_t>{16}));
    EXPECT_EQ(KeyFit::heartCode(board[1]), 55);
    EXPECT_EQ(KeyFit::heartCode(board[2]), 5);

    // Same count and first rectangle: the same layout, other middle keys.
    KeySlots same = board;
    same[2].rect.x = 40;
    KeyFit::use(same);
    EXPECT_EQ(KeyFit::heartDrop(), (std::set<int64_t>{16}));

    // A later registration replaces the earlier one.
    KeyFit::dropHeart(board, {54, 55});
    KeyFit::use(board);
    EXPECT_EQ(KeyFit::heartDrop(), (std::set<int64_t>{54, 55}));

    // Another layout has none.
    KeySlots other = board;
    other[0].rect.x = 1;
    KeyFit::use(other);
    EXPECT_TRUE(KeyFit::heartDrop().empty());
    EXPECT_EQ(KeyFit::heartCode(other[1]), 17);

    // An empty key list registers nothing (and does not crash).
    KeyFit::dropHeart({}, {1});
    KeyFit::heartAs({}, {{0, 1}});
    KeyFit::use({});
    EXPECT_TRUE(KeyFit::heartDrop().empty());
}

TEST(KeyFit, FinalHeartCodes) {
    EXPECT_EQ(KeyFit::finalHeartCodes(), (std::set<int64_t>{37, 38, 45, 46, 24, 12, 18, 19, 47, 48,
                                                            13, 14, 15, 51, 52, 16, 54, 55, 56}));
}

TEST(KeyFitHeart, OnTheK99TheTipIsRightOfTheSpaceBar) {
    const KeyFit::Heart heart = KeyFit::heartShape(KeyMap::k99());
    int64_t ralt = -1;
    std::set<int64_t> expected;
    for (const KeySlot& k : KeyMap::k99()) {
        if (KeyFit::finalHeartCodes().count(k.code)) expected.insert(k.slot);
        if (k.name == "RAlt") ralt = k.slot;
    }
    ASSERT_EQ(expected.size(), 19u);
    ASSERT_TRUE(heart.tip.has_value());
    EXPECT_EQ(*heart.tip, ralt);
    expected.insert(ralt);
    EXPECT_EQ(heart.ledSlots, expected);
}

// A space-bar row: space 100..300 (40 high, centre y 220), keys to its right.
KeySlots row(std::initializer_list<KeySlot> extra) {
    KeySlots keys = {key(1, "U", 24, {0, 0, 40, 40}), key(2, "Space", 44, {100, 200, 200, 40})};
    keys.insert(keys.end(), extra);
    return keys;
}

TEST(KeyFitHeart, TipRules) {
    struct Case {
        const char* what;
        KeySlots keys;
        std::optional<int64_t> tip;
    };
    const Case cases[] = {
        {"first key to the right",
         row({key(7, "Fn", 0, {350, 200, 40, 40}), key(6, "RAlt", 230, {300, 200, 40, 40})}), 6},
        // Right edge less 0.12 heights (4.8): a key from 295.5 still counts.
        {"slight overlap", row({key(6, "RAlt", 230, {295.5, 200, 40, 40})}), 6},
        {"too much overlap", row({key(6, "RAlt", 230, {295, 200, 40, 40})}), std::nullopt},
        {"other row", row({key(6, "Num 0", 98, {320, 180, 40, 40})}), std::nullopt},
        // A key on the space bar's own LED slot is part of the bar.
        {"same slot as the bar", row({key(2, "Space R", 0, {320, 200, 40, 40})}), std::nullopt},
        {"zero width", row({key(6, "x", 0, {320, 200, 0, 40})}), std::nullopt},
        {"light entries never the tip", row({key(6, "Light 3", 0, {320, 200, 40, 40})}),
         std::nullopt},
        // An LED beside the bar reaching to 330 pushes the tip past 325.2.
        {"led beside the bar",
         row({key(5, "light bar", 0, {300, 205, 30, 30}), key(6, "RAlt", 230, {310, 200, 40, 40}),
              key(7, "Fn", 0, {326, 200, 40, 40})}),
         7},
        // An LED entry with a usage is an ordinary key.
        {"light key with usage",
         row({key(5, "Light", 100, {300, 205, 30, 30}), key(6, "RAlt", 230, {310, 200, 40, 40})}),
         6},
        {"no space bar",
         KeySlots{key(1, "U", 24, {0, 0, 40, 40}), key(6, "RAlt", 230, {310, 200, 40, 40})},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const KeyFit::Heart heart = KeyFit::heartShape(c.keys);
        EXPECT_EQ(heart.tip, c.tip) << c.what;
        std::set<int64_t> ledSet = {1};
        if (c.tip) ledSet.insert(*c.tip);
        EXPECT_EQ(heart.ledSlots, ledSet) << c.what;
    }
}

TEST(KeyFitHeart, TheWidestCandidateIsTheSpaceBar) {
    // "空格" by name and code 44 by usage; equal widths: the first one wins,
    // so the tip is judged from the bar at 0..200.
    const KeySlots keys = {
        key(1, "空格", 0, {0, 200, 200, 40}), key(2, "SPACEBAR", 0, {400, 200, 200, 40}),
        key(3, "RAlt", 230, {200, 200, 40, 40}), key(4, "x", 0, {600, 200, 40, 40})};
    EXPECT_EQ(KeyFit::heartShape(keys).tip, 3);
    // A wider one later in the list wins.
    KeySlots wider = keys;
    wider[1].rect.w = 201;
    EXPECT_EQ(KeyFit::heartShape(wider).tip, 4);
}

}  // namespace
}  // namespace ovik
