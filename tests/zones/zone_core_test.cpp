// Zone logic and frame composition on a small board.
#include "zones/zone_core.h"

#include <gtest/gtest.h>

namespace ovik {
namespace {

using K = CustomDef::KeyId;

std::vector<ZKey> board() {
    // W A S D, a nameless-usage space, a key without usage, an F1.
    return {{0, 0x1A, "W"},  {1, 0x04, "A"}, {2, 0x16, "S"},  {3, 0x07, "D"},
            {4, 0, "Space"}, {5, 0, "Fn"},   {6, 0x3A, "F1"}, {7, 300, "空格"}};
}

TEST(ZoneLogic, KeyIdentityAndQuickZones) {
    EXPECT_EQ(ZoneCore::id({4, 0, "Space"}), K::hid(44));
    EXPECT_EQ(ZoneCore::id({4, 0, "空格"}), K::hid(44));
    EXPECT_EQ(ZoneCore::id({5, 0, "Fn"}), K::named("Fn"));
    EXPECT_EQ(ZoneCore::id({5, 300, "Fn"}), K::named("Fn"));
    EXPECT_EQ(ZoneCore::quick("wasd", board()),
              (std::vector<K>{K::hid(0x1A), K::hid(0x04), K::hid(0x16), K::hid(0x07)}));
    EXPECT_EQ(ZoneCore::quick("fn", board()), std::vector<K>{K::hid(0x3A)});
    EXPECT_TRUE(ZoneCore::quick("nope", board()).empty());
    // "all": every key once (the two space keys share one id).
    EXPECT_EQ(ZoneCore::quick("all", board()).size(), 7u);
}

TEST(ZoneLogic, AssignmentKeepsAKeyInOneZone) {
    CustomDef d;
    d.zones = {
        {"0", {K::hid(5), K::hid(6)}, "a", 1, {}}, {"1", {}, "b", 1, {}}, {"2", {}, "c", 1, {}}};
    ZoneCore::assign(d, 1, {K::hid(4), K::hid(5)}, true);
    EXPECT_EQ(d.zones[0].keys, std::vector<K>{K::hid(6)});
    EXPECT_EQ(d.zones[1].keys, (std::vector<K>{K::hid(4), K::hid(5)}));
    const CustomDef before = d;
    ZoneCore::assign(d, 1, {K::hid(4), K::hid(5)}, true);
    EXPECT_EQ(d, before);
    ZoneCore::assign(d, 2, {K::hid(7), K::hid(7), K::hid(8)}, true);
    EXPECT_EQ(d.zones[2].keys, (std::vector<K>{K::hid(7), K::hid(8)}));
    ZoneCore::assign(d, 2, {K::hid(99)}, false);
    ZoneCore::assign(d, 8, {K::hid(6)}, true);
    ZoneCore::assign(d, -1, {K::hid(6)}, true);
    EXPECT_EQ(d.zones[2].keys, (std::vector<K>{K::hid(7), K::hid(8)}));
    EXPECT_EQ(d.zones[0].keys, std::vector<K>{K::hid(6)});
    EXPECT_EQ(ZoneCore::zoneOf(d, K::hid(8)), 2);
    EXPECT_EQ(ZoneCore::zoneOf(d, K::hid(9)), std::nullopt);
}

TEST(ZoneLogic, RestColours) {
    struct C {
        std::string mode, color;
        std::array<uint8_t, 3> rgb;
    };
    for (const C& c : {C{"black", "#FFFFFF", {0, 0, 0}}, C{"dim", "#FFFFFF", {22, 22, 26}},
                       C{"light", "#000000", {110, 110, 116}}, C{"color", "#FF8000", {255, 128, 0}},
                       C{"color", "#000000", {0, 0, 0}}, C{"color", "#zz", {0, 0, 0}},
                       C{"odd", "#FFFFFF", {0, 0, 0}}}) {
        CustomDef d;
        d.rest = c.mode;
        d.restColor = c.color;
        EXPECT_EQ(ZoneCore::restRGB(d), c.rgb) << c.mode << " " << c.color;
    }
}

Frame frameOf(uint8_t r, uint8_t g, uint8_t b, size_t count = 8) {
    Frame f;
    for (size_t i = 0; i < count; ++i) {
        f.push_back(r);
        f.push_back(g);
        f.push_back(b);
    }
    return f;
}

TEST(ZonePlan, ComposesPerKey) {
    CustomDef d;
    d.rest = "dim";
    d.zones = {
        {"wasd", {K::hid(0x1A), K::hid(0x04)}, "fx", 1, std::nullopt},    // run 0
        {"tinted", {K::hid(0x16)}, "fx", 1, std::string("#FF8000")},      // run 0 again
        {"solid", {K::hid(0x07)}, "纯色", 1, std::string("#FF0000")},     // run 1, solid
        {"faster", {K::hid(44)}, "fx", 1.5, std::nullopt},                // run 2
        {"absent", {K::hid(0x99)}, "other", 1, std::nullopt},             // run 3, unused
        {"short", {K::named("Fn")}, "short", 1, std::string("#00FF00")},  // run 4
    };
    const ZoneCore::Plan plan(d, board());
    EXPECT_EQ(plan.zoneFrame, (std::vector<int>{0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(plan.renders.size(), 5u);
    EXPECT_EQ(plan.used(), (std::vector<bool>{true, false, true, false, true}));

    std::vector<Frame> frames{frameOf(10, 200, 50), {}, frameOf(1, 2, 3), {}, frameOf(9, 9, 9, 5)};
    Frame out(8 * 3 + 2, 77);
    plan.compose(frames, out);
    const Frame expect{10,  200, 50,  // W: run 0
                       10,  200, 50,  // A
                       200, 100, 0,   // S: tint over (10, 200, 50)
                       255, 0,   0,   // D: solid
                       1,   2,   3,   // Space: the faster run
                       0,   0,   0,   // Fn: its run's frame ends before slot 5
                       22,  22,  26,  // F1: in no zone, "dim"
                       1,   2,   3,   // the 300-usage 空格 is Space too
                       0,   0};       // bytes of no whole slot stay 0
    EXPECT_EQ(out, expect);
}

TEST(ZonePlan, EdgeCases) {
    CustomDef empty;
    empty.rest = "light";
    const ZoneCore::Plan p0(empty, board());
    EXPECT_TRUE(p0.renders.empty());
    Frame out(8 * 3);
    p0.compose({}, out);
    EXPECT_EQ(out, frameOf(110, 110, 116));

    // A "纯色" zone with an unreadable tint is still solid: it renders nothing
    // and shows its run's frame (here the one a plain zone shares).
    CustomDef d;
    d.zones = {{"bad", {K::hid(0x1A)}, "纯色", 1, std::string("#GGGGGG")},
               {"plain", {K::hid(0x04)}, "纯色", 1, std::nullopt}};
    const ZoneCore::Plan p1(d, board());
    EXPECT_EQ(p1.solid, (std::vector<bool>{true, false}));
    EXPECT_EQ(p1.used(), std::vector<bool>{true});
    Frame o1(8 * 3);
    p1.compose({frameOf(5, 6, 7)}, o1);
    EXPECT_EQ(Frame(o1.begin(), o1.begin() + 6), (Frame{5, 6, 7, 5, 6, 7}));

    // Negative slots and slots beyond the frame are skipped.
    const ZoneCore::Plan p2(empty, {{-1, 4, "x"}, {200, 5, "y"}, {0, 6, "z"}});
    Frame o2(3, 9);
    p2.compose({}, o2);
    EXPECT_EQ(o2, (Frame{110, 110, 116}));
}

}  // namespace
}  // namespace ovik
