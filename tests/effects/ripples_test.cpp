// Ripples and rings: where the light starts, how fast the ring runs out, how
// its edges and strength change, how rings of several presses meet, and the
// halos that stay at a fixed distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/custom_colors.h"
#include "effects/option_store.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

// Keys every 10 units along a line from x = 0; a press on the first key.
const KeySlots& line() {
    static const KeySlots keys = lineOfKeys(90);
    return keys;
}
Press pressFirst(double t, double hue = 0) {
    return pressAt(0, 100, t, hue);
}

// The brightness at distance d (a multiple of 10) from the press.
int levelAt(const Frame& f, double d) {
    return brightness(f, static_cast<int64_t>(std::lround(d / 10)));
}

// The brightest key beyond `from` units, as a distance from the press.
double brightestBeyond(const Frame& f, double from) {
    double where = -1;
    int level = 0;
    for (const KeySlot& k : line()) {
        const double d = k.rect.midX();
        if (d <= from) continue;
        if (brightness(f, k.slot) > level) {
            level = brightness(f, k.slot);
            where = d;
        }
    }
    return where;
}

struct Growing {
    const ReactiveEffect& effect;
    double speed;     // units per age unit
    double window;    // age at which it has faded out
    bool softInside;  // a wider trailing edge than front edge
};

std::vector<Growing> growing() {
    return {{ReactiveEffect::e2(), 420, 1.4, true},
            {ReactiveEffect::e2m(), 420, 1.4, true},
            {ReactiveEffect::e8(), 400, 1.2, false},
            {ReactiveEffect::e12(), 480, 2.0, false},
            {ReactiveEffect::e17(), 380, 1.5, true}};
}

TEST(Ripples, RingsRunOutAtTheirSpeedAndFade) {
    for (const Growing& g : growing()) {
        const std::string& name = g.effect.name;
        // At the press the pressed key itself is lit.
        const Frame start = render(g.effect, 0, {pressFirst(0)}, line());
        EXPECT_GE(levelAt(start, 0), 250) << name;

        int lastPeak = 256;
        for (double age : {0.3, 0.6, 0.9}) {
            const Frame f = render(g.effect, age, {pressFirst(0)}, line());
            const double R = g.speed * age;
            EXPECT_NEAR(brightestBeyond(f, 60), R, 10) << name << " at age " << age;
            const int peak = levelAt(f, 10 * std::round(R / 10));
            EXPECT_LT(peak, lastPeak) << name << " does not fade at age " << age;
            lastPeak = peak;
            // The front is sharper than the trailing edge where the ring has
            // a soft inside, else both sides fall off alike.
            const KeySlots edges = {keyAt(0, R - 20, 100), keyAt(1, R + 20, 100)};
            const Frame e = render(g.effect, age, {pressFirst(0)}, edges);
            const int behind = brightness(e, 0), ahead = brightness(e, 1);
            if (g.softInside) {
                EXPECT_GT(behind, ahead + 5) << name << " at age " << age;
            } else {
                EXPECT_NEAR(behind, ahead, 2) << name << " at age " << age;
            }
        }
        // Gone at the end of the window, except for a base layer.
        const Frame end = render(g.effect, g.window, {pressFirst(0)}, line());
        EXPECT_EQ(end, render(g.effect, g.window, {}, line())) << name;
    }
}

TEST(Ripples, RippleColoursTheRingInThePressHue) {
    const ReactiveEffect& e = ReactiveEffect::e2();
    const double hue = 1.0 / 3;
    const Frame f = render(e, 0, {pressFirst(0, hue)}, line());
    EXPECT_EQ(at(f, 0), bytesOf(hsv(hue, 0.9, 1)));
    // 30 units away at age 0: e^(-900 / 900) of full.
    EXPECT_EQ(at(f, 3), bytesOf(ReactiveEffect::hsv(hue, 0.9, std::exp(-1.0))));
}

