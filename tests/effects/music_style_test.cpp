// The music style: its start values from the user defaults and the
// environment, the custom parameters read back within their ranges, and the
// tune each choice puts in force.
#include "effects/music_style.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files/settings.h"

namespace ovik {
namespace {

class MusicStyleTest : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        MusicStyles::set(MusicStyle::soft);
        MusicStyles::setCustom({});
        platform::settings().remove(MusicStyles::kKey);
        platform::settings().remove(MusicStyles::kCustomKey);
        MusicStyles::resetForTesting();
    }
    static void clear() {
        unsetenv("OVIK_MUSIC_STYLE");
        unsetenv("OVIK_MUSIC_CUSTOM");
        platform::settings().remove(MusicStyles::kKey);
        platform::settings().remove(MusicStyles::kCustomKey);
        MusicStyles::resetForTesting();
    }
};

TEST_F(MusicStyleTest, StartsSoftWithNothingStored) {
    EXPECT_EQ(MusicStyles::current(), MusicStyle::soft);
    EXPECT_EQ(MusicStyles::customSet(), MusicCustom{});
    EXPECT_EQ(MusicStyles::tune(), MusicTune::soft());
}

TEST_F(MusicStyleTest, StoredAndEnvironmentStartValues) {
    platform::settings().set(MusicStyles::kKey, "strong");
    EXPECT_EQ(MusicStyles::current(), MusicStyle::strong);
    EXPECT_EQ(MusicStyles::tune(), MusicTune::strong());

    // The environment decides even when it names no style.
    MusicStyles::resetForTesting();
    setenv("OVIK_MUSIC_STYLE", "loud", 1);
    EXPECT_EQ(MusicStyles::current(), MusicStyle::soft);
    MusicStyles::resetForTesting();
    setenv("OVIK_MUSIC_STYLE", "std", 1);
    EXPECT_EQ(MusicStyles::current(), MusicStyle::standard);

    // Custom parameters: valid JSON in the environment wins; broken JSON
    // falls back to the stored dictionary.
    QVariantMap stored;
    stored["lo"] = 0.25;
    platform::settings().setValue(MusicStyles::kCustomKey, stored);
    MusicStyles::resetForTesting();
    setenv("OVIK_MUSIC_CUSTOM", R"({"hi": 1.5, "base": "strong"})", 1);
    MusicCustom fromEnv;
    fromEnv.hi = 1.5;
    fromEnv.base = MusicStyle::strong;
    EXPECT_EQ(MusicStyles::customSet(), fromEnv);
    MusicStyles::resetForTesting();
    setenv("OVIK_MUSIC_CUSTOM", "{hi: 1.5", 1);
    EXPECT_EQ(MusicStyles::customSet().lo, 0.25);
}

TEST_F(MusicStyleTest, CustomDictionaryIsClampedToItsRanges) {
    QVariantMap d;
    d["base"] = "custom";
    d["lo"] = 5;
    d["mid"] = -1;
    d["amp"] = 0.1;
    d["rise"] = "fast";
    d["beat"] = 3.0;
    const MusicCustom c = MusicCustom::fromDict(d);
    EXPECT_EQ(c.base, MusicStyle::soft);
    EXPECT_EQ(c.lo, 2);
    EXPECT_EQ(c.mid, 0);
    EXPECT_EQ(c.hi, 1);
    EXPECT_EQ(c.amp, 0.5);
    EXPECT_EQ(c.rise, 1);
    EXPECT_EQ(c.beat, 2);
    // What is written reads back the same.
    MusicCustom round;
    round.base = MusicStyle::standard;
    round.fall = 0.75;
    EXPECT_EQ(MusicCustom::fromDict(round.dict()), round);
}

TEST_F(MusicStyleTest, MakeBuildsTheCustomTune) {
    using S = MusicStyle;
    EXPECT_EQ(MusicStyles::make(S::custom, {}), MusicTune::soft());
    MusicCustom std1;
    std1.base = S::standard;
    EXPECT_EQ(MusicStyles::make(S::custom, std1), MusicTune::standard());

    MusicCustom g;
    g.hi = 0.5;
    const MusicTune gt = MusicStyles::make(S::custom, g);
    ASSERT_TRUE(gt.gains);
    EXPECT_EQ(*gt.gains, (MusicTune::Gains{1, 1, 0.5}));

    MusicCustom rise;
    rise.rise = 2;
    const MusicTune rt = MusicStyles::make(S::custom, rise);
    EXPECT_NEAR(rt.attack, 0.91, 1e-12);
    EXPECT_EQ(rt.riseMul, 0.5);
    EXPECT_FALSE(rt.gains);

    MusicCustom fall;
    fall.fall = 0.5;
    const MusicTune ft = MusicStyles::make(S::custom, fall);
    EXPECT_NEAR(ft.fall, 1.1, 1e-12);
    EXPECT_NEAR(ft.easeFall, 0.64, 1e-12);
    EXPECT_EQ(ft.fallMul, 2);

    MusicCustom amp;
    amp.amp = 2;
    amp.beat = 2;
    const MusicTune at = MusicStyles::make(S::custom, amp);
    EXPECT_EQ(at.win, 19);
    EXPECT_EQ(at.colWin, 9);
    EXPECT_NEAR(at.kickDb, 1.55, 1e-12);
    EXPECT_NEAR(at.oldRatio, 1.225, 1e-12);
    EXPECT_NEAR(at.oldFluxMin, 0.45, 1e-12);
    EXPECT_NEAR(at.oldFluxK, 1.6, 1e-12);
    EXPECT_EQ(at.gap, MusicTune::soft().gap);

    // Built-in styles ignore the custom parameters.
    EXPECT_EQ(MusicStyles::make(S::strong, amp), MusicTune::strong());
}

TEST_F(MusicStyleTest, SetTakesEffectAtOnceAndIsStored) {
    MusicStyles::set(MusicStyle::standard);
    EXPECT_EQ(MusicStyles::tune(), MusicTune::standard());
    EXPECT_EQ(platform::settings().text(MusicStyles::kKey), std::optional<std::string>("std"));
    MusicCustom c;
    c.lo = 0;
    MusicStyles::setCustom(c);
    MusicStyles::set(MusicStyle::custom);
    EXPECT_EQ(MusicStyles::tune(), MusicStyles::make(MusicStyle::custom, c));
    // A fresh start reads back what was stored.
    MusicStyles::resetForTesting();
    EXPECT_EQ(MusicStyles::current(), MusicStyle::custom);
    EXPECT_EQ(MusicStyles::customSet(), c);
}

TEST(MusicTuneTest, BuiltInTunesAndGainRanges) {
    EXPECT_EQ(MusicTune::soft(), MusicTune{});
    EXPECT_EQ(MusicTune::standard().win, 30);
    EXPECT_EQ(MusicTune::strong().own, 0.7);
    EXPECT_TRUE(MusicTune::standard().newBeat);
    EXPECT_EQ(MusicTune::standard().gap, 0.28);
    const MusicTune::Gains g{1, 2, 3};
    EXPECT_EQ(g.hz(279.9), 1);
    EXPECT_EQ(g.hz(280), 2);
    EXPECT_EQ(g.hz(3800), 3);
    EXPECT_EQ(g.band(5), 1);
    EXPECT_EQ(g.band(6), 2);
    EXPECT_EQ(g.band(14), 3);
    EXPECT_EQ(g.col(7), 1);
    EXPECT_EQ(g.col(8), 2);
    EXPECT_EQ(g.col(19), 3);
}

}  // namespace
}  // namespace ovik
