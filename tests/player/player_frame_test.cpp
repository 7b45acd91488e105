// What the player ships for an ambient effect of the catalogue on the K99's
// own layout: each key's colour as the effect's formula gives it, worked out
// by hand for a few keys, through the whole frame road (render, look, ship).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "boards/board.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "boards/transform.h"
#include "effects/reactive_effect.h"
#include "platform/threads/clock.h"
#include "player/light_player.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

const ReactiveEffect& ambientNamed(const std::string& name) {
    for (const ReactiveEffect& e : ReactiveEffect::ambientAll()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no ambient effect " << name;
    static const ReactiveEffect none;
    return none;
}

class K99Frames : public ::testing::Test {
  protected:
    K99Frames() {
        board = std::make_shared<Board>(
            "k99frames", "k99frames", KeyMap::k99(), 0x1234, 0x5678, -1, "lights.k99frames.",
            [this] { return link; }, [] { return true; });
        player = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    }

    // The frame shipped by one step at `seconds` past a whole 100000 s of the
    // clock (the ambient phase starts over there).
    Frame frameAt(double seconds) {
        clock.set(1'700'000'000.0 + seconds);
        const size_t before = link->sent();
        player->step();
        EXPECT_EQ(link->sent(), before + 1);
        std::lock_guard g(link->mu);
        return link->frames.back();
    }

    LogCapture log;
    platform::FakeClock clock;
    KeyActivity activity{clock};
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::shared_ptr<Board> board;
    std::shared_ptr<LightPlayer> player;
};

// 波浪·彩虹: the hue is 0.8 x - 0.25 t (x the key's centre over the 655-wide
// canvas), at full saturation and value; each channel is 255 c cut to a whole
// number. At t = 2 the keys' hues and colours work out as below (Esc, centre
// 21: hue 0.8 x 21 / 655 - 0.5 = -0.47435, turn 0.52565, sector 3 at
// fraction 0.1539: (0, 1 - 0.1539, 1) -> (0, 215, 255)).
TEST_F(K99Frames, WaveRainbowKeysTakeTheHueOfTheirPlace) {
    struct Case {
        double t;
        const char* key;
        int64_t slot;
        std::array<uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {2.0, "Esc", 0, {0, 215, 255}}, {2.0, "A", 11, {0, 103, 255}},
        {2.0, "Y", 50, {197, 0, 255}},  {2.0, "Space", 53, {189, 0, 255}},
        {2.0, "9", 73, {255, 0, 153}},  {2.0, "P", 82, {255, 0, 58}},
        {2.0, "]", 98, {255, 68, 0}},   {2.0, "Enter", 107, {255, 124, 0}},
        {3.3, "Esc", 0, {203, 255, 0}}, {3.3, "A", 11, {90, 255, 0}},
        {3.3, "Y", 50, {0, 255, 209}},  {3.3, "Space", 53, {0, 255, 202}},
        {3.3, "9", 73, {0, 141, 255}},  {3.3, "P", 82, {0, 45, 255}},
        {3.3, "]", 98, {81, 0, 255}},   {3.3, "Enter", 107, {137, 0, 255}},
    };
    player->play(ambientNamed("波浪·彩虹"));
    for (const double t : {2.0, 3.3}) {
        const Frame f = frameAt(t);
        ASSERT_EQ(f.size(), kFrameBytes);
        for (const Case& c : cases) {
            if (c.t != t) continue;
            const size_t at = size_t(c.slot) * 3;
            EXPECT_EQ((std::array<uint8_t, 3>{f[at], f[at + 1], f[at + 2]}), c.rgb)
                << c.key << " at t = " << t;
        }
        // Slots no K99 key lights stay dark, on both sides of the last key.
        for (const size_t slot : {7u, 99u, 108u, 112u, 127u}) {
            EXPECT_EQ(f[slot * 3] | f[slot * 3 + 1] | f[slot * 3 + 2], 0) << "slot " << slot;
        }
    }
}

// Mirrored, x becomes 1 - x; reversed, the phase runs backwards. At t = 2
// mirrored, Esc's hue is 0.8 x (1 - 21 / 655) - 0.5 = 0.27435; at t = 1
// reversed, it is 0.8 x 21 / 655 + 0.25 = 0.27565.
TEST_F(K99Frames, WaveRainbowFollowsTheBoardsMirrorAndReverse) {
    struct Case {
        Transform transform;
        double t;
        const char* key;
        int64_t slot;
        std::array<uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {{true, false, false}, 2.0, "Esc", 0, {90, 255, 0}},
        {{true, false, false}, 2.0, "9", 73, {255, 0, 152}},
        {{true, false, false}, 2.0, "Enter", 107, {79, 0, 255}},
        {{false, false, true}, 1.0, "Esc", 0, {88, 255, 0}},
        {{false, false, true}, 1.0, "9", 73, {0, 26, 255}},
        {{false, false, true}, 1.0, "Enter", 107, {252, 0, 255}},
    };
    player->play(ambientNamed("波浪·彩虹"));
    for (const Case& c : cases) {
        player->retransform(c.transform);
        const Frame f = frameAt(c.t);
        const size_t at = size_t(c.slot) * 3;
        EXPECT_EQ((std::array<uint8_t, 3>{f[at], f[at + 1], f[at + 2]}), c.rgb)
            << c.key << " at t = " << c.t << (c.transform.flipH ? ", mirrored" : ", reversed");
    }
}

// The same frames, again and again: a player reusing its buffers never shows
// a previous frame's colours in a later one.
TEST_F(K99Frames, WaveRainbowFramesDoNotDependOnTheFramesBefore) {
    player->play(ambientNamed("波浪·彩虹"));
    const Frame first = frameAt(2.0);
    (void)frameAt(3.3);
    (void)frameAt(50.0);
    EXPECT_EQ(frameAt(2.0), first);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 215);
    EXPECT_EQ(first[2], 255);
}

}  // namespace
}  // namespace ovik::playertest