TEST(Ripples, MeetingRingsKeepBrightnessAndMixTheirHues) {
    const ReactiveEffect& e = ReactiveEffect::e2();
    // Two presses 200 units apart, same age: their rings meet at 100 with
    // equal strength.
    const Presses both = {pressAt(0, 100, 0, 0), pressAt(200, 100, 0, 2.0 / 3)};
    const double age = 100.0 / 420;
    const Bytes meet = at(render(e, age, both, line()), 10);
    const Bytes red = at(render(e, age, {both[0]}, line()), 10);
    EXPECT_EQ(*std::max_element(meet.begin(), meet.end()), red[0]);
    // Red and blue half and half: magenta, not white.
    EXPECT_GT(meet[0], 200);
    EXPECT_GT(meet[2], 200);
    EXPECT_LT(meet[1], 40);

    // Where one ring is much stronger its hue wins almost entirely.
    const Presses uneven = {pressAt(0, 100, 0, 0), pressAt(140, 100, -0.4, 2.0 / 3)};
    const Bytes near = at(render(e, 0.05, uneven, line()), 1);
    EXPECT_GT(near[0], 200);
    EXPECT_LT(near[2], 30);
}

TEST(Ripples, SingleColourRippleUsesTheCustomColour) {
    const ReactiveEffect& e = ReactiveEffect::e2m();
    EXPECT_EQ(at(render(e, 0, {pressFirst(0, 0.5)}, line()), 0), (Bytes{0, 216, 255}));
    setCustomColor("单色涟漪", Rgb{1, 0, 0});
    EXPECT_EQ(at(render(e, 0, {pressFirst(0, 0.5)}, line()), 0), (Bytes{255, 0, 0}));
    const Bytes ring = at(render(e, 0.5, {pressFirst(0, 0.5)}, line()), 21);
    EXPECT_GT(ring[0], 100);
    EXPECT_EQ(ring[1], 0);
    EXPECT_EQ(ring[2], 0);
    setCustomColor("单色涟漪", Rgb{0, 216.0 / 255, 1});
}

TEST(Ripples, FlowingRainbowStaysDimWithoutPresses) {
    const ReactiveEffect& e = ReactiveEffect::e8();
    for (double t : {0.0, 3.3, 71.0}) {
        const Frame f = render(e, t, {}, KeyMap::k99());
        EXPECT_LE(*std::max_element(f.begin(), f.end()), 45);
        EXPECT_GT(*std::max_element(f.begin(), f.end()), 30);
    }
    // The ripple itself is white.
    const Bytes ring = at(render(e, 0.5, {pressFirst(0, 0.2)}, line()), 20);
    EXPECT_EQ(ring[0], ring[1]);
    EXPECT_EQ(ring[1], ring[2]);
}

TEST(Ripples, ShockwaveHueTurnsWithDistance) {
    const Frame f = render(ReactiveEffect::e12(), 0.5, {pressFirst(0, 0)}, line());
    // One turn per 260 units: 130 units further on is the opposite hue.
    EXPECT_NEAR(toHsv(Rgb{at(f, 24)[0] / 255.0, at(f, 24)[1] / 255.0, at(f, 24)[2] / 255.0}).h,
                240.0 / 260, 0.02);
    const Frame g = render(ReactiveEffect::e12(), 0.5 + 130.0 / 480, {pressFirst(0, 0)}, line());
    EXPECT_NEAR(toHsv(Rgb{at(g, 37)[0] / 255.0, at(g, 37)[1] / 255.0, at(g, 37)[2] / 255.0}).h,
                std::fmod(370.0 / 260, 1), 0.02);
}

TEST(Ripples, DoubleRingTrailsASecondWeakerRing) {
    const ReactiveEffect& e = ReactiveEffect::e17();
    const Frame f = render(e, 0.6, {pressFirst(0)}, line());
    const double R1 = 380 * 0.6;
    // Bright at the first ring, a dip between, a second bump 90 units behind.
    const int first = levelAt(f, 230), dip = levelAt(f, 180), second = levelAt(f, 140);
    EXPECT_NEAR(brightestBeyond(f, 60), R1, 10);
    EXPECT_LT(dip, second);
    EXPECT_LT(second, first);
}

