// The rainbow dye, dark ripple, links, diamonds, bubbles, petals and hearts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "effects/color_routines.h"
#include "effects/option_store.h"
#include "effects/press_bodies.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

const KeySlots& line() {
    static const KeySlots keys = lineOfKeys(90);
    return keys;
}

double hueOf(const Bytes& b) {
    return toHsv(Rgb{b[0] / 255.0, b[1] / 255.0, b[2] / 255.0}).h;
}

// Sets a diamond option on the boards without a prefix of their own for the
// life of the object.
class DiamondOption {
  public:
    DiamondOption(const char* key, const char* value, const char* restore)
        : key_(key), restore_(restore) {
        setOpt(key_, value, "lights.");
    }
    ~DiamondOption() { setOpt(key_, restore_, "lights."); }

  private:
    const char* key_;
    const char* restore_;
};

TEST(RainbowDye, IdleBoardIsAFaintBlueBlackAndABaseFillsIt) {
    for (const KeySlot& k : line()) {
        EXPECT_EQ(at(rainbowDyeFrame(10, std::nullopt, {}, 1, line()), k.slot), (Bytes{5, 5, 7}));
    }
    const Frame based = rainbowDyeFrame(10, 1.0 / 3 + 0.72, {}, 1, line());
    for (const KeySlot& k : line()) {
        EXPECT_EQ(at(based, k.slot), bytesOf(ReactiveEffect::hsv(1.0 / 3 + 0.72, 1, 0.7)));
    }
}

TEST(RainbowDye, FrontSpreadsAndTheHueTurnsBehindIt) {
    const Press p = pressAt(0, 100, 0, 0.1);
    const Frame f = rainbowDyeFrame(0.5, std::nullopt, {&p, 1}, 1, line());
    // The front is at 260 units: white there, untouched beyond.
    EXPECT_EQ(at(f, 26), (Bytes{255, 255, 255}));
    EXPECT_EQ(at(f, 40), (Bytes{5, 5, 7}));
    // Behind it the hue has turned 0.8 per age unit since the front passed.
    EXPECT_NEAR(hueOf(at(f, 0)), 0.1 + 0.8 * 0.5, 0.01);
    EXPECT_NEAR(hueOf(at(f, 15)), 0.1 + 0.8 * (0.5 - 150.0 / 520), 0.01);
    EXPECT_EQ(brightness(f, 0), static_cast<int>(0.7 * 255));
    // After 0.9 age units the turning stops: p.hue + 0.72.
    const Frame settled = rainbowDyeFrame(3, std::nullopt, {&p, 1}, 1, line());
    EXPECT_EQ(at(settled, 0), bytesOf(ReactiveEffect::hsv(0.1 + 0.72, 1, 0.7)));
    // A newer press that has reached a key wins there.
    const Presses two = {p, pressAt(300, 100, 0.3, 0.6)};
    const Frame both = rainbowDyeFrame(0.5, 0.0, two, 1, line());
    EXPECT_NEAR(hueOf(at(both, 30)), 0.6 + 0.8 * 0.2, 0.01);
    EXPECT_NEAR(hueOf(at(both, 5)), 0.1 + 0.8 * (0.5 - 50.0 / 520), 0.01);
}

TEST(DarkRipple, DarkRingRunsThroughTheRainbow) {
    const ReactiveEffect& e = ReactiveEffect::e26();
    // Without presses: the rainbow at 75 %.
    const Frame idle = render(e, 2, {}, line());
    for (const KeySlot& k : line()) {
        EXPECT_EQ(at(idle, k.slot),
                  bytesOf(ReactiveEffect::hsv(0.7 * k.rect.midX() / 655 - 0.24, 1, 0.75)));
    }
    // A ring at 400 units per age unit darkens the keys it passes to 5 %.
    const Frame f = render(e, 2, {pressAt(0, 100, 1.5)}, line());
    EXPECT_EQ(brightness(f, 20), static_cast<int>(255 * 0.75 * (1 - 0.95 * (1 - 0.5 / 1.6))));
    EXPECT_EQ(at(f, 45), at(idle, 45));
    EXPECT_EQ(at(f, 0), at(idle, 0));
}

