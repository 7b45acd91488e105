// The K99 firmware engine: its mode table, LED grid, colour wheel and direct
// frames, and the stateful models of both groups, driven step by step.
#include "effects/k99fx/k99_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "effects/k99fx/k99_models.h"

namespace ovik {
namespace {

using namespace K99Core;

Rgb8 ledOf(const FwFrame& f, int led) {
    const size_t i = 3 * static_cast<size_t>(led);
    return {f[i], f[i + 1], f[i + 2]};
}

bool dark(const FwFrame& f, int led) {
    return ledOf(f, led) == Rgb8{};
}

// The LEDs whose colour is not black.
std::set<int> litLeds(const FwFrame& f) {
    std::set<int> lit;
    for (int e = 0; e < kLeds; ++e) {
        if (!dark(f, e)) lit.insert(e);
    }
    return lit;
}

// --- Mode table -------------------------------------------------------------

struct ModeRow {
    Fx fx;
    const char* raw;
    bool reactive;
    bool direct;
    std::array<int, 5> periods;
};

TEST(K99Core, ModeTableNamesFlagsAndPeriods) {
    const std::vector<ModeRow> rows = {
        {Fx::disco, "迪斯科", false, true, {5, 7, 9, 11, 13}},
        {Fx::bottom, "底部升降", false, true, {9, 14, 19, 24, 29}},
        {Fx::bounce, "往复回弹", false, false, {2, 3, 4, 6, 8}},
        {Fx::tri, "三角回弹", false, false, {5, 6, 7, 9, 11}},
        {Fx::spiral, "中心回旋", false, true, {4, 6, 8, 10, 12}},
        {Fx::rain, "激光雨", false, false, {9, 11, 13, 15, 17}},
        {Fx::dots, "光点闪烁", false, false, {6, 8, 10, 12, 14}},
        {Fx::star, "星光闪烁", false, true, {13, 18, 23, 28, 33}},
        {Fx::burst, "烟花绽放", false, false, {11, 13, 15, 17, 19}},
        {Fx::diag, "斜向流光", false, false, {9, 11, 13, 15, 17}},
        {Fx::ripple, "常亮涟漪", true, false, {2, 4, 5, 7, 9}},
        {Fx::keyBurst, "按键烟花", true, false, {8, 12, 16, 20, 24}},
        {Fx::beam, "按键光柱", true, false, {8, 11, 14, 17, 20}},
    };
    ASSERT_EQ(allCases().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const ModeRow& r = rows[i];
        EXPECT_EQ(allCases()[i], r.fx) << r.raw;
        EXPECT_EQ(rawValue(r.fx), r.raw);
        EXPECT_EQ(fxNamed(r.raw), r.fx) << r.raw;
        EXPECT_EQ(reactive(r.fx), r.reactive) << r.raw;
        EXPECT_EQ(direct(r.fx), r.direct) << r.raw;
        for (int level = 0; level < 5; ++level) {
            EXPECT_EQ(period(r.fx, level), r.periods[static_cast<size_t>(level)]) << r.raw;
        }
        EXPECT_EQ(period(r.fx), r.periods[2]) << r.raw;
    }
    EXPECT_EQ(fxNamed("disco"), std::nullopt);  // the case name is not a mode name
    EXPECT_EQ(fxNamed(""), std::nullopt);
    // The step length at the software's level: bounce is the fastest mode.
    EXPECT_DOUBLE_EQ(period(Fx::bounce) * tick, 0.015);
    EXPECT_DOUBLE_EQ(period(Fx::star) * tick, 0.08625);
}

TEST(K99Core, MakeBuildsEachModesModelInItsStartState) {
    for (Fx fx : allCases()) {
        const std::unique_ptr<Model> m = make(fx);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->out, blank()) << rawValue(fx);
        const auto* d = dynamic_cast<const Direct*>(m.get());
        EXPECT_EQ(d != nullptr, direct(fx)) << rawValue(fx);
        if (d) {
            EXPECT_EQ(d->fx, fx);
        }
    }
    EXPECT_NE(dynamic_cast<Bounce*>(make(Fx::bounce).get()), nullptr);
    EXPECT_NE(dynamic_cast<Tri*>(make(Fx::tri).get()), nullptr);
    EXPECT_NE(dynamic_cast<Ripple*>(make(Fx::ripple).get()), nullptr);
    EXPECT_NE(dynamic_cast<KeyBurst*>(make(Fx::keyBurst).get()), nullptr);
    EXPECT_NE(dynamic_cast<Rain*>(make(Fx::rain).get()), nullptr);
    EXPECT_NE(dynamic_cast<Dots*>(make(Fx::dots).get()), nullptr);
    EXPECT_NE(dynamic_cast<Burst*>(make(Fx::burst).get()), nullptr);
    EXPECT_NE(dynamic_cast<Diag*>(make(Fx::diag).get()), nullptr);
    EXPECT_NE(dynamic_cast<Beam*>(make(Fx::beam).get()), nullptr);
}

// --- Grid, wheel and helpers -----------------------------------------------

TEST(K99Core, GridHolds105LedsAndPositionsReadItBack) {
    std::set<int> inGrid;
    for (int c = 0; c < kCols; ++c) {
        for (int r = 0; r < kRows; ++r) {
            const uint8_t e = G(c, r);
            if (e == kNoLed) continue;
            EXPECT_TRUE(inGrid.insert(e).second) << "LED " << int(e) << " twice";
            EXPECT_EQ(pos(e), (Cell{c, r})) << int(e);
        }
    }
    EXPECT_EQ(inGrid.size(), 105u);
    for (int e : {7, 39, 46, 47, 99, 100, 104}) {
        EXPECT_EQ(inGrid.count(e), 0u) << e;
        EXPECT_EQ(pos(e), std::nullopt) << e;
        EXPECT_EQ(keyCell(e), std::nullopt) << e;
    }
    for (int r = 0; r < kRows; ++r) {
        EXPECT_EQ(G(21, r), kNoLed);
        EXPECT_EQ(G(22, r), kNoLed);
    }
    // Spot cells from both halves of the board.
    EXPECT_EQ(pos(0), (Cell{0, 0}));
    EXPECT_EQ(pos(13), (Cell{1, 5}));
    EXPECT_EQ(pos(6), (Cell{16, 0}));
    EXPECT_EQ(pos(29), (Cell{20, 5}));
    EXPECT_EQ(pos(111), (Cell{19, 5}));
    // LED 45 has a cell of its own, but a press on it counts as LED 38.
    EXPECT_EQ(pos(45), (Cell{4, 5}));
    EXPECT_EQ(keyCell(45), (Cell{20, 0}));
    EXPECT_EQ(keyCell(38), (Cell{20, 0}));
    EXPECT_EQ(pos(-1), std::nullopt);
    EXPECT_EQ(pos(112), std::nullopt);
    EXPECT_EQ(G(-1, 0), kNoLed);
    EXPECT_EQ(G(0, 6), kNoLed);
}

TEST(K99Core, WheelBandsJoinAtTheirEdges) {
    const std::vector<std::pair<int, Rgb8>> rows = {
        {0, {255, 1, 0}},     {1, {255, 5, 0}},   {62, {255, 249, 0}}, {63, {255, 254, 0}},
        {64, {248, 255, 0}},  {95, {0, 255, 0}},  {96, {0, 255, 1}},   {127, {0, 255, 255}},
        {128, {0, 248, 255}}, {159, {0, 0, 255}}, {160, {1, 0, 255}},  {191, {255, 0, 255}},
        {192, {255, 0, 248}}, {223, {255, 0, 0}}, {18, {255, 73, 0}},  {98, {0, 255, 5}},
    };
    for (const auto& [hue, c] : rows) EXPECT_EQ(W(hue), c) << hue;
}

TEST(K99Core, ScalingAndModuloHelpers) {
    EXPECT_EQ(sc({255, 128, 1}, 255), (Rgb8{255, 128, 1}));  // (x * 256) >> 8 = x
    EXPECT_EQ(sc({255, 128, 1}, 0), (Rgb8{0, 0, 0}));
    EXPECT_EQ(sc({255, 128, 1}, 22), (Rgb8{22, 11, 0}));
    EXPECT_EQ(sc(sc({255, 0, 0}, 22), 22), (Rgb8{1, 0, 0}));

    const std::vector<std::array<int64_t, 3>> mods = {{5, 3, 2},  {-1, 224, 223}, {-224, 224, 0},
                                                      {-7, 3, 2}, {224, 224, 0},  {-121, 120, 119}};
    for (const auto& [a, b, r] : mods) EXPECT_EQ(pmod(a, b), r) << a << " mod " << b;

    FwFrame f = blank();
    put(f, 111, {1, 2, 3});
    put(f, 112, {9, 9, 9});  // past the last LED: ignored
    put(f, -1, {9, 9, 9});
    EXPECT_EQ(ledOf(f, 111), (Rgb8{1, 2, 3}));
    EXPECT_EQ(litLeds(f), (std::set<int>{111}));
}

// --- Direct frames -----------------------------------------------------------

TEST(K99Core, DiscoStartsFromEachLedsHueAndRepeatsEvery224Steps) {
    const FwFrame f0 = directFrame(Fx::disco, 0);
    EXPECT_EQ(ledOf(f0, 0), (Rgb8{255, 233, 0}));  // start hue 58
    EXPECT_EQ(ledOf(f0, 7), (Rgb8{255, 177, 0}));  // no grid cell, lit all the same
    EXPECT_EQ(ledOf(f0, 104), (Rgb8{255, 1, 0}));  // start hue 0
    EXPECT_EQ(litLeds(f0).size(), 112u);
    EXPECT_EQ(ledOf(directFrame(Fx::disco, 5), 0), (Rgb8{134, 255, 0}));  // hue 58 + 15

    for (int64_t n : {0, 17, -40}) {
        EXPECT_EQ(directFrame(Fx::disco, n + 224), directFrame(Fx::disco, n)) << n;
        for (int64_t k = 1; k < 224; ++k) {
            ASSERT_NE(directFrame(Fx::disco, n + k), directFrame(Fx::disco, n)) << n << "+" << k;
        }
    }
}

TEST(K99Core, BottomFadesUpwardsAndRepeatsEvery120Steps) {
    // Step 73 reads brightness 255: every row shows its column's wheel colour.
    const FwFrame full = directFrame(Fx::bottom, 73);
    EXPECT_EQ(ledOf(full, 0), W(0));     // column 0, row 0
    EXPECT_EQ(ledOf(full, 5), W(0));     // column 0, row 5
    EXPECT_EQ(ledOf(full, 88), W(98));   // column 14, row 0
    EXPECT_EQ(ledOf(full, 29), W(140));  // column 20, row 5

    // Step 0 reads brightness 22: the scaling compounds row by row upwards.
    const FwFrame dim = directFrame(Fx::bottom, 0);
    EXPECT_EQ(ledOf(dim, 5), (Rgb8{22, 0, 0}));  // row 5: once
    EXPECT_EQ(ledOf(dim, 4), (Rgb8{1, 0, 0}));   // row 4: twice
    for (int led : {3, 2, 1, 0}) EXPECT_EQ(ledOf(dim, led), (Rgb8{0, 0, 0})) << led;

    for (int64_t n : {0, 33, -7}) {
        EXPECT_EQ(directFrame(Fx::bottom, n + 120), directFrame(Fx::bottom, n)) << n;
    }
    EXPECT_NE(directFrame(Fx::bottom, 60), directFrame(Fx::bottom, 0));
}

TEST(K99Core, SpiralRingsStep18HuesAndTurnBackwards) {
    const FwFrame f = directFrame(Fx::spiral, 0);
    const std::vector<std::pair<int, int>> ringHue = {
        {40, 0},    {74, 0},    // first ring
        {8, 18},    {66, 18},   // second ring
        {0, 36},    {58, 36},   // third
        {104, 180}, {7, 180},   // eleventh: LEDs without a cell are lit too
        {72, 198},  {81, 198},  // the last ring
    };
    for (const auto& [led, hue] : ringHue) EXPECT_EQ(ledOf(f, led), W(hue)) << led;
    for (int led : {45, 46, 69, 99}) EXPECT_TRUE(dark(f, led)) << led;
    EXPECT_EQ(litLeds(f).size(), 108u);
    // One step later every ring is 3 hues further back.
    EXPECT_EQ(ledOf(directFrame(Fx::spiral, 1), 40), W(221));
    EXPECT_EQ(ledOf(directFrame(Fx::spiral, 1), 8), W(15));
}

TEST(K99Core, StarPulsesEachLedFromItsOwnPhase) {
    const FwFrame f1 = directFrame(Fx::star, 1);
    EXPECT_EQ(ledOf(f1, 0), (Rgb8{119, 0, 0}));  // column 0, phase 86
    EXPECT_EQ(ledOf(f1, 88), (Rgb8{0, 77, 1}));  // column 14, phase 95
    for (int64_t k : {1, 2, -1, 5}) {
        EXPECT_EQ(directFrame(Fx::star, 1 + 112 * k), f1) << k;
    }
    EXPECT_NE(directFrame(Fx::star, 2), f1);
}

TEST(K99Core, LedsWithoutACellStayBlackInGridModes) {
    for (Fx fx : {Fx::bottom, Fx::star}) {
        for (int64_t n : {0, 1, 50, 73}) {
            const FwFrame f = directFrame(fx, n);
            for (int led : {7, 39, 46, 47, 99, 100, 104}) {
                EXPECT_TRUE(dark(f, led)) << rawValue(fx) << " LED " << led;
            }
        }
    }
}

TEST(K99Core, ModelModesHaveNoDirectFrame) {
    for (Fx fx : allCases()) {
        if (direct(fx)) continue;
        for (int64_t n : {0, 1, 1000, -3}) EXPECT_EQ(directFrame(fx, n), blank()) << rawValue(fx);
    }
}

TEST(K99Core, NegativeStepsMatchTheirPositiveResidues) {
    const std::vector<std::tuple<Fx, int64_t, int64_t>> rows = {
        {Fx::disco, -1, 223},  {Fx::disco, -500, 172}, {Fx::bottom, -1, 119},
        {Fx::spiral, -1, 223}, {Fx::star, -5, 107},    {Fx::star, -111, 1},
    };
    for (const auto& [fx, neg, pos] : rows) {
        EXPECT_EQ(directFrame(fx, neg), directFrame(fx, pos)) << rawValue(fx) << " " << neg;
    }
}

TEST(K99Core, DirectModelCountsStepsAndShowsTheirFrame) {
    Direct d(Fx::spiral);
    EXPECT_EQ(d.out, blank());
    d.step();
    EXPECT_EQ(d.n, 1);
    EXPECT_EQ(d.out, directFrame(Fx::spiral, 1));
    for (int i = 0; i < 9; ++i) d.step();
    EXPECT_EQ(d.out, directFrame(Fx::spiral, 10));
    d.key(40, true);  // direct modes ignore keys
    EXPECT_EQ(d.out, directFrame(Fx::spiral, 10));
}

// --- A group ----------------------------------------------------------------

TEST(K99AGroup, RenderDecaysLifeButHoldsFullAndNeverGoesBelowZero) {
    AGroup g;
    g.life[0] = 1;
    g.life[1] = 64;
    g.life[2] = 5;
    g.render(1);
    EXPECT_EQ(ledOf(g.out, 0), (Rgb8{1, 0, 0}));  // drawn at brightness 1 before the decay
    EXPECT_EQ(ledOf(g.out, 1), W(0));             // brightness 255
    EXPECT_EQ(g.life[0], 0);
    EXPECT_EQ(g.life[1], 64);
    EXPECT_EQ(g.life[2], 4);
    g.render(1);
    EXPECT_TRUE(dark(g.out, 0));

    g.life[0] = 1;
    g.render(2);
    EXPECT_EQ(g.life[0], 0);  // life - 1, not -1
    EXPECT_EQ(g.life[2], 1);
    EXPECT_EQ(g.life[1], 64);
}

TEST(K99AGroup, GrowthReachesFullInNineCalls) {
    AGroup g;
    g.life[10] = 1;
    const std::vector<int> expected = {11, 21, 31, 41, 51, 61, 62, 63, 64, 64};
    for (int want : expected) {
        g.renderGrow();
        EXPECT_EQ(g.life[10], want);
    }
    EXPECT_EQ(g.life[11], 0);  // off stays off
}

TEST(K99AGroup, StampAdvancesBaseAlwaysAndFoldsHuesIntoTheWheel) {
    AGroup g;
    g.lastHue = 77;
    g.stamp(63, 2, 16);  // no mask holds a cell
    EXPECT_EQ(g.base, 16);
    EXPECT_EQ(g.lastHue, 77);
    EXPECT_EQ(g.life, (std::array<int, kLeds>{}));

    // Mode 1 moves the hue on; 244 folds back to 20.
    g.A[0] = 1;  // column 0, row 0: LED 0
    g.hue[0] = 220;
    g.stamp(63, 1, 24);
    EXPECT_EQ(g.life[0], 63);
    EXPECT_EQ(g.hue[0], 20);
    EXPECT_EQ(g.lastHue, 20);

    // Mode 2 gives the base; a base of 224 folds to 0. Cells without an LED
    // and rows below the grid are not drawn.
    g.base = 208;
    g.A.fill(0);
    g.D[1] = 0b11000001;  // column 1: rows 0 (no LED), 6 and 7
    g.Cp[2] = 0b10;       // column 2, row 1: LED 9
    g.stamp(1, 2, 0);
    EXPECT_EQ(g.base, 224);
    EXPECT_EQ(g.hue[9], 0);
    EXPECT_EQ(g.life[9], 1);
    EXPECT_EQ(g.lastHue, 0);
    EXPECT_EQ(g.life[12], 0);
}

TEST(K99AGroup, SpreadTurnsACellIntoDiamondRings) {
    AGroup g;
    const int c0 = 10, r0 = 3;
    g.A[c0] = g.B[c0] = g.Cp[c0] = g.D[c0] = 1 << r0;
    for (int k = 1; k <= 3; ++k) {
        g.spread();
        std::set<std::pair<int, int>> got, want;
        for (int c = 0; c < kCols; ++c) {
            const int m = g.A[c] | g.B[c] | g.Cp[c] | g.D[c];
            for (int r = 0; r < 8; ++r) {
                if (m & (1 << r)) got.insert({c, r});
            }
            for (int r = 0; r < 8; ++r) {
                if (std::abs(c - c0) + std::abs(r - r0) == k) want.insert({c, r});
            }
        }
        EXPECT_EQ(got, want) << "after " << k << " spreads";
    }
}

TEST(K99AGroup, BounceColumnTurnsAtBothEdges) {
    Bounce b;
    // (step, LED just stamped at life 63): the column moves every 5 steps.
    const std::vector<std::pair<int, int>> stamps = {
        {5, 0},     // column 0
        {10, 13},   // column 1
        {105, 38},  // column 20 going right
        {125, 38},  // column 20 coming back, after the stamp at column 22 (step 115)
        {225, 0},   // column 0 again, 22 moves after column 22
        {230, 13},  // and right once more
    };
    int step = 0;
    for (const auto& [at, led] : stamps) {
        while (step < at) {
            b.step();
            ++step;
        }
        EXPECT_EQ(b.life[static_cast<size_t>(led)], 63) << "step " << at;
    }
    // Between stamps the trail fades by one a step.
    b.step();
    EXPECT_EQ(b.life[13], 62);
}

TEST(K99AGroup, TriDropsAVFromTheTopOfColumnEight) {
    Tri t;
    t.step();  // odd call: only the render
    EXPECT_EQ(t.life, (std::array<int, kLeds>{}));
    t.step();  // column 8 row 0 (LED 40) lights with hue 0 + 24
    EXPECT_EQ(t.life[40], 63);
    EXPECT_EQ(t.hue[40], 24);
    t.step();
    t.step();                   // one cell further: down column 8 and along row 0 to column 9
    EXPECT_EQ(t.life[57], 63);  // column 8, row 1
    EXPECT_EQ(t.life[48], 63);  // column 9, row 0 (column 7 has no LED there)
    EXPECT_EQ(t.hue[57], 24);
    EXPECT_EQ(t.life[40], 61);  // fading behind
    EXPECT_EQ(t.A[8] | t.B[8], 0);
    // Once the V has left the bottom, waves rise back into column 8: only
    // that turn ever sets the upward masks.
    bool rose = false;
    for (int i = 0; i < 40 && !rose; ++i) {
        t.step();
        rose = (t.A[8] | t.B[8]) != 0;
    }
    EXPECT_TRUE(rose);
}

TEST(K99AGroup, RippleIsAlwaysLitAndRingsDropKeysToDim) {
    Ripple r;
    r.step();
    EXPECT_EQ(ledOf(r.out, 0), (Rgb8{1, 0, 0}));  // all start at life 1
    for (int i = 0; i < 10; ++i) r.step();
    for (int e = 0; e < kLeds; ++e) EXPECT_EQ(r.life[static_cast<size_t>(e)], 64) << e;

    auto dimmed = [&] {
        std::set<int> s;
        for (int e = 0; e < kLeds; ++e) {
            if (r.life[static_cast<size_t>(e)] == 1) s.insert(e);
        }
        return s;
    };
    r.key(26, false);  // releases do nothing
    r.step();
    EXPECT_TRUE(dimmed().empty());

    r.key(26, true);  // column 4, row 2
    r.step();
    EXPECT_EQ(dimmed(), (std::set<int>{26}));
    EXPECT_EQ(r.hue[26], r.base);  // the ring takes the running hue (208 here)
    EXPECT_EQ(r.lastHue, r.hue[26]);
    // The lit background drifts one hue a step towards the ring's colour.
    EXPECT_EQ(r.hue[111], 1);
    r.step();
    EXPECT_EQ(dimmed(), (std::set<int>{18, 25, 27, 34}));  // one cell further out
    EXPECT_EQ(r.life[26], 11);                             // growing back
}

TEST(K99AGroup, RippleAtTheLeftEdgeDrawsOnlyTheRightHalf) {
    Ripple r;
    for (int i = 0; i < 10; ++i) r.step();
    r.key(2, true);  // column 0, row 2
    std::vector<std::set<int>> rings;
    for (int i = 0; i < 3; ++i) {
        r.step();
        std::set<int> s;
        for (int e = 0; e < kLeds; ++e) {
            if (r.life[static_cast<size_t>(e)] == 1) s.insert(e);
        }
        rings.push_back(s);
    }
    EXPECT_EQ(rings[0], (std::set<int>{2}));
    EXPECT_EQ(rings[1], (std::set<int>{1, 3}));  // (1, 2) holds no LED
    EXPECT_EQ(rings[2], (std::set<int>{0, 4, 10}));
}

struct BurstCase {
    const char* what;
    int led;
    bool down;
    std::set<int> lit;
};

TEST(K99AGroup, KeyBurstFlashesTheRingOnPressAndTheKeyOnRelease) {
    const std::vector<BurstCase> cases = {
        {"press in row 2", 34, true, {26, 27, 33, 35, 41, 42}},
        {"release in row 2", 34, false, {34}},
        {"press in row 0: nothing above", 24, true, {16, 25, 32, 33}},
        {"press in row 5: nothing below", 61, true, {44, 45, 52, 53}},
        {"LED 45 counts as 38", 45, true, {30, 31, 78}},
        {"LED 38", 38, true, {30, 31, 78}},
        {"LED without a cell", 7, true, {}},
    };
    for (const BurstCase& c : cases) {
        KeyBurst k;
        k.key(c.led, c.down);
        k.step();
        EXPECT_EQ(litLeds(k.out), c.lit) << c.what;
        for (int e : c.lit) {
            EXPECT_EQ(ledOf(k.out, e), W(16)) << c.what;  // full life, hue 0 + 16
            EXPECT_EQ(k.life[static_cast<size_t>(e)], 61) << c.what;
        }
        k.step();  // marks are cleared: the flash only fades
        for (int e : c.lit) EXPECT_EQ(k.life[static_cast<size_t>(e)], 59) << c.what;
    }
}

// --- B group ----------------------------------------------------------------

TEST(K99BGroup, LifeRulesAndTheFadeCurve) {
    BGroup g;
    const std::vector<std::array<int, 3>> rows = {
        // life, after fadeRender, after life3
        {0, 2, 3},    {31, 33, 34}, {92, 94, 95},    {93, 95, 94},
        {94, 95, 95}, {95, 95, 95}, {150, 150, 150},
    };
    for (const auto& [life, fade, l3] : rows) {
        g.life[0] = life;
        g.fadeRender();
        EXPECT_EQ(g.life[0], fade) << life;
        g.life[0] = life;
        g.life3(0);
        EXPECT_EQ(g.life[0], l3) << life;
    }
    g.hue[5] = 40;
    g.life[5] = 32;  // brightest
    g.fadeRender();
    EXPECT_EQ(ledOf(g.out, 5), W(40));
    g.clearLife();
    g.life[200] = 3;
    g.clearLife();
    EXPECT_EQ(g.life[111], 95);
    EXPECT_EQ(g.life[200], 3);  // entries past the LEDs are left alone
}

TEST(K99BGroup, DotsStartDarkAndBirthOneLedEveryThirdCall) {
    Dots d;
    d.step();
    EXPECT_EQ(d.out, blank());
    d.step();
    d.step();  // the first acting call: idx 1, LED 55
    EXPECT_EQ(d.life[55], 0);
    EXPECT_EQ(d.hue[55], 0);
    EXPECT_EQ(d.hueG, 16);
    d.step();
    d.step();
    EXPECT_EQ(d.life[55], 4);  // brightening by 2 a call
    EXPECT_FALSE(dark(d.out, 55));

    // Births 2 to 4 are LEDs 59, 56 and 27; the fifth reads 124 and lights
    // nothing but still moves the hue on.
    for (int i = 5; i < 15; ++i) d.step();
    EXPECT_EQ(d.idx, 5);
    EXPECT_EQ(d.hue[27], 48);
    EXPECT_EQ(d.life[124], 0);
    EXPECT_EQ(d.hueG, 80);
}

TEST(K99BGroup, DotsBirthOf149AlsoWritesLed21sLife) {
    Dots d;
    while (d.idx < 99) d.step();
    while (d.idx == 99) d.step();  // the acting call that reads entry 100 (149)
    ASSERT_EQ(d.idx, 100);
    const int hueBefore = (d.hueG + 224 - 16) % 224;
    EXPECT_EQ(d.life[21], hueBefore);
    EXPECT_EQ(d.life[149], 0);
}

TEST(K99BGroup, BurstLightsOneGroupPerActingCall) {
    Burst b;
    for (int i = 0; i < 6; ++i) b.step();  // two acting calls on pause entries
    EXPECT_EQ(b.idx, 2);
    EXPECT_EQ(b.hueG, 16);
    for (int e = 0; e < kLeds; ++e) {
        EXPECT_GE(b.life[static_cast<size_t>(e)], 95) << e;  // nothing was born
    }
    for (int i = 0; i < 3; ++i) b.step();  // the third: entries 3 to 8
    EXPECT_EQ(b.idx, 8);
    for (int e : {49, 57, 58, 51, 43, 42}) {
        EXPECT_EQ(b.life[static_cast<size_t>(e)], 0) << e;
        EXPECT_EQ(b.hue[static_cast<size_t>(e)], 16) << e;
    }
    EXPECT_EQ(b.life[50], 95);  // entry 0 waits for the sequence to wrap
    EXPECT_EQ(b.hueG, 24);
}

TEST(K99BGroup, DiagSeedsRowsAsRowZeroCrossesTheBoard) {
    Diag d;
    std::vector<int> p0(80), hueG(80);
    for (int call = 1; call < 80; ++call) {
        d.step();
        p0[static_cast<size_t>(call)] = d.P[0];
        hueG[static_cast<size_t>(call)] = d.hueG;
    }
    // Row 0 moves one column every third call; row 1 starts when it reaches
    // column 4 (after call 12), a new row 0 when it reaches 22 (after 66).
    EXPECT_EQ(p0[1], 1);
    EXPECT_EQ(p0[3], 0);
    EXPECT_EQ(p0[12] & 2, 0);
    EXPECT_EQ(p0[13], 2);
    EXPECT_EQ(p0[66] & 1, 0);
    EXPECT_EQ(p0[67] & 1, 1);
    // While row 0 rests in column 20 the hue moves on three times.
    EXPECT_EQ(hueG[60], 0);
    EXPECT_EQ(hueG[61], 32);
    EXPECT_EQ(hueG[63], 96);
    EXPECT_EQ(hueG[64], 96);
    // Each column is 8 hues further on than the one to its left: row 0
    // reaches column 3 (LED 8) after call 9.
    Diag e;
    for (int i = 0; i < 10; ++i) e.step();
    EXPECT_EQ(e.hue[0], 0);
    EXPECT_EQ(e.hue[8], 24);
    EXPECT_EQ(e.life[8], 3);
}

TEST(K99BGroup, RainStartsInColumnZeroAndRecoloursEmptyColumns) {
    Rain r;
    r.step();
    EXPECT_EQ(r.k, 9);
    EXPECT_EQ(r.colHue[22], 176);
    EXPECT_EQ(r.D, (std::array<int, kCols>{}));
    r.step();  // the first acting call: a drop at the top of column 0
    EXPECT_EQ(r.D[0], 1);
    EXPECT_EQ(r.colHue[0], 32);
    r.step();
    EXPECT_EQ(r.life[0], 3);
    EXPECT_EQ(r.hue[0], 32);

    // A drop below the grid (row 6) still counts when column 5 starts one.
    for (const auto& [before, hue] : std::vector<std::pair<int, int>>{{0, 72}, {64, 40}}) {
        Rain s;
        s.step();
        s.D[5] = before;
        s.idx = 9;  // the next entry read is col33[8] = 5
        s.step();
        EXPECT_EQ(s.colHue[5], hue) << before;
        EXPECT_EQ(s.D[5] & 1, 1);
    }
}

// --- Key beam -----------------------------------------------------------------

// The bottom rows lit in column 4 (LEDs 45, 36, 27, 26, 25, 16 from the
// bottom up) as a count from the bottom; -1 when the lit rows have a gap.
int beamHeight(const FwFrame& f) {
    const int col4[] = {45, 36, 27, 26, 25, 16};
    int n = 0;
    while (n < 6 && !dark(f, col4[n])) ++n;
    for (int i = n; i < 6; ++i) {
        if (!dark(f, col4[i])) return -1;
    }
    return n;
}

TEST(K99Beam, HoldingAKeyGrowsItsColumnRowByRow) {
    Beam b;
    b.key(36, true);  // column 4, row 4
    for (int h = 1; h <= 6; ++h) {
        b.step();
        EXPECT_EQ(beamHeight(b.out), h);
        EXPECT_EQ(ledOf(b.out, 45), W(32));  // hue 8 x column
    }
    EXPECT_EQ(b.beam[4], 63);
    b.step();
    EXPECT_EQ(beamHeight(b.out), 6);
    // The right neighbour glows two rows lower.
    EXPECT_EQ(ledOf(b.out, 61), W(40));
    EXPECT_EQ(ledOf(b.out, 44), W(40));

    // After the release the column sinks one row at a time, every few steps
    // as the shared counter comes round to it.
    b.key(36, false);
    std::vector<int> heights = {b.beam[4]};
    for (int i = 0; i < 20; ++i) {
        b.step();
        if (heights.empty() || heights.back() != b.beam[4]) heights.push_back(b.beam[4]);
    }
    EXPECT_EQ(heights, (std::vector<int>{63, 31, 15, 7, 3, 1, 0}));
}

TEST(K99Beam, APressAndReleaseBetweenStepsStillShowsOneRow) {
    Beam b;
    b.key(36, true);
    b.key(36, false);
    b.step();
    EXPECT_EQ(beamHeight(b.out), 1);
    EXPECT_EQ(b.act[4], 0);
    for (int i = 0; i < 3; ++i) b.step();
    EXPECT_EQ(b.beam[4], 0);
    EXPECT_EQ(beamHeight(b.out), 0);
}

TEST(K99Beam, KeysMapToTheirColumns) {
    Beam b;
    b.key(45, true);  // counts as LED 38: column 20
    EXPECT_EQ(b.beam[20], 1);
    EXPECT_EQ(b.act[20], 255);
    EXPECT_EQ(b.beam[4], 0);
    b.key(7, true);  // no cell: ignored
    int sum = 0;
    for (int v : b.beam) sum += v;
    EXPECT_EQ(sum, 1);
}

}  // namespace
}  // namespace ovik
