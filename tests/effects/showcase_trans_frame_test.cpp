/*
 * Checks the layer between a per-key scene function and a finished frame of colour bytes, starting
 * from its small numeric helpers. The early tests call those helpers directly with hand-worked
 * values. The later ones build an effect with T::amb, render it through renderT, and look at
 * either the returned bytes or what a Probe scene was handed. Time, key geometry, flips and key
 * codes all pass through that one call, so each test varies one of them and holds the rest still.
 * A Probe has to be rendered before its fields mean anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/showcase/trans_frame.h"
#include "support/expect_rgb.h"

namespace ovik {
namespace {

using testing_support::expectRgb;
namespace T = TransFx;
constexpr double kPi = std::numbers::pi;

// The defaults give a 20 by 20 key, hence a key unit of 20 * 1.03 = 20.6, and code 4, which is no
// heart key in the code list and is not touched by the Escape substitution.
KeySlot key(int64_t slot, double x, double y, double w = 20, double h = 20, int64_t code = 4,
            std::string name = "k") {
    return KeySlot{slot, std::move(name), code, Rect{x, y, w, h}};
}

// A scene that keeps what the frame hands it, per slot, and lights nothing.
struct Probe {
    std::map<int64_t, T::K> keys;
    T::G box;
    // Starts outside the range of a real phase, which runs from 0 up to the period, so a scene
    // that was never called fails the comparison.
    double phase = -1;

    // The lambda holds a pointer to this Probe, so the Probe must outlive every effect built from
    // the scene.
    T::Scene scene() {
        return [this](double t, const T::K& k, const T::G& g) {
            // k.i carries the slot number as a double. A second render overwrites the slots it
            // visits and leaves entries from earlier renders in place.
            keys[static_cast<int64_t>(k.i)] = k;
            box = g;
            phase = t;
            return Rgb{};
        };
    }
};

TEST(ShowcaseTransFrame, NumberHelpers) {
    struct Case {
        double got, want;
        const char* what;
    };
    const Case cases[] = {
        {T::clamp(1.5, 0), 1, "above the default upper bound"},
        {T::clamp(-2, 0), 0, "below the lower bound"},
        {T::clamp(0.5, 1, 0), 0, "lo above hi: the upper bound wins"},
        {T::clamp(3, 0, 5), 3, "inside"},
        {T::sm(2, 4, 1), 0, "before the edge"},
        {T::sm(2, 4, 3), 0.5, "halfway"},
        {T::sm(2, 4, 5), 1, "after the edge"},
        {T::sm(0, 1, 0.25), 0.15625, "smoothstep curve"},
        {T::fm(-0.25, 1), 0.75, "negative wraps up"},
        {T::fm(7.5, 3), 1.5, "positive remainder"},
        {T::fm(-3, 3), 0, "whole multiple"},
        {T::hash(0, 0), 0, "sin(0) is 0"},
        {T::loopHz(1, 10) * 10 / (2 * kPi), 2, "1 rad/s over 10 s: 1.59 cycles round to 2"},
        {T::loopHz(0.01, 10) * 10 / (2 * kPi), 1, "never fewer than one cycle"},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-12) << c.what;
}

// The scenes rely on hash as repeatable randomness, so equal arguments must give the identical
// double, and 1 itself must not occur.
TEST(ShowcaseTransFrame, HashIsAFixedNumberInTheUnitInterval) {
    int distinct = 0;
    double last = -1;
    for (int n = 0; n < 200; ++n) {
        const double h = T::hash(n, 7);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 1);
        EXPECT_EQ(h, T::hash(n, 7));
        // Counts changes from one value to the next, not unique values overall; it catches a hash
        // that gets stuck over a run of n.
        if (h != last) ++distinct;
        last = h;
    }
    EXPECT_GT(distinct, 190);
}

TEST(ShowcaseTransFrame, HsvWrapsTheHue) {
    expectRgb(T::hsv(0, 1, 1), {1, 0, 0});
    // A hue of -0.25 wraps to 0.75, as does 1.75 below. That is 4.5 sixths of the circle, halfway
    // from blue to magenta, so red is 0.5.
    expectRgb(T::hsv(-0.25, 1, 1), {0.5, 0, 1});
    expectRgb(T::hsv(1.75, 1, 1), {0.5, 0, 1});
    // Saturation 0.5 lifts the lowest channels to 0.8 * (1 - 0.5) = 0.4, while the green peak
    // stays at the value 0.8.
    expectRgb(T::hsv(1.0 / 3, 0.5, 0.8), {0.4, 0.8, 0.4});
}

// With three stops, x is scaled by 3: 1/6 lands at 0.5, midway between the first two, and 5/6 at
// 2.5, midway between the last and the first. Whole turns in either direction change nothing.
TEST(ShowcaseTransFrame, GradientIsCyclicOverItsStops) {
    const Rgb a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 1};
    struct Case {
        double x;
        Rgb want;
    };
    const Case cases[] = {
        {0, a},
        {1.0 / 3, b},
        {2.0 / 3, c},
        {1, a},
        {-1.0 / 3, c},
        {1.0 / 6, {0.5, 0.5, 0}},
        {5.0 / 6, {0.5, 0, 0.5}},  // the last stop blends back into the first
    };
    for (const Case& k : cases) expectRgb(T::grad(k.x, {a, b, c}), k.want);
}

TEST(ShowcaseTransFrame, StoryShowsSixLooksAndClosesAtThePeriod) {
    const Rgb c[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    const double period = 12;  // a look every 2 s
    const auto at = [&](double t) {
        return T::story(t, period, c[0], c[1], c[2], c[3], c[4], c[5]);
    };
    for (int j = 0; j < 6; ++j) {
        // Settled between two changes (the last look until the change back
        // starts 1.1 s before the period).
        expectRgb(at(j < 5 ? 2 * j + 1 : 10.7), c[j]);
        if (j > 0) {
            // Half-way through the change that ends 0.55 s after the boundary.
            const Rgb prev = c[j - 1];
            expectRgb(at(2 * j),
                      {(prev.r + c[j].r) / 2, (prev.g + c[j].g) / 2, (prev.b + c[j].b) / 2});
        }
    }
    // The closing change is placed differently from the others: it ends exactly at the period
    // instead of straddling it, so its midpoint is 0.55 s earlier and the loop restarts on a
    // settled first look.
    expectRgb(at(period - 0.55),
              {(c[5].r + c[0].r) / 2, (c[5].g + c[0].g) / 2, (c[5].b + c[0].b) / 2});
    expectRgb(at(period), c[0]);
    expectRgb(at(0), c[0]);
}

// A set member flag overrides the code in both directions: code 14 is refused with false, and code
// 4 is accepted with true. The code list decides only when the flag is empty.
TEST(ShowcaseTransFrame, HeartMembershipFollowsTheFigureOrTheCodeList) {
    struct Case {
        std::optional<bool> member;
        int64_t code;
        bool want;
    };
    const Case cases[] = {
        {std::nullopt, 14, true},  {std::nullopt, 230, true}, {std::nullopt, 4, false},
        {std::nullopt, 53, false}, {false, 14, false},        {true, 4, true},
    };
    for (const Case& c : cases) {
        T::K k;
        k.member = c.member;
        k.code = c.code;
        EXPECT_EQ(T::heartMember(k), c.want) << c.code;
    }
    EXPECT_LT(T::heartRadius(0, -0.5), 1);
    EXPECT_GT(T::heartRadius(0, -1.5), 1);
    // 99, 99 is the pair a key carries when it has no heart coordinates; its radius must be large
    // enough to fall outside anything drawn around the heart.
    EXPECT_GT(T::heartRadius(99, 99), 11.9);
}

TEST(ShowcaseTransFrame, UnitIsTheMedianKeyHeight) {
    // With no keys there is no median, so a fixed fallback is returned.
    EXPECT_DOUBLE_EQ(T::unitOf({}), 32.96);
    const KeySlots keys{key(0, 0, 0, 20, 30), key(1, 0, 0, 20, 10), key(2, 0, 0, 20, 40),
                        key(3, 0, 0, 20, 20)};
    EXPECT_DOUBLE_EQ(T::unitOf(keys), 30 * 1.03);            // sorted 10 20 30 40, index 2
    EXPECT_DOUBLE_EQ(T::unitOf({key(0, 0, 0, 1, 0.5)}), 1);  // never below 1
}

TEST(ShowcaseTransFrame, BoxSpansTheKeyEdgesAndIsNeverThinnerThanOneKey) {
    const KeySlots row{key(0, 10, 50, 20, 20), key(1, 30, 50, 20, 20), key(2, 70, 50, 40, 20)};
    // In units of 20 the keys span x from 10 to 110, giving 0.5 to 5.5, and y from 50 to 70,
    // giving 2.5 to 3.5. Width, height and centre x follow as 5, 1 and 3.
    const T::G g = T::boxOf(row, 20);
    EXPECT_EQ(g, (T::G{0.5, 5.5, 2.5, 3.5, 5, 1, 3}));

    const T::G thin = T::boxOf({key(0, 10, 50, 10, 10)}, 20);
    EXPECT_DOUBLE_EQ(thin.W, 1);
    EXPECT_DOUBLE_EQ(thin.H, 1);
    // Only W and H are raised to 1; the edges keep the true extent of 10 / 20 = 0.5. Code must
    // therefore not assume that W equals x1 - x0.
    EXPECT_DOUBLE_EQ(thin.x1 - thin.x0, 0.5);
}

TEST(ShowcaseTransFrame, PolarSampleOfTheBox) {
    const T::G g{0, 20, 0, 6, 20, 6, 10};
    // R is the distance from the centre to a corner. Vertical offsets are stretched by 1.1, so the
    // half height of 3 counts as 3.3, and the key at y = 5 gets dy = 2 * 1.1 = 2.2.
    const double R = std::hypot(10, 3.3);
    struct Case {
        double x, y;
        double nx, ny, dx, dy, a;
    };
    const Case cases[] = {
        {10, 3, 0.5, 0.5, 0, 0, 0},
        {15, 3, 0.75, 0.5, 5, 0, 0},           // right: turn 0
        {10, 5, 0.5, 5.0 / 6, 0, 2.2, 0.25},   // below: a quarter turn clockwise
        {5, 3, 0.25, 0.5, -5, 0, 0.5},         // left
        {10, 1, 0.5, 1.0 / 6, 0, -2.2, 0.75},  // above
        {0, 0, 0, 0, -10, -3.3, T::fm(std::atan2(-3.3, -10) / (2 * kPi), 1)},
    };
    for (const Case& c : cases) {
        const T::P p = T::pt(g, c.x, c.y);
        EXPECT_NEAR(p.nx, c.nx, 1e-12);
        EXPECT_NEAR(p.ny, c.ny, 1e-12);
        EXPECT_NEAR(p.dx, c.dx, 1e-12);
        EXPECT_NEAR(p.dy, c.dy, 1e-12);
        EXPECT_NEAR(p.r, std::hypot(c.dx, c.dy), 1e-12);
        EXPECT_NEAR(p.a, c.a, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(p.R, R, 1e-12);
    }
}

TEST(ShowcaseTransFrame, EffectFlagsAndKeyPressRender) {
    // Each channel depends on something different: red on the phase, green on the horizontal
    // position, blue on nothing. A flip therefore shows up in green.
    const ReactiveEffect e = T::amb("x", 10, false, [](double t, const T::K& k, const T::G&) {
        return Rgb{t / 10, k.u / 40, 0.5};
    });
    EXPECT_EQ(e.name, "x");
    EXPECT_TRUE(e.ambient);
    EXPECT_FALSE(e.music);
    EXPECT_FALSE(e.screen);
    ASSERT_TRUE(e.renderT);
    const KeySlots& keys = KeyMap::k99();
    const Frame f = e.renderT(3.3, 1, keys, Transform{});
    // Three bytes per slot, so the frame has room for 128 slots however many keys are passed.
    ASSERT_EQ(f.size(), 384u);
    EXPECT_EQ(e.render(3.3, {}, {}, 1, keys), f);
    EXPECT_NE(e.render(3.3, {}, {}, 1, keys),
              e.renderT(3.3, 1, keys, Transform{true, false, false}));
}

TEST(ShowcaseTransFrame, PhaseFollowsSpeedReverseAndThePeriod) {
    struct Case {
        double t, speed;
        bool reverse;
        double phase;
    };
    const Case cases[] = {
        {3, 1, false, 3}, {13, 1, false, 3}, {100003, 1, false, 3}, {7, 2, false, 4},
        {3, 1, true, 7},  {0, 1, true, 0},   {10, 1, false, 0},     {2.5, 0.5, true, 8.75},
    };
    const KeySlots keys{key(0, 0, 0)};
    for (const Case& c : cases) {
        Probe probe;
        const ReactiveEffect e = T::amb("p", 10, false, probe.scene());
        (void)e.renderT(c.t, c.speed, keys, Transform{false, false, c.reverse});
        EXPECT_NEAR(probe.phase, c.phase, 1e-9) << c.t << " x" << c.speed;
    }
}

TEST(ShowcaseTransFrame, ReversePlaysTheLoopBackwards) {
    const ReactiveEffect e = T::amb("r", 10, false, [](double t, const T::K& k, const T::G&) {
        // Green mixes phase and slot, so the frames match only if each key receives the mirrored
        // time, not merely the same overall brightness.
        return Rgb{t / 10, T::fm(t + k.i, 10) / 10, 0};
    });
    const KeySlots& keys = KeyMap::k99();
    for (double a : {0.5, 2.25, 7.75}) {
        EXPECT_EQ(e.renderT(a, 1, keys, Transform{false, false, true}),
                  e.renderT(10 - a, 1, keys, Transform{}))
            << a;
    }
}

TEST(ShowcaseTransFrame, KeysInKeyUnitsWithFlips) {
    const KeySlots keys{key(0, 0, 0), key(1, 100, 0), key(2, 0, 60), key(3, 200, 20)};
    const double unit = 20 * 1.03;  // the median key height, about one key pitch
    const double x0 = 0, x1 = 220 / unit, y0 = 0, y1 = 80 / unit;
    struct Case {
        bool flipH, flipV;
    };
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        Probe probe;
        const ReactiveEffect e = T::amb("p", 10, false, probe.scene());
        (void)e.renderT(1, 1, keys, Transform{c.flipH, c.flipV, false});
        // The box is the same for all four flips. Flips move keys within it, mapping u to x0 + x1
        // - u, so scenes can rely on fixed bounds.
        EXPECT_EQ(probe.box, (T::G{x0, x1, y0, y1, x1 - x0, y1 - y0, (x0 + x1) / 2}));
        for (const KeySlot& k : keys) {
            const double u = (k.rect.x + 10) / unit, v = (k.rect.y + 10) / unit;
            const T::K& got = probe.keys.at(k.slot);
            EXPECT_NEAR(got.u, c.flipH ? x0 + x1 - u : u, 1e-12);
            EXPECT_NEAR(got.v, c.flipV ? y0 + y1 - v : v, 1e-12);
            // A flipped key keeps its own slot number, so per-key randomness and the output
            // position stay with the physical key.
            EXPECT_EQ(got.i, static_cast<double>(k.slot));
            EXPECT_EQ(got.hx, 99);  // no heart asked for
            EXPECT_EQ(got.hy, 99);
        }
    }
}

TEST(ShowcaseTransFrame, EscapeStandsInForAMissingGraveKey) {
    struct Case {
        std::vector<int64_t> codes;
        std::vector<int64_t> want;
    };
    // 41 is Escape and 53 is the grave key. Whether Escape is replaced depends on the entire list,
    // so the grave key counts wherever it stands.
    const Case cases[] = {
        {{41, 30, 4}, {53, 30, 4}},  // no grave key: Escape carries 53
        {{41, 53, 4}, {41, 53, 4}},  // both keys: Escape keeps 41
        {{30, 4, 5}, {30, 4, 5}},    // neither
        {{41, 41, 4}, {53, 53, 4}},  // every Escape key
    };
    for (const Case& c : cases) {
        KeySlots keys;
        for (size_t j = 0; j < c.codes.size(); ++j) {
            keys.push_back(key(static_cast<int64_t>(j), 30.0 * j, 0, 20, 20, c.codes[j]));
        }
        Probe probe;
        const ReactiveEffect e = T::amb("p", 10, false, probe.scene());
        (void)e.renderT(1, 1, keys, Transform{});
        for (size_t j = 0; j < keys.size(); ++j) {
            EXPECT_EQ(probe.keys.at(static_cast<int64_t>(j)).code, c.want[j]) << j;
        }
    }
}

TEST(ShowcaseTransFrame, HeartCoordinatesMembershipAndTip) {
    const KeySlots& keys = KeyMap::k99();
    const KeyFit::Heart heart = KeyFit::heartShape(keys);
    ASSERT_TRUE(heart.tip.has_value());
    ASSERT_FALSE(heart.ledSlots.empty());

    Probe plain, up, down;
    (void)T::amb("a", 10, true, plain.scene()).renderT(1, 1, keys, Transform{});
    (void)T::amb("b", 10, true, up.scene()).renderT(1, 1, keys, Transform{false, true, false});
    Probe none;
    (void)T::amb("c", 10, false, none.scene()).renderT(1, 1, keys, Transform{});

    int withCoords = 0;
    for (const KeySlot& k : keys) {
        const T::K& a = plain.keys.at(k.slot);
        const T::K& b = up.keys.at(k.slot);
        const T::K& n = none.keys.at(k.slot);
        const bool member = heart.ledSlots.count(k.slot) > 0;
        EXPECT_EQ(a.member, std::optional<bool>(member));
        // Membership is filled in regardless of the heart argument; that argument controls only
        // the hx and hy coordinates.
        EXPECT_EQ(n.member, std::optional<bool>(member));  // computed without heart too
        EXPECT_EQ(n.hx, 99);
        // The tip is pinned to exact coordinates, so it is checked separately and kept out of the
        // mirror rule below, which would move it to 0.2 + 0.9 = 1.1.
        if (k.slot == *heart.tip) {
            EXPECT_EQ(a.hx, 0);
            EXPECT_EQ(a.hy, -0.9);
            EXPECT_EQ(b.hx, 0);  // the tip stays put under flips
            EXPECT_EQ(b.hy, -0.9);
            continue;
        }
        if (a.hx == 99) continue;
        ++withCoords;
        EXPECT_DOUBLE_EQ(b.hx, a.hx);
        EXPECT_NEAR(b.hy, 0.2 - a.hy, 1e-12);  // mirrored about hy = 0.1
    }
    // Guards the loop above, which skips keys without coordinates and would otherwise pass even if
    // nearly all were skipped.
    EXPECT_GT(withCoords, 80);
    // The heart keys sit inside the unit heart, the far corners well outside.
    int inside = 0;
    for (int64_t s : heart.ledSlots) {
        if (s == *heart.tip) continue;
        if (T::heartRadius(plain.keys.at(s).hx, plain.keys.at(s).hy) < 1.3) ++inside;
    }
    // The allowance of three also absorbs the tip, which the loop skips without counting.
    EXPECT_GE(inside, static_cast<int>(heart.ledSlots.size()) - 3);
}

TEST(ShowcaseTransFrame, ChannelsAreClampedAndTruncated) {
    const ReactiveEffect e = T::amb("c", 10, false, [](double, const T::K&, const T::G&) {
        return Rgb{2, -1, 0.5};
    });
    // Slot 5 starts at byte 15. Red 2 is limited to 255, green -1 to 0, and blue 0.5 * 255 = 127.5
    // loses its fraction. Byte 0 belongs to a slot with no key and stays dark.
    const Frame f = e.renderT(0, 1, {key(5, 0, 0)}, Transform{});
    EXPECT_EQ(f[15], 255);
    EXPECT_EQ(f[16], 0);
    EXPECT_EQ(f[17], 127);
    EXPECT_EQ(f[0], 0);
}

// Renders in sequence with one effect, so anything remembered from the previous key list would
// show up as a stale box or code.
TEST(ShowcaseTransFrame, ANewKeyListOnTheSameThreadIsMeasuredAfresh) {
    Probe probe;
    const ReactiveEffect e = T::amb("p", 10, false, probe.scene());
    const KeySlots small{key(0, 0, 0), key(1, 20, 0)};
    KeySlots wide = small;
    wide.push_back(key(2, 400, 100));
    (void)e.renderT(1, 1, small, Transform{});
    const T::G first = probe.box;
    (void)e.renderT(1, 1, wide, Transform{});
    EXPECT_NE(probe.box, first);
    EXPECT_EQ(probe.box, T::boxOf(wide, T::unitOf(wide)));
    // Edits the same vector in place, so its address, length and rectangles are unchanged and only
    // the code tells the two lists apart.
    wide[2].code = 41;  // same geometry, other code: Escape now stands in
    (void)e.renderT(1, 1, wide, Transform{});
    EXPECT_EQ(probe.keys.at(2).code, 53);
    (void)e.renderT(1, 1, small, Transform{});
    // Going back to the earlier list must restore its box exactly; only the box is compared,
    // because the Probe still holds slot 2 from the wide list.
    EXPECT_EQ(probe.box, first);
}

}  // namespace
}  // namespace ovik
