// The brightness and level read-out drawn on the number row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/files/settings.h"
#include "player/level_readout.h"

namespace ovik::shaping {
namespace {

// Code 0 is the default for tests in which only the slot matters.
KeySlot key(int64_t slot, int64_t code = 0) {
    KeySlot k;
    k.slot = slot;
    k.code = code;
    return k;
}

constexpr double T0 = 1000.0;

// Slots 0..9 carry "1".."0" (usages 30..39); slot 10 is another key; slot 11
// is not a key at all.
KeySlots numberRow() {
    KeySlots keys;
    for (int i = 0; i < 10; ++i) keys.push_back(key(i, 30 + i));
    keys.push_back(key(10, 4));
    // This key carries the code of "2" again. Slot 200 would start at byte 600, far past these
    // small frames, so drawing it would write out of bounds.
    keys.push_back(key(200, 31));  // past the frame: skipped
    return keys;
}

// The slot has to lie inside the frame, since the iterators are not checked.
Frame pixel(const Frame& f, int slot) {
    return Frame(f.begin() + slot * 3, f.begin() + slot * 3 + 3);
}

// The switch and the colour live in settings shared by the whole process, so the fixture clears
// both around each test; otherwise a colour set in one would change the pixels expected in the
// next.
class ReadoutTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::settings().remove(kOsdOnKey);
        platform::settings().remove(kOsdColorKey);
    }
    void TearDown() override { SetUp(); }

    // A level of -1 means that no level was requested, and the bar then shows the brightness.
    ReadoutInput input(double bright, double lvl = -1) {
        ReadoutInput in;
        in.bright = bright;
        in.osd = {T0, lvl};
        in.playing = true;
        return in;
    }
};

