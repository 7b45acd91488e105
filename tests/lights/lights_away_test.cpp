// A board that went away costs its player thread nothing: once a look at the
// devices finds it gone, the player neither renders nor sends nor wakes for
// frames until a look finds it back, and then plays on where it was.
#include "lights/lights_fixture.h"

namespace ovik::lightstest {
namespace {

class Away : public LightsFixture {
  protected:
    // Steps the player `n` times; the time its clock moved meanwhile. Each
    // step ends with its wait, which the fake clock sleeps out.
    double stepFor(Lights& l, int n) {
        const double t0 = clock.now();
        for (int i = 0; i < n; ++i) l.player->step();
        return clock.now() - t0;
    }
    // A board playing a few frames, then unplugged (`*here` false) with its
    // player past the step under way when the look found it gone.
    std::shared_ptr<Lights> playingThenGone(const std::shared_ptr<bool>& here) {
        auto l = make("kb", true, false, {}, [here] { return *here; });
        l->play(plainAmbient());
        (void)stepFor(*l, 3);
        *here = false;
        settlePresence();
        (void)stepFor(*l, 2);
        return l;
    }
};

TEST_F(Away, AnUnpluggedBoardsPlayerRestsUntilTheBoardIsBack) {
    auto here = std::make_shared<bool>(true);
    auto l = make("kb", true, false, {}, [here] { return *here; });
    ASSERT_TRUE(l->boardPresent());
    l->play(plainAmbient());
    ASSERT_TRUE(l->player->state().playing());
    // Playing: a frame every 25 ms, each offered to the link.
    const size_t before = links[0]->sent();
    EXPECT_NEAR(stepFor(*l, 40), 1.0, 0.05);
    EXPECT_EQ(links[0]->sent(), before + 40);

    // Unplugged: the look after the removal finds it gone.
    *here = false;
    settlePresence();
    ASSERT_FALSE(l->boardPresent());
    const size_t gone = links[0]->sent();
    // At most one more frame (the step under way when the answer came), then
    // one step rests at least an hour.
    EXPECT_GE(stepFor(*l, 2), 3600.0);
    EXPECT_LE(links[0]->sent(), gone + 1);
    const size_t resting = links[0]->sent();
    EXPECT_GE(stepFor(*l, 1), 3600.0);
    EXPECT_EQ(links[0]->sent(), resting) << "nothing rendered for a board that is not there";
    EXPECT_TRUE(l->player->state().playing()) << "its effect is kept for its return";

    // Plugged in again: the look finds it, the rest ends and the frames go
    // out at the frame rate again.
    *here = true;
    settlePresence();
    ASSERT_TRUE(l->boardPresent());
    EXPECT_NEAR(stepFor(*l, 41), 1.0, 0.05);
    EXPECT_GE(links[0]->sent(), resting + 40);
}

// A command given while the board is away (a stop, another effect) is taken
// as ever: it ends the rest, and the player rests again afterwards, still
// sending nothing.
TEST_F(Away, ACommandWhileAwayIsTakenAndThePlayerRestsAgain) {
    auto here = std::make_shared<bool>(true);
    auto l = playingThenGone(here);
    const size_t resting = links[0]->sent();
    const int stops = links[0]->stops;

    l->stop();
    EXPECT_FALSE(l->player->state().playing());
    EXPECT_GE(stepFor(*l, 2), 3600.0);
    EXPECT_EQ(links[0]->sent(), resting);
    EXPECT_EQ(links[0]->stops, stops) << "no hand-back to a board that is not there";

    // Back, stopped: the stopped player hands the keyboard back as it does
    // for any stop, and sends nothing.
    *here = true;
    settlePresence();
    (void)stepFor(*l, 2);
    EXPECT_EQ(links[0]->sent(), resting);
    EXPECT_EQ(links[0]->stops, stops + 1);
}

// A hold (the calibration window's) is acknowledged while the board is
// away, as the holder waits for it.
TEST_F(Away, AHoldIsAcknowledgedWhileTheBoardIsAway) {
    auto here = std::make_shared<bool>(true);
    auto l = playingThenGone(here);
    EXPECT_FALSE(l->player->hold("测试", 0)) << "no step ran yet";
    l->player->step();
    EXPECT_TRUE(l->player->awaitHeld(0));
    EXPECT_EQ(l->player->unhold(), 0);
}

}  // namespace
}  // namespace ovik::lightstest
