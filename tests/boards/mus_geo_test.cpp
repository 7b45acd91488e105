#include "boards/mus_geo.h"

#include <gtest/gtest.h>

#include <thread>

#include "boards/key_map.h"

namespace ovik {
namespace {

KeySlot key(const std::string& name, int64_t code, Rect r, int64_t slot = 0) {
    return KeySlot{slot, name, code, r};
}

const Rect kCanvas{0, 0, 655, 240};

TEST(MusGeo, EmptyListIsTheK99) {
    EXPECT_EQ(MusGeo::of({}), MusGeo::k99());
}

TEST(MusGeo, K99Geometry) {
    const MusGeo& g = MusGeo::k99();
    EXPECT_EQ(g.box, KeyMap::keyBox());
    EXPECT_EQ(g.rows, 6);
    // G and H of the shipped map: x 200..234 and 234..268, centres 217 and 251.
    EXPECT_NEAR(g.mainX, (234.0 - 21) / 612, 1e-12);
    // The space bar: x 132..344, on the bottom row.
    EXPECT_NEAR(g.spaceX, (238.0 - 21) / 612, 1e-12);
    EXPECT_NEAR(g.spaceY, 1.0, 1e-12);
    // On the K99 the defaults stay where they are.
    for (const char* name : {"冲击波", "能量核心", "频谱圆环"}) {
        const Point p = g.defaultCenter(name, 0.45, 0.5);
        EXPECT_NEAR(p.x, 0.45, 1e-12) << name;
        EXPECT_NEAR(p.y, 0.5, 1e-12) << name;
    }
    for (const char* name : {"底部能量核心", "底部频谱圆环"}) {
        const Point p = g.defaultCenter(name, 0.35, 0.97);
        EXPECT_NEAR(p.x, 0.35, 1e-12) << name;
        EXPECT_NEAR(p.y, 0.97, 1e-12) << name;
    }
}

TEST(MusGeo, DegenerateBoxesFallBackToTheCanvas) {
    EXPECT_EQ(MusGeo({key("A", 4, {10, 10, 20, 20})}).box, kCanvas);
    // One row: no vertical extent.
    EXPECT_EQ(MusGeo({key("A", 4, {10, 10, 20, 20}), key("S", 22, {40, 10, 20, 20})}).box, kCanvas);
}

TEST(MusGeo, RowsFromTheBoxWhenProbesGiveTooFew) {
    // Only A and Z are probes: 150 units between their centres, keys 50 high.
    const MusGeo tall({key("A", 4, {0, 0, 50, 50}), key("Z", 29, {100, 150, 50, 50})});
    EXPECT_EQ(tall.box.h, 150);
    EXPECT_EQ(tall.rows, 4);
    // 20 units apart: one probe row, 20 / 50 rounds to 0, 0 + 1 < 3.
    const MusGeo flat({key("A", 4, {0, 0, 50, 50}), key("Z", 29, {100, 20, 50, 50})});
    EXPECT_EQ(flat.rows, 2);
}

TEST(MusGeo, ProbeRowsCountOncePerRow) {
    // F1, 1, Q, A, Z rows, then space and left control on one row; keyH 20.
    KeySlots keys = {key("F1", 58, {30, 0, 20, 20}),      key("1", 30, {20, 30, 20, 20}),
                     key("Q", 20, {30, 50, 20, 20}),      key("A", 4, {35, 70, 20, 20}),
                     key("Z", 29, {40, 90, 20, 20}),      key("LCtrl", 224, {0, 112, 20, 20}),
                     key("Space", 44, {60, 110, 100, 20})};
    EXPECT_EQ(MusGeo(keys).rows, 6);
    // Left control 9 units lower than the space bar is still its row (< 10).
    keys[5].rect.y = 119;
    EXPECT_EQ(MusGeo(keys).rows, 6);
    keys[5].rect.y = 121;
    EXPECT_EQ(MusGeo(keys).rows, 7);
}

TEST(MusGeo, HandMadeLayout) {
    // Centres: G (110, 10), H (150, 10), Space (100, 90), left control (10, 90).
    const KeySlots keys = {key("G", 10, {100, 0, 20, 20}), key("H", 11, {140, 0, 20, 20}),
                           key("LCtrl", 224, {0, 80, 20, 20}), key("Space", 44, {50, 80, 100, 20})};
    const MusGeo g(keys);
    EXPECT_EQ(g.box, (Rect{10, 10, 140, 80}));
    // Space and control share one row; 80 / 20 + 1 = 5.
    EXPECT_EQ(g.rows, 5);
    EXPECT_DOUBLE_EQ(g.mainX, 120.0 / 140);
    EXPECT_DOUBLE_EQ(g.spaceX, 90.0 / 140);
    EXPECT_DOUBLE_EQ(g.spaceY, 1.0);

    // Conversions against the K99 key box (21, 22.5, 612, 194).
    const Point k = g.toK99(0.5, 0.5);  // (80, 50) in key-map units
    EXPECT_DOUBLE_EQ(k.x, (80 - 21) / 612.0);
    EXPECT_DOUBLE_EQ(k.y, (50 - 22.5) / 194.0);
    const Point back = g.fromK99(k.x, k.y);
    EXPECT_NEAR(back.x, 0.5, 1e-12);
    EXPECT_NEAR(back.y, 0.5, 1e-12);

    // A main-block figure follows G/H: x' = 0.45 + mainX - K99 mainX.
    const double xMain = 0.45 + g.mainX - MusGeo::k99().mainX;
    const Point core = g.defaultCenter("能量核心", 0.45, 0.5);
    EXPECT_DOUBLE_EQ(core.x, g.toK99(xMain, 0.5).x);
    EXPECT_DOUBLE_EQ(core.y, g.toK99(xMain, 0.5).y);
    // A bottom figure follows the space bar on both axes.
    const Point bottom = g.defaultCenter("底部频谱圆环", 0.35, 0.97);
    const Point expect =
        g.toK99(0.35 + g.spaceX - MusGeo::k99().spaceX, 0.97 + g.spaceY - MusGeo::k99().spaceY);
    EXPECT_DOUBLE_EQ(bottom.x, expect.x);
    EXPECT_DOUBLE_EQ(bottom.y, expect.y);
    // Other figures keep their default untouched.
    EXPECT_EQ(g.defaultCenter("同心", 0.2, 0.7), (Point{0.2, 0.7}));
}

TEST(MusGeo, FallbacksWithoutGHOrSpace) {
    // "space" in lower case with no usage is not the space bar.
    const MusGeo g({key("A", 4, {0, 0, 20, 20}), key("space", 0, {40, 40, 80, 20})});
    EXPECT_DOUBLE_EQ(g.mainX, 0.45);
    EXPECT_DOUBLE_EQ(g.spaceX, 0.35);
    EXPECT_DOUBLE_EQ(g.spaceY, 0.97);
    // Named "Space" without a usage is.
    const MusGeo named({key("A", 4, {0, 0, 20, 20}), key("Space", 0, {40, 40, 80, 20})});
    EXPECT_DOUBLE_EQ(named.spaceX, 1.0);
}

TEST(MusGeo, OfCachesByCountFirstAndLastRect) {
    const KeySlots a = {key("A", 4, {0, 0, 20, 20}), key("G", 10, {30, 30, 20, 20}),
                        key("Z", 29, {60, 60, 20, 20})};
    KeySlots b = a;
    b[1] = key("H", 11, {45, 30, 20, 20});  // middle key differs: same layout
    EXPECT_EQ(MusGeo::of(a), MusGeo(a));
    EXPECT_EQ(MusGeo::of(b), MusGeo(a));
    KeySlots c = a;
    c[2].rect.x = 61;  // last rectangle differs: another layout
    EXPECT_EQ(MusGeo::of(c), MusGeo(c));
}

TEST(MusGeo, PublishedPerThread) {
    const MusGeo mine({key("A", 4, {0, 0, 20, 20}), key("Z", 29, {100, 150, 50, 50})});
    MusGeo::use(mine);
    EXPECT_EQ(MusGeo::current(), mine);
    MusGeo seen = mine;
    std::thread([&] { seen = MusGeo::current(); }).join();
    EXPECT_EQ(seen, MusGeo::k99());
    MusGeo::use(MusGeo::k99());
}

}  // namespace
}  // namespace ovik
