// One frame followed through the player's whole shaping chain, and the order
// of the chain's steps, checked on the bytes that reach the link.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "chain_fixture.h"
#include "player/frame_shaping.h"
#include "player/level_readout.h"

namespace ovik::playertest {
namespace {

// Render -> music background -> brightness -> saturation -> overlay (styled
// with the base look) -> composite -> read-out, worked out by hand:
//
// slot 0, base (100, 50, 0): background (60, 0, 0) at weight 1 - 2 * 100/255
//   = 0.2157 gives (113, 50, 0); brightness 0.5 gives (57, 25, 0) (56.5 rounds
//   up); saturation 0.5 around Y = 0.299 * 57 + 0.587 * 25 = 31.718 gives
//   (44, 28, 16). Its overlay (20, 0, 0) becomes (10, 0, 0), then around
//   Y = 2.99 (6, 1, 1). The composite keeps k = 1 - 6 * 6/255 = 0.8588 of the
//   base and cuts: (6 + 37.79, 1 + 24.05, 1 + 13.74) = (43, 25, 14). The
//   read-out keeps 35 %: (15.05, 8.75, 4.9) = (15, 9, 5).
// slot 1, a black key: background (60, 0, 0), brightness (30, 0, 0),
//   saturation around Y = 8.97: (19, 4, 4); read-out (7, 1, 1).
// slot 2, base (200, 100, 100): too bright for the background; brightness
//   (100, 50, 50); saturation around Y = 64.95: (82, 57, 57); read-out
//   (28.7, 19.95, 19.95) = (29, 20, 20).
// slot 3, a black key under a full overlay (255, 0, 0): the base is hidden
//   (6 * m >= 1); the overlay at brightness 0.5 is (128, 0, 0) (127.5 rounds
//   up), at saturation 0.5 around Y = 38.27 (83, 19, 19); read-out
//   (29.05, 6.65, 6.65) = (29, 7, 7).
// slot 4 is no key: it stays black.
// Number row at brightness 0.5: keys "1" to "5" full (20 + 235 * 1 + ... =
//   (40, 255, 90)), "6" to "0" empty (20, 20, 20).
TEST(PlayerChain, OneFrameThroughEveryStepReachesTheLinkAsWorkedOut) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.look().setBaseBg(Rgb{60, 0, 0});
    p.look().setBrightness(0.5);
    p.look().setSatOverride(0.5);
    p.setOverlay(fixedFx("测试覆盖", frameWith({{0, {20, 0, 0}}, {3, {255, 0, 0}}}), false));
    p.play(fixedFx("测试底", frameWith({{0, {100, 50, 0}}, {2, {200, 100, 100}}}), true, true));
    p.look().showBrightOSD();
    p.step();

    ASSERT_EQ(rig.link->sent(), 1u);
    const Frame f = rig.lastFrame();
    ASSERT_EQ(f.size(), kFrameBytes);
    EXPECT_EQ(px(f, 0), (Px{15, 9, 5}));
    EXPECT_EQ(px(f, 1), (Px{7, 1, 1}));
    EXPECT_EQ(px(f, 2), (Px{29, 20, 20}));
    EXPECT_EQ(px(f, 3), (Px{29, 7, 7}));
    EXPECT_EQ(px(f, 4), (Px{0, 0, 0}));
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(px(f, 10 + d), d < 5 ? (Px{40, 255, 90}) : (Px{20, 20, 20})) << "digit " << d;
    }
    // What the player records is what went out.
    EXPECT_EQ(p.state().lastSent(), f);
}

