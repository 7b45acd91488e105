// The keymap layer hint mixed into outgoing frames, driven by a scripted hint
// source: key lists per press, fades, colours, log lines, and how the player
// paces and routes frames while a hint is due.
#include "player/layer_hint.h"

#include <gtest/gtest.h>

#include "chain_fixture.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

using shaping::LayerHintInput;
using shaping::LayerHintState;

constexpr double T = 1000.0;  // small times keep the fade arithmetic exact

class LayerHintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board = chainBoard("hintkb", [] { return std::make_shared<SoakLink>(); });
    }

    // One frame of the hint over a picture of 100 everywhere.
    Frame frameAt(double now, LayerHintInput in = {true, false, 1.0}, const Board* b = nullptr) {
        Frame f(kFrameBytes, 100);
        shaping::layerHint(f, st, hint, b ? *b : *board, in, now);
        return f;
    }

    platform::FakeClock clock{T};
    ScriptedHint hint{clock};
    LayerHintState st;
    std::shared_ptr<Board> board;
};

// Layer key A (slot 0); B (slot 1) is a media action, C (slot 2) a key
// mapping; B is listed again under macros and keeps its first category.
void pressABC(ScriptedHint& h, int64_t seq) {
    h.press(seq, 0x04, {{0x05, 2}, {0x06, 0}, {0x05, 3}}, T);
}

TEST_F(LayerHintTest, FullHintReplacesThePictureWithTheLayersColours) {
    pressABC(hint, 1);
    frameAt(T);                                // level 0.5
    const Frame f = frameAt(T + 0.6);          // level 1, layer key at the top of its breath
    EXPECT_EQ(px(f, 0), (Px{70, 170, 255}));   // layer colour, M = 1
    EXPECT_EQ(px(f, 1), (Px{56, 224, 123}));   // "媒体和音量"
    EXPECT_EQ(px(f, 2), (Px{255, 255, 255}));  // "按键映射"
    EXPECT_EQ(px(f, 3), (Px{18, 18, 18}));     // a key without an action: 0.07 of full
    EXPECT_EQ(px(f, 10), (Px{18, 18, 18}));
    EXPECT_EQ(px(f, 4), (Px{0, 0, 0}));  // no key on this slot: black, whatever the effect drew
    EXPECT_EQ(st.hintKeys, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {2, 0}}));
    EXPECT_EQ(st.hintLayer, (std::vector<int64_t>{0}));
}

TEST_F(LayerHintTest, FadesInFromTheEffectAndBreathesFromItsFirstFrame) {
    pressABC(hint, 1);
    // First frame: dt is limited to 0.1, so the level is 0.5 and the blend
    // weight smoothstep(0.5) = 0.5. The layer key starts at 40 % of its colour.
    const Frame f = frameAt(T);
    EXPECT_DOUBLE_EQ(st.hintLevel, 0.5);
    EXPECT_EQ(px(f, 1), (Px{78, 162, 112}));  // (56, 224, 123) half over 100
    EXPECT_EQ(px(f, 0), (Px{64, 84, 101}));   // (28, 68, 102) half over 100
    EXPECT_EQ(px(f, 3), (Px{59, 59, 59}));    // 18 half over 100
    EXPECT_EQ(px(f, 4), (Px{50, 50, 50}));
}

TEST_F(LayerHintTest, StrengthFollowsTheTargetBrightnessWithinLimits) {
    struct Case {
        double bright;
        Px actionKey;
        Px layerKey;
    };
    for (const Case c :
         {Case{0.1, {17, 67, 37}, {21, 51, 77}}, Case{2.0, {56, 224, 123}, {70, 170, 255}},
          Case{0.5, {28, 112, 62}, {35, 85, 128}}}) {
        st = {};
        hint.release();
        pressABC(hint, 1);
        frameAt(T, {true, false, c.bright});
        const Frame f = frameAt(T + 0.6, {true, false, c.bright});
        EXPECT_EQ(px(f, 1), c.actionKey) << c.bright;
        EXPECT_EQ(px(f, 0), c.layerKey) << c.bright;
        EXPECT_EQ(px(f, 3), (Px{18, 18, 18})) << c.bright;  // the dim level is not scaled
    }
}

