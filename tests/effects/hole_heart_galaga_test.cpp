// The black hole, the key heartbeat and the playable shooter, with the grid
// the shooter is drawn on.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "boards/key_fit.h"
#include "effects/centre_bodies.h"
#include "effects/color_routines.h"
#include "effects/galaga_sim.h"
#include "effects/grid_sim.h"
#include "effects/option_store.h"
#include "effects/reactive_effect.h"
#include "effects/render_routines.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

// ------------------------------------------------------------------ black hole

struct HoleGeometry {
    double bx, by, R;
};
HoleGeometry hole() {
    const Rect& box = ReactiveEffect::keyBox();
    return {box.midX(), box.midY(), 0.42 * box.h};
}

KeySlot keyPolar(int64_t slot, double radius, double angle) {
    const HoleGeometry g = hole();
    return keyAt(slot, g.bx + radius * std::cos(angle), g.by + radius * std::sin(angle));
}

TEST(BlackHole, WithoutPressesOnlyTheHorizonItsArmsAndGlowShow) {
    const HoleGeometry g = hole();
    const double wR = 0.24 * g.R;
    struct Case {
        double radius, angle;
        double light;  // every channel
    };
    // At t = 0 the arms point along angle 0 and pi.
    // Just inside the horizon radius (the glow starts outside it).
    const double onRing = std::exp(-(0.5 / wR) * (0.5 / wR));
    const std::vector<Case> cases = {
        {0, 0, 0},
        {0.6 * g.R, 0, 0},                                // inside the hole
        {g.R - 0.5, 0, onRing},                           // on the ring, on an arm
        {g.R - 0.5, std::numbers::pi / 2, 0.4 * onRing},  // between the arms
        {g.R + 60, std::numbers::pi,                      // outside: fading ring and glow
         std::exp(-(60 / wR) * (60 / wR)) + 0.12 * std::exp(-1.0)},
    };
    KeySlots keys;
    for (size_t i = 0; i < cases.size(); ++i) {
        keys.push_back(keyPolar(static_cast<int64_t>(i), cases[i].radius, cases[i].angle));
    }
    const Frame f = ReactiveEffect::eHole().render(0, {}, {}, 1, keys);
    for (size_t i = 0; i < cases.size(); ++i) {
        const double v = cases[i].light;
        EXPECT_EQ(at(f, static_cast<int64_t>(i)), bytesOf({v, v, v})) << "case " << i;
    }
}

TEST(BlackHole, PressedKeyFlashesUnlessItIsInTheHole) {
    const HoleGeometry g = hole();
    const KeySlots keys = {keyPolar(1, 0, 0), keyPolar(2, 2 * g.R, 1)};
    for (const KeySlot& k : keys) {
        const Press p = pressOn(k, 10);
        const Frame f = ReactiveEffect::eHole().render(10.05, {p}, {}, 1, keys);
        // The flash covers 85 % of the ring's light (here only the faint
        // outer glow, 2 R out).
        const Rgb c = hsv(hash01(10, static_cast<double>(k.slot)), 0.95, 1);
        const double lift =
            0.15 * (std::exp(-(1 / 0.24) * (1 / 0.24)) * (0.5 * std::cos(2) + 0.5) * 0.6 +
                    0.4 * std::exp(-(1 / 0.24) * (1 / 0.24)) + 0.12 * std::exp(-g.R / 60));
        const Bytes expected = k.slot == 1
                                   ? Bytes{0, 0, 0}
                                   : bytesOf({std::min(c.r + lift, 1.0), std::min(c.g + lift, 1.0),
                                              std::min(c.b + lift, 1.0)});
        EXPECT_EQ(at(f, k.slot), expected) << k.slot;
    }
}