// Each case sets the player up so that the two steps named give one result in
// the right order and another in the wrong one.
struct OrderCase {
    const char* name;
    std::function<void(ChainRig&)> setUp;
    int64_t slot;
    Px expect;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerChainOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PlayerChainOrder, StepsRunInTheOrderOfTheRoad) {
    const OrderCase& c = GetParam();
    ChainRig rig;
    c.setUp(rig);
    rig.player->step();
    ASSERT_EQ(rig.link->sent(), 1u);
    EXPECT_EQ(px(rig.lastFrame(), c.slot), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerChainOrder,
    ::testing::Values(
        // Background first: a black key takes (60, 0, 0), then the look halves
        // it. The other way round the key would be (60, 0, 0).
        OrderCase{"music background before brightness",
                  [](ChainRig& r) {
                      r.player->look().setBaseBg(Rgb{60, 0, 0});
                      r.player->look().setBrightness(0.5);
                      r.player->play(fixedFx("底", Frame(kFrameBytes, 0), true, true));
                  },
                  1, Px{30, 0, 0}},
        // The base is dimmed to (100, 100, 100) before an overlay that does not
        // follow the look hides it: (43, 0, 0) stays. Brightness after the
        // composite would give (22, 0, 0).
        OrderCase{"brightness before the overlay composite",
                  [](ChainRig& r) {
                      r.player->look().setBrightness(0.5);
                      r.player->look().setOvFollow(false);
                      r.player->setOverlay(fixedFx("覆盖", frameWith({{0, {43, 0, 0}}}), false));
                      r.player->play(fixedFx("底", frameWith({{0, {200, 200, 200}}}), true));
                  },
                  0, Px{43, 0, 0}},
        // The overlay is styled with its own gain before the composite: a
        // gain of 2 makes (25, 0, 0) into (50, 0, 0), enough (6m >= 1) to hide
        // the base (100, 100, 100). Unstyled it would let 41 % of the base
        // through: (66, 41, 41).
        OrderCase{"overlay gain before the composite",
                  [](ChainRig& r) {
                      r.player->look().setOvFollow(false);
                      r.player->look().setOverlayGain(2);
                      r.player->setOverlay(fixedFx("覆盖", frameWith({{0, {25, 0, 0}}}), false));
                      r.player->play(fixedFx("底", frameWith({{0, {100, 100, 100}}}), true));
                  },
                  0, Px{50, 0, 0}},
        // Saturation 0 turns the base grey before the read-out draws its green
        // bar: the lit key keeps its colour.
        OrderCase{"read-out after the look",
                  [](ChainRig& r) {
                      r.player->look().setSatOverride(0.0);
                      r.player->look().setBrightness(0.5);
                      r.player->play(fixedFx("底", Frame(kFrameBytes, 200), true));
                      r.player->look().showBrightOSD();
                  },
                  10, Px{40, 255, 90}},
        // The read-out dims what the hint drew: a key without an action is
        // (18, 18, 18) in the hint, 35 % of that is (6, 6, 6). Drawn the other
        // way round the hint would cover the read-out.
        OrderCase{"layer hint before the read-out",
                  [](ChainRig& r) {
                      r.hint.press(1, 0x04, {{0x05, 2}}, r.clock.now());
                      r.player->play(fixedFx("底", Frame(kFrameBytes, 200), true));
                      r.player->look().showBrightOSD();
                      // The first frame of a press is at level 0: let the
                      // hint reach full strength first.
                      for (int i = 0; i < 4; ++i) {
                          r.player->step();
                          r.clock.advance(0.1);
                      }
                      r.link->frames.clear();
                  },
                  2, Px{6, 6, 6}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) {
        std::string n;
        for (const char* c = info.param.name; *c; ++c) n += std::isalnum(uint8_t(*c)) ? *c : '_';
        return n;
    });

// The solo gate runs after the composite, on the composited frame: at full mix
// the keyboard shows the overlay alone, also where the overlay is dark.
TEST(PlayerChain, SoloGateTakesTheCompositedFrameOver) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.look().setOvExclusive(true);
    p.setOverlay(fixedFx("覆盖", frameWith({{3, {200, 0, 0}}}), false));
    p.play(fixedFx("底", Frame(kFrameBytes, 100), true));
    // Steps 0.04 s apart (the fake clock moves only by the step's own wait):
    // the mix goes 0, 0.5, 1.
    std::vector<Px> slot0, slot3;
    for (int i = 0; i < 3; ++i) {
        rig.clock.set(1'700'000'000.0 + 0.04 * i);
        p.step();
        slot0.push_back(px(rig.lastFrame(), 0));
        slot3.push_back(px(rig.lastFrame(), 3));
    }
    // The composite alone: the base where the overlay is dark, the overlay
    // (it hides the base) where it is lit.
    EXPECT_EQ(slot0[0], (Px{100, 100, 100}));
    EXPECT_EQ(slot3[0], (Px{200, 0, 0}));
    // Half way: the composited base blends with the overlay's black.
    EXPECT_EQ(slot0[1], (Px{50, 50, 50}));
    EXPECT_EQ(slot3[1], (Px{200, 0, 0}));
    // Full mix: the overlay alone.
    EXPECT_EQ(slot0[2], (Px{0, 0, 0}));
    EXPECT_EQ(slot3[2], (Px{200, 0, 0}));
}

// A clip takes the look, then the overlay; it gets neither key ramp nor music
// background.
TEST(PlayerChain, ClipFramesTakeTheLookThenTheOverlay) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.look().setBrightness(0.5);
    p.look().setBaseBg(Rgb{60, 0, 0});
    p.look().setKeyRampOn(true);
    p.look().setKeyRise(1.0);
    p.look().setOvFollow(false);
    p.setOverlay(fixedFx("覆盖", frameWith({{0, {43, 0, 0}}}), false));
    const Frame still = frameWith({{0, {200, 200, 200}}, {2, {100, 0, 0}}});
    auto clip = std::make_shared<Effect>(
        "静图", "/nowhere/still.gif", 1, std::vector<double>{0.1},
        [still](const Transform&, const KeySlots&, bool) { return std::vector<Frame>{still}; });
    p.play(clip, Transform{});
    p.step();  // samples
    p.step();  // shows
    ASSERT_EQ(rig.link->sent(), 1u);
    const Frame f = rig.lastFrame();
    EXPECT_EQ(px(f, 0), (Px{43, 0, 0}));  // dimmed base hidden by the overlay
    EXPECT_EQ(px(f, 1), (Px{0, 0, 0}));   // no music background on a clip
    EXPECT_EQ(px(f, 2), (Px{50, 0, 0}));  // the look, no ramp from black
}

// A key-reactive effect ramps its keys: a key that lights at once rises at
// 255 per `rise` seconds of effect time.
TEST(PlayerChain, KeyEffectsRampBeforeTheLook) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.look().setKeyRampOn(true);
    p.look().setKeyRise(1.0);
    p.look().setBrightness(0.5);
    bool lit = false;
    ReactiveEffect fx;
    fx.name = "按键";
    fx.render = [&lit](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        return lit ? frameWith({{0, {255, 0, 0}}}) : Frame(kFrameBytes, 0);
    };
    p.play(fx);
    rig.clock.set(1'700'000'000.0);
    p.step();  // the ramp starts from black
    lit = true;
    rig.clock.set(1'700'000'000.2);
    p.step();                                           // 0.2 s: 51 of 255, then halved by the look
    EXPECT_EQ(px(rig.lastFrame(), 0), (Px{26, 0, 0}));  // 25.5 rounds up
}

// The class-wide saturation is the shared setting, limited to 0..1.
TEST(PlayerChain, SaturationIsSharedByEveryPlayer) {
    const double before = PlayerLook::saturation();
    PlayerLook::setSaturation(1.7);
    EXPECT_EQ(PlayerLook::saturation(), 1.0);
    EXPECT_EQ(shaping::SaturationSetting::shared().get(), 1.0);
    PlayerLook::setSaturation(-0.2);
    EXPECT_EQ(PlayerLook::saturation(), 0.0);
    EXPECT_EQ(platform::settings().number("lights.saturation", -1), 0.0);

    ChainRig rig;
    EXPECT_EQ(rig.player->look().baseSat(), 0.0);
    rig.player->look().setSatOverride(0.4);
    EXPECT_EQ(rig.player->look().baseSat(), 0.4);
    PlayerLook::setSaturation(before);
}

// A fade started from the setters: the step reads the faded value, and a
// still picture is sent at the fast rate while the fade runs.
TEST(PlayerChain, BrightnessFadeReachesTheFrames) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.play(fixedFx("底", Frame(kFrameBytes, 200), true));
    const double t0 = rig.clock.now();
    p.look().fadeBrightness(0.2);
    rig.clock.set(t0 + 0.3);  // half way: smoothstep 0.5, brightness 0.6
    p.step();
    EXPECT_EQ(px(rig.lastFrame(), 0), (Px{120, 120, 120}));
    rig.clock.set(t0 + 0.7);
    p.step();
    EXPECT_EQ(px(rig.lastFrame(), 0), (Px{40, 40, 40}));
    EXPECT_EQ(p.look().brightness(), 0.2);
}

// The step keeps the settings it reads every frame until the settings
// change; a change reaches the next frame.
TEST(PlayerChain, SettingsKeptBetweenFramesFollowAChange) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.play(fixedFx("底", Frame(kFrameBytes, 0), true));
    p.look().showBrightOSD();
    p.step();
    EXPECT_EQ(px(rig.lastFrame(), 10), (Px{40, 255, 90}));
    shaping::setOsdColor(0x0000FF);
    p.step();
    // A full key of the bar shows the colour itself: 20 + (colour - 20).
    EXPECT_EQ(px(rig.lastFrame(), 10), (Px{0, 0, 255}));
    platform::settings().remove(shaping::kOsdColorKey);
    p.step();
    EXPECT_EQ(px(rig.lastFrame(), 10), (Px{40, 255, 90}));
}

}  // namespace
}  // namespace ovik::playertest
