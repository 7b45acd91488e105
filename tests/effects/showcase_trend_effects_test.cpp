/*
 * Checks the trend effect catalogue against a hand-written table that pairs each effect name with
 * its period, flags and underlying scene. The scene functions are wrapped into one callable shape,
 * so a test can work out a key's colour straight from the scene and compare it with the bytes that
 * renderT produces. Effects are looked up by name for drawing and timing, but by position for
 * catalogue order. Music entries read the same shared meter as the effects, so both sides must ask
 * for the same time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "boards/transform.h"
#include "effects/meters.h"
#include "effects/showcase/trend_effects.h"
#include "effects/showcase/trend_frame.h"
#include "effects/showcase/trend_scenes.h"

namespace ovik {
namespace {

using namespace TrendFx;

// What each entry shows: its scene at (t, x, y) on box g, for a frame at
// effect time t (music scenes hear the meter's frame for t).
using Expect = std::function<Rgb(double t, double x, double y, const TransFx::G& g)>;

struct Entry {
    std::string name;
    // The loop and reverse checks read this for non-music entries only; a music scene wraps by the
    // period passed to heard().
    double period;
    bool music;
    bool ss;
    Expect scene;
};

Expect heard(Rgb (*scene)(double, double, double, const TransFx::G&, const Aud&), double period) {
    return [scene, period](double t, double x, double y, const TransFx::G& g) {
        // The meter is read at the unwrapped t, while the scene gets the phase: t = 10 with period
        // 8 reads the meter at 10 but draws phase 2.
        const Aud a(AudioMeter::shared().read(t));
        return scene(fm(t, period), x, y, g, a);
    };
}

template <class F>
Expect framed(F make) {
    // Builds the whole frame state anew for each sampled point, then evaluates it there, so no
    // state carries over between points.
    return [make](double t, double x, double y, const TransFx::G& g) { return make(t, g)(x, y); };
}

Expect flameOf(size_t i) {
    return [i](double t, double x, double y, const TransFx::G& g) {
        return flame(t, x, y, g, firePals()[i].stops);
    };
}

const std::vector<Entry>& table() {
    // Order matters: entries are compared with the catalogue by index, and the flames must stay at
    // 6 to 8.
    static const std::vector<Entry> t{
        {"烈焰之眼", 8, true, false, heard(eye, 8)},
        {"放射频谱", 16, true, false, heard(rays, 16)},
        {"警灯", 8, false, false, police},
        {"光球群", 12, false, false, framed(orbsFrame)},
        {"积雪", 14, false, false, framed(snowFrame)},
        {"水彩晕染", 16, false, false, framed(watercolorFrame)},
        {"烈焰·蓝焰", 12, false, false, flameOf(0)},
        {"烈焰·紫焰", 12, false, false, flameOf(1)},
        {"烈焰·绿焰", 12, false, false, flameOf(2)},
        {"重力弹球", 12, false, false, framed(ballsFrame)},
        {"时空隧道", 10, false, false, tunnel},
        {"合成波网格", 8, false, true, synthwave},
        {"Lofi 慢调", 40, false, false, framed(lofiFrame)},
    };
    return t;
}

const ReactiveEffect& byName(const std::string& name) {
    for (const ReactiveEffect& e : trendEffects()) {
        if (e.name == name) return e;
    }
    // ADD_FAILURE only records the failure and carries on. There is no effect to return a
    // reference to, so the process has to end here.
    ADD_FAILURE() << "no effect " << name;
    std::abort();
}

double lim(double c) {
    // NaN is caught first because comparisons with it are false, so std::max and std::min would
    // pass it through.
    return std::isnan(c) ? 0 : std::min(std::max(c, 0.0), 1.0);
}

TEST(TrendEffects, ThirteenEffectsInCatalogueOrderWithTheirFlags) {
    const auto& list = trendEffects();
    // Must stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(list.size(), table().size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, table()[i].name) << i;
        EXPECT_TRUE(list[i].ambient) << list[i].name;
        EXPECT_EQ(list[i].music, table()[i].music) << list[i].name;
        EXPECT_FALSE(list[i].screen) << list[i].name;
        EXPECT_TRUE(list[i].renderT) << list[i].name;
        EXPECT_TRUE(list[i].render) << list[i].name;
    }
    // Built once: the same list every time.
    EXPECT_EQ(&trendEffects(), &list);
}

TEST(TrendEffects, FlameEntriesFollowThePalettes) {
    const auto& list = trendEffects();
    const auto& pals = firePals();
    ASSERT_EQ(pals.size(), 3u);
    for (size_t i = 0; i < pals.size(); ++i) {
        // The first flame sits at index 6, so palette 2 belongs to entry 8.
        EXPECT_EQ(list[6 + i].name, "烈焰·" + pals[i].name);
    }
}

// Every key of the K99 shows its entry's scene at the key centre (nine
// samples a quarter key apart for the supersampled entry), at phase t.
TEST(TrendEffects, EveryEntryDrawsItsSceneOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    const Lay l = lay(keys);
    // Below the shortest period, 8, so scenes that take t unwrapped see the same value as the
    // effect's phase.
    const double t = 2.3;
    for (const Entry& e : table()) {
        const Frame f = byName(e.name).renderT(t, 1, keys, Transform{});
        ASSERT_EQ(f.size(), kFrameBytes) << e.name;
        int off = 0;
        for (const KeySlot& k : keys) {
            const double x = k.rect.midX() / l.unit, y = k.rect.midY() / l.unit;
            Rgb want;
            if (e.ss) {
                // Quarter-key steps in scene units put the outer samples halfway between the
                // centre and the key's edges.
                const double hw = k.rect.w / l.unit * 0.25, hh = k.rect.h / l.unit * 0.25;
                for (int i = -1; i <= 1; ++i) {
                    for (int j = -1; j <= 1; ++j) {
                        const Rgb s = e.scene(t, x + i * hw, y + j * hh, l.g);
                        // Each sample is limited before averaging: one sample of 2 among eight
                        // zeros gives 1/9, byte 28, not 2/9, byte 56.
                        want.r += lim(s.r) / 9;
                        want.g += lim(s.g) / 9;
                        want.b += lim(s.b) / 9;
                    }
                }
            } else {
                const Rgb s = e.scene(t, x, y, l.g);
                want = {lim(s.r), lim(s.g), lim(s.b)};
            }
            // Bytes are addressed by the key's slot, not by its position in the list.
            const size_t at = static_cast<size_t>(k.slot) * 3;
            const double ch[3] = {want.r, want.g, want.b};
            for (int c = 0; c < 3; ++c) {
                // One level of slack, because rounding in the sums can carry a value across a
                // whole number before floor.
                if (std::abs(f[at + c] - std::floor(ch[c] * 255)) > 1) ++off;
            }
        }
        EXPECT_EQ(off, 0) << e.name;
    }
}

TEST(TrendEffects, SpeedAndReverseMoveAllButTheMusicEffects) {
    const KeySlots& keys = KeyMap::k99();
    const Transform rev{false, false, true};
    for (const Entry& e : table()) {
        const ReactiveEffect& fx = byName(e.name);
        const Frame plain = fx.renderT(1.7, 1, keys, Transform{});
        if (e.music) {
            // Locked to the music clock.
            EXPECT_EQ(fx.renderT(1.7, 2.5, keys, Transform{}), plain) << e.name;
            EXPECT_EQ(fx.renderT(1.7, 1, keys, rev), plain) << e.name;
            continue;
        }
        // Twice as fast: time 1.7 at speed 2 is time 3.4.
        EXPECT_EQ(fx.renderT(1.7, 2, keys, Transform{}), fx.renderT(3.4, 1, keys, Transform{}))
            << e.name;
        // Backwards: time 1.7 reversed is the period minus 1.7.
        EXPECT_EQ(fx.renderT(1.7, 1, keys, rev), fx.renderT(e.period - 1.7, 1, keys, Transform{}))
            << e.name;
        // And the loop closes: just before the period looks like the start.
        const Frame start = fx.renderT(0, 1, keys, Transform{});
        // The full period would wrap to phase 0 and match trivially; stopping just short tests the
        // real end of the loop.
        const Frame end = fx.renderT(e.period - 1e-6, 1, keys, Transform{});
        int worst = 0;
        for (size_t i = 0; i < start.size(); ++i)
            worst = std::max(worst, std::abs(start[i] - end[i]));
        EXPECT_LE(worst, 2) << e.name;
    }
}

TEST(TrendEffects, EveryEffectRendersALitFrameOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    for (const ReactiveEffect& fx : trendEffects()) {
        const Frame f = fx.renderT(5.25, 1, keys, Transform{});
        ASSERT_EQ(f.size(), kFrameBytes) << fx.name;
        int lit = 0;
        for (const KeySlot& k : keys) {
            const size_t at = static_cast<size_t>(k.slot) * 3;
            // The bytes are promoted to int before adding, so the sum cannot wrap at 255.
            if (f[at] + f[at + 1] + f[at + 2] > 0) ++lit;
        }
        // Integer division rounds down: for 99 keys the bound is 24, so at least 25 must be lit.
        EXPECT_GT(lit, static_cast<int>(keys.size()) / 4) << fx.name;
        // The key-press render draws the same, unmirrored and forwards.
        EXPECT_EQ(fx.render(5.25, Presses{}, HeldSlots{}, 1, keys), f) << fx.name;
    }
}

}  // namespace
}  // namespace ovik
