// Rules every stateless key-press effect follows: a press lights something,
// the same inputs give the same frame, a press is drawn up to and including
// its window and not a hair after, and doubling the speed halves every
// duration.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/press_bodies.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

// A renderer under test: an effect of the catalogue, or one of the drawing
// bodies behind an effect with memory, seen as an effect.
struct Case {
    std::string name;
    ReactiveEffect::RenderFn render;
    double window;  // presses older than this (in age units) are not drawn
};

Case of(const ReactiveEffect& e, double window) {
    return {e.name, e.render, window};
}

std::vector<Case> cases() {
    using R = ReactiveEffect;
    return {
        of(R::e2(), 1.4),
        of(R::e2m(), 1.4),
        of(R::e8(), 1.2),
        of(R::e12(), 2.0),
        of(R::e17(), 1.5),
        of(R::eHalo(), 1.2),
        of(R::eHaloR(), 1.2),
        of(R::e3(), 1.2),
        of(R::e9(), 0.8),
        of(R::e19(), 0.9),
        of(R::e6(), 1.6),
        of(R::e22(), 2.2),
        of(R::e4(), 0.9),
        of(R::e5(), 1.3),
        of(R::e13(), 1.2),
        of(R::e16(), 1.0),
        of(R::e20(), 1.3),
        of(R::e21(), 0.8),
        of(R::e26(), 1.6),
        of(R::e28(), 1.3),
        of(R::e28b(), 1.7),
        of(R::e29(), 1.3),
        of(R::e30(), 2.4),
        of(R::e31(), 1.3),
        of(R::e32(), 1.2),
        {"fireworksFrame",
         [](double t, const Presses& p, const HeldSlots&, double s, const KeySlots& k) {
             return fireworksFrame(t, p, s, k);
         },
         1.1},
    };
}

Frame draw(const Case& c, double t, const Presses& presses, double speed = 1) {
    return c.render(t, presses, {}, speed, KeyMap::k99());
}

TEST(PressWindows, APressLightsKeysNearItOnTheK99) {
    const KeySlot& j = k99Key(13);
    for (const Case& c : cases()) {
        const Frame idle = draw(c, 50, {});
        const Frame lit = draw(c, 50, {pressOn(j, 49.9, 0.3)});
        EXPECT_NE(lit, idle) << c.name;
        EXPECT_EQ(draw(c, 50, {pressOn(j, 49.9, 0.3)}), lit) << c.name << " is not repeatable";
    }
    // The spotlight needs no window: it follows the held key.
    const Frame spot = draw(of(ReactiveEffect::e18(), 0), 50, {pressOn(j, 40)});
    EXPECT_EQ(brightestSlot(spot, KeyMap::k99()), j.slot);
}

TEST(PressWindows, APressPastItsWindowIsNotDrawn) {
    const KeySlot& j = k99Key(13);
    for (const Case& c : cases()) {
        const Frame idle = draw(c, 50, {});
        // Press times that are exact in binary keep the age exact.
        const double past = c.window + 1.0 / 1024;
        EXPECT_EQ(draw(c, 50, {pressOn(j, 50 - past)}), idle) << c.name;
        EXPECT_EQ(draw(c, 50, {pressOn(j, 50 - past / 2)}, 2), idle) << c.name << " at speed 2";
    }
}

TEST(PressWindows, APressExactlyAtItsWindowIsStillDrawn) {
    // These still show light at the last moment of their window.
    const KeySlot& j = k99Key(13);
    const std::vector<std::pair<const ReactiveEffect*, double>> lastLight = {
        {&ReactiveEffect::e3(), 1.2},
        {&ReactiveEffect::e9(), 0.8},
        {&ReactiveEffect::e4(), 0.9},
        {&ReactiveEffect::e16(), 1.0},
        {&ReactiveEffect::e21(), 0.8}};
    for (const auto& [e, window] : lastLight) {
        // With the press at time 0 the age is the render time itself.
        const Frame atWindow = e->render(window, {pressOn(j, 0)}, {}, 1, KeyMap::k99());
        EXPECT_FALSE(allDark(atWindow)) << e->name;
        const Frame past = e->render(window + 1e-9, {pressOn(j, 0)}, {}, 1, KeyMap::k99());
        EXPECT_TRUE(allDark(past)) << e->name;
    }
}

TEST(PressWindows, DoublingTheSpeedHalvesEveryDuration) {
    const KeySlot& j = k99Key(13);
    const KeySlot& f = k99Key(9);
    // Presses at time 0, so that effect time t * s and ages agree exactly.
    const Presses presses = {pressOn(j, 0, 0.1, 0.125), pressOn(f, 0, 0.6)};
    for (const Case& c : cases()) {
        for (double age : {0.0625, 0.25, 0.5, 1.0}) {
            EXPECT_EQ(draw(c, age, presses, 1), draw(c, age / 2, presses, 2))
                << c.name << " at age " << age;
        }
    }
}

}  // namespace
}  // namespace ovik