TEST(Ripples, HalosLightARingAroundTheKeyAndStayThere) {
    for (const ReactiveEffect* e : {&ReactiveEffect::eHalo(), &ReactiveEffect::eHaloR()}) {
        for (double age : {0.0, 0.3, 0.6}) {
            const Frame f = render(*e, age, {pressFirst(0, 0.4)}, line());
            EXPECT_EQ(levelAt(f, 0), 0) << e->name;   // the key itself stays dark
            EXPECT_EQ(levelAt(f, 80), 0) << e->name;  // nothing beyond the halo
            EXPECT_EQ(brightestBeyond(f, 0), 40) << e->name << " at age " << age;
            // 1.3 e^(-(2/12)^2) e^(-3 age), at most 1.
            const double k = std::min(1.0, 1.3 * std::exp(-1.0 / 36) * std::exp(-3 * age));
            EXPECT_EQ(levelAt(f, 40), bytesOf(Rgb{k, 0, 0})[0]) << e->name;
        }
    }
    // The plain halo takes the press hue.
    const Frame plain = render(ReactiveEffect::eHalo(), 0, {pressFirst(0, 1.0 / 3)}, line());
    EXPECT_EQ(at(plain, 4), bytesOf(hsv(1.0 / 3, 0.9, 1)));
}

TEST(Ripples, RandomHaloGivesEachKeyItsOwnHuePerPress) {
    const ReactiveEffect& e = ReactiveEffect::eHaloR();
    const KeySlots ring = {keyAt(0, 100, 100), keyAt(1, 140, 100), keyAt(2, 60, 100),
                           keyAt(3, 100, 140), keyAt(4, 100, 60)};
    const Press p = pressAt(100, 100, 10, 0.5);
    const Frame a = render(e, 10.1, {p}, ring);
    EXPECT_EQ(render(e, 10.1, {p}, ring), a);
    std::set<Bytes> colours;
    for (int64_t s = 1; s <= 4; ++s) colours.insert(at(a, s));
    EXPECT_GE(colours.size(), 3u);
    // Another press time, other hues.
    Press q = p;
    q.t = 10.013;
    const Frame b = render(e, 10.113, {q}, ring);
    int changed = 0;
    for (int64_t s = 1; s <= 4; ++s) changed += at(a, s) != at(b, s);
    EXPECT_GE(changed, 3);
}

TEST(Ripples, HaloCanShowOnlyTheLastPress) {
    const ReactiveEffect& e = ReactiveEffect::eHalo();
    const Presses three = {pressAt(100, 100, 5.0, 0), pressAt(400, 100, 5.2, 0.3),
                           pressAt(700, 100, 5.1, 0.6)};
    auto litNear = [&](const Frame& f, double x) { return levelAt(f, x + 40) > 0; };

    const Frame all = render(e, 5.3, three, line());
    EXPECT_TRUE(litNear(all, 100) && litNear(all, 400) && litNear(all, 700));

    setOpt("lights.halo.lastOnly", "1", "lights.");
    const Frame last = render(e, 5.3, three, line());
    setOpt("lights.halo.lastOnly", "0", "lights.");
    // The newest press by time, not the last in the list.
    EXPECT_FALSE(litNear(last, 100));
    EXPECT_TRUE(litNear(last, 400));
    EXPECT_FALSE(litNear(last, 700));
    EXPECT_EQ(render(e, 5.3, three, line()), all);
}

TEST(Ripples, RingsWidenOnBoardsDrawnLarger) {
    // The K99 drawn at twice the size: its key fit gives spread 1.6.
    KeySlots big = KeyMap::k99();
    for (KeySlot& k : big) k.rect = Rect{2 * k.rect.x, 2 * k.rect.y, 2 * k.rect.w, 2 * k.rect.h};
    const KeySlot& j =
        *std::find_if(big.begin(), big.end(), [](const KeySlot& k) { return k.code == 13; });
    // A press beside the key, 48 units (30 x 1.6) away: e^(-1) of full.
    const Press p = pressAt(j.rect.midX() - 48, j.rect.midY(), 0, 0);
    const Frame f = ReactiveEffect::e2().render(0, {p}, {}, 1, big);
    EXPECT_EQ(at(f, j.slot), bytesOf(ReactiveEffect::hsv(0, 0.9, std::exp(-1.0))));
}

}  // namespace
}  // namespace ovik
