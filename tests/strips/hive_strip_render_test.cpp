// The strip renderer: each mode on small zones, worked out by hand, the
// linked loop, the global strip brightness and the key-backlight switch.
#include "strips/hive_strip_render.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "boards/frame_link.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using Mode = HiveStrip::Mode;
using Cfg = HiveStrip::Cfg;
using Rgb = std::array<int, 3>;

std::shared_ptr<const HiveZone> zone(std::string id, std::vector<std::vector<int64_t>> segs,
                                     std::vector<double> local, std::vector<double> loop = {}) {
    HiveZone z;
    z.id = std::move(id);
    z.name = z.id;
    for (const auto& s : segs) z.leds.insert(z.leds.end(), s.begin(), s.end());
    z.segs = std::move(segs);
    z.localPos = std::move(local);
    z.loopPos = loop.empty() ? z.localPos : std::move(loop);
    return std::make_shared<const HiveZone>(std::move(z));
}

Cfg cfg(Mode m, double r = 1, double g = 1, double b = 1) {
    Cfg c;
    c.mode = m;
    c.r = r;
    c.g = g;
    c.b = b;
    return c;
}

Rgb at(const Frame& f, size_t led) {
    return {f[led * 3], f[led * 3 + 1], f[led * 3 + 2]};
}

// Music input of our own: fixed band levels and overall level.
struct FakeAudio {
    std::array<double, HiveStripRender::kBands> bands{};
    double level = 0;
    int touches = 0;
    int peeks = 0;
    HiveStripRender::Audio audio() {
        return {[this] { ++touches; },
                [this](std::span<double> out) {
                    ++peeks;
                    std::copy_n(bands.begin(), std::min(out.size(), bands.size()), out.begin());
                    return level;
                }};
    }
};

// Every test works under a board prefix of its own: settings are cached for
// the life of the process.
class StripRender : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        prefix = std::string("lights.render-") + info->name() + ".";
    }
    void setZone(const std::string& id, const Cfg& c) { HiveStrip::set(prefix, id, c); }
    HiveStripRender make(HiveStripRender::Zones zones, int64_t keyLeds = 0) {
        return HiveStripRender(std::move(zones), prefix, keyLeds, audio.audio());
    }

    std::string prefix;
    FakeAudio audio;
};

TEST_F(StripRender, HueWheel) {
    struct Case {
        double h;
        std::array<double, 3> rgb;
    };
    const Case cases[] = {
        {0, {1, 0, 0}},      {0.25, {0.5, 1, 0}},  {0.5, {0, 1, 1}},     {0.75, {0.5, 0, 1}},
        {1.25, {0.5, 1, 0}}, {-0.25, {0.5, 0, 1}}, {1 / 6.0, {1, 1, 0}}, {-1e-18, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto got = HiveStripRender::hue(c.h);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.rgb[i], 1e-9) << c.h << " #" << i;
    }
}

