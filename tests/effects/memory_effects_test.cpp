// The key-press effects with memory: heat that builds and cools, paint that
// stays for 8 age units, a dye that floods and stays, lines between
// successive presses, the fireworks' afterglow, and the rule that each
// rendering context (a board's player thread, a preview) keeps its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "boards/render_board.h"
#include "effects/color_routines.h"
#include "effects/effect_memory.h"
#include "effects/frame_afterglow.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

// Renders as the player of `board` does for the life of the object, starting
// from empty memories; the thread renders for no board afterwards.
class BoardContext {
  public:
    explicit BoardContext(std::optional<std::string> board) {
        RenderContext::setBoard(std::move(board));
        EffectMemory::reset();
    }
    ~BoardContext() {
        EffectMemory::reset();
        RenderContext::setBoard(std::nullopt);
    }
};

const KeySlots& line() {
    static const KeySlots keys = lineOfKeys(90);
    return keys;
}

Rgb scaledHsv(double hue, double k) {
    const Rgb c = hsv(hue, 1, 1);
    return {c.r * k, c.g * k, c.b * k};
}

Bytes heatBytes(double m) {
    return bytesOf(hsv(0.66 - 0.66 * std::min(m, 1.0), 1, std::min(m + 0.2, 1.0)));
}

// ------------------------------------------------------------------ heat map

TEST(HeatMap, PressWarmsItsKeyAndNeighboursWithin60Units) {
    BoardContext ctx(std::nullopt);
    const Press p = pressAt(300, 100, 10, 0, 30);  // key 30
    const Frame f = render(ReactiveEffect::e23(), 10, {p}, line());
    struct Case {
        int64_t slot;
        double heat;  // 0: black
    };
    for (const Case c : {Case{30, 0.3}, Case{27, 0.05}, Case{33, 0.05}, Case{25, 0.1 / 6},
                         Case{24, 0}, Case{36, 0}, Case{0, 0}}) {
        const Bytes expected = c.heat == 0 ? Bytes{0, 0, 0} : heatBytes(c.heat);
        EXPECT_EQ(at(f, c.slot), expected) << "slot " << c.slot;
    }
}

TEST(HeatMap, CoolsByTheFrameGapCappedAtHalfASecondAndNeverBackwards) {
    BoardContext ctx(std::nullopt);
    const Press p = pressAt(300, 100, 10, 0, 30);
    const Presses presses = {p};
    struct Step {
        double t;
        double heat;  // expected on the pressed key after this frame
    };
    const double k05 = std::exp(-0.18 * 0.5);
    const double k02 = std::exp(-0.18 * 0.2);
    // The first frame does not cool; a 2 s gap cools as 0.5 s; a clock step
    // back does not cool; a press seen before does not heat again.
    for (const Step s :
         {Step{10, 0.3}, Step{12, 0.3 * k05}, Step{11, 0.3 * k05}, Step{11.2, 0.3 * k05 * k02}}) {
        EXPECT_EQ(at(render(ReactiveEffect::e23(), s.t, presses, line()), 30), heatBytes(s.heat))
            << "t " << s.t;
    }
}

TEST(HeatMap, SpeedScalesTheCoolingAndColdKeysGoBlack) {
    BoardContext ctx(std::nullopt);
    const Presses presses = {pressAt(300, 100, 10, 0, 30)};
    render(ReactiveEffect::e23(), 10, presses, line(), 2);
    EXPECT_EQ(at(render(ReactiveEffect::e23(), 10.5, presses, line(), 2), 30),
              heatBytes(0.3 * std::exp(-0.18 * 0.5 * 2)));
    // 0.3 falls below 0.01 after ln(30) / 0.18 / 2 s of cooling at speed 2.
    double t = 10.5;
    while (t < 10.5 + std::log(30) / 0.36 + 1) {
        t += 0.5;
        render(ReactiveEffect::e23(), t, presses, line(), 2);
    }
    EXPECT_EQ(at(render(ReactiveEffect::e23(), t, presses, line(), 2), 30), (Bytes{0, 0, 0}));
}

TEST(HeatMap, FullHeatIsPureRed) {
    BoardContext ctx(std::nullopt);
    Presses presses;
    for (int i = 0; i < 5; ++i) presses.push_back(pressAt(300, 100, 10 + 0.01 * i, 0, 30));
    EXPECT_EQ(at(render(ReactiveEffect::e23(), 10.05, presses, line()), 30), (Bytes{255, 0, 0}));
}

// ------------------------------------------------------------------ paint

