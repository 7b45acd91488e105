// Row and column sweeps: which keys a press may light (its row, its column,
// one side of it), which way and how fast the light runs, and how it fades.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effects/color_routines.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

// Frames hold 128 slots, so the layouts stay small. `square`: 11 x 11 keys
// 20 units apart around the press at (420, 120). `lines`: the press's row
// (slots 0..40, x 20..820) and column (slots 41..60, y 20..420), 400 units
// to either side, 100 up and 300 down; the pressed key is slot 20.
const KeySlots& square() {
    static const KeySlots keys = gridOfKeys(11, 11, 20, 320, 20);
    return keys;
}
const KeySlots& lines() {
    static const KeySlots keys = [] {
        KeySlots k;
        for (int i = 0; i < 41; ++i) k.push_back(keyAt(i, 20 + 20.0 * i, 120));
        for (int i = 0; i < 21; ++i) {
            if (i != 5) k.push_back(keyAt(static_cast<int64_t>(k.size()), 420, 20 + 20.0 * i));
        }
        return k;
    }();
    return keys;
}
// The slot of the `lines` key at this offset from the press.
int64_t lineSlot(double dx, double dy) {
    for (const KeySlot& k : lines()) {
        if (k.rect.midX() - 420 == dx && k.rect.midY() - 120 == dy) return k.slot;
    }
    ADD_FAILURE() << "no key at " << dx << ", " << dy;
    return 0;
}
const Press kPress = pressAt(420, 120, 0, 0.25);
const int64_t kPressed = 20;

using Where = std::function<bool(double dx, double dy)>;

struct Reach {
    const ReactiveEffect& effect;
    double age;
    Where may;   // no key outside this lights
    Where must;  // every key inside this lights
};

TEST(Sweeps, EachSweepLightsOnlyItsRowOrColumn) {
    const Where row = [](double, double dy) { return dy == 0; };
    const Where column = [](double dx, double) { return dx == 0; };
    const Where band22 = [](double dx, double) { return std::abs(dx) < 22; };
    const std::vector<Reach> reaches = {
        {ReactiveEffect::e4(), 0.05,
         [&](double dx, double dy) { return row(dx, dy) || column(dx, dy); },
         [&](double dx, double dy) { return row(dx, dy) || column(dx, dy); }},
        // The pillar's and the drop's column is 22 units either way.
        {ReactiveEffect::e16(), 0.05, band22, band22},
        {ReactiveEffect::e5(), 0.05, row,
         [](double dx, double dy) { return dy == 0 && std::abs(dx) <= 60; }},
        {ReactiveEffect::e13(), 0.2,
         [](double dx, double dy) { return std::abs(dx) < 22 && dy >= 0; },
         [](double dx, double dy) { return dx == 0 && (dy == 60 || dy == 80); }},
        {ReactiveEffect::e20(), 0.3, row, [](double dx, double dy) { return dy == 0 && dx >= 0; }},
        {ReactiveEffect::e21(), 0.1,
         [](double dx, double dy) { return dy <= 10 && std::abs(dx) < 150; },
         [](double dx, double dy) { return dx == 0 && dy == 0; }},
        // At the press every row of the column flashes; the fronts then
        // cross all rows.
        {ReactiveEffect::e29(), 0.0, [](double dx, double) { return std::abs(dx) <= 80; }, column},
        {ReactiveEffect::e29(), 0.15, [](double, double) { return true; },
         [](double dx, double) { return std::abs(dx) == 80; }},
    };
    for (const Reach& r : reaches) {
        const Frame f = render(r.effect, r.age, {kPress}, square());
        for (const KeySlot& k : square()) {
            const double dx = k.rect.midX() - kPress.x, dy = k.rect.midY() - kPress.y;
            const bool lit = brightness(f, k.slot) > 0;
            if (!r.may(dx, dy)) {
                EXPECT_FALSE(lit) << r.effect.name << " at " << dx << ", " << dy;
            }
            if (r.must(dx, dy)) {
                EXPECT_TRUE(lit) << r.effect.name << " at " << dx << ", " << dy;
            }
        }
    }
}

TEST(Sweeps, MovingSweepsRunAtTheirSpeed) {
    struct Run {
        const ReactiveEffect& effect;
        double ux, uy;  // direction
        double speed;
    };
    for (const Run& r :
         {Run{ReactiveEffect::e5(), 1, 0, 650}, Run{ReactiveEffect::e5(), -1, 0, 650},
          Run{ReactiveEffect::e20(), 1, 0, 620}, Run{ReactiveEffect::e13(), 0, 1, 380},
          Run{ReactiveEffect::e29(), 1, 0, 520}, Run{ReactiveEffect::e29(), -1, 0, 520}}) {
        for (double age : {0.3, 0.6}) {
            const Frame f = render(r.effect, age, {kPress}, lines());
            // The brightest key on the way, past the pressed key's own flash.
            double best = -1;
            int level = 0;
            for (const KeySlot& k : lines()) {
                const double dx = k.rect.midX() - kPress.x, dy = k.rect.midY() - kPress.y;
                const double along = dx * r.ux + dy * r.uy;
                if (along < 30 || (r.uy == 0 ? dy : dx) != 0) continue;
                if (brightness(f, k.slot) > level) {
                    level = brightness(f, k.slot);
                    best = along;
                }
            }
            EXPECT_NEAR(best, r.speed * age, 20) << r.effect.name << " at age " << age;
        }
    }
    // The comet leaves nothing but the end of its tail to the left.
    const Frame comet = render(ReactiveEffect::e20(), 0.3, {kPress}, lines());
    EXPECT_LT(brightness(comet, lineSlot(-200, 0)), 30);
}