TEST_F(StripRender, SolidAndGlobalBrightness) {
    setZone("z", cfg(Mode::solid, 1, 0.5, 0));
    auto r = make({zone("z", {{0, 1}}, {0, 1})});
    struct Case {
        double global;
        Rgb want;
    };
    const Case cases[] = {
        {1, {255, 128, 0}},  // 127.5 rounds up
        {2, {255, 128, 0}},  // (510, 255, 0) scaled back to keep the hue
        {3, {255, 128, 0}},  // limited to 2
        {0.2, {51, 26, 0}},  // 51, 25.5
        {-1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        HiveStrip::setGlobal(prefix, c.global);
        Frame f(6, 9);
        r.apply(f, 100);
        EXPECT_EQ(at(f, 0), c.want) << c.global;
        EXPECT_EQ(at(f, 1), c.want) << c.global;
    }

    // The zone's own brightness multiplies in.
    Cfg half = cfg(Mode::solid, 0.2, 0.5, 0);
    half.bright = 0.5;
    setZone("z", half);
    HiveStrip::setGlobal(prefix, 2);
    Frame f(6, 9);
    r.apply(f, 100);
    EXPECT_EQ(at(f, 0), (Rgb{51, 128, 0}));  // 0.2 x 255, 0.5 x 255
}

TEST_F(StripRender, BreatheRisesAndFalls) {
    Cfg c = cfg(Mode::breathe, 1, 0.5, 0);
    c.speed = 2;
    setZone("z", c);
    auto r = make({zone("z", {{0}}, {0.5})});
    struct Case {
        double t;
        Rgb want;
    };
    const Case cases[] = {
        {0, {13, 6, 0}},     // 5 %: 12.75, 6.375
        {1, {255, 128, 0}},  // t = 2/speed: full
        {0.5, {73, 37, 0}},  // q 0.5: 0.2875 x 255 = 73.3, 36.7
        {2, {13, 6, 0}},     // one breath lasts 4/speed
    };
    for (const Case& cs : cases) {
        Frame f(3, 0);
        r.apply(f, cs.t);
        EXPECT_EQ(at(f, 0), cs.want) << cs.t;
    }
}

TEST_F(StripRender, RainbowRunsOverTheZone) {
    setZone("z", cfg(Mode::rainbow));
    auto r = make({zone("z", {{0, 1, 2, 3}}, {0, 0.25, 0.5, 0.75})});
    Frame f(12, 0);
    r.apply(f, 0);
    EXPECT_EQ(at(f, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(f, 1), (Rgb{128, 255, 0}));
    EXPECT_EQ(at(f, 2), (Rgb{0, 255, 255}));
    EXPECT_EQ(at(f, 3), (Rgb{128, 0, 255}));

    // A quarter turn later (0.12 turns a second) the wheel has moved on.
    r.apply(f, 0.25 / 0.12);
    EXPECT_EQ(at(f, 0), (Rgb{128, 0, 255}));  // hue -0.25
    EXPECT_EQ(at(f, 1), (Rgb{255, 0, 0}));

    Cfg back = cfg(Mode::rainbow);
    back.reverse = true;
    setZone("z", back);
    r.apply(f, 0.25 / 0.12);
    EXPECT_EQ(at(f, 0), (Rgb{128, 255, 0}));  // hue +0.25
}

TEST_F(StripRender, ChaseHeadAndTail) {
    setZone("z", cfg(Mode::chase));
    // Speed 1: the head runs 0.3 of the zone a second; at t = 5/3 it is at 0.5.
    auto r = make({zone("z", {{0, 1, 2, 3}}, {0.39, 0.5, 0.51, 0.2})});
    const double t = 0.5 / 0.3;
    Frame f(12, 0);
    r.apply(f, t);
    EXPECT_EQ(at(f, 0), (Rgb{71, 71, 71}));     // 0.11 behind: 0.04 + 0.96 x 0.25 = 0.28
    EXPECT_EQ(at(f, 1), (Rgb{255, 255, 255}));  // the head
    EXPECT_EQ(at(f, 2), (Rgb{10, 10, 10}));     // just ahead: 4 %
    EXPECT_EQ(at(f, 3), (Rgb{10, 10, 10}));     // past the 0.22 tail

    Cfg back = cfg(Mode::chase);
    back.reverse = true;
    setZone("z", back);
    r.apply(f, t);  // head at 0.5 running down: 0.51 trails, 0.39 is ahead
    EXPECT_EQ(at(f, 2), (Rgb{233, 233, 233}));  // x 0.01: 0.96 x (21/22)^2 + 0.04 = 0.915
    EXPECT_EQ(at(f, 0), (Rgb{10, 10, 10}));

    Cfg hues = cfg(Mode::chase, 0, 0, 1);
    hues.rainbow = true;
    setZone("z", hues);
    r.apply(f, t);
    // Hue 0.5 + 0.05 t = 7/12: between cyan and blue.
    EXPECT_EQ(at(f, 1), (Rgb{0, 128, 255}));
}

TEST_F(StripRender, MusicFollowsTheBands) {
    setZone("z", cfg(Mode::music));
    // Local positions 0.5 (band 0), 0 and 1 (band 17), 0.25 (between 8 and 9).
    auto r = make({zone("z", {{0, 1, 2, 3}}, {0.5, 0, 1, 0.25})});

    Frame f(12, 0);
    r.apply(f, 0);  // capture off: silence
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(at(f, i), (Rgb{20, 20, 20})) << i;  // 8 %: 20.4
    EXPECT_EQ(audio.touches, 1);

    audio.bands[0] = 1;
    audio.bands[17] = 0.5;
    audio.bands[8] = 0.2;
    audio.bands[9] = 0.6;
    r.apply(f, 0);
    EXPECT_EQ(at(f, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(f, 1), (Rgb{138, 138, 138}));  // 0.92 x 0.5 + 0.08 = 0.54
    EXPECT_EQ(at(f, 2), (Rgb{138, 138, 138}));
    EXPECT_EQ(at(f, 3), (Rgb{114, 114, 114}));  // v = (0.2 + 0.6) / 2: 0.448 x 255 = 114.2
    EXPECT_EQ(audio.touches, 2);

    // The overall level (halved) lifts every LED.
    audio.bands = {};
    audio.level = 0.6;
    r.apply(f, 0);
    EXPECT_EQ(at(f, 1), (Rgb{91, 91, 91}));  // 0.92 x 0.3 + 0.08 = 0.356
}

TEST_F(StripRender, AudioIsLeftAloneWithoutMusic) {
    setZone("z", cfg(Mode::solid));
    auto r = make({zone("z", {{0}}, {0})});
    Frame f(3, 0);
    r.apply(f, 0);
    EXPECT_EQ(audio.touches, 0);
    EXPECT_EQ(audio.peeks, 0);
}

TEST_F(StripRender, OffClearsTheZone) {
    setZone("z", cfg(Mode::off));
    auto r = make({zone("z", {{1, 2}}, {0, 1})});
    Frame f(12, 77);
    r.apply(f, 0);
    EXPECT_EQ(f, (Frame{77, 77, 77, 0, 0, 0, 0, 0, 0, 77, 77, 77}));
}

TEST_F(StripRender, FollowKeepsTheLinksColours) {
    auto r = make({zone("z", {{0, 1, 2}}, {0, 0.5, 1})});
    const Frame in = {255, 1, 3, 10, 20, 30, 0, 0, 2};
    struct Case {
        double bright;
        Frame want;
    };
    const Case cases[] = {
        {1, in},
        {0.9995, in},
        // 127.5 -> 128, 0.5 -> 1, 1.5 -> 2.
        {0.5, {128, 1, 2, 5, 10, 15, 0, 0, 1}},
        {0, Frame(9, 0)},
    };
    for (const Case& c : cases) {
        Cfg follow;
        follow.bright = c.bright;
        setZone("z", follow);
        HiveStrip::setGlobal(prefix, 0);  // plays no part in follow
        Frame f = in;
        r.apply(f, 50);
        EXPECT_EQ(f, c.want) << c.bright;
    }
}

TEST_F(StripRender, FollowSoftSmoothsEachSegment) {
    // Segments of 2, 9 and 25 LEDs, red channel only.
    std::vector<int64_t> nine(9), twentyFive(25);
    std::iota(nine.begin(), nine.end(), 2);
    std::iota(twentyFive.begin(), twentyFive.end(), 11);
    std::vector<double> local(36, 0.5);
    auto r = make({zone("z", {{0, 1}, nine, twentyFive}, local)});
    Cfg soft;
    soft.soft = true;
    setZone("z", soft);

    Frame f(36 * 3, 0);
    f[0] = 200;  // the 2-LED segment stays
    f[3] = 0;
    const int nineRed[] = {10, 20, 0, 0, 90, 0, 0, 0, 5};
    for (int i = 0; i < 9; ++i) f[(2 + i) * 3] = static_cast<uint8_t>(nineRed[i]);
    f[11 * 3] = 99;          // first of the 25
    f[(11 + 12) * 3] = 250;  // middle of the 25
    r.apply(f, 0);

    EXPECT_EQ(f[0], 200);
    EXPECT_EQ(f[3], 0);
    // Radius 1, means of the unsmoothed values; the ends have one neighbour.
    const int nineWant[] = {15, 10, 7, 30, 30, 30, 0, 2, 3};  // 6.67, 1.67, 2.5 rounded
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f[(2 + i) * 3], nineWant[i]) << "nine #" << i;
    // Radius 25 / 10 = 2.
    EXPECT_EQ(f[11 * 3], 33);  // (99 + 0 + 0) / 3
    EXPECT_EQ(f[12 * 3], 25);  // 99 / 4 = 24.75
    EXPECT_EQ(f[13 * 3], 20);  // 99 / 5
    EXPECT_EQ(f[14 * 3], 0);
    EXPECT_EQ(f[(11 + 10) * 3], 50);  // 250 / 5
    EXPECT_EQ(f[(11 + 14) * 3], 50);
    EXPECT_EQ(f[(11 + 15) * 3], 0);
    EXPECT_EQ(f[(11 + 9) * 3], 0);
    EXPECT_EQ(f[(11 + 12) * 3 + 1], 0) << "other channels stay dark";
}

TEST_F(StripRender, FollowSoftTreatsLedsOutsideTheFrameAsBlack) {
    auto r = make({zone("z", {{0, 1, 2, 3}}, {0, 0.3, 0.6, 1})});
    Cfg soft;
    soft.soft = true;
    setZone("z", soft);
    Frame f = {0, 0, 0, 0, 0, 0, 90, 90, 90};  // LED 3 lies outside
    r.apply(f, 0);
    EXPECT_EQ(f, (Frame{0, 0, 0, 30, 30, 30, 30, 30, 30}));
}

TEST_F(StripRender, ZonesLinkIntoOneLoop) {
    // Two zones over the loop 0..1, each with local positions 0 and 1.
    auto zones = HiveStripRender::Zones{zone("a", {{0, 1}}, {0, 1}, {0, 0.25}),
                                        zone("b", {{2, 3}}, {0, 1}, {0.5, 0.75})};
    Cfg a = cfg(Mode::rainbow);
    Cfg b = cfg(Mode::rainbow, 0, 0, 0);
    b.speed = 3;  // ignored while linked
    b.bright = 0.5;
    setZone("a", a);
    setZone("b", b);
    auto r = make(zones);

    Frame f(12, 0);
    r.apply(f, 0.25 / 0.12);  // zone a's drift: a quarter turn
    // Linked: loop positions, a's speed, b's own brightness.
    EXPECT_EQ(at(f, 0), (Rgb{128, 0, 255}));  // hue 0 - 0.25
    EXPECT_EQ(at(f, 1), (Rgb{255, 0, 0}));    // hue 0
    EXPECT_EQ(at(f, 2), (Rgb{64, 128, 0}));   // hue 0.25 x 127.5
    EXPECT_EQ(at(f, 3), (Rgb{0, 128, 128}));  // hue 0.5 x 127.5

    // Loop switched off: each zone on its own positions and speed.
    HiveStrip::setLoop(prefix, false);
    r.apply(f, 0.25 / 0.12);
    EXPECT_EQ(at(f, 1), (Rgb{128, 0, 255}));  // hue 1 - 0.25
    EXPECT_EQ(at(f, 3), (Rgb{64, 128, 0}));   // hue 1 - 0.75 at speed 3, x 127.5
    HiveStrip::setLoop(prefix, true);

    // Different modes: not linked either.
    Cfg breathe = b;
    breathe.mode = Mode::breathe;
    setZone("b", breathe);
    setZone("a", cfg(Mode::rainbow));
    r.apply(f, 0);
    EXPECT_EQ(at(f, 2), (Rgb{0, 0, 0}));  // b breathes in its own colour, black
    EXPECT_EQ(at(f, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(f, 1), (Rgb{255, 0, 0}));  // local position 1: hue 1
}

TEST_F(StripRender, SolidZonesNeverLink) {
    auto zones = HiveStripRender::Zones{zone("a", {{0}}, {0}, {0}), zone("b", {{1}}, {0}, {0.5})};
    setZone("a", cfg(Mode::solid, 1, 0, 0));
    setZone("b", cfg(Mode::solid, 0, 0, 1));
    auto r = make(zones);
    Frame f(6, 0);
    r.apply(f, 0);
    EXPECT_EQ(at(f, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(f, 1), (Rgb{0, 0, 255}));
}

TEST_F(StripRender, SingleZoneUsesLocalPositions) {
    setZone("a", cfg(Mode::rainbow));
    auto r = make({zone("a", {{0}}, {0.5}, {0.1})});
    Frame f(3, 0);
    r.apply(f, 0);
    EXPECT_EQ(at(f, 0), (Rgb{0, 255, 255}));  // hue 0.5, not 0.1
}

TEST_F(StripRender, KeyBacklightSwitch) {
    setZone("z", cfg(Mode::solid, 0, 1, 0));
    auto r = make({zone("z", {{100, 200}}, {0, 1})}, 100);
    Frame f(101 * 3, 5);
    r.apply(f, 0);
    EXPECT_EQ(f[0], 5) << "keys lit by default";

    HiveStrip::setKeysOn(prefix, false);
    r.apply(f, 0);
    EXPECT_TRUE(std::all_of(f.begin(), f.begin() + 300, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(at(f, 100), (Rgb{0, 255, 0})) << "the strip LED stays";

    // A frame shorter than the key LEDs: only what it holds.
    Frame short90(90 * 3, 5);
    r.apply(short90, 0);
    EXPECT_EQ(short90, Frame(270, 0));

    // Without a key-LED count the switch does nothing.
    auto noKeys = make({zone("z", {{100}}, {0})}, 0);
    Frame g(101 * 3, 5);
    noKeys.apply(g, 0);
    EXPECT_EQ(g[0], 5);
}

TEST_F(StripRender, LedsOutsideTheFrameAreSkipped) {
    setZone("z", cfg(Mode::solid, 1, 1, 1));
    auto r = make({zone("z", {{1, 500, -1, 2}}, {0, 0.3, 0.6, 1})});
    Frame f(9, 0);
    r.apply(f, 0);
    EXPECT_EQ(f, (Frame{0, 0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST_F(StripRender, AnimatedFollowsTheModes) {
    setZone("z", cfg(Mode::breathe));
    auto r = make({zone("z", {{0}}, {0}), zone("y", {{1}}, {0})});
    EXPECT_TRUE(r.animated()) << "from the constructor";
    setZone("z", cfg(Mode::solid));
    EXPECT_TRUE(r.animated()) << "until the next frame";
    Frame f(6, 0);
    r.apply(f, 0);
    EXPECT_FALSE(r.animated());
    for (Mode m : {Mode::rainbow, Mode::chase, Mode::music}) {
        setZone("y", cfg(m));
        r.apply(f, 0);
        EXPECT_TRUE(r.animated()) << HiveStrip::raw(m);
    }
    setZone("y", cfg(Mode::off));
    r.apply(f, 0);
    EXPECT_FALSE(r.animated());
}

TEST_F(StripRender, SettingsChangesShowFromTheNextFrame) {
    auto r = make({zone("z", {{0}}, {0})});
    Frame f(3, 40);
    r.apply(f, 0);
    EXPECT_EQ(at(f, 0), (Rgb{40, 40, 40})) << "follow by default";
    setZone("z", cfg(Mode::solid, 0, 0, 1));
    r.apply(f, 0);
    EXPECT_EQ(at(f, 0), (Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace ovik
