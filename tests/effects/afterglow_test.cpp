// The per-key afterglow effects on the built-in K99 map: light where a key is
// pressed, held at full strength, fading after release at each effect's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "boards/key_map.h"
#include "effects/reactive_effect.h"

namespace ovik {
namespace {

using Bytes = std::array<uint8_t, 3>;

const KeySlot& k99Key(int64_t code) {
    const KeySlots& keys = KeyMap::k99();
    const auto it =
        std::find_if(keys.begin(), keys.end(), [code](const KeySlot& k) { return k.code == code; });
    EXPECT_NE(it, keys.end()) << "no key with usage " << code;
    return *it;
}

Press pressOn(const KeySlot& key, double t, double hue = 0, std::optional<double> up = {}) {
    return Press{key.slot, key.rect.midX(), key.rect.midY(), t, hue, up};
}

Frame render(const ReactiveEffect& e, double t, const Presses& presses, double speed = 1,
             const KeySlots& keys = KeyMap::k99()) {
    return e.render(t, presses, {}, speed, keys);
}

Bytes at(const Frame& f, int64_t slot) {
    const size_t i = static_cast<size_t>(slot) * 3;
    return {f[i], f[i + 1], f[i + 2]};
}

bool othersBlack(const Frame& f, int64_t lit) {
    for (size_t i = 0; i < f.size(); ++i) {
        if (static_cast<int64_t>(i / 3) != lit && f[i] != 0) return false;
    }
    return true;
}

const int64_t kA = 4, kJ = 13;

TEST(Afterglow, TheSixAreKeyPressEffectsInCatalogueOrder) {
    std::vector<std::string> names;
    for (const ReactiveEffect& e : ReactiveEffect::all()) {
        EXPECT_FALSE(e.ambient || e.music || e.screen || e.renderT) << e.name;
        names.push_back(e.name);
    }
    // The six keep their relative order among the other effects.
    const std::vector<std::string> six = {
        "余辉(彩虹)", "余辉(白色 + 彩虹底)", "星光 + 余辉", "轨迹", "反向余辉", "打字速度"};
    std::vector<std::string> found;
    for (const std::string& n : names) {
        if (std::find(six.begin(), six.end(), n) != six.end()) found.push_back(n);
    }
    EXPECT_EQ(found, six);
    EXPECT_EQ(&ReactiveEffect::e0(), &ReactiveEffect::e0());
}

TEST(Afterglow, RainbowGlowLightsThePressedKeyAndFadesAfterRelease) {
    const ReactiveEffect& e = ReactiveEffect::e0();
    const KeySlot& a = k99Key(kA);

    EXPECT_EQ(render(e, 5, {}), Frame(kFrameBytes, 0));
    EXPECT_EQ(render(ReactiveEffect::e10(), 5, {}), Frame(kFrameBytes, 0));

    // Held: full hue, nothing else lit, however long ago it went down.
    Frame held = render(e, 12, {pressOn(a, 10)});
    EXPECT_EQ(at(held, a.slot), (Bytes{255, 0, 0}));
    EXPECT_TRUE(othersBlack(held, a.slot));

    // Released at 11: 1/e of full 1 / 2.2 s later, about nothing after 3 s.
    const Press released = pressOn(a, 10, 0, 11.0);
    EXPECT_EQ(at(render(e, 11, {released}), a.slot), (Bytes{255, 0, 0}));
    EXPECT_EQ(at(render(e, 11 + 1 / 2.2, {released}), a.slot), (Bytes{93, 0, 0}));
    EXPECT_EQ(at(render(e, 14, {released}), a.slot), (Bytes{0, 0, 0}));
    // At double speed the same fade takes half as long.
    EXPECT_EQ(at(render(e, 11 + 1 / 4.4, {released}, 2), a.slot), (Bytes{93, 0, 0}));
}

TEST(Afterglow, RainbowGlowTakesTheChannelMaximumOfTwoPresses) {
    const KeySlot& a = k99Key(kA);
    const Frame f =
        render(ReactiveEffect::e0(), 10.1, {pressOn(a, 10, 0, 10.05), pressOn(a, 10.06, 1.0 / 12)});
    // hsv(0) = (1, 0, 0) and hsv(1/12) = (1, 0.5, 0).
    EXPECT_EQ(at(f, a.slot), (Bytes{255, 127, 0}));
}

// The rainbow glow, key by key: every press of the key's slot folded in
// press order into the key's colour.
Frame rainbowByKey(double t, const Presses& presses, double s, const KeySlots& keys) {
    return ReactiveEffect::pack(keys, [&](const KeySlot& key) {
        Rgb c;
        for (const Press& p : presses) {
            if (p.slot != key.slot) continue;
            const double w = p.up ? std::exp(-2.2 * s * (t - *p.up)) : 1.0;
            const Rgb h = ReactiveEffect::hsv(p.hue, 1, 1);
            c = Rgb{std::max(c.r, h.r * w), std::max(c.g, h.g * w), std::max(c.b, h.b * w)};
        }
        return c;
    });
}

TEST(Afterglow, RainbowGlowMatchesTheKeyByKeyFold) {
    // Two keys share slot 7; slots 0, 127 and ones outside the frame take
    // presses too; slot 9 has no key.
    const KeySlots keys = {
        KeySlot{7, "a", 4, Rect{0, 0, 10, 10}},    KeySlot{3, "b", 5, Rect{10, 0, 10, 10}},
        KeySlot{7, "c", 6, Rect{20, 0, 10, 10}},   KeySlot{0, "d", 7, Rect{30, 0, 10, 10}},
        KeySlot{127, "e", 8, Rect{40, 0, 10, 10}}, KeySlot{128, "f", 9, Rect{50, 0, 10, 10}},
        KeySlot{-1, "g", 10, Rect{60, 0, 10, 10}}};
    const struct {
        const char* what;
        Presses presses;
    } cases[] = {
        {"none", {}},
        {"one held", {Press{3, 0, 0, 9, 0.25, {}}}},
        {"a shared slot, three presses",
         {Press{7, 0, 0, 8, 0.1, 8.5}, Press{7, 0, 0, 9, 0.6, {}}, Press{7, 0, 0, 9.5, 0.9, 9.7}}},
        {"the ends of the frame and past them",
         {Press{0, 0, 0, 9, 0.3, 9.2}, Press{127, 0, 0, 9, 0.5, {}}, Press{128, 0, 0, 9, 0.1, {}},
          Press{-1, 0, 0, 9, 0.7, {}}, Press{500, 0, 0, 9, 0.2, {}}}},
        {"a slot without a key, then the others",
         {Press{9, 0, 0, 9, 0.4, {}}, Press{3, 0, 0, 9.1, 0.8, 9.3},
          Press{7, 0, 0, 9.2, 0.05, {}}}},
    };
    for (const auto& c : cases) {
        for (double speed : {1.0, 2.5}) {
            EXPECT_EQ(ReactiveEffect::e0().render(10, c.presses, {}, speed, keys),
                      rainbowByKey(10, c.presses, speed, keys))
                << c.what << " at speed " << speed;
        }
    }
    // Every slot of the frame pressed at once, with presses to spare.
    Presses all;
    KeySlots full;
    for (int64_t slot = 0; slot < static_cast<int64_t>(kFrameSlots); ++slot) {
        full.push_back(KeySlot{slot, "k", 4, Rect{0, 0, 1, 1}});
        all.push_back(Press{slot, 0, 0, 9, double(slot) / 128, 9.5});
        all.push_back(Press{slot, 0, 0, 9.6, double(slot % 7) / 7, {}});
    }
    EXPECT_EQ(ReactiveEffect::e0().render(10, all, {}, 1, full), rainbowByKey(10, all, 1, full));
}

TEST(Afterglow, WhiteOverRainbowShowsTheBaseAndFlashesWhite) {
    const ReactiveEffect& e = ReactiveEffect::e1();
    // A key centred at x = 0 at t = 0: 0.22 of pure red.
    const KeySlots edge = {KeySlot{5, "edge", 4, Rect{0, 100, 0, 10}}};
    EXPECT_EQ(at(render(e, 0, {}, 1, edge), 5), (Bytes{56, 0, 0}));

    const KeySlot& j = k99Key(kJ);
    EXPECT_EQ(at(render(e, 20, {pressOn(j, 19)}), j.slot), (Bytes{255, 255, 255}));
    // Every channel at least e^(-3 * 0.5) half a second after release.
    const Bytes fading = at(render(e, 21.5, {pressOn(j, 19, 0, 21.0)}), j.slot);
    for (uint8_t c : fading) EXPECT_GE(c, 56);  // 255 * e^-1.5 = 56.9
    EXPECT_EQ(*std::min_element(fading.begin(), fading.end()), 56);
}

TEST(Afterglow, StarlightIsDarkAtTimeZeroOnSlotZeroUnlessPressed) {
    const ReactiveEffect& e = ReactiveEffect::e7();
    const KeySlot& esc = k99Key(41);
    ASSERT_EQ(esc.slot, 0);
    EXPECT_EQ(at(render(e, 0, {}), 0), (Bytes{0, 0, 0}));
    EXPECT_EQ(at(render(e, 0, {pressOn(esc, -0.1)}), 0), (Bytes{255, 255, 255}));
    // 1 / 2.5 s after release at speed 1 every channel is at least 1/e.
    const Bytes fading = at(render(e, 0, {pressOn(esc, -1, 0, -0.4)}), 0);
    for (uint8_t c : fading) EXPECT_GE(c, 93);
}

TEST(Afterglow, TrailDimsEachKeyByThePressesAfterIt) {
    const ReactiveEffect& e = ReactiveEffect::e10();
    // Eleven presses on eleven keys, all at the render time (no time decay).
    const KeySlots& keys = KeyMap::k99();
    Presses presses;
    for (size_t i = 0; i < 11; ++i) presses.push_back(pressOn(keys[20 + i], 30, 0, 30.0));
    const Frame f = render(e, 30, presses);
    EXPECT_EQ(at(f, keys[20].slot), (Bytes{0, 0, 0}));    // the oldest is cut off
    EXPECT_EQ(at(f, keys[21].slot), (Bytes{25, 0, 0}));   // tenth newest: 0.1
    EXPECT_EQ(at(f, keys[29].slot), (Bytes{229, 0, 0}));  // second newest: 0.9
    EXPECT_EQ(at(f, keys[30].slot), (Bytes{255, 0, 0}));  // newest: 1
    // With exactly ten the oldest still lights at 0.1.
    presses.erase(presses.begin());
    EXPECT_EQ(at(render(e, 30, presses), keys[21].slot), (Bytes{25, 0, 0}));
    // The trail fades from the press time, held or not.
    const Frame later = render(e, 30 + 1 / 0.35, {pressOn(keys[40], 30)});
    EXPECT_EQ(at(later, keys[40].slot), (Bytes{93, 0, 0}));
}

TEST(Afterglow, ReverseGlowCutsPressedKeysOutOfTheBase) {
    const ReactiveEffect& e = ReactiveEffect::e11();
    const KeySlot& a = k99Key(kA);
    const Bytes base = at(render(e, 40, {}), a.slot);
    ASSERT_GT(*std::max_element(base.begin(), base.end()), 100);

    EXPECT_EQ(at(render(e, 40, {pressOn(a, 39.5)}), a.slot), (Bytes{0, 0, 0}));
    // Half a second after release it is back to 1 - 1/e of the base.
    const Bytes back = at(render(e, 40, {pressOn(a, 39, 0, 39.5)}), a.slot);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(back[c], base[c] * (1 - std::exp(-1.0)), 1.0) << "channel " << c;
    }
}

TEST(Afterglow, TypingSpeedColoursTheBoardByTheRate) {
    const ReactiveEffect& e = ReactiveEffect::e14();
    const KeySlots& keys = KeyMap::k99();
    // Idle: hsv(0.62, 1, 0.25) everywhere.
    const Frame idle = render(e, 50, {pressOn(keys[3], 40, 0, 40.1)});
    for (const KeySlot& k : keys) EXPECT_EQ(at(idle, k.slot), (Bytes{0, 17, 63})) << k.name;

    // Twelve presses within 1.5 s: full red, the held key white.
    Presses fast;
    for (size_t i = 0; i < 11; ++i)
        fast.push_back(pressOn(keys[10 + i], 49 + 0.1 * i, 0, 49.05 + 0.1 * i));
    fast.push_back(pressOn(keys[60], 49.9));
    const Frame hot = render(e, 50, fast);
    EXPECT_EQ(at(hot, keys[80].slot), (Bytes{255, 0, 0}));
    EXPECT_EQ(at(hot, keys[60].slot), (Bytes{255, 255, 255}));
}

TEST(Afterglow, SlotsPastTheFrameAreNeverWritten) {
    KeySlots keys = {KeySlot{127, "last", 4, Rect{600, 200, 30, 30}},
                     KeySlot{128, "past", 5, Rect{630, 200, 20, 30}},
                     KeySlot{5000, "far", 6, Rect{10, 10, 20, 20}},
                     KeySlot{-3, "negative", 7, Rect{40, 10, 20, 20}}};
    Presses presses;
    for (const KeySlot& k : keys) presses.push_back(pressOn(k, 9.9));
    for (const ReactiveEffect& e : ReactiveEffect::all()) {
        const Frame f = e.render(10, presses, {}, 1, keys);
        ASSERT_EQ(f.size(), kFrameBytes) << e.name;
        EXPECT_TRUE(othersBlack(f, 127)) << e.name;
    }
    EXPECT_EQ(at(ReactiveEffect::e0().render(10, presses, {}, 1, keys), 127), (Bytes{255, 0, 0}));
}

}  // namespace
}  // namespace ovik