TEST(Sweeps, CrossAndPillarFadeAtTheirRates) {
    // At the pressed key: e^(-4 age) for the cross, e^(-3 age) for the pillar.
    EXPECT_EQ(brightness(render(ReactiveEffect::e4(), 0.25, {kPress}, lines()), kPressed),
              static_cast<int>(255 * std::exp(-1.0)));
    EXPECT_EQ(brightness(render(ReactiveEffect::e16(), 0.25, {kPress}, lines()), kPressed),
              static_cast<int>(255 * std::exp(-0.75)));
    // The pillar dims 1/480 per unit up or down.
    const Frame pillar = render(ReactiveEffect::e16(), 0, {kPress}, lines());
    EXPECT_EQ(brightness(pillar, lineSlot(0, 240)), static_cast<int>(255 * (1 - 240.0 / 480)));
    EXPECT_EQ(at(pillar, kPressed), bytesOf(hsv(0.25, 0.6, 1)));

    // Along an arm of the cross the light weakens to 0.15 of full at most.
    const KeySlots arm = {keyAt(0, 20, 100), keyAt(1, 620, 100), keyAt(2, 20, 200)};
    const Frame cross = render(ReactiveEffect::e4(), 0, {pressAt(20, 100, 0)}, arm);
    EXPECT_EQ(brightness(cross, 1), static_cast<int>(255 * 0.15));
    EXPECT_EQ(brightness(cross, 2), static_cast<int>(255 * (1 - 100.0 / 700)));
}

TEST(Sweeps, CrossBandsFollowTheKeySize) {
    // A wide key is in the column of a press 40 units beside its centre; a
    // narrow one is not.
    const KeySlots keys = {KeySlot{0, "wide", 0, Rect{250, 95, 100, 10}},
                           KeySlot{1, "narrow", 0, Rect{295, 295, 10, 10}}};
    const Frame f = render(ReactiveEffect::e4(), 0.1, {pressAt(260, 200, 0)}, keys);
    EXPECT_GT(brightness(f, 0), 0);
    EXPECT_EQ(brightness(f, 1), 0);
}

TEST(Sweeps, DropFallsInPaleBlueWhateverTheHue) {
    const ReactiveEffect& e = ReactiveEffect::e13();
    for (double hue : {0.0, 0.5, 0.9}) {
        Press p = kPress;
        p.hue = hue;
        const Bytes b = at(render(e, 0, {p}, lines()), kPressed);
        EXPECT_EQ(b, bytesOf(hsv(0.55 + 0.1 * hue, 0.6, 1)));
        EXPECT_GE(b[2], b[0]);
    }
    // Keys above the press never light.
    for (double age : {0.0, 0.4, 0.9}) {
        const Frame f = render(e, age, {kPress}, lines());
        for (double dy : {-100.0, -80.0, -60.0, -40.0, -20.0}) {
            EXPECT_EQ(brightness(f, lineSlot(0, dy)), 0);
        }
    }
}

TEST(Sweeps, LightningStrikesOneJaggedLineAndFlickers) {
    const ReactiveEffect& e = ReactiveEffect::e21();
    const int64_t pressed = 5 * 11 + 5;
    // Blue-white, a strobe in the first 0.3, then a fade.
    EXPECT_EQ(at(render(e, 0.1, {kPress}, square()), pressed), (Bytes{191, 216, 255}));
    EXPECT_EQ(at(render(e, 0.06, {kPress}, square()), pressed), (Bytes{47, 54, 63}));
    const double v = std::exp(-7 * 0.2);
    EXPECT_EQ(at(render(e, 0.5, {kPress}, square()), pressed), bytesOf(Rgb{0.75 * v, 0.85 * v, v}));
    // Within each 40-unit band of rows the bolt is one stroke under 48 units
    // wide; the same press strikes the same bolt every time.
    const Frame f = render(e, 0.1, {kPress}, square());
    EXPECT_EQ(render(e, 0.1, {kPress}, square()), f);
    for (int row = 0; row <= 5; ++row) {
        double lo = 1e9, hi = -1e9;
        for (int col = 0; col < 11; ++col) {
            const KeySlot& k = square()[static_cast<size_t>(row * 11 + col)];
            if (brightness(f, k.slot) == 0) continue;
            lo = std::min(lo, k.rect.midX());
            hi = std::max(hi, k.rect.midX());
        }
        ASSERT_LE(lo, hi) << "row " << row << " has no bolt";
        EXPECT_LT(hi - lo, 48) << "row " << row;
    }
}

}  // namespace
}  // namespace ovik
