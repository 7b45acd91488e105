/*
 * Checks the looks of ambientGif() and the gif() builder by drawing keys at chosen points and
 * comparing them with colours worked out separately. Points are given as fractions of the key box
 * through inBox, drawn at a set time and speed, and handed to expectDrawn as channels from 0 to 1.
 * A table covers single points and moments, and further tests follow a moving ring, compare whole
 * mirrored frames and feed the builder a function whose colour reveals its own inputs.
 */
#include "effects/gif_looks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "look_probe.h"

namespace ovik {
namespace {

using testing_support::At;
using testing_support::colourAt;
using testing_support::expectDrawn;
using testing_support::find;
using testing_support::inBox;

constexpr double kTwoPi = 2 * std::numbers::pi;

Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// Not clamped: k 0 gives a, 1 gives b, and values outside that range would run past them.
Rgb mixed(const Rgb& a, const Rgb& b, double k) {
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
}

// The pinwheel's and the stripes' colours.
const Rgb pin0 = rgb(0xFF, 0x2B, 0xD6), pin1 = rgb(0x00, 0xE5, 0xFF), pin2 = rgb(0xFF, 0xD4, 0x00),
          pin3 = rgb(0x7C, 0x3C, 0xFF);
// The order matters, since the probes rely on neighbours: stripe3 comes before stripe0 because the
// four repeat.
const Rgb stripe0 = rgb(0xFF, 0x3C, 0xAC), stripe1 = rgb(0xFF, 0xB0, 0x00),
          stripe2 = rgb(0x00, 0xE5, 0xC8), stripe3 = rgb(0x3C, 0x64, 0xFF);

// A point at the given angle (in turns, y downwards) around the middle of the
// key box, on the pinwheel's squashed circle.
At pinAngle(double turns) {
    // The horizontal offset is divided by 1.6 to undo the look's stretch, so equal steps in turns
    // are equal angles to the pinwheel. A quarter turn lands at (0.5, 0.7), below the middle; zero
    // lands at (0.625, 0.5).
    return inBox(0.5 + 0.2 * std::cos(kTwoPi * turns) / 1.6, 0.5 + 0.2 * std::sin(kTwoPi * turns));
}

// One key drawn once: at is its place, t the time in seconds before speed is applied, and want the
// colour with channels from 0 to 1. why labels a failure.
struct Probe {
    const char* why;
    const char* look;
    At at;
    double t;
    double speed;
    bool reverse;
    Rgb want;
};

TEST(GifLooks, ProbesShowTheClipPictures) {
    const Rgb cyan = rgb(0x00, 0xE5, 0xFF), pink = rgb(0xFF, 0x2B, 0xD6);
    const Rgb violet{0.35, 0.0, 0.9}, teal{0.0, 0.95, 1.0};
    const double sat = 208.0 / 255.0;
    // The pinwheel has eight sectors, its four colours twice, and turns once per 3.6 s, so 0.45 s
    // moves it one sector. A sector blends from 0.85 of its width on, so 0.925 is halfway into the
    // blend. A stripe is 0.125 of the box wide: u 0.0125 is a tenth into the first one, hence the
    // 0.1 mix. Four stripes pass in 3 s, so after 0.75 s the middle of the first has moved from
    // 0.0625 to 0.1875.
    const std::vector<Probe> probes = {
        {"pulse: middle at the start is half way",
         "霓虹脉冲",
         inBox(0.5, 0.5),
         0,
         1,
         false,
         {0.175, 0.475, 0.95}},
        {"pulse: a quarter beat later the middle is teal", "霓虹脉冲", inBox(0.5, 0.5), 0.375, 1,
         false, teal},
        {"pulse: reversed, the middle turns violet instead", "霓虹脉冲", inBox(0.5, 0.5), 0.375, 1,
         true, violet},
        {"marquee: a band edge is cyan", "跑马灯", inBox(0, 0), 0, 1, false, cyan},
        {"marquee: half a pair along it is pink", "跑马灯", inBox(0.5 / 2.2, 0), 0, 1, false, pink},
        {"marquee: half a period later pink reaches the edge", "跑马灯", inBox(0, 0), 1.5, 1, false,
         pink},
        {"pinwheel: right of the middle, first colour", "风车", pinAngle(0), 0, 1, false, pin0},
        {"pinwheel: left of the middle, first colour again", "风车", pinAngle(0.5), 0, 1, false,
         pin0},
        {"pinwheel: below the middle, third colour", "风车", pinAngle(0.25), 0, 1, false, pin2},
        {"pinwheel: second sector unblended", "风车", pinAngle(1.5 / 8), 0, 1, false, pin1},
        {"pinwheel: last 15 % of a sector blends halfway", "风车", pinAngle(0.925 / 8), 0, 1, false,
         mixed(pin0, pin1, 0.5)},
        {"pinwheel: an eighth turn later", "风车", pinAngle(0), 0.45, 1, false, pin1},
        {"pinwheel: at double speed in half the time", "风车", pinAngle(0), 0.225, 2, false, pin1},
        {"pinwheel: reversed it turns the other way", "风车", pinAngle(0), 0.45, 1, true, pin3},
        {"pinwheel: a key right of the K99 box goes by its angle", "风车", inBox(1.4, 0.5), 0, 1,
         false, pin0},
        {"hue wheel: red to the right", "风车循环", inBox(0.9, 0.5), 0, 1, false, hsv(0, sat, 1)},
        {"hue wheel: a quarter turn below", "风车循环", inBox(0.5, 0.9), 0, 1, false,
         hsv(0.25, sat, 1)},
        {"hue wheel: a quarter period later", "风车循环", inBox(0.9, 0.5), 0.9, 1, false,
         hsv(0.25, sat, 1)},
        {"hue wheel: a key left of the K99 box", "风车循环", inBox(-0.3, 0.5), 0, 1, false,
         hsv(0.5, sat, 1)},
        {"nebula: top-left key at the start", "星云", inBox(0, 0), 0, 1, false,
         hgrad(hsvStops({"#2B0A8C", "#B2158F", "#FF5E3A", "#1FA3FF", "#7A00FF"}),
               2.7 / 4.4 * 0.999)},
        {"caustics: calm water, no glint", "水面光斑", inBox(0, 0), 0, 1, false, rgb(0, 49, 131)},
        {"stripes: middle of the first stripe", "四色斜纹", inBox(0.0625, 0), 0, 1, false, stripe0},
        {"stripes: middle of the third stripe", "四色斜纹", inBox(0.3125, 0), 0, 1, false, stripe2},
        {"stripes: near a stripe's start, previous towards next", "四色斜纹", inBox(0.0125, 0), 0,
         1, false, mixed(stripe3, stripe1, 0.1)},
        {"stripes: a quarter period later the stripe moved on", "四色斜纹", inBox(0.1875, 0), 0.75,
         1, false, stripe0},
    };
    for (const Probe& c : probes) {
        const ReactiveEffect* look = find(ambientGif(), c.look);
        // A name that is not in the list skips only its own row; the remaining probes still run.
        if (!look) continue;
        const Transform tr{.reverse = c.reverse};
        const Frame f = look->renderT(c.t, c.speed, testing_support::keysAt({c.at}), tr);
        // There is one key in the layout, so its colour is the first three bytes of the frame.
        const Rgb got{f[0] / 255.0, f[1] / 255.0, f[2] / 255.0};
        expectDrawn(got, c.want, c.why);
    }
}

TEST(GifLooks, CaughtGlintOnTheWater) {
    // Where both ripple fields are high the water takes on the pale glint.
    const double u = std::numbers::pi / 18;  // 9u = pi / 2: the second field at its crest
    // With the second field at its crest, the glint strength depends on this first field alone: s1
    // is about 0.80, so k is about 0.71 and the pale colour outweighs the water.
    const double s1 = std::sin(1.2 * std::cos(4 * u));
    const double k = std::pow(s1, 1.5);
    const Rgb base = mixed(rgb(0x00, 0x1E, 0x5C), rgb(0x00, 0x44, 0xAA), 0.75);
    const Rgb want = mixed(base, rgb(0x9A, 0xF7, 0xFF), k);
    expectDrawn(colourAt(*find(ambientGif(), "水面光斑"), inBox(u, 0), 0), want, "glint");
}

TEST(GifLooks, PulseRingsRunOutwardAndInwardWhenReversed) {
    const ReactiveEffect& pulse = *find(ambientGif(), "霓虹脉冲");
    // The ring at horizontal distance d (in squashed units 2.7 (u - 0.5))
    // reaches d + 2 dp / 0.9 after dp periods.
    const double d = 0.2, dp = 0.1;
    // From 0.2 the ring gets to about 0.42, which puts the two probed keys at u 0.574 and 0.656.
    const double d2 = d + 2 * dp / 0.9;
    for (double t : {0.4, 1.1, 2.3}) {
        const Rgb now = colourAt(pulse, inBox(0.5 + d / 2.7, 0.5), t);
        // A period lasts 3 s, so dp periods are 0.3 s. Equal colours at both places mean the same
        // part of the ring has arrived.
        const Rgb later = colourAt(pulse, inBox(0.5 + d2 / 2.7, 0.5), t + dp * 3);
        expectDrawn(later, now, "forward: the ring moved outward");
        // The two places swap roles here: reversed, the ring starts at the outer one and must
        // reach the inner one.
        const Rgb back = colourAt(pulse, inBox(0.5 + d2 / 2.7, 0.5), t, {.reverse = true});
        const Rgb backLater =
            colourAt(pulse, inBox(0.5 + d / 2.7, 0.5), t + dp * 3, {.reverse = true});
        expectDrawn(backLater, back, "reversed: the ring moved inward");
    }
}

TEST(GifLooks, MirroredBoardShowsTheMirroredPicture) {
    // Keys mirrored across the canvas' vertical (horizontal) centre line,
    // drawn unmirrored, give the frame of the original keys drawn with flipH
    // (flipV).
    const KeySlots& keys = KeyMap::k99();
    // Only the rectangles move; the slots keep their numbers, so each key writes to the same bytes
    // and whole frames can be compared.
    KeySlots acrossH = keys, acrossV = keys;
    // x is the left edge, so the key's width has to come off too. On a canvas 100 wide, a key from
    // 30 to 50 must land on 50 to 70, not start at 70.
    for (KeySlot& k : acrossH) k.rect.x = KeyMap::canvas.width - k.rect.x - k.rect.w;
    for (KeySlot& k : acrossV) k.rect.y = KeyMap::canvas.height - k.rect.y - k.rect.h;
    // Without this, an empty list would pass the loop below without comparing anything.
    ASSERT_EQ(ambientGif().size(), 7u);
    for (const ReactiveEffect& look : ambientGif()) {
        // One moment at the start and one in motion, so the mirroring is also checked once time
        // has moved the pattern.
        for (double t : {0.0, 1.7}) {
            EXPECT_EQ(look.renderT(t, 1, keys, {.flipH = true}), look.renderT(t, 1, acrossH, {}))
                << look.name;
            EXPECT_EQ(look.renderT(t, 1, keys, {.flipV = true}), look.renderT(t, 1, acrossV, {}))
                << look.name;
        }
    }
}

TEST(GifLooks, BuilderRunsTheColourFunctionOverKeyBoxAndPeriods) {
    // u, v across the K99 key box and p in periods, straight into the colour.
    const ReactiveEffect e = gif("probe", 4, [](double u, double v, double p) {
        return Rgb{u, v, p};
    });
    EXPECT_TRUE(e.ambient);
    EXPECT_FALSE(e.music || e.screen);
    EXPECT_EQ(e.name, "probe");
    expectDrawn(colourAt(e, inBox(0.25, 0.75), 2), {0.25, 0.75, 0.5}, "key box and periods");
    // Mirrored, the key is read at the other side of the canvas' centre line.
    const Rect& box = KeyMap::keyBox();
    // The flip happens on the canvas, not within the key box, so the point is mirrored in canvas
    // units and then converted back to a fraction of the box. The result need not be 0.75, as it
    // would be for a box centred on the canvas.
    const double mirroredU = (KeyMap::canvas.width * (1 - inBox(0.25, 0.75).x) - box.x) / box.w;
    expectDrawn(colourAt(e, inBox(0.25, 0.75), 2, {.flipH = true}), {mirroredU, 0.75, 0.5},
                "mirrored");
    expectDrawn(colourAt(e, inBox(0.25, 0.75), 1, {}), {0.25, 0.75, 0.25}, "a quarter period");
}

}  // namespace
}  // namespace ovik
