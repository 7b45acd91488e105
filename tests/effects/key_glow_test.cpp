// The typing-wake effects: where the glow and the rainbow band are lit and
// when, the press flash, and how the hold, lag and colour options act.
#include "effects/key_glow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/render_context.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

// Renders with the options stored under a prefix of the test's own.
class OptPrefix {
  public:
    explicit OptPrefix(std::string prefix) : prefix_(std::move(prefix)) {
        RenderContext::setOptPrefix(prefix_);
    }
    ~OptPrefix() { RenderContext::setOptPrefix(std::nullopt); }
    void set(const EffectOpt& o, const std::string& value) { setOpt(o.key, value, prefix_); }

  private:
    std::string prefix_;
};

const ReactiveEffect& glow() {
    return ReactiveEffect::eKeyGlow();
}
const ReactiveEffect& band() {
    return ReactiveEffect::eKeyGlowRainbow();
}

// Eleven keys in a row, slot i centred at (10 i, 100): 110 units wide.
const KeySlots& row11() {
    static const KeySlots keys = lineOfKeys(11);
    return keys;
}

bool lit(const Frame& f, int64_t slot) {
    return brightness(f, slot) > 0;
}

TEST(KeyGlow, TheTwoEffectsAndTheirOptions) {
    for (const ReactiveEffect* e : {&glow(), &band()}) {
        EXPECT_FALSE(e->ambient || e->music || e->screen) << e->name;
        EXPECT_FALSE(e->renderT) << e->name;
        EXPECT_TRUE(e->render) << e->name;
    }
    EXPECT_EQ(glow().name, "打字唤醒");
    EXPECT_EQ(band().name, "彩虹唤醒");
    EXPECT_EQ(&glow(), &ReactiveEffect::eKeyGlow());
    EXPECT_EQ(keyGlowFx("别名", true).name, "别名");

    const auto& table = effectOpts();
    ASSERT_EQ(table.count("打字唤醒"), 1u);
    ASSERT_EQ(table.count("彩虹唤醒"), 1u);
    EXPECT_EQ(table.at("打字唤醒"), (OptList{oKeyGlowColor(), oKeyGlowHold()}));
    EXPECT_EQ(table.at("彩虹唤醒"), (OptList{oKgRainbowColors(), oKgRainbowHold()}));
    EXPECT_EQ(oKeyGlowColor().key, "lights.keyglow.color");
    EXPECT_EQ(oKeyGlowHold().key, "lights.keyglow.hold");
    EXPECT_EQ(oKgRainbowColors().key, "lights.keyglowRainbow.colors");
    EXPECT_EQ(oKgRainbowHold().key, "lights.keyglowRainbow.lag");
    EXPECT_EQ(std::string(kgRainbowDefault), "#00B2FF,#00FF38,#DBFF00,#FF0F00,#FA00FF");
}

TEST(KeyGlow, NothingLiveGivesABlackFrame) {
    const KeySlots& keys = row11();
    struct Row {
        const char* what;
        Presses presses;
        KeySlots keys;
    };
    const std::vector<Row> rows = {
        {"no presses", {}, keys},
        {"no keys", {pressOn(keys[5], 10)}, {}},
        {"stamped after t", {pressOn(keys[5], 10.01)}, keys},
        // The glow's window is hold + 1.2 s, the band's 2.2 / speed + lag.
        {"older than both windows", {pressOn(keys[5], 10 - 3.25)}, keys},
    };
    for (const Row& r : rows) {
        for (const ReactiveEffect* e : {&glow(), &band()}) {
            EXPECT_EQ(render(*e, 10, r.presses, r.keys), Frame(kFrameBytes, 0))
                << e->name << ": " << r.what;
        }
    }
    // Just inside the windows something still shows: the far end of the
    // board, which the glow reached last and the band passes last.
    EXPECT_FALSE(allDark(render(glow(), 10, {pressOn(keys[0], 10 - 1.55)}, keys)));
    EXPECT_FALSE(allDark(render(band(), 10, {pressOn(keys[0], 10 - 1.5)}, keys)));
}