TEST(LinksFrame, LightRunsFromTheOlderToTheNewerPress) {
    const PressPair pair{pressAt(100, 100, 10, 2.0 / 3), pressAt(300, 100, 10.5, 0)};
    EXPECT_TRUE(allDark(linksFrame(11, {}, 1, line())));

    // Fully drawn once b is a sixth of an age unit old.
    const Frame f = linksFrame(10.7, {&pair, 1}, 1, line());
    for (const KeySlot& k : line()) {
        const double x = k.rect.midX();
        if (x >= 100 && x <= 300) {
            EXPECT_GT(brightness(f, k.slot), 100) << x;
        }
        if (x <= 40 || x >= 360) {
            EXPECT_EQ(brightness(f, k.slot), 0) << x;
        }
    }
    // Blue at the older key turning to red at the newer one.
    EXPECT_NEAR(hueOf(at(f, 10)), 2.0 / 3, 0.01);
    EXPECT_NEAR(hueOf(at(f, 20)), 1.0 / 3, 0.01);
    EXPECT_LT(hueOf(at(f, 29)), 0.05);
    // Half drawn at a twelfth.
    const Frame half = linksFrame(10.5 + 1.0 / 12, {&pair, 1}, 1, line());
    EXPECT_GT(brightness(half, 15), 0);
    EXPECT_EQ(brightness(half, 26), 0);
    // Fading from the newer press: e^(-2.2 age).
    EXPECT_EQ(brightness(linksFrame(11.5, {&pair, 1}, 1, line()), 20),
              static_cast<int>(255 * std::exp(-2.2)));
}

TEST(Diamonds, RingsAreSquaresOnTheirCorners) {
    // Keys at Manhattan distance 180 on an axis and on the diagonal, and one
    // at straight distance 180 on the diagonal.
    const double r = 180 / std::numbers::sqrt2;
    const KeySlots keys = {keyAt(0, 300, 300), keyAt(1, 480, 300), keyAt(2, 390, 390),
                           keyAt(3, 300 + r, 300 + r), keyAt(4, 300, 120)};
    for (const ReactiveEffect* e : {&ReactiveEffect::e28(), &ReactiveEffect::e28b()}) {
        const Frame f = render(*e, 0.4, {pressAt(300, 300, 0, 0.3)}, keys);
        EXPECT_GT(brightness(f, 1), 150) << e->name;
        EXPECT_EQ(at(f, 1), at(f, 2)) << e->name;
        EXPECT_EQ(at(f, 1), at(f, 4)) << e->name;
        EXPECT_LT(brightness(f, 3), 5) << e->name;
    }
    // One ring, or four one behind the other.
    KeySlots axis;
    for (int i = 0; i < 40; ++i) axis.push_back(keyAt(i, 300 + 10.0 * i, 300));
    auto bumps = [&](const Frame& f) {
        int n = 0;
        for (int i = 1; i + 1 < 40; ++i) {
            const int b = brightness(f, i);
            n += b > 10 && b > brightness(f, i - 1) && b >= brightness(f, i + 1);
        }
        return n;
    };
    const Press p = pressAt(300, 300, 0, 0.3);
    EXPECT_EQ(bumps(render(ReactiveEffect::e28(), 0.7, {p}, axis)), 1);
    EXPECT_EQ(bumps(render(ReactiveEffect::e28b(), 0.7, {p}, axis)), 4);
}

TEST(Diamonds, ColourModes) {
    const KeySlots keys = {keyAt(0, 300, 300), keyAt(1, 480, 300), keyAt(2, 390, 390),
                           keyAt(3, 300, 480)};
    const Press p = pressAt(300, 300, 0, 3.0 / 12);
    auto frame = [&](const ReactiveEffect& e) { return render(e, 0.4, {p}, keys); };
    // Default: the press hue, turning with distance.
    EXPECT_NEAR(hueOf(at(frame(ReactiveEffect::e28()), 1)), 0.25 + 180.0 / 2000, 0.01);
    {
        DiamondOption random("lights.diamond.cmode", "1", "0");
        const Frame f = frame(ReactiveEffect::e28());
        EXPECT_EQ(frame(ReactiveEffect::e28()), f);
        EXPECT_EQ(std::set<Bytes>({at(f, 1), at(f, 2), at(f, 3)}).size(), 3u);
        EXPECT_NEAR(hueOf(at(f, 1)), hash01(p.t, 1 + 0.37), 0.01);
    }
    {
        // Press hue 3/12 is the fourth of seven colours.
        DiamondOption seven("lights.diamond.cmode", "2", "0");
        EXPECT_NEAR(hueOf(at(frame(ReactiveEffect::e28()), 2)), 3.0 / 7, 0.01);
    }
    {
        DiamondOption chosen("lights.diamond.cmode", "3", "0");
        DiamondOption red("lights.diamond.color", "#FF0000", "#00D8FF");
        for (const ReactiveEffect* e : {&ReactiveEffect::e28(), &ReactiveEffect::e28b()}) {
            const Frame f = frame(*e);
            for (int64_t s = 1; s <= 3; ++s) {
                EXPECT_GT(at(f, s)[0], 100) << e->name;
                EXPECT_EQ(at(f, s)[1], 0) << e->name;
                EXPECT_EQ(at(f, s)[2], 0) << e->name;
            }
        }
    }
}