TEST(Paint, BlobStartsAsASpotAndSpreads) {
    BoardContext ctx(std::nullopt);
    const Presses presses = {pressAt(300, 100, 10, 0.5, 30)};
    const Frame born = render(ReactiveEffect::e24(), 10, presses, line());
    EXPECT_EQ(at(born, 30), bytesOf(hsv(0.5, 1, 1)));
    // 45 units away: e^(-2025/200) at first, e^(-2025/2000) * (1 - 0.25/8) a
    // quarter age unit later.
    const Frame spot = render(ReactiveEffect::e24(), 10, presses, KeySlots{keyAt(1, 345, 100)});
    EXPECT_EQ(at(spot, 1), bytesOf(scaledHsv(0.5, std::exp(-2025.0 / 200))));
    const Frame grown = render(ReactiveEffect::e24(), 10.25, presses, KeySlots{keyAt(1, 345, 100)});
    EXPECT_EQ(at(grown, 1), bytesOf(scaledHsv(0.5, std::exp(-2025.0 / 2000) * (1 - 0.25 / 8))));
}

TEST(Paint, BlobsLastEightAgeUnitsAndAtMostSixtyStay) {
    BoardContext ctx(std::nullopt);
    // Speed 2: a blob is gone 4 s after its press.
    const Presses one = {pressAt(300, 100, 10, 0, 30)};
    EXPECT_GT(brightness(render(ReactiveEffect::e24(), 13.9, one, line(), 2), 30), 0);
    EXPECT_EQ(brightness(render(ReactiveEffect::e24(), 14.01, one, line(), 2), 30), 0);
    // Even when the press is still in the list, it never paints twice.
    EXPECT_EQ(brightness(render(ReactiveEffect::e24(), 14.02, one, line(), 2), 30), 0);

    // 61 presses, one per key far apart in time order: the first blob is
    // pushed out, the second stays.
    EffectMemory::reset();
    Presses many;
    for (int i = 0; i < 61; ++i) many.push_back(pressAt(10.0 * i, 100, 20 + 0.001 * i, 0, i));
    const Frame f = render(ReactiveEffect::e24(), 20.1, many, line());
    EXPECT_EQ(EffectMemory::here().paint.blobs.size(), 60u);
    EXPECT_EQ(EffectMemory::here().paint.blobs.front().x, 10);
    EXPECT_GT(brightness(f, 1), 0);
}

// ------------------------------------------------------------------ dye

TEST(Dye, IdleBoardThenFloodThenBase) {
    BoardContext ctx(std::nullopt);
    for (const KeySlot& k : line()) {
        ASSERT_EQ(at(render(ReactiveEffect::e25(), 10, {}, line()), k.slot), (Bytes{5, 5, 7}));
    }
    const Presses presses = {pressAt(0, 100, 10, 1.0 / 3, 0)};
    // 0.5 s in: the front is 260 units out, white there, green behind it,
    // the idle colour ahead of it.
    const Frame mid = render(ReactiveEffect::e25(), 10.5, presses, line());
    EXPECT_EQ(at(mid, 26), (Bytes{255, 255, 255}));
    EXPECT_EQ(at(mid, 10), bytesOf(hsv(1.0 / 3, 1, 0.7)));
    EXPECT_EQ(at(mid, 40), (Bytes{5, 5, 7}));
    EXPECT_FALSE(EffectMemory::here().flood.base);
    // The press becomes the base once its front has run 760 units.
    render(ReactiveEffect::e25(), 10 + 760.0 / 520 - 0.001, presses, line());
    EXPECT_FALSE(EffectMemory::here().flood.base);
    render(ReactiveEffect::e25(), 10 + 760.0 / 520 + 0.001, presses, line());
    EXPECT_EQ(EffectMemory::here().flood.base, 1.0 / 3);
    // With the press gone from the list, the base stays.
    const Frame after = render(ReactiveEffect::e25(), 30, {}, line());
    for (const KeySlot& k : line()) EXPECT_EQ(at(after, k.slot), bytesOf(hsv(1.0 / 3, 1, 0.7)));
}

TEST(Dye, NewerFloodWinsWhereBothHavePassed) {
    BoardContext ctx(std::nullopt);
    // Fronts at 520 and 312 units.
    const Presses presses = {pressAt(0, 100, 10, 0.0, 0), pressAt(0, 100, 10.4, 2.0 / 3, 0)};
    const Frame f = render(ReactiveEffect::e25(), 11, presses, line());
    EXPECT_EQ(at(f, 5), bytesOf(hsv(2.0 / 3, 1, 0.7)));  // both fronts passed it
    EXPECT_EQ(at(f, 42), bytesOf(hsv(0.0, 1, 0.7)));     // only the older one
}

