// Brightness, saturation, music background, fade and look of the frame
// shaping steps, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/files/settings.h"
#include "player/frame_shaping.h"

namespace ovik::shaping {
namespace {

KeySlot key(int64_t slot, int64_t code = 0) {
    KeySlot k;
    k.slot = slot;
    k.code = code;
    return k;
}

Frame px(std::initializer_list<int> bytes) {
    Frame f;
    for (int b : bytes) f.push_back(static_cast<uint8_t>(b));
    return f;
}

struct FactorCase {
    double factor;
    Frame in;
    Frame out;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const FactorCase& c, std::ostream* os) {
    *os << "factor " << c.factor;
}

class BrightnessCases : public testing::TestWithParam<FactorCase> {};

TEST_P(BrightnessCases, ScalesUpToTheStrongestChannel) {
    Frame f = GetParam().in;
    applyBrightness(f, GetParam().factor);
    EXPECT_EQ(f, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Shaping, BrightnessCases,
    testing::Values(FactorCase{2, px({100, 50, 0}), px({200, 100, 0})},
                    // 255/200 limits the scale: 100 * 1.275 = 127.5 rounds away from 0.
                    FactorCase{2, px({200, 100, 0}), px({255, 128, 0})},
                    FactorCase{0, px({10, 20, 30, 255, 255, 255}), px({0, 0, 0, 0, 0, 0})},
                    FactorCase{3, px({0, 0, 0}), px({0, 0, 0})},
                    // Exact halves: 1.5 -> 2, 2.5 -> 3, 0.5 -> 1.
                    FactorCase{0.5, px({3, 5, 1}), px({2, 3, 1})},
                    // A trailing partial pixel is not a pixel.
                    FactorCase{2, px({100, 50, 0, 100}), px({200, 100, 0, 100})},
                    FactorCase{2, px({100, 50}), px({100, 50})}));

class SaturationCases : public testing::TestWithParam<FactorCase> {};

TEST_P(SaturationCases, MovesAroundTheLumaGrey) {
    Frame f = GetParam().in;
    applySaturation(f, GetParam().factor);
    EXPECT_EQ(f, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Shaping, SaturationCases,
                         testing::Values(
                             // Y = 76.245.
                             FactorCase{0, px({255, 0, 0}), px({76, 76, 76})},
                             FactorCase{0.5, px({255, 0, 0}), px({166, 38, 38})},
                             // Y = 129.9: 270.1 clamps to 255, 70.1 rounds to 70.
                             FactorCase{2, px({200, 100, 100}), px({255, 70, 70})},
                             // Below 0 clamps to 0: Y = 29.07, 29.07 - 29.07 * 2 < 0.
                             FactorCase{3, px({0, 0, 255}), px({0, 0, 255})},
                             FactorCase{0, px({7}), px({7})}));

TEST(ShapingMusicBg, FillsDarkKeysByTheirDarkness) {
    // m = 64/255, w = 1 - 2m = 0.498: 64 + 0.498 * 200 = 163.6.
    Frame f = px({0, 0, 0, 64, 0, 0, 128, 10, 10, 200, 200, 200});
    applyMusicBg(f, Rgb{200, 0, 0}, nullptr);
    EXPECT_EQ(f, px({200, 0, 0, 164, 0, 0, 128, 10, 10, 200, 200, 200}));
}

TEST(ShapingMusicBg, LimitsTo255) {
    Frame f = px({100, 0, 0});
    // w = 1 - 200/255 = 0.2157: 100 + 0.2157 * 1000 > 255.
    applyMusicBg(f, Rgb{1000, 0, 0}, nullptr);
    EXPECT_EQ(f, px({255, 0, 0}));
}

TEST(ShapingMusicBg, WithKeysFillsEachListedSlotOnce) {
    Frame f(12, 0);  // four black slots
    const KeySlots keys{key(1), key(1), key(3), key(-1), key(4)};
    applyMusicBg(f, Rgb{100, 50, 0}, &keys);
    // Slot 1 listed twice still takes the colour once: a second pass would
    // have added 0.216 * 100 more.
    EXPECT_EQ(f, px({0, 0, 0, 100, 50, 0, 0, 0, 0, 100, 50, 0}));
}

TEST(ShapingFade, EasesToTheTargetAndRestartsFromWhereItIs) {
    BrightnessFade b;
    const double t0 = 1000;
    b.fadeTo(0.2, t0);
    EXPECT_DOUBLE_EQ(b.at(t0), 1.0);
    EXPECT_NEAR(b.at(t0 + 0.3), 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(b.at(t0 + 0.6), 0.2);
    EXPECT_DOUBLE_EQ(b.at(t0 + 5), 0.2);
    EXPECT_TRUE(b.running(t0 + 0.3));
    EXPECT_FALSE(b.running(t0 + 0.6));

    b.fadeTo(1.0, t0 + 0.3);
    EXPECT_NEAR(b.fadeFrom, 0.6, 1e-12);
    EXPECT_NEAR(b.at(t0 + 0.3), 0.6, 1e-12);
    EXPECT_NEAR(b.at(t0 + 0.6), 0.8, 1e-12);  // half-way (u = 0.5) from 0.6 to 1

    b.set(0.4);  // the setter ends the fade at once
    EXPECT_DOUBLE_EQ(b.at(t0 + 0.31), 0.4);
    EXPECT_FALSE(b.running(t0 + 0.31));
}

TEST(ShapingFade, AClockBeforeTheFadeShowsTheTarget) {
    BrightnessFade b;
    b.fadeTo(0.5, 1000);
    EXPECT_DOUBLE_EQ(b.at(999), 0.5);
}

TEST(ShapingSaturationSetting, LoadsOnceClampedAndWritesBack) {
    auto& st = platform::settings();
    struct Case {
        QVariant stored;
        double expect;
    };
    const Case cases[] = {{QVariant(), 1.0},
                          {QVariant(0.4), 0.4},
                          {QVariant(1.7), 1.0},
                          {QVariant(-0.2), 0.0},
                          {QVariant(QStringLiteral("grey")), 1.0}};
    for (const Case& c : cases) {
        if (c.stored.isValid()) {
            st.setValue(SaturationSetting::kKey, c.stored);
        } else {
            st.remove(SaturationSetting::kKey);
        }
        SaturationSetting s;
        EXPECT_DOUBLE_EQ(s.get(), c.expect) << c.stored.toString().toStdString();
        // Loaded once: later changes to the store do not reach it.
        st.setValue(SaturationSetting::kKey, QVariant(0.9));
        EXPECT_DOUBLE_EQ(s.get(), c.expect);
    }

    SaturationSetting s;
    s.set(1.7);
    EXPECT_DOUBLE_EQ(s.get(), 1.0);
    EXPECT_DOUBLE_EQ(st.number(SaturationSetting::kKey, -1), 1.0);
    s.set(-0.2);
    EXPECT_DOUBLE_EQ(s.get(), 0.0);
    EXPECT_DOUBLE_EQ(st.number(SaturationSetting::kKey, -1), 0.0);
    s.set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(s.get(), 1.0);
    st.remove(SaturationSetting::kKey);
}

// Loaded once per settings store: a store installed later (a test's own, a
// copy the program runs on) is read again, never the earlier store's value.
TEST(ShapingSaturationSetting, AStoreInstalledLaterIsReadAgain) {
    auto first = platform::makeMemorySettings();
    first->setValue(SaturationSetting::kKey, QVariant(0.4));
    platform::installSettings(std::move(first));
    SaturationSetting s;
    EXPECT_DOUBLE_EQ(s.get(), 0.4);
    auto second = platform::makeMemorySettings();
    second->setValue(SaturationSetting::kKey, QVariant(0.7));
    platform::installSettings(std::move(second));
    EXPECT_DOUBLE_EQ(s.get(), 0.7);
    platform::settings().setValue(SaturationSetting::kKey, QVariant(0.9));
    EXPECT_DOUBLE_EQ(s.get(), 0.7) << "within one store, still loaded once";
    platform::installSettings(platform::makeMemorySettings());
    EXPECT_DOUBLE_EQ(s.get(), 1.0) << "a store without the key gives the default";
}

TEST(ShapingLook, BaseLookTakesTheMusicLookOnlyForAutoMusicThatDoesNotFollow) {
    LookFields f;
    f.satOverride = 0.3;
    f.musBright = 0.7;
    f.musSat = 0.2;
    f.autoMusic = true;
    f.musFollow = false;

    Look l = baseLook(f, 0.9, true, 0.5);
    EXPECT_DOUBLE_EQ(l.brightness, 0.7);
    EXPECT_DOUBLE_EQ(l.saturation, 0.2);

    l = baseLook(f, 0.9, false, 0.5);  // not a music effect: base look
    EXPECT_DOUBLE_EQ(l.brightness, 0.9);
    EXPECT_DOUBLE_EQ(l.saturation, 0.3);

    f.musFollow = true;
    l = baseLook(f, 0.9, true, 0.5);
    EXPECT_DOUBLE_EQ(l.brightness, 0.9);
    EXPECT_DOUBLE_EQ(l.saturation, 0.3);

    f.satOverride.reset();
    l = baseLook(f, 0.9, true, 0.5);
    EXPECT_DOUBLE_EQ(l.saturation, 0.5);  // the global one
}

TEST(ShapingLook, MusicBgPicksTheAutoColourWhileAutoMusic) {
    LookFields f;
    f.baseBg = Rgb{1, 2, 3};
    f.autoBg = Rgb{4, 5, 6};
    EXPECT_FALSE(musicBg(false, f));
    EXPECT_EQ(musicBg(true, f), (Rgb{1, 2, 3}));
    f.autoMusic = true;
    EXPECT_EQ(musicBg(true, f), (Rgb{4, 5, 6}));
    f.autoBg.reset();
    EXPECT_FALSE(musicBg(true, f));
}

TEST(ShapingLook, SkipsIdentityStepsAndSaturationOnSingleColourBoards) {
    struct Case {
        double b, s;
        bool mono;
        Frame out;
    };
    const Frame in = px({100, 50, 0});
    const Case cases[] = {
        {1.0005, 0.9995, false, px({100, 50, 0})},  // both within 0.001 of 1
        {2, 1, false, px({200, 100, 0})},
        {1, 0, false, px({59, 59, 59})},  // Y = 29.9 + 29.35 = 59.25
        {1, 0, true, px({100, 50, 0})},
        {2, 0, true, px({200, 100, 0})},
    };
    for (const Case& c : cases) {
        Frame f = in;
        look(f, c.b, c.s, c.mono);
        EXPECT_EQ(f, c.out) << c.b << " " << c.s << " " << c.mono;
    }
}

ReactiveEffect effect(const std::string& name, bool ambient, bool music) {
    ReactiveEffect e;
    e.name = name;
    e.ambient = ambient;
    e.music = music;
    return e;
}

TEST(ShapingRamp, NoRampNamesTheBeeEffects) {
    const ReactiveEffect bee = effect("小蜜蜂", false, false);
    const ReactiveEffect beeI = effect("小蜜蜂(互动)", false, false);
    const ReactiveEffect other = effect("涟漪", false, false);
    EXPECT_TRUE(noRamp(&bee));
    EXPECT_TRUE(noRamp(&beeI));
    EXPECT_FALSE(noRamp(&other));
    EXPECT_FALSE(noRamp(nullptr));
}

TEST(ShapingRamp, RampAndBackgroundFollowTheEffectKind) {
    const KeySlots keys{key(0)};
    LookFields f;
    f.baseBg = Rgb{0, 0, 100};
    const RampFields ramp{.on = true, .rise = 1, .fall = 1};
    struct Case {
        ReactiveEffect e;
        bool dimBase;
        Frame out;  // second frame: a key jumping from 0 to 255 after 0.125 s
    };
    const Case cases[] = {
        // Key effect: ramped to 31.875 -> 32, then the background at
        // w = 1 - 2 * 32/255 = 0.749.
        {effect("涟漪", false, false), false, px({32, 0, 0})},
        {effect("涟漪", false, false), true, px({32, 0, 75})},
        // The bee never ramps; a lit key keeps its own colour.
        {effect("小蜜蜂", false, true), false, px({255, 0, 0})},
        // Ambient effects never ramp; a music effect allows the background.
        {effect("律动", true, true), false, px({255, 0, 0})},
    };
    for (const Case& c : cases) {
        KeyRamp state;
        Frame a = px({0, 0, 0});
        rampAndBackground(a, c.e, ramp, state, 1000.0, f, c.dimBase, keys);
        Frame b = px({255, 0, 0});
        rampAndBackground(b, c.e, ramp, state, 1000.125, f, c.dimBase, keys);
        EXPECT_EQ(b, c.out) << c.e.name << " " << c.dimBase;
    }
}

}  // namespace
}  // namespace ovik::shaping