TEST_F(LayerHintTest, SingleColourBoardsShowTheFirstColourAndAWhiteLayerKey) {
    auto mono = chainBoard(
        "monokb", [] { return std::make_shared<SoakLink>(); }, true);
    pressABC(hint, 1);
    frameAt(T, {true, false, 1.0}, mono.get());
    const Frame f = frameAt(T + 0.6, {true, false, 1.0}, mono.get());
    EXPECT_EQ(px(f, 1), (Px{255, 255, 255}));
    EXPECT_EQ(px(f, 2), (Px{255, 255, 255}));
    EXPECT_EQ(px(f, 0), (Px{255, 255, 255}));
}

TEST_F(LayerHintTest, ReleaseFadesTheSamePictureOut) {
    pressABC(hint, 1);
    frameAt(T);
    frameAt(T + 0.6);
    hint.release();
    // 0.05 s after: level 1 - 0.05 / 0.15 = 2/3, blend weight 20/27.
    const Frame f = frameAt(T + 0.65);
    EXPECT_NEAR(st.hintLevel, 2.0 / 3, 1e-9);
    EXPECT_EQ(px(f, 1), (Px{67, 192, 117}));
    EXPECT_EQ(st.hintSeq, -1);
    // A longer pause fades at most 0.1 s: 2/3 - 0.1 / 0.15 reaches 0, and
    // the picture is the effect's own again.
    const Frame g = frameAt(T + 0.9);
    EXPECT_NEAR(st.hintLevel, 0, 1e-9);
    EXPECT_EQ(g, Frame(kFrameBytes, 100));
}

TEST_F(LayerHintTest, StoppingOrAStartUpRunCutsTheHintWithoutAFade) {
    for (const LayerHintInput cut :
         {LayerHintInput{false, false, 1.0}, LayerHintInput{true, true, 1.0}}) {
        st = {};
        pressABC(hint, 1);
        frameAt(T);
        frameAt(T + 0.6);
        const Frame f = frameAt(T + 0.62, cut);
        EXPECT_EQ(f, Frame(kFrameBytes, 100)) << cut.playing << cut.bootRunning;
        EXPECT_EQ(st.hintLevel, 0);
        EXPECT_EQ(st.hintSeq, -1);
    }
}

TEST_F(LayerHintTest, EachPressLogsOneShowAndOneEndLine) {
    LogCapture log;
    for (int64_t seq = 1; seq <= 2; ++seq) {
        pressABC(hint, seq);
        frameAt(T);
        frameAt(T + 0.3);
        frameAt(T + 0.6);
        hint.release();
        frameAt(T + 0.7);
        frameAt(T + 0.8);
    }
    const std::string text = log.text();
    EXPECT_EQ(log.count("[改键·层键提示] 显示:Chain hintkb(1234:5678),层键 A(配置 *),亮 2 个键"
                        "(按键映射 1、媒体和音量 1;这一层设了 3 个)\n"),
              2u)
        << text;
    EXPECT_EQ(
        log.count("[改键·层键提示] 结束:Chain hintkb,层键 A(配置 *),显示了 0.7 秒,淡出回原灯效"),
        2u)
        << text;
}

TEST_F(LayerHintTest, ALayerWithoutKeysOnTheBoardIsReportedOnceAndDrawsNothing) {
    LogCapture log;
    hint.press(1, 0x04, {{0x50, 1}}, T);  // "←" is not on this board
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frameAt(T + 0.1 * i), Frame(kFrameBytes, 100));
    hint.release();
    frameAt(T + 0.5);
    EXPECT_EQ(
        log.count(
            "[改键·层键提示] Chain hintkb:层键 A(配置 *) 这一层的键在键位图上都没对上,不显示"),
        1u);
    EXPECT_EQ(log.count("结束"), 0u);
}

TEST_F(LayerHintTest, ALayerKeyMissingFromTheBoardIsNotedAndTheActionsStillShow) {
    LogCapture log;
    hint.press(1, 0x29, {{0x05, 0}}, T, "1234:5678");  // Esc is not on this board
    frameAt(T);
    const Frame f = frameAt(T + 0.6);
    EXPECT_EQ(px(f, 1), (Px{255, 255, 255}));
    EXPECT_EQ(px(f, 0), (Px{18, 18, 18}));
    EXPECT_EQ(log.count(",层键 Esc(配置 1234:5678),亮 1 个键(按键映射 1;这一层设了 1 个),"
                        "层键在键位图上没对上\n"),
              1u);
}