TEST(KeyGlow, LifeHoldsThenFadesOverACosine) {
    struct Row {
        double age, position, hold, life;
    };
    const std::vector<Row> rows = {
        {0.4, 0, 0.5, 1},      {0.5, 0, 0.5, 1},      // the fade starts at the hold
        {0.725, 0, 0.5, 0.5},                         // half way through the fade
        {0.95, 0, 0.5, 0},     {1.2, 1, 0.5, 1},      // a key one width away holds 0.75 s longer
        {1.475, 1, 0.5, 0.5},  {1.475, 2, 0.5, 0.5},  // positions beyond one width count as one
        {0.725, -1, 0.5, 0.5},                        // negative positions as 0
        {0.225, 0, 0, 0.5},                           // no hold: the fade starts at once
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(keyGlowLife(r.age, r.position, r.hold), r.life, 1e-12)
            << r.age << " " << r.position << " " << r.hold;
    }
    EXPECT_DOUBLE_EQ(keyGlowLife(0.3, 0.0), 1.0);  // default hold 0.5
    EXPECT_DOUBLE_EQ(keyGlowMaxAge(0.5), 1.7);
    EXPECT_DOUBLE_EQ(keyGlowMaxAge(0), 1.2);
}

TEST(KeyGlow, APressLightsItsKeyWhiteBlendedAtOnce) {
    OptPrefix opts("lights.keyglow-test-press.");
    const KeySlots& keys = row11();
    const Frame f = render(glow(), 10, {pressOn(keys[5], 10)}, keys);
    // The front starts at 0.112 W: the key itself is 0.784 covered, flashed
    // white by 0.55; its neighbour 10 units off is barely reached.
    EXPECT_EQ(at(f, 5), (Bytes{139, 186, 194}));
    EXPECT_EQ(at(f, 6), (Bytes{4, 9, 10}));
    EXPECT_EQ(at(f, 4), (Bytes{4, 9, 10}));
    for (int64_t s : {0, 1, 2, 3, 7, 8, 9, 10}) EXPECT_EQ(at(f, s), (Bytes{0, 0, 0})) << s;
    // After the flash and the near boost the key shows the colour at 0.88.
    const Frame later = render(glow(), 10.45, {pressOn(keys[5], 10)}, keys);
    EXPECT_EQ(at(later, 5), (Bytes{83, 202, 224}));  // #5FE6FF x 0.88
}

TEST(KeyGlow, TheFrontCrossesTheBoardInSpreadTimeOverSpeed) {
    OptPrefix opts("lights.keyglow-test-front.");
    const KeySlots& keys = row11();
    const Presses p = {pressOn(keys[5], 10)};
    struct Row {
        double speed, age;
        int64_t slot;
        bool on;
    };
    // Key 10 is 50 units (0.45 W) away: the front (0.112 W at the press, one
    // width per 0.7 s) reaches it after 0.24 s at speed 1, 0.12 s at speed 2.
    const std::vector<Row> rows = {
        {1, 0.23, 10, false}, {1, 0.3, 10, true},     {1, 0.3, 0, true},    {2, 0.11, 10, false},
        {2, 0.16, 10, true},  {0.5, 0.45, 10, false}, {0.5, 0.6, 10, true},
    };
    for (const Row& r : rows) {
        const Frame f = render(glow(), 10 + r.age, p, keys, r.speed);
        EXPECT_EQ(lit(f, r.slot), r.on) << r.speed << " " << r.age << " key " << r.slot;
    }
}