TEST(Dye, BaseTimingFollowsSpeedAndRainbowSettlesLater) {
    struct Case {
        const ReactiveEffect* effect;
        double speed;
        double settle;  // seconds after the press
        double base;    // the base hue then
    };
    const double cover = 760.0 / 520;
    for (const Case c : {Case{&ReactiveEffect::e25(), 1, cover, 0.25},
                         Case{&ReactiveEffect::e25(), 2, cover / 2, 0.25},
                         Case{&ReactiveEffect::e25b(), 1, 2.3615384615384616, 0.25 + 0.72}}) {
        BoardContext ctx(std::nullopt);
        const Presses presses = {pressAt(0, 100, 10, 0.25, 0)};
        FxMemory& mem = c.effect == &ReactiveEffect::e25() ? EffectMemory::here().flood
                                                           : EffectMemory::here().rainbowFlood;
        render(*c.effect, 10 + c.settle - 0.002, presses, line(), c.speed);
        EXPECT_FALSE(mem.base) << c.effect->name << " " << c.speed;
        render(*c.effect, 10 + c.settle + 0.002, presses, line(), c.speed);
        ASSERT_TRUE(mem.base) << c.effect->name << " " << c.speed;
        EXPECT_DOUBLE_EQ(*mem.base, c.base);
        EXPECT_EQ(mem.baseT, 10);
    }
}

// ------------------------------------------------------------------ links