TEST(BlackHole, SparksFlyInForAFlightTimeSetBySpeed) {
    // A press 200 units right of the centre; halfway through its flight the
    // spark is 150 units out, turned by 0.325 radians.
    const double r0 = 200;
    const KeySlots keys = {keyPolar(1, r0, 0), keyPolar(2, 0.75 * r0, 0.325)};
    const Press p = pressOn(keys[0], 10);
    struct Case {
        double speed, flight;
    };
    for (const Case c : {Case{0.1, 0.38 / 0.3}, Case{1, 0.38}, Case{2, 0.19}}) {
        auto probe = [&](double q) {
            const double t = 10 + 0.12 + q * c.flight;
            const Frame with = ReactiveEffect::eHole().render(t, {p}, {}, c.speed, keys);
            const Frame without = ReactiveEffect::eHole().render(t, {}, {}, c.speed, keys);
            return brightness(with, 2) - brightness(without, 2);
        };
        EXPECT_GT(probe(0.5), 150) << c.speed;
        EXPECT_LT(probe(0.2), 5) << c.speed;
        EXPECT_LT(probe(0.8), 5) << c.speed;
    }
}

TEST(BlackHole, SparksCircleTheHorizonAndAreGoneAfterThreeAndAHalfSeconds) {
    const HoleGeometry g = hole();
    const double r0 = 200;
    const double D = 0.38;
    // Half a second after arrival the spark stands at 1.3 + 2.4 * 0.5 rad.
    KeySlots keys = {keyPolar(1, r0, 0), keyPolar(2, g.R, 1.3 + 1.2)};
    const Press p = pressOn(keys[0], 10);
    const double arrival = 10 + 0.12 + D;
    auto gain = [&](double t) {
        return brightness(ReactiveEffect::eHole().render(t, {p}, {}, 1, keys), 2) -
               brightness(ReactiveEffect::eHole().render(t, {}, {}, 1, keys), 2);
    };
    EXPECT_GT(gain(arrival + 0.5), 50);
    // Once the press is older than 0.12 + D + 3.5 s nothing of it is drawn.
    const double gone = 10 + 0.12 + D + 3.5;
    EXPECT_EQ(ReactiveEffect::eHole().render(gone + 0.01, {p}, {}, 1, keys),
              ReactiveEffect::eHole().render(gone + 0.01, {}, {}, 1, keys));
}

// ------------------------------------------------------------------ heartbeat

// Sets the heartbeat's ripple switch for the boards without a prefix of their
// own, for the life of the object.
class RippleSwitch {
  public:
    explicit RippleSwitch(const char* value) { setOpt("lights.beat.ripple", value, "lights."); }
    ~RippleSwitch() { setOpt("lights.beat.ripple", "1", "lights."); }
};

struct HeartKeys {
    int64_t inside = -1;
    std::vector<int64_t> outside;
};
HeartKeys heartKeys() {
    HeartKeys h;
    KeyFit::use(KeyMap::k99());
    for (const KeySlot& k : KeyMap::k99()) {
        if (heartK(k) < 1) {
            if (h.inside < 0) h.inside = k.slot;
        } else {
            h.outside.push_back(k.slot);
        }
    }
    return h;
}

TEST(HeartBeat, HeartBeatsTwiceAfterEachPress) {
    const HeartKeys h = heartKeys();
    ASSERT_GE(h.inside, 0);
    const Rgb red = *parseHex("#FF1030");
    struct Case {
        std::optional<double> age;  // seconds since the press
        double speed;
        double beat;
    };
    const double between =
        std::max(std::exp(-std::pow(0.12 / 0.07, 2)), 0.65 * std::exp(-std::pow(-0.12 / 0.08, 2)));
    for (const Case c : {Case{std::nullopt, 1, 0}, Case{0, 1, 1}, Case{0.24, 1, 0.65},
                         Case{0.12, 1, between}, Case{0.12, 2, 0.65}}) {
        Presses presses;
        if (c.age) presses.push_back(pressOn(KeyMap::k99().front(), 10 - *c.age));
        // A press still to come does not count.
        presses.push_back(pressOn(KeyMap::k99().front(), 10.5));
        const Frame f =
            ReactiveEffect::eHeartBeat().render(10, presses, {}, c.speed, KeyMap::k99());
        const double k = 0.28 + 0.72 * c.beat;
        EXPECT_EQ(at(f, h.inside), bytesOf({red.r * k, red.g * k, red.b * k}))
            << (c.age ? *c.age : -1) << " at speed " << c.speed;
    }
}