TEST(KeyGlow, HoldOptionSetsHowLongKeysStayLit) {
    const KeySlots& keys = row11();
    const Presses p = {pressOn(keys[0], 10)};
    struct Row {
        const char* hold;  // stored text
        double age;
        bool ownOn, farOn;  // key 0 (pressed), key 10 (one width away)
    };
    // The far key holds 0.68 s longer, and the front reaches it at 0.56 s.
    const std::vector<Row> rows = {
        {"0.5", 0.9, true, true},   {"0.5", 0.96, false, true},
        {"0.5", 1.55, false, true}, {"0.5", 1.65, false, false},
        {"0", 0.4, true, false},    {"0", 0.46, false, false},
        {"0", 0.8, false, true},    {"0", 1.15, false, false},
        {"9", 2.9, true, true},                                  // above 2.5 acts as 2.5
        {"9", 2.96, false, true},   {"-1", 0.46, false, false},  // below 0 acts as 0
        {"-1", 0.8, false, true},
    };
    for (const Row& r : rows) {
        OptPrefix opts(std::string("lights.keyglow-test-hold-") + r.hold + ".");
        opts.set(oKeyGlowHold(), r.hold);
        const Frame f = render(glow(), 10 + r.age, p, keys);
        EXPECT_EQ(lit(f, 0), r.ownOn) << "hold " << r.hold << " age " << r.age;
        EXPECT_EQ(lit(f, 10), r.farOn) << "hold " << r.hold << " age " << r.age;
    }
}

TEST(KeyGlow, ColourOptionAndNewestPressKeepTheBoardLit) {
    OptPrefix opts("lights.keyglow-test-colour.");
    opts.set(oKeyGlowColor(), "#FF0000");
    opts.set(oKeyGlowHold(), "1");
    const KeySlots& keys = row11();
    // Two presses 0.9 s apart: the first has faded from its own key, the
    // second holds the whole board lit.
    const Presses p = {pressOn(keys[0], 10), pressOn(keys[10], 10.9)};
    const Frame f = render(glow(), 11.7, p, keys);
    for (int64_t s = 0; s <= 10; ++s) EXPECT_EQ(at(f, s), (Bytes{224, 0, 0})) << s;
}

TEST(KeyGlow, ABoardNarrowerThanOneUnitCountsAsOneWide) {
    OptPrefix opts("lights.keyglow-test-narrow.");
    const KeySlots keys = {KeySlot{0, "a", 0, Rect{0, 0, 0.2, 0.2}},
                           KeySlot{1, "b", 0, Rect{0.3, 0, 0.2, 0.2}}};
    const Presses p = {pressOn(keys[0], 5)};
    // With W = 1 the front passes the key 0.3 away within 0.3 s; measured
    // by the board's own width (0.5) it would still be dark.
    const Frame f = render(glow(), 5.3, p, keys);
    EXPECT_EQ(at(f, 1), (Bytes{83, 202, 224}));
    EXPECT_FALSE(lit(render(glow(), 5.05, p, keys), 1));
}

// --- Rainbow wake --------------------------------------------------------------

TEST(KeyGlowRainbow, TheBandPassesEachKeyForTheLagLength) {
    OptPrefix opts("lights.keyglow-test-band.");
    const KeySlots& keys = row11();
    const Presses p = {pressOn(keys[0], 10)};
    struct Row {
        double speed, age;
        int64_t slot;
        bool on;
    };
    // The band runs at 0.95 W per second (104.5 units here) with a soft edge
    // of 0.07 W and is 1.05 s long: key 5, 50 units off, lights at about
    // 0.44 s and goes dark at about 1.49 s.
    const std::vector<Row> rows = {
        {1, 0.05, 0, true}, {1, 1.0, 0, true},  {1, 1.2, 0, false},   {1, 0.3, 5, false},
        {1, 0.6, 5, true},  {1, 1.45, 5, true}, {1, 1.6, 5, false},   {2, 0.3, 5, true},
        {2, 1.2, 5, true},  {2, 1.4, 5, false}, {0.5, 0.6, 5, false},
    };
    for (const Row& r : rows) {
        const Frame f = render(band(), 10 + r.age, p, keys, r.speed);
        EXPECT_EQ(lit(f, r.slot), r.on) << r.speed << " " << r.age << " key " << r.slot;
    }
}