// Ten keys share the range, so 0.55 fills 5.5 of them: keys 0 to 4 fully, key 5 by half, the rest
// not at all. Half a second after the request the read-out is still at full strength.
TEST_F(ReadoutTest, BrightnessBarInTheDefaultGreen) {
    // Twelve pixels leave room for slot 11, which has no key. It is dimmed to 35 % like the
    // picture under key 10, so the dimming does not depend on the key list.
    Frame f(12 * 3, 100);
    brightOSD(f, input(0.55), numberRow(), false, T0 + 0.5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(pixel(f, k), (Frame{40, 255, 90})) << k;
    // Fill 0.5: 20 + 20 * 0.5, 20 + 235 * 0.5 = 137.5 -> 138, 20 + 70 * 0.5.
    EXPECT_EQ(pixel(f, 5), (Frame{30, 138, 55}));
    for (int k = 6; k < 10; ++k) EXPECT_EQ(pixel(f, k), (Frame{20, 20, 20})) << k;
    EXPECT_EQ(pixel(f, 10), (Frame{35, 35, 35}));  // the picture keeps 35 %
    EXPECT_EQ(pixel(f, 11), (Frame{35, 35, 35}));
}

TEST_F(ReadoutTest, LevelsPickHowManyKeysLight) {
    struct Case {
        double bright, lvl;
        int lit;  // keys at full fill
    };
    const Case cases[] = {
        {1.5, -1, 10},  // brightness above 1 shows a full bar
        {0.0, -1, 0},
        {0.2, 0.3, 3},  // a level replaces the brightness
        {1.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        Frame f(11 * 3, 0);
        brightOSD(f, input(c.bright, c.lvl), numberRow(), false, T0);
        for (int k = 0; k < 10; ++k) {
            // The case values and the key are added to the message because one line checks forty
            // pixels.
            EXPECT_EQ(pixel(f, k), (k < c.lit ? Frame{40, 255, 90} : Frame{20, 20, 20}))
                << c.bright << " " << c.lvl << " key " << k;
        }
    }
}

// T0 + 1.45 is 0.15 s before the read-out ends at T0 + 1.6. The picture is on its way back from 35
// % to 100 %, and the lit key goes from (60, 200, 100) towards it: (200 + 54) / 2 = 127.
TEST_F(ReadoutTest, FadesOutAfterTheHold) {
    setOsdColor(0x3CC864);  // (60, 200, 100): lit keys at the colour itself
    Frame f(11 * 3, 80);
    // a = 0.5: the picture at 67.5 % (54), a lit key half-way to it.
    brightOSD(f, input(1.0), numberRow(), false, T0 + 1.45);
    EXPECT_EQ(pixel(f, 0), (Frame{57, 127, 77}));
    EXPECT_EQ(pixel(f, 10), (Frame{54, 54, 54}));
}

// With the single-colour flag set, lit keys ignore the chosen red and become white, while unlit
// keys keep their grey of 20.
TEST_F(ReadoutTest, SingleColourBoardsShowWhite) {
    setOsdColor(0xFF0000);
    Frame f(11 * 3, 0);
    brightOSD(f, input(0.5), numberRow(), true, T0);
    EXPECT_EQ(pixel(f, 0), (Frame{255, 255, 255}));
    EXPECT_EQ(pixel(f, 9), (Frame{20, 20, 20}));
}

// The fill starts at the unlit 20 and adds the difference to the colour, here -10 for red and -20
// for the others, giving (10, 0, 0). The difference must stay signed: as an unsigned byte, -10
// would be 246.
TEST_F(ReadoutTest, ADarkColourChannelStaysAtItsOwnValue) {
    setOsdColor(0x0A0000);  // red 10: base channel 10 - 20 = -10
    Frame f(11 * 3, 0);
    brightOSD(f, input(1.0), numberRow(), false, T0);
    EXPECT_EQ(pixel(f, 0), (Frame{10, 0, 0}));
}

TEST_F(ReadoutTest, NothingIsDrawnOutsideTheWindowOrWhenNotPlaying) {
    struct Case {
        const char* what;
        double now;
        bool playing, boot;
    };
    const Case cases[] = {
        {"before the request", T0 - 0.01, true, false},
        {"after hold and fade", T0 + 1.6, true, false},
        {"stopped", T0 + 0.1, false, false},
        {"start-up animation", T0 + 0.1, true, true},
    };
    for (const Case& c : cases) {
        // Comparing with the untouched 100 also catches the dimming, which would leave 35 even if
        // no key were drawn.
        Frame f(11 * 3, 100);
        ReadoutInput in = input(0.5);
        in.playing = c.playing;
        in.bootRunning = c.boot;
        brightOSD(f, in, numberRow(), false, c.now);
        EXPECT_EQ(f, Frame(11 * 3, 100)) << c.what;
    }
}

TEST_F(ReadoutTest, RequestsFollowTheSwitchAndLimitTheLevel) {
    EXPECT_TRUE(osdOn());
    const auto b = brightOsdRequest(T0);
    // b is dereferenced below, so an empty result has to end the test here.
    ASSERT_TRUE(b);
    EXPECT_EQ(b->at, T0);
    EXPECT_EQ(b->lvl, -1);
    EXPECT_EQ(levelOsdRequest(1.7, T0)->lvl, 1);
    EXPECT_EQ(levelOsdRequest(-0.3, T0)->lvl, 0);
    // NaN fails ordinary comparisons, so the limiting must settle on one end for it: the level
    // becomes 1, not 0.
    EXPECT_EQ(levelOsdRequest(std::numeric_limits<double>::quiet_NaN(), T0)->lvl, 1);
    EXPECT_EQ(levelOsdRequest(0.42, T0)->lvl, 0.42);

    // The switch is looked at when a read-out is requested, not when it is drawn. That is why
    // brightOSD below still lights the keys.
    setOsdOn(false);
    EXPECT_FALSE(osdOn());
    EXPECT_FALSE(brightOsdRequest(T0));
    EXPECT_FALSE(levelOsdRequest(0.5, T0));
    // A read-out already requested still finishes.
    Frame f(11 * 3, 0);
    brightOSD(f, input(1.0), numberRow(), false, T0 + 0.1);
    EXPECT_EQ(pixel(f, 0), (Frame{40, 255, 90}));
}

TEST_F(ReadoutTest, SettingsFallBackToTheirDefaults) {
    EXPECT_EQ(osdColor(), kOsdDefault);
    // Text that is no colour counts as if nothing were stored, and likewise "maybe" below leaves
    // the read-out switched on.
    platform::settings().set(kOsdColorKey, "green");
    EXPECT_EQ(osdColor(), kOsdDefault);
    setOsdColor(0x123456);
    EXPECT_EQ(osdColor(), 0x123456u);
    platform::settings().set(kOsdOnKey, "maybe");
    EXPECT_TRUE(osdOn());
}

// The window includes its start and excludes its end, so at exactly T0 + 1.6 nothing shows any
// more.
TEST_F(ReadoutTest, ShowingWindow) {
    EXPECT_TRUE(osdShowing(T0, T0));
    EXPECT_TRUE(osdShowing(T0, T0 + 1.59));
    EXPECT_FALSE(osdShowing(T0, T0 + 1.6));
    EXPECT_FALSE(osdShowing(T0, T0 - 0.001));
}

}  // namespace
}  // namespace ovik::shaping
