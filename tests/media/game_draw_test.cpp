#include <gtest/gtest.h>

#include <cmath>

#include "boards/key_map.h"
#include "media/game_fixture.h"
#include "media/game_link.h"

namespace ovik {
namespace {

// Times at which the 2.5 Hz low-health pulse is at its top (sin = 1).
constexpr double kPulseTop = 1000000.1;

struct Rgb8 {
    int r, g, b;
    bool operator==(const Rgb8&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb8& c) {
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
Rgb8 at(const Frame& f, int64_t slot) {
    const size_t i = size_t(slot) * 3;
    return {f[i], f[i + 1], f[i + 2]};
}

struct GameDraw : ::testing::Test {
    test::GameSettings settings;
    platform::FakeClock clock{kPulseTop};
    test::ScriptedFetch fetch;
    GameLink link{clock, fetch.fetch()};
    KeySlots keys = test::gameLayout();

    void SetUp() override {
        platform::settings().set("game.on", true);
        link.reloadSettings();
    }
    Frame draw(const GameState& st, Frame base = Frame(384, 0)) {
        link.setLive(st);
        link.apply(base, keys);
        return base;
    }
};

TEST_F(GameDraw, HealthBarFillsKeysInItsColour) {
    struct Case {
        double hp;
        int full;
        Rgb8 colour;
    };
    // Track alone: 12 * 0.85 and 14 * 0.85, truncated.
    const Rgb8 track{10, 10, 11};
    for (Case c : {Case{0.2, 2, {255, 42, 0}}, Case{0.45, 4, {255, 252, 0}},
                   Case{1, 10, {5, 255, 0}}, Case{0.3, 3, {255, 126, 0}}}) {
        const Frame f = draw(test::lolState(c.hp));
        for (int i = 0; i < c.full; ++i) EXPECT_EQ(at(f, i), c.colour) << c.hp << " key " << i;
        if (c.full < 10 && std::fmod(c.hp * 10, 1) == 0) {
            EXPECT_EQ(at(f, c.full), track) << c.hp;
        }
        // Keys off the number row are untouched (no mana in the state).
        EXPECT_EQ(at(f, 20), (Rgb8{0, 0, 0}));
    }
    // hp 0.45: the fifth key half filled, between track and colour.
    const Frame f = draw(test::lolState(0.45));
    EXPECT_GT(at(f, 4).r, track.r);
    EXPECT_LT(at(f, 4).r, 255);
}

// Low health pulses: at the bottom of the pulse the fill is drawn at 0.35.
TEST_F(GameDraw, LowHealthPulses) {
    clock.set(kPulseTop + 0.2);  // half a 2.5 Hz period later: sin = -1
    const Frame f = draw(test::lolState(0.2));
    EXPECT_LT(at(f, 0).r, 200);
    EXPECT_GT(at(f, 0).r, 80);
    clock.set(kPulseTop);
    EXPECT_EQ(at(draw(test::lolState(0.2)), 0).r, 255);
}

TEST_F(GameDraw, ManaOnTheFunctionRowOrTheQRowWithoutOne) {
    Frame f = draw(test::lolState(1, 0.5));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(at(f, 20 + i), (Rgb8{30, 110, 255})) << i;
    EXPECT_EQ(at(f, 26), (Rgb8{9, 9, 11})) << "track at 0.8";
    EXPECT_EQ(at(f, 40), (Rgb8{0, 0, 0}));
    keys = test::gameLayout(true, false);
    f = draw(test::lolState(1, 0.5));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(at(f, 40 + i), (Rgb8{30, 110, 255})) << i;
}

// With fewer than five of the keys 1..0 the number row comes from the
// keyboard's rows, without the leftmost key: the second row when there are
// five or more rows, else the first.
TEST_F(GameDraw, NumberRowFromTheRowsWhenTheDigitsAreMissing) {
    KeySlots onlyOne = test::gameLayout(false);
    for (KeySlot& k : onlyOne) {
        if (k.slot == 0) k.code = 30;
    }
    EXPECT_EQ(GameKeys::build(onlyOne).num, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // No "1" key: four rows (F, Q, A, Z), so the F row from its second key.
    EXPECT_EQ(GameKeys::build(test::gameLayout(false)).num,
              (std::vector<int64_t>{21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
    const std::shared_ptr<const GameKeys> withDigits = GameKeys::of(keys);
    EXPECT_EQ(withDigits->fRow.size(), 12u);
    EXPECT_EQ(withDigits->wasd, (std::vector<int64_t>{50, 41, 51, 52}));
    EXPECT_EQ(withDigits->r, 43);
    // The bottom rows are the Z row.
    ASSERT_EQ(withDigits->bottomPos.size(), 2u);
    EXPECT_EQ(withDigits->bottomPos[0].slot, 60);
    EXPECT_EQ(GameKeys::of(keys).get(), withDigits.get()) << "cached per layout";
}

TEST_F(GameDraw, DeathDimsAndCountsDownOrShowsHealthWithoutTheDeathEffect) {
    GameState st = test::lolState(0, 1);
    st.dead = true;
    st.respawn = GameState::Respawn{6, 6, clock.now() - 3};  // half way
    Frame base(384, 200);
    Frame f = draw(st, base);
    // The dimmed board: 200 * 0.3 + 18 * 0.7 = 72.6.
    EXPECT_EQ(at(f, 61), (Rgb8{72, 72, 75}));
    EXPECT_EQ(at(f, 20), at(f, 61)) << "no mana while dead";
    EXPECT_GT(at(f, 0).r, 130) << "countdown fill";
    EXPECT_LT(at(f, 9).r, 80) << "countdown track";
    platform::settings().set("game.fx.death", false);
    link.reloadSettings();
    f = draw(st, base);
    EXPECT_EQ(at(f, 61), (Rgb8{200, 200, 200})) << "no dimming";
    // Health 0: only the track on the number row.
    EXPECT_EQ(at(f, 0), (Rgb8{40, 40, 41}));
}

// A fade at opacity 0.5 blends each slot with half its canvas alpha.
TEST_F(GameDraw, FadeOutBlendsHalfWay) {
    link.setLive(test::lolState(1));
    link.setLive(std::nullopt);
    clock.advance(0.5);
    Frame f(384, 100);
    link.apply(f, keys);
    EXPECT_EQ(at(f, 0), (Rgb8{52, 177, 50}));  // mean of 100 and (5.1, 255, 0)
}

TEST_F(GameDraw, BurstsDrawOnlyDuringTheirLifetime) {
    link.setLive(test::lolState(1));
    link.addBurst(GameBurst::Flash{160, 40, 255, 1.2});
    clock.advance(0.24);  // the first pulse's top
    Frame f(384, 0);
    link.apply(f, keys);
    EXPECT_GT(at(f, 61).b, 200);
    clock.advance(1.0);  // 1.24 s: past its 1.2 s
    f.assign(384, 0);
    link.apply(f, keys);
    EXPECT_EQ(at(f, 61), (Rgb8{0, 0, 0}));
    // A dragon flash is a lol effect: switched off, nothing.
    platform::settings().set("game.fx.dragon", false);
    link.reloadSettings();
    link.addBurst(GameBurst::Flash{160, 40, 255, 1.2});
    clock.advance(0.24);
    f.assign(384, 0);
    link.apply(f, keys);
    EXPECT_EQ(at(f, 61), (Rgb8{0, 0, 0}));
}

// A frame shorter than 128 slots: keys beyond it are drawn into the canvas
// but never blended; negative slots are ignored; nothing crashes.
TEST_F(GameDraw, ShortFramesAndOddSlots) {
    keys.push_back(KeySlot{-3, "neg", 0, Rect{0, 0, 18, 18}});
    Frame f(5 * 3, 0);
    link.setLive(test::lolState(1));
    link.apply(f, keys);
    EXPECT_EQ(f.size(), 15u);
    EXPECT_EQ(at(f, 4), (Rgb8{5, 255, 0}));
    GameCanvas c(4);
    c.over(-1, 255, 255, 255, 1);
    c.over(4, 255, 255, 255, 1);
    c.over(0, 255, 0, 0, 0);
    c.over(1, 255, 0, 0, std::nan(""));
    for (double a : c.a) EXPECT_EQ(a, 0.0);
}

// With nothing to draw the frame stays byte for byte as it was.
TEST_F(GameDraw, NothingToDrawLeavesTheFrame) {
    Frame f(384);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7);
    const Frame before = f;
    link.apply(f, keys);
    EXPECT_EQ(f, before);
}

}  // namespace
}  // namespace ovik
