#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/heart_looks.h"
#include "effects/render_routines.h"
#include "effects/showcase/love_effects.h"
#include "support/expect_rgb.h"

namespace ovik {
namespace {

using testing_support::expectRgb;
namespace L = LoveFx;

const ReactiveEffect& effect(const std::string& name) {
    for (const ReactiveEffect& e : loveEffects()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no effect " << name;
    static const ReactiveEffect none;
    return none;
}

Rgb at(const Frame& f, int64_t slot) {
    const auto i = static_cast<size_t>(3 * slot);
    return {f[i] / 255.0, f[i + 1] / 255.0, f[i + 2] / 255.0};
}
double sum(const Rgb& c) {
    return c.r + c.g + c.b;
}

L::P key(double X, double Y, bool member, int64_t slot = 7, double x = 0.5, double y = 0.5) {
    L::P p;
    p.X = X;
    p.Y = Y;
    p.x = x;
    p.y = y;
    p.slot = slot;
    p.heartMember = member;
    return p;
}

const KeyFit::Heart& k99Heart() {
    static const KeyFit::Heart h = KeyFit::heartShape(KeyMap::k99());
    return h;
}

TEST(ShowcaseLove, ListHoldsTheFiveAmbientEffectsInOrder) {
    const std::vector<std::string> want = {"心动告白", "心电告白", "心愿汇聚", "双心相印",
                                           "霓虹之心"};
    ASSERT_EQ(loveEffects().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const ReactiveEffect& e = loveEffects()[i];
        EXPECT_EQ(e.name, want[i]);
        EXPECT_TRUE(e.ambient) << e.name;
        EXPECT_FALSE(e.music) << e.name;
        EXPECT_FALSE(e.screen) << e.name;
        EXPECT_TRUE(e.renderT) << e.name;
        EXPECT_TRUE(e.render) << e.name;
    }
}

// Every effect renders a full frame on the K99, lit at a moment where its
// look shows, and its key-press form is the untransformed frame.
TEST(ShowcaseLove, EveryEffectRendersOnK99) {
    struct Case {
        const char* name;
        double t;
    };
    const Case cases[] = {
        {"心动告白", 3.2}, {"心电告白", 2.5}, {"心愿汇聚", 4.0},
        {"双心相印", 4.0}, {"霓虹之心", 3.0},
    };
    const KeySlots& k99 = KeyMap::k99();
    for (const Case& c : cases) {
        const ReactiveEffect& e = effect(c.name);
        ASSERT_TRUE(e.renderT) << c.name;
        const Frame f = e.renderT(c.t, 1, k99, {});
        ASSERT_EQ(f.size(), kFrameBytes) << c.name;
        int lit = 0;
        for (const KeySlot& k : k99) lit += sum(at(f, k.slot)) > 0.3;
        EXPECT_GE(lit, 5) << c.name;
        EXPECT_EQ(e.render(c.t, {}, {}, 1, k99), f) << c.name;
    }
}

TEST(ShowcaseLove, ReversePlaysEachLoopBackwards) {
    struct Case {
        const char* name;
        double period, a;
    };
    const Case cases[] = {
        {"心动告白", 7.5, 1.6}, {"心动告白", 7.5, 4.2}, {"心电告白", 6.5, 2.9},
        {"心愿汇聚", 7.5, 5.3}, {"双心相印", 7.5, 1.2}, {"霓虹之心", 7, 0.4},
    };
    const KeySlots& k99 = KeyMap::k99();
    for (const Case& c : cases) {
        const ReactiveEffect& e = effect(c.name);
        const Frame back = e.renderT(c.a, 1, k99, Transform{false, false, true});
        EXPECT_EQ(back, e.renderT(c.period - c.a, 1, k99, {})) << c.name << " " << c.a;
        EXPECT_NE(back, e.renderT(c.a, 1, k99, {})) << c.name << " " << c.a;
        // Speed scales the effect time.
        EXPECT_EQ(e.renderT(c.a / 2, 2, k99, {}), e.renderT(c.a, 1, k99, {})) << c.name;
    }
}

TEST(ShowcaseLove, BeatAndAngle) {
    struct Beat {
        double x, want;
    };
    const Beat beats[] = {
        {0.06, 1}, {1.16, 1}, {-1.04, 1}, {0.3, 0.7}, {2.5, 0.7}, {0.7, 0}, {0.18, 0.037},
    };
    for (const Beat& b : beats) EXPECT_NEAR(L::beat(b.x), b.want, 0.01) << b.x;

    struct Turn {
        double X, Y, want;
    };
    const Turn turns[] = {{0, 1, 0}, {1, 0.2, 0.25}, {0, -1, 0.5}, {-1, 0.2, 0.75}};
    for (const Turn& t : turns) EXPECT_NEAR(L::angle(t.X, t.Y), t.want, 1e-12) << t.X;

    // r() shifts and scales the heart: the scaled heart's tip and notch move.
    EXPECT_NEAR(L::r(0.3, -0.5), heartR(0.3, -0.5), 1e-12);
    EXPECT_NEAR(L::r(2.3, -0.5, 2), heartR(0.3, -0.5), 1e-12);
    EXPECT_LT(L::r(0, -0.8), 1);
    EXPECT_GT(L::r(0, -0.8, 0, 0.55), 1);
}

TEST(ShowcaseLove, EcgTraceHasTwoComplexesOnABaseline) {
    const L::EcgPath& path = L::ecgPath();
    ASSERT_EQ(path.pts.size(), path.s.size());
    // 46 + 72 + 49 + 72 + 47 points: baselines in steps of 0.06, 8 per segment.
    EXPECT_EQ(path.pts.size(), 286u);
    EXPECT_DOUBLE_EQ(path.pts.front().x, -6);
    EXPECT_DOUBLE_EQ(path.s.front(), 0);
    EXPECT_DOUBLE_EQ(path.L, path.s.back());
    EXPECT_TRUE(std::is_sorted(path.s.begin(), path.s.end()));

    int rPeaks = 0;
    double lo = 1, hi = 0;
    for (const Point& p : path.pts) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
        if (std::abs(p.y - 1.44) < 1e-9) {
            ++rPeaks;
            // The R waves stand 2.5 knots (0.925) into each complex.
            EXPECT_TRUE(std::abs(p.x - -2.325) < 1e-9 || std::abs(p.x - 2.375) < 1e-9) << p.x;
        }
    }
    EXPECT_EQ(rPeaks, 2);
    EXPECT_NEAR(lo, 0.09 - 0.55, 1e-9);
    EXPECT_NEAR(hi, 0.09 + 1.35, 1e-9);

    // The heart is reached at the first point right of the middle.
    size_t first = 0;
    while (path.pts[first].x < 0) ++first;
    EXPECT_NEAR(path.pts[first].x, 0.026, 1e-9);
    EXPECT_DOUBLE_EQ(L::ecgHeartAt(), path.s[first]);
}

// The pen passes the points of the trace from left to right within 3.6 s;
// each point keeps a trail until the fade-out and is dark at the end.
TEST(ShowcaseLove, EcgPenDrawsLeftToRightAndFades) {
    const L::EcgPath& path = L::ecgPath();
    auto nearestPoint = [&path](double x) {
        size_t best = 0;
        for (size_t i = 0; i < path.pts.size(); ++i) {
            if (std::abs(path.pts[i].x - x) < std::abs(path.pts[best].x - x)) best = i;
        }
        return path.pts[best];
    };
    double previous = -1;
    for (const double x : {-5.0, -2.325, 0.0, 2.375, 5.0}) {
        const Point pt = nearestPoint(x);
        const L::P p = key(pt.x, pt.y, false);
        double first = -1;
        for (int i = 0; i <= 400; ++i) {
            if (sum(L::ecg(i * 0.01, p)) > 0.3) {
                first = i * 0.01;
                break;
            }
        }
        ASSERT_GE(first, 0) << x;
        EXPECT_GT(first, previous) << x;
        EXPECT_LT(first, 3.6) << x;
        previous = first;
        // The head is whitish; the trail is the red of the trace.
        const Rgb head = L::ecg(first + 0.02, p);
        EXPECT_GT(head.g, 0.3) << x;
        const Rgb trail = L::ecg(5.0, p);
        EXPECT_GE(trail.r, 0.27) << x;
        EXPECT_LT(trail.g, 0.2) << x;
        EXPECT_LT(sum(L::ecg(6.45, p)), 0.01) << x;
    }
    // Far from the trace nothing lights.
    EXPECT_EQ(L::ecg(2.0, key(0, -0.6, false)), Rgb{});
    EXPECT_EQ(L::ecg(2.0, key(99, 99, false)), Rgb{});
}

TEST(ShowcaseLove, EcgHeartBeatsOnceThePenReachesIt) {
    const L::EcgPath& path = L::ecgPath();
    const double tH = L::ecgHeartAt() * 3.6 / (path.L + 4);
    const L::P member = key(0, -0.5, true);
    EXPECT_EQ(L::ecg(tH - 0.02, member), Rgb{});
    const Rgb on = L::ecg(tH + 0.2, member);
    EXPECT_GT(on.r, 0.5);
    EXPECT_GT(on.r, 2 * on.g);
    // A flash of white just after the pen arrives.
    EXPECT_GT(L::ecg(tH + 0.1, member).g, on.g);
    EXPECT_LT(sum(L::ecg(6.45, member)), 0.01);
    EXPECT_EQ(L::ecg(tH + 0.2, key(0, -0.5, false)), Rgb{});
}

// A key without heart coordinates is lit only by the board-wide layers.
TEST(ShowcaseLove, KeyOutsideEveryHeartGetsOnlyBoardWideLayers) {
    const L::P far = key(99, 99, false, 11, 0.5, 0.5);
    // The first band crosses x + 0.6 y = 0.8 at t = 0.684.
    EXPECT_GT(L::confess(0.684, far).r, 0.9);
    for (const double t : {2.0, 3.0, 4.0, 5.0, 6.5, 7.0}) {
        EXPECT_EQ(L::confess(t, far), Rgb{}) << t;
        EXPECT_EQ(L::ecg(t, far), Rgb{}) << t;
        EXPECT_EQ(L::neon(t, far), Rgb{}) << t;
        EXPECT_EQ(L::pair(t, far), Rgb{}) << t;
    }
    double twinkle = 0, wake = 0;
    for (int i = 0; i < 240; ++i) twinkle = std::max(twinkle, sum(L::gather(i * 0.01, far)));
    for (int i = 0; i < 100; ++i) wake = std::max(wake, sum(L::electricWake(i * 0.01, far)));
    EXPECT_GT(twinkle, 0.5);
    EXPECT_GT(wake, 0.2);
}

// The outline of "心动告白" is drawn from the tip, which is placed at (0, -0.9),
// up both sides to the notch: a heart key lights once the front has passed
// its turn d around the notch (0 at the tip, 1 at the notch).
TEST(ShowcaseLove, ConfessOutlineIsDrawnFromTheTip) {
    const KeySlots& k99 = KeyMap::k99();
    ASSERT_TRUE(k99Heart().tip.has_value());
    const int64_t tipSlot = *k99Heart().tip;
    KeyFit::use(k99);
    auto smooth = [](double a, double b, double x) {
        const double c = std::clamp((x - a) / (b - a), 0.0, 1.0);
        return c * c * (3 - 2 * c);
    };
    for (const double t : {1.35, 1.8, 2.2, 2.6}) {
        const double front = smooth(1.3, 2.7, t) + 0.05;
        const Frame f = effect("心动告白").renderT(t, 1, k99, {});
        int lit = 0;
        for (const KeySlot& k : k99) {
            if (!k99Heart().ledSlots.count(k.slot)) continue;
            const Point h = k.slot == tipSlot ? Point{0, -0.9} : *heartXY(k);
            const double d = 2 * std::abs(L::angle(h.x, h.y) - 0.5);
            if (std::abs(d - front) < 0.02) continue;
            EXPECT_EQ(at(f, k.slot).r > 0.3, d <= front) << t << " " << k.name;
            lit += d <= front;
        }
        EXPECT_GE(lit, 1) << t;
    }
    // The tip is white at the start of the drawing...
    EXPECT_GT(at(effect("心动告白").renderT(1.35, 1, k99, {}), tipSlot).g, 0.85);
    // ...and, sitting above the bottom of the fill, pink outline before the
    // fill starts rather than red fill.
    expectRgb(at(effect("心动告白").renderT(2.0, 1, k99, {}), tipSlot), {0.55, 0.165, 0.341}, 0.01);
    // Once drawn, the outline stays pink at 0.55 up to the notch.
    expectRgb(L::confess(2.85, key(0.02, 0.6, true)), {0.55, 0.165, 0.341}, 1e-9);
}

// The fill rises from the tip; upside down (flipV) it comes from the top.
TEST(ShowcaseLove, ConfessFillRisesFromBelowAndFlipsWithTheBoard) {
    const KeySlots& k99 = KeyMap::k99();
    KeyFit::use(k99);
    int64_t low = -1, high = -1;
    double lowY = 9, highY = -9;
    for (const KeySlot& k : k99) {
        if (!k99Heart().ledSlots.count(k.slot) || k.slot == *k99Heart().tip) continue;
        const auto h = heartXY(k);
        ASSERT_TRUE(h.has_value());
        if (h->y < lowY) lowY = h->y, low = k.slot;
        if (h->y > highY) highY = h->y, high = k.slot;
    }
    ASSERT_GE(low, 0);
    ASSERT_GE(high, 0);
    const ReactiveEffect& e = effect("心动告白");
    // At 3.0 s the outline is drawn (0.55 pink) and the fill has risen a third.
    const Frame up = e.renderT(3.0, 1, k99, {});
    const Frame down = e.renderT(3.0, 1, k99, Transform{false, true, false});
    // Filled keys are red at 0.72; the rest of the outline is pink at 0.55.
    auto filled = [](const Rgb& c) { return c.r > 0.65 && c.r < 0.8; };
    EXPECT_TRUE(filled(at(up, low))) << low;
    EXPECT_FALSE(filled(at(up, high))) << high;
    EXPECT_TRUE(filled(at(down, high))) << high;
    EXPECT_FALSE(filled(at(down, low))) << low;
}

TEST(ShowcaseLove, ConfessDissolvesToBlackBeforeTheLoopCloses) {
    const Frame end = effect("心动告白").renderT(7.45, 1, KeyMap::k99(), {});
    EXPECT_TRUE(std::all_of(end.begin(), end.end(), [](uint8_t b) { return b == 0; }));
    // During the dissolve heart keys sparkle between red and pink.
    const Rgb c = L::confess(6.45, key(0, -0.3, true, 40));
    EXPECT_GT(c.r, 0.15);
    EXPECT_LE(c.g, c.r * 0.31);
}

// Rings leave the beating heart outwards, one every beat.
TEST(ShowcaseLove, ConfessRingsTravelOutwards) {
    // hr grows along the x axis out of the heart; the ring stands at
    // hr = 1 + 2.4 q, q seconds into the beat.
    auto ringAt = [](double t) {
        double bestX = 0, best = 0;
        for (int i = 0; i < 600; ++i) {
            const double X = 1.0 + i * 0.01;
            const double a = L::confess(t, key(X, -0.2, false)).r;
            if (a > best) best = a, bestX = X;
        }
        return bestX;
    };
    const double x1 = ringAt(3.6), x2 = ringAt(3.9), x3 = ringAt(4.2);
    EXPECT_LT(x1, x2);
    EXPECT_LT(x2, x3);
    EXPECT_NEAR(heartR(x2, -0.2), 1 + 2.4 * 0.4, 0.05);
    EXPECT_EQ(L::confess(6.7, key(2.5, -0.2, false)), Rgb{});
}

TEST(ShowcaseLove, GatherSparksComeFromTheK99HeartKeys) {
    const KeySlots& k99 = KeyMap::k99();
    KeyFit::use(k99);
    std::vector<Point> targets;
    for (const KeySlot& k : k99) {
        if (KeyFit::finalHeartCodes().count(k.code) || k.code == 230) {
            targets.push_back(*heartXY(k));
        }
    }
    const auto& ms = L::movers();
    ASSERT_EQ(ms.size(), targets.size());
    ASSERT_GE(ms.size(), 19u);
    for (size_t i = 0; i < ms.size(); ++i) {
        const L::Mover& m = ms[i];
        // Each spark lands on its key's place in the heart...
        EXPECT_NEAR(m.tx, targets[i].x, 1e-9) << i;
        EXPECT_NEAR(m.ty, targets[i].y, 1e-9) << i;
        // ...starting on the ellipse around it, between 1.4 and 2.8 s.
        EXPECT_NEAR(std::pow(m.sx / 3.6, 2) + std::pow((m.sy - 0.1) / 1.6, 2), 1, 1e-9) << i;
        EXPECT_GE(m.st, 1.4);
        EXPECT_LE(m.st, 2.8);
        EXPECT_TRUE(m.c == L::PINK || m.c == L::GOLD || m.c == L::VIOLET) << i;
    }
    // Halfway through its flight a spark lights the key under it in its colour.
    // (the latest spark, so that the twinkles are over)
    const L::Mover& m = *std::max_element(
        ms.begin(), ms.end(), [](const L::Mover& a, const L::Mover& b) { return a.st < b.st; });
    ASSERT_GE(m.st + 0.3, 2.4);
    const double px = m.sx + (m.tx - m.sx) * 0.875 + m.bx;
    const double py = m.sy + (m.ty - m.sy) * 0.875 + m.by;
    const L::P under = key(px, py, false, 3);
    const L::Mover one[] = {m};
    expectRgb(L::gatherFrom(m.st + 0.3, under, one), m.c, 1e-9);
    EXPECT_EQ(L::gatherFrom(m.st + 0.3, key(px + 3, py, false, 3), one), Rgb{});
}

TEST(ShowcaseLove, GatherWithoutSparksLightsTheHeartFromTwoPointSix) {
    const L::P member = key(0, -0.3, true, 5);
    EXPECT_EQ(L::gatherFrom(2.55, member, {}), Rgb{});
    const Rgb on = L::gatherFrom(2.65, member, {});
    // Pink towards rose with a white landing flash.
    EXPECT_GE(on.r, 1);
    EXPECT_GT(on.b, on.g);
    // Non-members never land.
    EXPECT_EQ(L::gatherFrom(3.0, key(0, -0.3, false, 5), {}), Rgb{});
    // Later the heart turns red before the outro.
    const Rgb red = L::gatherFrom(5.0, member, {});
    const Rgb base = {1, 0.3 * 0.4 + 0.08 * 0.6, 0.62 * 0.4 + 0.32 * 0.6};
    expectRgb(red,
              {base.r + (1 - base.r) * 0.7, base.g + (0.03 - base.g) * 0.7,
               base.b + (0.12 - base.b) * 0.7},
              1e-6);
}

TEST(ShowcaseLove, GatherOutroRingLeavesTheHeart) {
    const L::P member = key(0, -0.3, true, 5);
    // The heart fades within 0.4 s of the outro.
    EXPECT_LT(sum(L::gatherFrom(5.85, member, {})), sum(L::gatherFrom(5.0, member, {})) * 0.3);
    // The ring stands at heart radius 3.2 u.
    const double u = 0.6;
    double bestHr = 0, best = 0;
    for (int i = 0; i < 500; ++i) {
        const double X = i * 0.01;
        const Rgb c = L::gatherFrom(5.4 + u, key(X, -0.2, false, 5), {});
        const double v = std::max({c.r, c.g, c.b});
        if (v > best) best = v, bestHr = heartR(X, -0.2);
    }
    EXPECT_NEAR(bestHr, 3.2 * u, 0.05);
    EXPECT_EQ(L::gatherFrom(7.45, key(3, -0.2, false, 5), {}), Rgb{});
}

TEST(ShowcaseLove, PairHeartsMeetAndPart) {
    const Rgb B = {0.435, 0.385, 1};
    struct Case {
        double t, X;
        bool member;
        Rgb want;
    };
    const Case cases[] = {
        // Far apart: a pink heart on the left, a blue-violet one on the right.
        {0, -5, false, L::PINK},
        {0, 5, false, B},
        {0, 0, true, {}},
        {7.4, -5, true, L::PINK},
        // Together (2.8 s to 6 s, no comets at 6): heart keys in the gradient,
        // the rest dark.
        {6.0, -1, true, {1 - 0.38 * 0.15 / 2.3, 0.3 - 0.08 * 0.15 / 2.3, 0.62 + 0.38 * 0.15 / 2.3}},
        {6.0, 1, true, {1 - 0.38 * 2.15 / 2.3, 0.3 - 0.08 * 2.15 / 2.3, 0.62 + 0.38 * 2.15 / 2.3}},
        {6.0, 0.3, false, {}},
    };
    for (const Case& c : cases) {
        expectRgb(L::pair(c.t, key(c.X, -0.2, c.member)), c.want, 1e-6);
    }
    // While apart, the hearts glow outwards, fading with distance.
    const Rgb near = L::pair(0, key(-5.8, 0.1, false));
    const Rgb farther = L::pair(0, key(-6.8, 0.1, false));
    EXPECT_GT(near.r, farther.r);
    EXPECT_GT(farther.r, 0);
    EXPECT_EQ(L::pair(0, key(-6.8, 1.2, false)), Rgb{});
}

TEST(ShowcaseLove, PairCometsCircleTheOutline) {
    // Two comets half a turn apart run round at 0.35 turns per second.
    const double t = 4.0;
    double bestTurn = -1, best = 0;
    for (int i = 0; i < 360; ++i) {
        const double th = i / 360.0 * 2 * std::numbers::pi;
        const double X = 0.9 * std::sin(th), Y = 0.2 + 0.9 * std::cos(th);
        const Rgb c = L::pair(t, key(X, Y, true));
        if (c.g > best) best = c.g, bestTurn = L::angle(X, Y);
    }
    const double head = std::fmod(0.35 * t, 0.5);
    EXPECT_NEAR(std::min(std::abs(std::fmod(bestTurn, 0.5) - head),
                         0.5 - std::abs(std::fmod(bestTurn, 0.5) - head)),
                0, 0.02);
    EXPECT_GT(best, 0.6);
}

TEST(ShowcaseLove, NeonLightsOnlyTheHeartAndWakesTheBoardAtTheEnds) {
    const KeySlots& k99 = KeyMap::k99();
    const ReactiveEffect& e = effect("霓虹之心");
    const Frame mid = e.renderT(3.0, 1, k99, {});
    int heartLit = 0;
    for (const KeySlot& k : k99) {
        const bool member = k99Heart().ledSlots.count(k.slot) > 0;
        if (member) {
            heartLit += sum(at(mid, k.slot)) > 0.5;
        } else {
            EXPECT_EQ(at(mid, k.slot), Rgb{}) << k.slot;
        }
    }
    EXPECT_EQ(heartLit, static_cast<int>(k99Heart().ledSlots.size()));

    int wakeLit = 0;
    for (const double t : {0.3, 0.5, 0.7}) {
        const Frame f = e.renderT(t, 1, k99, {});
        for (const KeySlot& k : k99) {
            if (!k99Heart().ledSlots.count(k.slot)) wakeLit += sum(at(f, k.slot)) > 0.1;
        }
    }
    EXPECT_GT(wakeLit, 10);

    const Frame off = e.renderT(6.9, 1, k99, {});
    EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ShowcaseLove, NeonGradientRunsUpwardsThroughTheHeart) {
    // Before the sweep and the glitches the colour at height Y is the
    // gradient at 0.35 (Y + 1) / 2.25 - 0.12 t: one second later the same
    // colour stands dY higher.
    const double dY = 0.12 / (0.35 / 2.25);
    for (const double Y : {-0.8, -0.5}) {
        const L::P a = key(0, Y, true, 4);
        const L::P b = key(0, Y - dY, true, 4);
        // Compare colour directions (the per-key flicker scales both).
        const Rgb ca = L::neon(1.25, a), cb = L::neon(0.25, b);
        const double na = sum(ca), nb = sum(cb);
        ASSERT_GT(na, 0);
        ASSERT_GT(nb, 0);
        expectRgb({ca.r / na, ca.g / na, ca.b / na}, {cb.r / nb, cb.g / nb, cb.b / nb}, 0.02);
    }
}

// Flashes exceed 1 before clamping; the frame saturates instead of wrapping.
TEST(ShowcaseLove, FlashesSaturate) {
    const L::P member = key(-1, -0.2, true);
    EXPECT_GT(L::pair(2.85, member).r, 1);
    const KeySlots& k99 = KeyMap::k99();
    const Frame f = effect("双心相印").renderT(2.85, 1, k99, {});
    int full = 0;
    for (const int64_t slot : k99Heart().ledSlots) full += f[static_cast<size_t>(3 * slot)] == 255;
    EXPECT_GE(full, 2);
}

// "心电告白" keeps per-key answers on its render thread between frames; a
// thread that goes back and forth between layouts and flips must draw what a
// thread meeting each of them for the first time draws.
TEST(ShowcaseLove, EcgOnOneThreadMatchesFreshThreadsAcrossLayoutsAndFlips) {
    const ReactiveEffect& e = effect("心电告白");
    struct Step {
        const KeySlots* keys;
        Transform tr;
        double t;
    };
    const KeySlots& k99 = KeyMap::k99();
    const KeySlots& f98 = KeyMap::f98();
    const KeySlots& mix = KeyMap::mix87();
    const std::vector<Step> steps = {
        {&k99, {}, 2.0},
        {&k99, {}, 3.1},
        {&f98, {}, 3.1},
        {&k99, {true}, 3.1},
        {&mix, {}, 2.6},
        {&k99, {}, 2.0},
        {&f98, {false, true}, 4.4},
        {&mix, {true, true}, 4.4},
        {&f98, {}, 3.1},
        {&k99, {}, 3.1},
    };
    std::vector<Frame> same;
    std::thread([&] {
        for (const Step& s : steps) same.push_back(e.renderT(s.t, 1, *s.keys, s.tr));
    }).join();
    ASSERT_EQ(same.size(), steps.size());
    int lit = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        Frame fresh;
        std::thread([&] { fresh = e.renderT(steps[i].t, 1, *steps[i].keys, steps[i].tr); }).join();
        EXPECT_EQ(same[i], fresh) << "step " << i;
        lit += std::any_of(fresh.begin(), fresh.end(), [](uint8_t b) { return b > 0; });
    }
    // The comparison means something only while the trace lights keys.
    EXPECT_GE(lit, 8);
}

}  // namespace
}  // namespace ovik