TEST(Bubbles, BubblesRiseInCoolHues) {
    const ReactiveEffect& e = ReactiveEffect::e30();
    const KeySlots grid = gridOfKeys(8, 16, 25, 0, 40);  // 0..375 across, 40..215 down
    const Press p = pressAt(200, 215, 4, 0.9);
    const Frame start = render(e, 4, {p}, grid);
    EXPECT_GT(brightness(start, 7 * 16 + 8), 0);  // the first bubble leaves the pressed key
    const Frame f = render(e, 5, {p}, grid);
    int lit = 0;
    for (const KeySlot& k : grid) {
        if (brightness(f, k.slot) == 0) continue;
        ++lit;
        EXPECT_LT(k.rect.midY(), p.y - 10) << "bubble below its rise";
        EXPECT_LT(std::abs(k.rect.midX() - p.x), 100);
        const Bytes b = at(f, k.slot);
        EXPECT_LT(b[0], b[1]);
        EXPECT_LT(b[0], b[2]);
    }
    EXPECT_GT(lit, 0);
}

TEST(Petals, FivePetalsOpenAroundTheKey) {
    const ReactiveEffect& e = ReactiveEffect::e31();
    // Keys 60 units from the press, on the petals' axes and between them.
    KeySlots keys = {keyAt(0, 300, 300)};
    for (int k = 0; k < 5; ++k) {
        const double on = -0.12 + 2 * std::numbers::pi * k / 5;
        const double off = (std::numbers::pi / 2 - 0.3) / 2.5 + 2 * std::numbers::pi * k / 5;
        keys.push_back(keyAt(1 + k, 300 + 60 * std::cos(on), 300 + 60 * std::sin(on)));
        keys.push_back(keyAt(6 + k, 300 + 60 * std::cos(off), 300 + 60 * std::sin(off)));
    }
    const Press p = pressAt(300, 300, 0, 0.6);
    const Frame f = render(e, 0.3, {p}, keys);
    for (int k = 0; k < 5; ++k) {
        EXPECT_GT(brightness(f, 1 + k), 100) << "petal " << k;
        EXPECT_EQ(brightness(f, 6 + k), 0) << "between petals " << k;
        // 60 units out the petal has the press colour.
        EXPECT_NEAR(hueOf(at(f, 1 + k)), 0.6, 0.01);
    }
    // A warm white centre.
    EXPECT_EQ(at(render(e, 0, {p}, keys), 0), (Bytes{255, 242, 216}));
}

TEST(Hearts, HeartOutlineGrowsFromTheKey) {
    const ReactiveEffect& e = ReactiveEffect::e32();
    // The heart's top cusp lies 0.75 S above the press (f = 0), S = 30 + 70 age.
    const KeySlots keys = {keyAt(0, 300, 300), keyAt(1, 300, 300 - 22.5), keyAt(2, 300, 300 - 75),
                           keyAt(3, 500, 300)};
    const Press p = pressAt(300, 300, 0);
    const Frame f = render(e, 0, {p}, keys);
    EXPECT_EQ(at(f, 0), (Bytes{255, 38, 114}));
    EXPECT_EQ(at(f, 1), (Bytes{255, 38, 114}));
    EXPECT_EQ(brightness(f, 2), 0);
    EXPECT_EQ(brightness(f, 3), 0);
    const Frame g = render(e, 1, {p}, keys);
    EXPECT_EQ(brightness(g, 2), static_cast<int>(255 * (1 - 1 / 1.2)));
    // Just outside the outline (f = 0.05) is dark.
    const double Y = std::sqrt(1 + std::cbrt(0.05));
    const KeySlots edge = {keyAt(0, 300, 300 - (Y - 0.25) * 30)};
    EXPECT_EQ(brightness(render(e, 0, {p}, edge), 0), 0);
}

}  // namespace
}  // namespace ovik