TEST_F(LayerHintTest, BusyCountsTheKeyFromKeyDownOnFromTheHoldTime) {
    hint.press(1, 0x04, {{0x05, 0}}, T + KeymapLayerHint::hold);
    EXPECT_TRUE(shaping::layerHintBusy(st, hint, *board));
    EXPECT_FALSE(shaping::layerHintOn(st, hint, *board, true));
    clock.set(T + KeymapLayerHint::hold);
    EXPECT_TRUE(shaping::layerHintOn(st, hint, *board, true));
    EXPECT_FALSE(shaping::layerHintOn(st, hint, *board, false));  // nothing plays
    // While a hint fades out both stay on, so frames keep flowing.
    hint.release();
    st.hintLevel = 0.3;
    EXPECT_TRUE(shaping::layerHintOn(st, hint, *board, false));
    EXPECT_TRUE(shaping::layerHintBusy(st, hint, *board));
}

// The hint the tap and the engine feed: a held layer key shows once held
// long enough, and another key takes it away again.
TEST_F(LayerHintTest, TheTapsReportsDriveTheFrames) {
    KeymapLayerHint real(&clock);
    KeymapLayerHint::Entry e;
    e.layerKey = 0x04;
    e.codes = {{0x05, 2}};
    e.mode = "win";
    real.setTable({{"*", e}}, {});
    const auto frame = [&](double t) {
        clock.set(t);
        Frame f(kFrameBytes, 100);
        shaping::layerHint(f, st, real, *board, {true, false, 1.0}, t);
        return f;
    };
    real.layerDown("*");
    EXPECT_EQ(px(frame(T + 0.3), 1), (Px{100, 100, 100}));  // not held long enough
    frame(T + KeymapLayerHint::hold);
    EXPECT_EQ(px(frame(T + 1.0), 1), (Px{56, 224, 123}));
    real.otherKey();
    const Frame fading = frame(T + 1.05);
    EXPECT_NE(px(fading, 1), (Px{56, 224, 123}));
    EXPECT_NE(px(fading, 1), (Px{100, 100, 100}));
    frame(T + 1.15);
    EXPECT_EQ(px(frame(T + 1.25), 1), (Px{100, 100, 100}));
    // A new press shows again.
    real.layerDown("*");
    frame(T + 2.0);
    EXPECT_EQ(px(frame(T + 2.5), 1), (Px{56, 224, 123}));
}

// ------------------------------------------------------------ in the player

// A still clip is sent every 0.4 s, but at the link's frame rate while a
// layer key is down, even before the hint is due.
TEST(PlayerLayerHint, StillPictureIsSentQuicklyFromKeyDown) {
    ChainRig rig;
    auto clip = std::make_shared<Effect>("静图", "/nowhere/still.gif", 1, std::vector<double>{0.1},
                                         [](const Transform&, const KeySlots&, bool) {
                                             return std::vector<Frame>{Frame(kFrameBytes, 9)};
                                         });
    rig.player->play(clip, Transform{});
    rig.player->step();  // samples
    double t = rig.clock.now();
    rig.player->step();
    EXPECT_NEAR(rig.clock.now() - t, 0.4, 1e-6);
    rig.hint.press(1, 0x04, {{0x05, 0}}, rig.clock.now() + KeymapLayerHint::hold);
    t = rig.clock.now();
    rig.player->step();
    // The clip rate while the hint may come, whatever the link's own interval.
    EXPECT_NEAR(rig.clock.now() - t, 0.022, 1e-6);
}

// A bar effect goes to the link's bar mode, unless a hint is due: then the
// bars are drawn on the keys so the hint can show over them.
TEST(PlayerLayerHint, BarsAreDrawnOnTheKeysWhileAHintIsDue) {
    ChainRig rig;
    rig.player->play(BarEffect{"测试", false, [](double, const Presses&, double) {
                                   return std::vector<double>(18, 1.0);
                               }});
    rig.player->step();
    EXPECT_EQ(rig.link->bars.size(), 1u);
    EXPECT_EQ(rig.link->sent(), 0u);
    rig.hint.press(1, 0x04, {{0x05, 0}}, rig.clock.now());
    rig.player->step();
    EXPECT_EQ(rig.link->bars.size(), 1u);
    ASSERT_EQ(rig.link->sent(), 1u);
    rig.clock.advance(0.2);
    rig.player->step();
    // Full level: the action key in the first category's colour.
    EXPECT_EQ(px(rig.lastFrame(), 1), (Px{255, 255, 255}));
}

}  // namespace
}  // namespace ovik::playertest