TEST(KeyGlowRainbow, VerticalDistanceWeighsMore) {
    OptPrefix opts("lights.keyglow-test-vertical.");
    const KeySlots keys = {keyAt(0, 0, 0), keyAt(1, 200, 0), keyAt(2, 0, 200)};
    const Presses p = {pressOn(keys[0], 10)};
    // 210 units wide: the band runs 199.5 units a second. At 215 units out
    // it covers the key 200 across but not the one 200 down (230 by weight).
    const Frame f = render(band(), 10 + 215 / 199.5, p, keys);
    EXPECT_TRUE(lit(f, 1));
    EXPECT_FALSE(lit(f, 2));
}

TEST(KeyGlowRainbow, DefaultColoursDrawTheDriftingRainbow) {
    const KeySlots& keys = row11();
    const Presses p = {pressOn(keys[0], 10)};
    const double t = 10.3;
    auto expected = [&](int64_t slot) {
        const double x = (keys[static_cast<size_t>(slot)].rect.midX() + 5) / 110;
        const Rgb c = hsv(0.02 * t + 0.55 - 0.72 * x, 1, 1);
        return bytesOf({c.r * 0.88, c.g * 0.88, c.b * 0.88});
    };
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"lights.keyglow-test-rainbow-none.", ""},
        {"lights.keyglow-test-rainbow-upper.", "#00B2FF,#00FF38,#DBFF00,#FF0F00,#FA00FF"},
        {"lights.keyglow-test-rainbow-lower.", "#00b2ff,#00ff38,#dbff00,#ff0f00,#fa00ff"},
    };
    for (const auto& [prefix, stored] : rows) {
        OptPrefix opts(prefix);
        if (*stored) opts.set(oKgRainbowColors(), stored);
        const Frame f = render(band(), t, p, keys);
        for (int64_t s : {0, 1, 2}) EXPECT_EQ(at(f, s), expected(s)) << "'" << stored << "' " << s;
    }
}

TEST(KeyGlowRainbow, OtherColoursRunAsAGradientFromLeftToRight) {
    OptPrefix opts("lights.keyglow-test-gradient.");
    opts.set(oKgRainbowColors(), "#FF0000,#0000FF");
    const KeySlots& keys = row11();
    const Presses p = {pressOn(keys[0], 10), pressOn(keys[10], 10)};
    const Frame f = render(band(), 10.3, p, keys);
    const Bytes left = at(f, 0), right = at(f, 10);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 40);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 40);
    EXPECT_EQ(left[1], 0);  // red to blue the short way: through magenta
}

TEST(KeyGlowRainbow, ThePressedKeyFlashesWhite) {
    OptPrefix opts("lights.keyglow-test-flash.");
    opts.set(oKgRainbowColors(), "#FF0000,#FF0000");
    const KeySlots& keys = row11();
    const Presses p = {pressOn(keys[5], 10)};
    // At the press the key is half way up its front (level 0.5) and blended
    // 0.55 towards white; at 0.15 s the flash is over.
    EXPECT_EQ(at(render(band(), 10, p, keys), 5), (Bytes{112, 61, 61}));
    EXPECT_EQ(at(render(band(), 10.15, p, keys), 5), (Bytes{224, 0, 0}));
}

TEST(KeyGlowRainbow, LagOptionSetsTheBandLength) {
    const KeySlots& keys = row11();
    const Presses p = {pressOn(keys[0], 10)};
    struct Row {
        const char* lag;
        double age;
        bool on;  // the pressed key
    };
    const std::vector<Row> rows = {
        {"1.05", 1.0, true},   {"1.05", 1.1, false}, {"0.05", 0.15, true},  // below 0.2: 0.2
        {"0.05", 0.25, false}, {"9", 3.4, true},     {"9", 3.6, false},     // above 3.5: 3.5
    };
    for (const Row& r : rows) {
        OptPrefix opts(std::string("lights.keyglow-test-lag-") + r.lag + ".");
        opts.set(oKgRainbowHold(), r.lag);
        EXPECT_EQ(lit(render(band(), 10 + r.age, p, keys), 0), r.on)
            << "lag " << r.lag << " age " << r.age;
    }
}

}  // namespace
}  // namespace ovik