TEST(HeartBeat, RippleLeavesTheHeartWhileItIsOn) {
    const HeartKeys h = heartKeys();
    auto outsideLit = [&](double age) {
        const Presses p = {pressOn(KeyMap::k99().front(), 10 - age)};
        const Frame f = ReactiveEffect::eHeartBeat().render(10, p, {}, 1, KeyMap::k99());
        int lit = 0;
        for (int64_t s : h.outside) lit += brightness(f, s) > 0 ? 1 : 0;
        return lit;
    };
    EXPECT_GT(outsideLit(0.3), 0);
    EXPECT_EQ(outsideLit(1.1), 0);
    RippleSwitch off("0");
    EXPECT_EQ(outsideLit(0.3), 0);
}

TEST(HeartBeat, RippleIsAPaleRingAtItsHeartDistance) {
    // Keys of heart distance 1 + 2.6 age show the ring's crest.
    const double age = 0.3;
    const Rgb c{1, 0, 0};
    const Frame f = heartBeatFrame(true, 0, age, c, KeyMap::k99());
    KeyFit::use(KeyMap::k99());
    for (const KeySlot& k : KeyMap::k99()) {
        const double g = heartK(k);
        if (g < 1) {
            EXPECT_EQ(at(f, k.slot), bytesOf({0.28, 0, 0}));
            continue;
        }
        const double z = (g - 1 - 2.6 * age) / 0.22;
        const double m = 0.7 * std::exp(-z * z) * (1 - age / 1.1);
        EXPECT_EQ(at(f, k.slot), bytesOf({m, 0.25 * m, 0.25 * m})) << k.name;
    }
}

// ------------------------------------------------------------------ grid games

class CountingSim : public GridSim {
  public:
    CountingSim() : GridSim(0.05) {}
    int resets = 0, steps = 0, draws = 0;

  protected:
    void reset() override { ++resets; }
    void step() override { ++steps; }
    void draw(Grid&) override { ++draws; }
};

TEST(GridSim, StepsInFixedStepsAndRestartsOnJumps) {
    CountingSim sim;
    sim.frame(100);
    EXPECT_EQ(sim.resets, 1);
    EXPECT_EQ(sim.steps, 160);  // 8 s already played
    sim.frame(100);
    EXPECT_EQ(sim.draws, 1);  // same time: the cached grid
    struct Case {
        double dt;  // from the simulation clock
        int resets, steps;
    };
    for (const Case c :
         {Case{-0.4, 0, 0}, Case{29, 0, 580}, Case{-0.6, 1, 160}, Case{31, 1, 160}}) {
        const int r0 = sim.resets, s0 = sim.steps;
        const double t = sim.simT() + c.dt;
        sim.frame(t);
        EXPECT_EQ(sim.resets - r0, c.resets) << c.dt;
        // Whole steps of 0.05 s summed in floating point: one may fall short.
        EXPECT_NEAR(sim.steps - s0, c.steps, 1) << c.dt;
        EXPECT_GE(sim.lag(), 0);
        EXPECT_LE(sim.lag(), sim.dt);
    }
}

TEST(GridSim, ThreadKeepsOneSimulationPerKeyAndReplacesOtherTypes) {
    CountingSim& a =
        FcGrid::sim<CountingSim>("test.sim", [] { return std::make_unique<CountingSim>(); });
    a.steps = 42;
    EXPECT_EQ(&FcGrid::sim<CountingSim>("test.sim", [] { return std::make_unique<CountingSim>(); }),
              &a);
    GalagaSim& g =
        FcGrid::sim<GalagaSim>("test.sim", [] { return std::make_unique<GalagaSim>(true); });
    EXPECT_EQ(
        FcGrid::sim<CountingSim>("test.sim", [] { return std::make_unique<CountingSim>(); }).steps,
        0);
    (void)g;
}

