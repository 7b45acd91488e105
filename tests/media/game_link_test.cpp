/*
 * Exercises GameLink on a fake clock, so fades, burst ages and demo ramps are checked at exact
 * moments. The tests write stored settings, feed the link through setLive, addBurst, startSim or
 * setConnected, and read the outcome back with snapshot, active and statusText. A changed switch
 * shows in statusText and the static readers at once, while the tests call reloadSettings before
 * they expect it in what is drawn.
 */
#include "media/game_link.h"

#include <gtest/gtest.h>

#include "media/game_fixture.h"

namespace ovik {
namespace {

// The order of the members matters: the stored settings are cleared before the link is built, and
// the link is destroyed before the clock and the fetch script it was given.
struct GameLinkTest : ::testing::Test {
    test::GameSettings settings;
    platform::FakeClock clock{1000.0};
    test::ScriptedFetch fetch;
    GameLink link{clock, fetch.fetch()};
};

TEST_F(GameLinkTest, SettingsReadTheirDefaultsAndOnlyRealValues) {
    EXPECT_FALSE(GameLink::on());
    EXPECT_TRUE(GameLink::lolOn());
    EXPECT_TRUE(GameLink::fxOn(GameFx::money));
    EXPECT_EQ(GameLink::simKind(), GameState::Kind::lol);
    platform::settings().set("game.sim", "cs2");
    EXPECT_EQ(GameLink::simKind(), GameState::Kind::cs2);
    // The match is case sensitive: "CS2" is not "cs2", so the kind falls back to lol.
    platform::settings().set("game.sim", "CS2");
    EXPECT_EQ(GameLink::simKind(), GameState::Kind::lol);
    platform::settings().set("game.on", "maybe");
    EXPECT_FALSE(GameLink::on()) << "not a Bool: the default";
    platform::settings().set("game.fx.kill", false);
    EXPECT_FALSE(GameLink::fxOn(GameFx::kill));
    EXPECT_EQ(gameFxFromRaw("dragon"), GameFx::dragon);
    EXPECT_FALSE(gameFxFromRaw("Dragon"));
    EXPECT_STREQ(gameFxTitle(GameFx::bomb), "C4 倒计时");
}

// Before the first reload the link counts as on (its initial value); with
// every setting absent the reload turns it off, and nothing live is drawn.
TEST_F(GameLinkTest, DefaultSettingsDrawNothingLive) {
    link.setLive(test::lolState(0.5));
    EXPECT_TRUE(link.active());
    EXPECT_EQ(link.statusText(), "关");
    link.reloadSettings();
    EXPECT_FALSE(link.active());
}

// The fade is linear over one second: 0.25 s after the end the opacity is 1 - 0.25 = 0.75.
TEST_F(GameLinkTest, LiveFadeAndCancel) {
    platform::settings().set("game.on", true);
    link.reloadSettings();
    link.setLive(test::lolState(0.5));
    auto s = link.snapshot(clock.now());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->opacity, 1.0);
    EXPECT_FALSE(s->demo);
    // The game ends: one second of fading out.
    link.setLive(std::nullopt);
    clock.advance(0.25);
    s = link.snapshot(clock.now());
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->opacity, 0.75);
    // A second end leaves the running fade as it is.
    clock.advance(0.25);
    // Restarting the fade here would bring the opacity back to 1.0 instead of 0.5.
    link.setLive(std::nullopt);
    EXPECT_DOUBLE_EQ(link.snapshot(clock.now())->opacity, 0.5);
    // A new state during a fade cancels it.
    link.setLive(test::lolState(0.9));
    EXPECT_DOUBLE_EQ(link.snapshot(clock.now())->opacity, 1.0);
    link.setLive(std::nullopt);
    clock.advance(1.0);
    // At exactly one second the fade is over: there is no snapshot at all, rather than one with
    // opacity 0.
    EXPECT_FALSE(link.snapshot(clock.now()));
}

TEST_F(GameLinkTest, TurningOffMovesTheLiveStateIntoAFadeThatIsNotDrawn) {
    platform::settings().set("game.on", true);
    link.reloadSettings();
    link.setLive(test::lolState(0.5));
    platform::settings().set("game.on", false);
    link.reloadSettings();
    // No time has passed since the switch went off, so a running fade alone must not count as
    // active.
    EXPECT_FALSE(link.active());
    // A demo match still draws.
    link.startSim(GameState::Kind::cs2);
    clock.advance(1);
    EXPECT_TRUE(link.active());
    EXPECT_EQ(link.statusText(), "模拟中");
}

TEST_F(GameLinkTest, BurstsAreKeptForFourSeconds) {
    link.addBurst(GameBurst::Shock{});
    clock.advance(4.0);
    link.addBurst(GameBurst::Ring{1, false});
    platform::settings().set("game.on", true);
    link.reloadSettings();
    // Gives snapshot something to return; bursts added before the live state are still listed.
    link.setLive(test::lolState(1));
    EXPECT_EQ(link.snapshot(clock.now())->bursts.size(), 2u) << "aged exactly 4 s: kept";
    clock.advance(0.01);
    link.addBurst(GameBurst::Ring{2, false});
    // The shock dates from 1000 and the first ring from 1004, so at 1004.01 only the shock is over
    // the limit.
    const auto bursts = link.snapshot(clock.now())->bursts;
    ASSERT_EQ(bursts.size(), 2u) << "aged 4.01 s: removed";
    EXPECT_EQ(std::get<GameBurst::Ring>(bursts[0].kind).size, 1);
}

TEST_F(GameLinkTest, DemoMatchOpacityRampsAndEnds) {
    link.startSim(GameState::Kind::lol);
    const double t0 = clock.now();
    struct Case {
        double e, opacity;
    };
    // One point on the way in, one at full strength, one on the way out: a 0.3 s rise gives 0.15 /
    // 0.3 = 0.5, and a fall from 25 to 26 s gives 26 - 25.5 = 0.5.
    for (Case c : {Case{0.15, 0.5}, Case{10, 1.0}, Case{25.5, 0.5}}) {
        clock.set(t0 + c.e);
        auto s = link.snapshot(clock.now());
        ASSERT_TRUE(s) << c.e;
        EXPECT_NEAR(s->opacity, c.opacity, 1e-9) << c.e;
        EXPECT_TRUE(s->demo);
    }
    clock.set(t0 + 26);
    auto s = link.snapshot(clock.now());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->opacity, 0.0);
    EXPECT_TRUE(link.simulating());
    // Progress counts against 25 s, not the 26 s the match lasts, so it passes 1 during the fade
    // out: 26 / 25 = 1.04.
    EXPECT_NEAR(*link.simProgress(), 26.0 / 25, 1e-9);
    clock.set(t0 + 26.01);
    EXPECT_FALSE(link.snapshot(clock.now()));
    EXPECT_FALSE(link.simulating());
    EXPECT_FALSE(link.simProgress());
}

TEST_F(GameLinkTest, StatusText) {
    EXPECT_EQ(link.statusText(), "关");
    platform::settings().set("game.on", true);
    EXPECT_EQ(link.statusText(), "等待游戏");
    link.setConnected(true, "(x)");
    EXPECT_EQ(link.statusText(), "英雄联盟");
    link.startSim(GameState::Kind::lol);
    EXPECT_EQ(link.statusText(), "模拟中");
    // Stopping the demo uncovers the connection status, which the demo had only hidden.
    link.stopSim();
    EXPECT_EQ(link.statusText(), "英雄联盟");
}

}  // namespace
}  // namespace ovik
