#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "effects/meters.h"
#include "media/screen_test.h"
#include "platform/threads/clock.h"
#include "platform/screen/screen_feeder.h"

namespace ovik {
namespace {

using platform::ScreenPicture;
using platform::solidPicture;

// A screen meter on an image feeder and a hand-driven clock.
struct ScreenRig {
    platform::FakeClock clock;
    std::shared_ptr<platform::ScreenFeeder> feeder = std::make_shared<platform::ScreenFeeder>();
    ScreenMeter meter{clock, feeder};

    // Moves the clock in picture-sized steps, touching the meter as a player
    // would (or not), and lets the meter's queue do what has come due.
    void run(double seconds, bool touching = true) {
        for (double done = 0; done < seconds - 1e-9; done += ScreenMeter::kPictureGap) {
            if (touching) meter.touch();
            clock.advance(ScreenMeter::kPictureGap);
            meter.settle();
        }
    }
};

// A 256 x 144 picture: its left half one colour, its right half another.
ScreenPicture halves(uint8_t lr, uint8_t lg, uint8_t lb, uint8_t rr, uint8_t rg, uint8_t rb) {
    ScreenPicture p = solidPicture(256, 144, lr, lg, lb);
    for (int y = 0; y < 144; ++y) {
        for (int x = 128; x < 256; ++x) {
            uint8_t* px = p.bgra.data() + y * p.stride + x * 4;
            px[0] = rb;
            px[1] = rg;
            px[2] = rr;
        }
    }
    return p;
}

TEST(ScreenMeter, SizesFollowTheDisplay) {
    EXPECT_EQ(ScreenMeter::pictureHeight(1920, 1080), 144);
    EXPECT_EQ(ScreenMeter::pictureHeight(1728, 1117), 164);
    EXPECT_EQ(ScreenMeter::pictureHeight(4000, 10), 8);
    EXPECT_EQ(ScreenMeter::gridRows(256, 144), 36);
    EXPECT_EQ(ScreenMeter::gridRows(1, 500), 32000);
    EXPECT_EQ(ScreenMeter::gridRows(500, 1), 2);
}

// Each cell is the mean of its pixels; a 1-pixel-wide picture gives every
// column that one pixel.
TEST(ScreenMeter, GridAveragesCellPixels) {
    int64_t rows = 0;
    const std::vector<float> g = ScreenMeter::grid(halves(255, 0, 0, 0, 0, 51), rows);
    ASSERT_EQ(rows, 36);
    ASSERT_EQ(g.size(), size_t(64 * 36 * 3));
    EXPECT_FLOAT_EQ(g[0], 1.0f);
    EXPECT_FLOAT_EQ(g[2], 0.0f);
    const size_t right = (5 * 64 + 40) * 3;
    EXPECT_FLOAT_EQ(g[right], 0.0f);
    EXPECT_FLOAT_EQ(g[right + 2], 0.2f);

    ScreenPicture thin = solidPicture(1, 3, 0, 255, 0);
    const std::vector<float> t = ScreenMeter::grid(thin, rows);
    EXPECT_GE(rows, 2);
    for (int64_t c = 0; c < 64; ++c) EXPECT_FLOAT_EQ(t[size_t(c * 3 + 1)], 1.0f) << c;
    // A picture whose buffer is shorter than its size claims reads as black.
    ScreenPicture broken = solidPicture(16, 16, 255, 255, 255);
    broken.bgra.resize(10);
    for (float v : ScreenMeter::grid(broken, rows)) EXPECT_EQ(v, 0.0f);
}

TEST(ScreenMeter, IdleServesTheDemoAndStartingServesBlack) {
    ScreenRig rig;
    const ScreenFrame idle = rig.meter.read(3);
    EXPECT_EQ(idle.gw, 32);
    EXPECT_EQ(idle.gh, 18);
    EXPECT_NE(idle.px, rig.meter.read(4).px);
    // Right after the first touch, before the queue has done anything.
    rig.meter.touch();
    const ScreenFrame first = rig.meter.read(3);
    EXPECT_EQ(first.gw, 1);
    EXPECT_EQ(first.gh, 1);
    EXPECT_EQ(first.px, (std::vector<float>{0, 0, 0}));
    ScreenFrame cells;
    rig.meter.readCells(3, cells);
    EXPECT_EQ(cells.px, first.px);
    rig.meter.settle();
}

// The first picture is taken as it is and counts as a change; a still
// picture stops counting as moving 3 s after the last change although
// pictures keep coming, and at once when pictures stop for a second.
TEST(ScreenMeter, PicturesAndMotion) {
    ScreenRig rig;
    rig.feeder->push(halves(255, 0, 0, 0, 0, 255));
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_EQ(rig.feeder->asked(), (std::pair<int, int>{256, 144}));
    ScreenFrame f = rig.meter.read(0);
    ASSERT_EQ(f.gw, 64);
    ASSERT_EQ(f.gh, 36);
    EXPECT_FLOAT_EQ(f.px[0], 1.0f);  // no smoothing on the first picture
    EXPECT_FALSE(rig.meter.problem());
    EXPECT_TRUE(rig.meter.moving());
    rig.run(2.9);
    EXPECT_TRUE(rig.meter.moving());
    rig.run(0.2);
    EXPECT_FALSE(rig.meter.moving()) << "still for over 3 s";
    EXPECT_GT(rig.feeder->grabs(), 50);

    // A picture brighter by 1/255 in every value is no change (mean 0.0039);
    // by 2/255 it is.
    rig.feeder->push(halves(255, 1, 1, 1, 1, 255));
    rig.run(0.05);
    EXPECT_FALSE(rig.meter.moving());
    rig.feeder->push(halves(255, 3, 3, 3, 3, 255));
    rig.run(0.05);
    EXPECT_TRUE(rig.meter.moving());
    // The grid eases towards a new picture rather than jumping.
    rig.feeder->push(halves(0, 0, 255, 0, 0, 255));
    rig.run(0.05);
    f = rig.meter.read(0);
    EXPECT_GT(f.px[0], 0.2f);
    EXPECT_LT(f.px[0], 0.8f);
    rig.run(1);
    EXPECT_NEAR(rig.meter.read(0).px[0], 0.0f, 1e-3);
    EXPECT_GT(rig.meter.read(0).main.b, 0.9);
}

TEST(ScreenMeter, StopsTwoSecondsAfterTheLastTouch) {
    ScreenRig rig;
    rig.feeder->push(solidPicture(256, 144, 10, 200, 10));
    rig.run(0.5);
    EXPECT_EQ(rig.meter.read(0).gw, 64);
    rig.run(2.0, false);
    EXPECT_EQ(rig.meter.read(0).gw, 64) << "2 s are not past yet";
    rig.run(1.1, false);
    const ScreenFrame f = rig.meter.read(7);
    EXPECT_EQ(f.gw, 32) << "idle again: the demo picture";
    EXPECT_EQ(f.px, ScreenMeter::demo(7).px);
    EXPECT_FALSE(rig.meter.moving());
    const int grabs = rig.feeder->grabs();
    rig.run(1, false);
    EXPECT_EQ(rig.feeder->grabs(), grabs) << "no capture while idle";
    // The next touch starts from scratch.
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_EQ(rig.feeder->opens(), 2);
}

TEST(ScreenMeter, NoDisplayIsAProblemText) {
    ScreenRig rig;
    rig.feeder->failOpen("没有 X11 显示(DISPLAY 未设置)");
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_EQ(rig.meter.problem(),
              std::optional<std::string>("打不开屏幕录制：没有 X11 显示(DISPLAY 未设置)"));
    // Nothing to follow: the looks keep the demo picture, not black.
    const ScreenFrame shown = rig.meter.read(5);
    EXPECT_EQ(shown.gw, 32);
    EXPECT_EQ(shown.px, ScreenMeter::demo(5).px);
    ScreenFrame cells;
    rig.meter.readCells(5, cells);
    EXPECT_EQ(cells.px, shown.px);
    EXPECT_FALSE(rig.meter.moving());
    rig.run(1.5);
    EXPECT_EQ(rig.feeder->opens(), 1) << "no retry while touched";
    // Once the display is back, the next start follows it again.
    rig.run(3, false);
    rig.feeder->failOpen(std::nullopt);
    rig.feeder->push(solidPicture(256, 144, 0, 0, 255));
    rig.run(0.2);
    EXPECT_EQ(rig.meter.read(5).gw, 64);
    EXPECT_FALSE(rig.meter.problem());
}

// The X11 backend without an X display says why: a Wayland session that
// offers no XWayland, or no display at all.
TEST(ScreenMeter, X11BackendNamesTheMissingDisplay) {
    struct Env {
        const char* name;
        std::optional<std::string> saved;
        explicit Env(const char* n) : name(n) {
            if (const char* v = std::getenv(n)) saved = v;
        }
        ~Env() {
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
    };
    Env display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
    auto capture = platform::makeX11ScreenCapture();
    std::string error;
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_FALSE(capture->open(error));
    EXPECT_NE(error.find("XWayland"), std::string::npos) << error;
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(capture->open(error));
    EXPECT_EQ(error, "没有 X11 显示(DISPLAY 未设置)");
}

// A failed picture is an interruption: black frame and a problem text, one
// automatic reopen 2 s later, and no second one within 30 s.
TEST(ScreenMeter, InterruptionRetriesOncePerThirtySeconds) {
    ScreenRig rig;
    rig.feeder->push(solidPicture(256, 144, 200, 0, 0));
    rig.run(0.2);
    rig.feeder->failGrab("X11 连接已断开");
    rig.run(0.1);
    EXPECT_EQ(rig.meter.problem(), std::optional<std::string>("屏幕采集已中断，正在等待重新连接"));
    EXPECT_EQ(rig.meter.read(0).gw, 1);
    rig.feeder->failGrab(std::nullopt);
    rig.run(2.1);
    EXPECT_EQ(rig.feeder->opens(), 2);
    EXPECT_EQ(rig.meter.read(0).gw, 64);
    EXPECT_FALSE(rig.meter.problem());
    rig.feeder->failGrab("X11 连接已断开");
    rig.run(5);
    EXPECT_EQ(rig.feeder->opens(), 2) << "a second interruption within 30 s waits";
}

// The switch's body: prints the meter's state and five probe keys of the
// first screen look, which follows the captured picture.
TEST(ScreenTestSwitch, PrintsWhatTheMeterSaw) {
    ScreenRig rig;
    rig.feeder->push(solidPicture(256, 144, 0, 0, 255));
    std::ostringstream out;
    screenTest(
        rig.meter, rig.clock, [&rig] { rig.run(0.1, false); }, out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("problem: 无  格子 64×36  主色 (", 0), 0u) << text;
    EXPECT_NE(text.find(")  moving "), std::string::npos) << text;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    while (std::getline(in, line)) names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"Esc", "Q", "G", "Space", "Enter"}));
}

// Without a display the problem is printed and the looks show the demo
// picture.
TEST(ScreenTestSwitch, PrintsTheProblem) {
    ScreenRig rig;
    rig.feeder->failOpen("连不上 X11 显示");
    std::ostringstream out;
    screenTest(
        rig.meter, rig.clock, [&rig] { rig.run(0.1, false); }, out);
    EXPECT_EQ(out.str().rfind("problem: 打不开屏幕录制：连不上 X11 显示  格子 32×18", 0), 0u)
        << out.str();
}

}  // namespace
}  // namespace ovik