TEST(GridSim, KeysSampleTheCellUnderThem) {
    const Rect& box = ReactiveEffect::keyBox();
    const double h = box.h / 5, w = 0.925 * h;
    Grid grid{};
    grid[2][3] = {1, 0, 0};
    grid[2][4] = {0, 1, 1};
    auto key = [&](int64_t slot, double col, double row, double width) {
        const double cx = box.x + col * w, cy = box.y + row * h;
        return KeySlot{slot, "k", 0, Rect{cx - width / 2, cy - 5, width, 10}};
    };
    const KeySlots keys = {key(0, 3, 2, 10), key(1, 3.5, 2, 2.2 * w), key(2, 3, 6.6, 10),
                           key(3, 25, 2, 10)};
    KeyFit::use(keys);
    ASSERT_EQ(KeyFit::current(), KeyFit::identity());
    EXPECT_EQ(FcGrid::at(grid, keys[0]), (Rgb{1, 0, 0}));
    EXPECT_EQ(FcGrid::at(grid, keys[1]), (Rgb{0, 1, 1}));  // wide: the brightest cell
    EXPECT_EQ(FcGrid::at(grid, keys[2]), Rgb{});           // below the grid
    EXPECT_EQ(FcGrid::at(grid, keys[3]), Rgb{});           // right of it
}

// A small board: the arrows and a space bar without a usage, as some maps
// give it.
const KeySlots& arrowBoard() {
    static const KeySlots keys = {
        KeySlot{1, "Left", 80, Rect{0, 200, 20, 20}},
        KeySlot{2, "Right", 79, Rect{40, 200, 20, 20}},
        KeySlot{3, "Space", 0, Rect{100, 200, 100, 20}},
        KeySlot{4, "Q", 20, Rect{0, 100, 20, 20}},
    };
    return keys;
}

Press keyPress(int64_t slot, double t) {
    return Press{slot, 0, 0, t, 0, t + 0.05};
}

TEST(GalagaPlay, ArrowsMoveTheShipAndSpaceFiresOncePerPress) {
    GalagaSim game(true);
    const KeySlots& keys = arrowBoard();
    galagaPlayFrame(game, 100, {}, {}, keys);  // the game starts
    ASSERT_EQ(game.ship(), 9);

    // Two right taps in one frame move two columns; a left one moves back.
    Presses p = {keyPress(2, 100.01), keyPress(2, 100.02)};
    galagaPlayFrame(game, 100.05, p, {}, keys);
    EXPECT_EQ(game.ship(), 11);
    p.push_back(keyPress(1, 100.06));
    galagaPlayFrame(game, 100.1, p, {}, keys);
    EXPECT_EQ(game.ship(), 10);

    // The space bar (named, without usage) fires one shot per press, however
    // many frames the press stays in the list.
    p.push_back(keyPress(3, 100.11));
    galagaPlayFrame(game, 100.15, p, {}, keys);
    EXPECT_EQ(game.shotsFlying(), 1);
    for (double t = 100.2; t < 100.5; t += 0.05) galagaPlayFrame(game, t, p, {}, keys);
    EXPECT_EQ(game.pendingShots(), 0);
    EXPECT_LE(game.shotsFlying(), 1);
}

TEST(GalagaPlay, HeldArrowsRepeatAndBothCancel) {
    const KeySlots& keys = arrowBoard();
    struct Case {
        HeldSlots held;
        int64_t moved;  // columns after 0.6 s
    };
    // Held right: a move after 0.25 s, then one every 0.08 s.
    for (const Case& c : {Case{{2}, 4}, Case{{1, 2}, 0}, Case{{1}, -4}}) {
        GalagaSim game(true);
        galagaPlayFrame(game, 100, {}, {}, keys);
        for (int i = 1; i <= 12; ++i) galagaPlayFrame(game, 100 + 0.05 * i, {}, c.held, keys);
        EXPECT_EQ(game.ship() - 9, c.moved);
    }
}

TEST(GalagaPlay, EffectPlaysAGamePerThreadOnTheK99) {
    const Frame a = ReactiveEffect::eGalagaPlay().render(500, {}, {}, 1, KeyMap::k99());
    EXPECT_FALSE(allDark(a));
    // The ship (white) stands on the bottom row.
    bool white = false;
    for (const KeySlot& k : KeyMap::k99()) white = white || at(a, k.slot) == Bytes{255, 255, 255};
    EXPECT_TRUE(white);
}

}  // namespace
}  // namespace ovik