TEST(Links, OnlyPressesCloseInTimeAreJoined) {
    struct Case {
        Presses presses;
        double t;
        bool lit;
    };
    const std::vector<Case> cases = {
        {{pressAt(100, 100, 10, 0, 10)}, 10.05, false},  // one press
        {{pressAt(100, 100, 10, 0, 10), pressAt(500, 100, 11.6, 0.5, 50)}, 11.65, false},  // 1.6 s
        {{pressAt(100, 100, 10, 0, 10), pressAt(500, 100, 11.4, 0.5, 50)}, 11.45, true},   // 1.4 s
        // Listed newest first: sorted by press time before pairing.
        {{pressAt(500, 100, 11.4, 0.5, 50), pressAt(100, 100, 10, 0, 10)}, 11.45, true},
        // The pair fades out 1.2 age units after the newer press.
        {{pressAt(100, 100, 10, 0, 10), pressAt(500, 100, 11.4, 0.5, 50)}, 12.61, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Frame f = render(ReactiveEffect::e27(), cases[i].t, cases[i].presses, line());
        EXPECT_EQ(!allDark(f), cases[i].lit) << "case " << i;
    }
}

// ------------------------------------------------------------------ afterglow

TEST(FireworksAfterglow, OnlyABoardThreadHoldsLight) {
    const Presses presses = {pressAt(300, 100, 10, 0, 30)};
    // Long after the press the fireworks are dark; on a board thread the
    // light of 0.1 s earlier lingers, in a preview it does not.
    {
        BoardContext preview(std::nullopt);
        ASSERT_GT(brightness(render(ReactiveEffect::e15(), 10.05, presses, line()), 30), 100);
        EXPECT_TRUE(allDark(render(ReactiveEffect::e15(), 11.15, presses, line())));
    }
    {
        BoardContext board("k99");
        render(ReactiveEffect::e15(), 11.05, presses, line());
        const Frame held = render(ReactiveEffect::e15(), 11.15, presses, line());
        EXPECT_FALSE(allDark(held));
        // Half a second without a frame forgets.
        EXPECT_TRUE(allDark(render(ReactiveEffect::e15(), 11.7, presses, line())));
    }
}

TEST(FireworksAfterglow, DecaysByTauAndRoundsHalvesUp) {
    const Afterglow glow(0.35);
    GlowMemory mem;
    Frame a(kFrameBytes, 0);
    a[0] = 200;
    a[1] = 1;
    glow.apply(a, 5, mem);
    EXPECT_EQ(a[0], 200);
    Frame b(kFrameBytes, 0);
    b[1] = 50;
    glow.apply(b, 5.1, mem);
    const double k = std::exp(-0.1 / 0.35);
    EXPECT_EQ(b[0], static_cast<uint8_t>(std::floor(200 * k + 0.5)));
    EXPECT_EQ(b[1], 50);  // the new frame is brighter
    // Unrounded values carry on: the next decay starts from 200 k, not its
    // rounded byte.
    Frame c(kFrameBytes, 0);
    glow.apply(c, 5.2, mem);
    EXPECT_EQ(c[0], static_cast<uint8_t>(std::floor(200 * k * k + 0.5)));
    // A clock step back holds without decay.
    Frame d(kFrameBytes, 0);
    glow.apply(d, 5.1, mem);
    EXPECT_EQ(d[0], c[0]);
    // Half a value rounds up.
    GlowMemory half;
    half.valid = true;
    half.t = 1;
    half.f[0] = 127.5;
    Frame e(kFrameBytes, 0);
    glow.apply(e, 1, half);  // no time passed: k = 1
    EXPECT_EQ(e[0], 128);
}

// ------------------------------------------------------------------ contexts

TEST(EffectMemoryContexts, BoardsAndThreadsNeverShareMemory) {
    const Presses presses = {pressAt(300, 100, 10, 0, 30)};
    const Bytes warm = heatBytes(0.3);
    {
        BoardContext a("board-a");
        EXPECT_EQ(at(render(ReactiveEffect::e23(), 10, presses, line()), 30), warm);
        // Another board on the same thread starts cold ...
        RenderContext::setBoard(std::string("board-b"));
        EXPECT_EQ(at(render(ReactiveEffect::e23(), 10.1, {}, line()), 30), (Bytes{0, 0, 0}));
        // ... and board a still has its heat.
        RenderContext::setBoard(std::string("board-a"));
        EXPECT_EQ(at(render(ReactiveEffect::e23(), 10, {}, line()), 30), warm);

        // A preview on another thread sees none of it, and its own press
        // does not reach board a.
        Bytes seen{9, 9, 9};
        std::thread preview([&] {
            seen = at(render(ReactiveEffect::e23(), 10.2, {}, line()), 30);
            render(ReactiveEffect::e23(), 10.2, {pressAt(0, 100, 10.2, 0, 0)}, line());
        });
        preview.join();
        EXPECT_EQ(seen, (Bytes{0, 0, 0}));
        EXPECT_EQ(at(render(ReactiveEffect::e23(), 10, {}, line()), 0), (Bytes{0, 0, 0}));
    }
}

TEST(EffectMemoryContexts, ResetForgetsThisThreadsMemories) {
    BoardContext ctx("k99");
    const Presses presses = {pressAt(300, 100, 10, 0, 30)};
    render(ReactiveEffect::e23(), 10, presses, line());
    EffectMemory::reset();
    // The same press heats again as if the effect had never played.
    EXPECT_EQ(at(render(ReactiveEffect::e23(), 10, presses, line()), 30), heatBytes(0.3));
    EffectMemory::reset();
    EXPECT_EQ(at(render(ReactiveEffect::e23(), 10, {}, line()), 30), (Bytes{0, 0, 0}));
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

using namespace presstest;

// Every effect of this family draws a full frame on the K99 while someone
// types, and lights something.
TEST(MemoryFamily, EveryEffectRendersOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    Presses presses;
    for (int i = 0; i < 12; ++i) {
        const KeySlot& k = keys[static_cast<size_t>(i * 7) % keys.size()];
        presses.push_back(pressOn(k, 100 + 0.15 * i, i / 12.0, 100 + 0.15 * i + 0.08));
    }
    // The keypad arrows and the space bar for the shooter.
    const HeldSlots held = {k99Key(44).slot, k99Key(79).slot};
    for (const ReactiveEffect* e :
         {&ReactiveEffect::e15(), &ReactiveEffect::e23(), &ReactiveEffect::e24(),
          &ReactiveEffect::e25(), &ReactiveEffect::e25b(), &ReactiveEffect::e27(),
          &ReactiveEffect::eCombo(), &ReactiveEffect::eHole(), &ReactiveEffect::eGalagaPlay(),
          &ReactiveEffect::eHeartBeat()}) {
        EXPECT_FALSE(e->ambient || e->music || e->screen || e->renderT) << e->name;
        for (double t : {100.2, 101.7, 102.0}) {
            Presses sofar = presses;
            std::erase_if(sofar, [t](const Press& p) { return p.t > t; });
            const Frame f = e->render(t, sofar, held, 1, keys);
            ASSERT_EQ(f.size(), kFrameBytes) << e->name;
            EXPECT_FALSE(allDark(f)) << e->name << " at " << t;
        }
    }
}

}  // namespace
}  // namespace ovik
