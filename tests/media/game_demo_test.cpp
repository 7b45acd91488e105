#include <gtest/gtest.h>

#include <functional>

#include "media/game_fixture.h"
#include "media/game_link.h"

namespace ovik {
namespace {

using Kind = GameState::Kind;

TEST(GameDemo, LolScript) {
    auto [st, bursts] = GameLink::simState(Kind::lol, 17, 500);
    EXPECT_TRUE(st.dead);
    ASSERT_TRUE(st.respawn);
    EXPECT_EQ(*st.respawn, (GameState::Respawn{6, 6, 517}));
    st = GameLink::simState(Kind::lol, 23, 500).first;
    EXPECT_FALSE(st.dead);
    EXPECT_EQ(st.hp, 1.0);
    EXPECT_EQ(st.mana, 1.0);
    st = GameLink::simState(Kind::lol, 9, 500).first;
    EXPECT_NEAR(*st.hp, 0.2, 1e-12);
    EXPECT_NEAR(*st.mana, 0.25, 1e-12);
    // The golden penta at 14.4 is reported up to (not including) 18.4.
    auto has = [](const std::vector<GameBurst>& bs, double t) {
        for (const GameBurst& b : bs) {
            if (std::abs(b.t - t) < 1e-9) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(GameLink::simState(Kind::lol, 14.4, 500).second, 514.4));
    EXPECT_TRUE(has(GameLink::simState(Kind::lol, 18.39, 500).second, 514.4));
    EXPECT_FALSE(has(GameLink::simState(Kind::lol, 18.4001, 500).second, 514.4));
    EXPECT_FALSE(has(GameLink::simState(Kind::lol, 14.39, 500).second, 514.4));
}

TEST(GameDemo, Cs2Script) {
    GameState st = GameLink::simState(Kind::cs2, 8.5, 0).first;
    EXPECT_EQ(st.ammo, 0.0);
    EXPECT_TRUE(st.ammoEmpty);
    st = GameLink::simState(Kind::cs2, 15, 0).first;
    EXPECT_NEAR(*st.bombLeft, 40 - 2.5 * 40 / 7.2, 1e-9);
    st = GameLink::simState(Kind::cs2, 23, 0).first;
    EXPECT_EQ(st.money, 0.55);
    EXPECT_FALSE(st.ammo) << "no magazine after 20 s";
    st = GameLink::simState(Kind::cs2, 6.05, 0).first;
    EXPECT_NEAR(*st.ammo, 20.0 / 30, 1e-9);
    st = GameLink::simState(Kind::cs2, 3.15, 0).first;
    EXPECT_NEAR(st.flashed, 0.5 * (1 + 0.15 / 2.2), 1e-9);
    st = GameLink::simState(Kind::cs2, 11, 0).first;
    EXPECT_TRUE(st.burning);
    EXPECT_FALSE(st.mana);
    EXPECT_FALSE(st.respawn);
}

// The demo preview: the number row of the cs2 match at 15 s shows the bomb
// bar (red), not health; simFrame ends any running match.
TEST(GameDemo, SimFrameDrawsTheScriptAndEndsTheMatch) {
    test::GameSettings settings;
    platform::FakeClock clock(2000.25);
    test::ScriptedFetch fetch;
    GameLink link(clock, fetch.fetch());
    const KeySlots keys = test::gameLayout();
    link.startSim(Kind::lol);
    const Frame base(384, 0);
    const Frame out = link.simFrame(Kind::cs2, 15, base, keys);
    EXPECT_FALSE(link.simulating());
    // 26.11 of 40 s: 6.5 keys of 10 filled.
    // Red, full or in its dim blink phase.
    EXPECT_GE(out[0], 70);
    EXPECT_GT(out[0], 3 * out[1]);
    EXPECT_GT(out[6 * 3], 3 * out[6 * 3 + 1]);
    EXPECT_LT(out[9 * 3], 20) << "the last key shows only the track";
    // Past 26 s the match has ended: nothing is drawn.
    EXPECT_EQ(link.simFrame(Kind::cs2, 27, base, keys), base);
}

// A clock that lets a test look at the link whenever the link reads the
// time. The first reading is skipped: it may happen with the link's lock
// held.
class ProbingClock final : public platform::Clock {
  public:
    explicit ProbingClock(double t) : t_(t) {}
    double now() const override {
        if (probe && calls_++ > 0) probe();
        return t_;
    }
    void sleepFor(double) override {}
    std::function<void()> probe;

  private:
    double t_;
    mutable int calls_ = 0;
};

// The preview's match is its own: while it is drawn, a player that reads
// the link at the same moment still sees the live state, and afterwards the
// live state is as it was.
TEST(GameDemo, SimFrameLeavesTheLiveStateAlone) {
    test::GameSettings settings;
    ProbingClock clock(3000);
    test::ScriptedFetch fetch;
    GameLink link(clock, fetch.fetch());
    const KeySlots keys = test::gameLayout();
    GameState live;
    live.kind = Kind::lol;
    live.hp = 0.4;
    link.setLive(live);
    const std::optional<GameLink::Snapshot> before = link.snapshot(3000);
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->demo);

    int sawDemo = 0;
    clock.probe = [&] {
        const std::optional<GameLink::Snapshot> s = link.snapshot(3000);
        if (!s || s->demo) ++sawDemo;
    };
    const Frame base(384, 0);
    const Frame out = link.simFrame(Kind::cs2, 15, base, keys);
    clock.probe = nullptr;
    EXPECT_NE(out, base) << "the preview draws its match";
    EXPECT_EQ(sawDemo, 0) << "a player saw the preview's match";
    const std::optional<GameLink::Snapshot> after = link.snapshot(3000);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->demo);
    EXPECT_EQ(after->st.hp, before->st.hp);
    EXPECT_FALSE(link.simulating());
}

}  // namespace
}  // namespace ovik
