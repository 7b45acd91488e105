#include "effects/shape_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <ostream>
#include <string>

#include "boards/centers.h"
#include "boards/key_map.h"
#include "boards/render_board.h"
#include "effects/color_routines.h"
#include "effects/palettes.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::OnBoard;

constexpr double kPi = std::numbers::pi;

using Bytes = std::array<int, 3>;

const ReactiveEffect& look(const std::string& name) {
    for (const ReactiveEffect& e : ambientShapes()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no shape look " << name;
    static const ReactiveEffect none;
    return none;
}

// A place on the canvas: either 0..1 of the 655 x 240 key map, or 0..1 of the
// K99 key box (the frame the box-normalised families draw in).
struct Where {
    double x, y;
    bool box;
};

Point canvasPoint(const Where& w) {
    if (!w.box) return {w.x * 655, w.y * 240};
    const Rect& b = ReactiveEffect::keyBox();
    return {b.x + w.x * b.w, b.y + w.y * b.h};
}

// The colour of a single key centred at `w`, at time t (speed 1).
Bytes keyAt(const ReactiveEffect& e, double t, const Where& w) {
    const Point p = canvasPoint(w);
    const KeySlots keys = {KeySlot{3, "k", 4, Rect{p.x - 5, p.y - 5, 10, 10}}};
    const Frame f = e.renderT(t, 1, keys, Transform{});
    return {f[9], f[10], f[11]};
}

Bytes bytesOf(const Rgb& c) {
    auto b = [](double v) { return static_cast<int>(std::clamp(v * 255, 0.0, 255.0)); };
    return {b(c.r), b(c.g), b(c.b)};
}

// Equal up to one step of rounding in each channel.
void expectNear(const Bytes& got, const Bytes& want, const std::string& what) {
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], want[i], 1) << what << " channel " << i;
    }
}

bool near(const Bytes& a, const Bytes& b) {
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 1) return false;
    }
    return true;
}

int maxOf(const Bytes& b) {
    return std::max({b[0], b[1], b[2]});
}
int minOf(const Bytes& b) {
    return std::min({b[0], b[1], b[2]});
}

long frameSum(const Frame& f) {
    return std::accumulate(f.begin(), f.end(), 0L);
}

const std::array<const char*, 23> kPrefixes = {
    "波浪",     "斜向",     "漫流",     "纵向",     "中心",     "人字",     "同心",    "灯塔",
    "光线",     "螺旋线",   "花开",     "逐行",     "循环",     "呼吸",     "湖面",    "湖面像素",
    "湖面涟漪", "湖面起伏", "湖面晨星", "湖面光照", "湖面落雨", "湖面海浪", "湖面波光"};

TEST(AmbientShapes, EveryFamilyInEveryPaletteFamilyByFamily) {
    const std::vector<ReactiveEffect>& list = ambientShapes();
    const std::vector<Palette>& pals = palettes();
    ASSERT_EQ(list.size(), kPrefixes.size() * pals.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const ReactiveEffect& e = list[i];
        EXPECT_EQ(e.name,
                  std::string(kPrefixes[i / pals.size()]) + "\u00B7" + pals[i % pals.size()].name);
        EXPECT_TRUE(e.ambient) << e.name;
        EXPECT_FALSE(e.music || e.screen) << e.name;
        EXPECT_TRUE(e.renderT && e.render) << e.name;
    }
}

TEST(AmbientShapes, EveryLookRendersOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    for (const ReactiveEffect& e : ambientShapes()) {
        const Frame f = e.renderT(1.3, 1, keys, Transform{});
        ASSERT_EQ(f.size(), kFrameBytes) << e.name;
        EXPECT_GT(frameSum(f), 0) << e.name << " is black";
        EXPECT_EQ(e.render(1.3, {}, {}, 1, keys), f) << e.name;
    }
}

// Two places and times that show the same colour (or, with same = false, a
// different one): how each field lies and moves.
struct Motion {
    const char* name;
    Where a;
    double ta;
    Where b;
    double tb;
    bool same;
};

void PrintTo(const Motion& m, std::ostream* os) {
    *os << m.name << " (" << m.a.x << ", " << m.a.y << ") at " << m.ta << " vs (" << m.b.x << ", "
        << m.b.y << ") at " << m.tb;
}

class ShapeMotion : public ::testing::TestWithParam<Motion> {};

TEST_P(ShapeMotion, FieldLiesAndMovesAsDrawn) {
    const Motion& m = GetParam();
    const Bytes a = keyAt(look(m.name), m.ta, m.a);
    const Bytes b = keyAt(look(m.name), m.tb, m.b);
    EXPECT_GT(maxOf(a), 0) << m.name;
    if (m.same) {
        expectNear(b, a, m.name);
    } else {
        EXPECT_FALSE(near(a, b)) << m.name;
    }
}

// The bloom's petals: a point at 0.3 to the right of the centre and the same
// point turned by 60 and by 30 degrees (horizontal distances stretched by 2.7).
Where bloomAt(double degrees) {
    const double a = degrees * kPi / 180;
    return {0.5 + 0.3 * std::cos(a) / 2.7, 0.5 + 0.3 * std::sin(a), true};
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ShapeMotion,
    ::testing::Values(
        // The wave runs right at 0.25 / 0.8 of the canvas per second, the same
        // down every column.
        Motion{"波浪·彩虹", {0.2, 0.3, false}, 0, {0.5125, 0.3, false}, 1, true},
        Motion{"波浪·海洋", {0.2, 0.3, false}, 0.4, {0.2, 0.9, false}, 0.4, true},
        Motion{"波浪·彩虹", {0.2, 0.3, false}, 0, {0.2, 0.3, false}, 1, false},
        // The diagonal wave runs both right and down.
        Motion{"斜向·海洋", {0.2, 0.3, false}, 0, {0.2 + 0.22 / 0.6, 0.3, false}, 1, true},
        Motion{"斜向·海洋", {0.2, 0.3, false}, 0, {0.2, 0.3 + 0.22 / 0.35, false}, 1, true},
        Motion{"斜向·海洋", {0.2, 0.3, false}, 0, {0.2, 0.6, false}, 0, false},
        // The vertical wave: one colour along a row, rising over time
        // (0.6 of the box height in 1.08 s).
        Motion{"纵向·彩虹", {0.1, 0.4, true}, 1, {0.9, 0.4, true}, 1, true},
        Motion{"纵向·彩虹", {0.5, 0.6, true}, 0, {0.5, 0.0, true}, 1.08, true},
        // From the centre line outwards, mirrored about it.
        Motion{"中心·霓虹", {0.3, 0.2, true}, 0.7, {0.7, 0.8, true}, 0.7, true},
        Motion{"中心·霓虹", {0.6, 0.5, true}, 0, {0.85, 0.5, true}, 0.9, true},
        Motion{"中心·霓虹", {0.6, 0.5, true}, 0, {0.6, 0.5, true}, 0.9, false},
        // The chevron is mirrored about the middle row.
        Motion{"人字·彩虹", {0.3, 0.2, true}, 0.4, {0.3, 0.8, true}, 0.4, true},
        Motion{"人字·彩虹", {0.3, 0.2, true}, 0.4, {0.3, 0.5, true}, 0.4, false},
        // Rings about the box centre (wider than high) spreading outwards.
        Motion{"同心·彩虹", {0.6, 0.5, true}, 0.3, {0.5, 0.72, true}, 0.3, true},
        Motion{"同心·彩虹", {0.6, 0.5, true}, 0, {0.7, 0.5, true}, 0.726, true},
        Motion{"同心·彩虹", {0.6, 0.5, true}, 0, {0.7, 0.5, true}, 0, false},
        // The lighthouse: at first the gradient runs across (one colour down a
        // column), a quarter turn (1.5 s) later down (one colour along a row);
        // after two turns every key is back to its colour.
        Motion{"灯塔·彩虹", {0.3, 0.1, true}, 0, {0.3, 0.9, true}, 0, true},
        Motion{"灯塔·彩虹", {0.1, 0.3, true}, 1.5, {0.9, 0.3, true}, 1.5, true},
        Motion{"灯塔·彩虹", {0.1, 0.3, true}, 0, {0.9, 0.3, true}, 0, false},
        Motion{"灯塔·海洋", {0.3, 0.2, true}, 1, {0.3, 0.2, true}, 13, true},
        // Six petals: turning by 60 degrees about the centre keeps the colour,
        // by 30 degrees does not.
        Motion{"花开·彩虹", bloomAt(0), 0.4, bloomAt(60), 0.4, true},
        Motion{"花开·彩虹", bloomAt(0), 0.4, bloomAt(-120), 0.4, true},
        Motion{"花开·彩虹", bloomAt(0), 0.4, bloomAt(30), 0.4, false},
        // The row scan: rows one after another, a little later to the right.
        Motion{"逐行·彩虹", {0.0, 0.13, true}, 0.5, {0.7, 0.0, true}, 0.5, true},
        Motion{"逐行·彩虹", {0.2, 0.5, true}, 0, {0.2, 0.4, true}, 0.07 * 10 / 3, true},
        // The whole board cycles the colours every 1 / 0.07 s.
        Motion{"循环·彩虹", {0.1, 0.1, false}, 5, {0.9, 0.9, false}, 5, true},
        Motion{"循环·彩虹", {0.3, 0.3, false}, 2, {0.3, 0.3, false}, 2 + 100.0 / 7, true},
        Motion{"循环·彩虹", {0.3, 0.3, false}, 2, {0.3, 0.3, false}, 2 + 50.0 / 7, false}));

// Where a field has a known value the key shows exactly that palette stop (or,
// for "彩虹", that hue of the family's own rainbow).
struct Anchor {
    const char* name;
    Where at;
    double t;
    Rgb want;
};

void PrintTo(const Anchor& a, std::ostream* os) {
    *os << a.name << " (" << a.at.x << ", " << a.at.y << ") at " << a.t;
}

class ShapeAnchor : public ::testing::TestWithParam<Anchor> {};

TEST_P(ShapeAnchor, FieldValuePicksThePaletteStop) {
    const Anchor& a = GetParam();
    expectNear(keyAt(look(a.name), a.t, a.at), bytesOf(a.want), a.name);
}

Rgb hex(const char* text) {
    return *parseHex(text);
}

Stops paletteStops(const std::string& name) {
    for (const Palette& p : palettes()) {
        if (p.name == name) return hsvStops(p.hexes);
    }
    ADD_FAILURE() << "no palette " << name;
    return {};
}

INSTANTIATE_TEST_SUITE_P(Palettes, ShapeAnchor,
                         ::testing::Values(
                             // "海洋" has four stops, one per quarter of the field.
                             Anchor{"波浪·海洋", {0, 0.5, false}, 0, hex("#00FFC8")},
                             Anchor{"波浪·海洋", {0.3125, 0.5, false}, 0, hex("#00A8FF")},
                             Anchor{"循环·海洋", {0.4, 0.4, false}, 0.5 / 0.07, hex("#3B3BFF")},
                             // "樱花" has five: at 0.4 the third.
                             Anchor{"纵向·樱花", {0.5, 0, true}, 1.2, hex("#FF7FB0")},
                             // "彩虹" is the rainbow of hues, not the palette's own stops.
                             Anchor{"波浪·彩虹", {1 / 4.8, 0.5, false}, 0, {1, 1, 0}},
                             Anchor{"中心·彩虹", {0.5, 0.3, true}, 1.5, {0, 1, 1}},
                             Anchor{"灯塔·彩虹", {0.5, 0.5, true}, 2, {1, 1, 0}}));

// The breath: black at every boundary, the full colour in the middle, and the
// next colour with every breath.
TEST(ShapeBreath, DarkBetweenBreathsNextColourEachBreath) {
    const KeySlots& keys = KeyMap::k99();
    for (const char* name : {"呼吸·海洋", "呼吸·彩虹"}) {
        for (double t : {0.0, 3.2, 6.4, 16.0}) {
            EXPECT_EQ(frameSum(look(name).renderT(t, 1, keys, Transform{})), 0) << name << t;
        }
    }
    const std::array<const char*, 5> ocean = {"#00FFC8", "#00A8FF", "#3B3BFF", "#8A2BE2",
                                              "#00FFC8"};
    for (int m = 0; m < 5; ++m) {
        const double t = 1.6 + 3.2 * m;
        const Where w{0.37, 0.61, false};
        expectNear(keyAt(look("呼吸·海洋"), t, w), bytesOf(hex(ocean[static_cast<size_t>(m)])),
                   "ocean breath " + std::to_string(m));
        expectNear(keyAt(look("呼吸·彩虹"), t, w), bytesOf(hsv(0.17 * m, 1, 1)),
                   "rainbow breath " + std::to_string(m));
        // Every key breathes alike.
        expectNear(keyAt(look("呼吸·海洋"), t, {0.9, 0.1, false}), keyAt(look("呼吸·海洋"), t, w),
                   "whole board");
    }
}

// The flowing bands: with the fixed arrangement the dark bands are straight
// lines where 0.31 x - 0.1 y is constant; at random their edges wobble and
// every key is a little apart. The mode is read from the board rendering.
TEST(ShapeFlow, FixedBandsAreStraightRandomOnesWobblePerBoard) {
    const ReactiveEffect& e = look("漫流·彩虹");
    const std::array<Where, 3> line = {Where{0, 0, false}, Where{0.1, 0.31, false},
                                       Where{0.2, 0.62, false}};
    OnBoard wobbly("lights.flowtest-a.");
    wobbly.set("lights.flow.mode", "1");
    auto straight = [&](double t) {
        const Bytes first = keyAt(e, t, line[0]);
        for (const Where& w : line) {
            if (!near(keyAt(e, t, w), first)) return false;
        }
        return true;
    };
    // On the wobbly board the keys of one line differ at some time ...
    bool differs = false;
    for (double t : {0.5, 2.0, 3.5, 7.0}) differs = differs || !straight(t);
    EXPECT_TRUE(differs);
    // ... while a board left at the fixed arrangement keeps them equal, dark in
    // the middle of a band gap (position 0.1) and fully lit half way between.
    {
        OnBoard fixed("lights.flowtest-b.");
        for (double t : {0.5, 1.0, 2.0, 3.5, 7.0}) EXPECT_TRUE(straight(t)) << t;
        expectNear(keyAt(e, 1.0, line[0]), {0, 0, 0}, "band gap");
        expectNear(keyAt(e, 3.5, line[0]), bytesOf(hsv(0.35, 1, 1)), "band middle");
        expectNear(keyAt(look("漫流·海洋"), 3.5, line[0]),
                   bytesOf(hgrad(paletteStops("海洋"), 0.35)), "palette band");
    }
}

// A key of the beam families at angle theta (radians, y downwards) and
// distance r from the default centre, in the beam's own stretched units.
Where beamAt(double stretchDiv, double theta, double r) {
    const Rect& b = ReactiveEffect::keyBox();
    const double ratio = b.w / b.h;
    return {0.5 + r * std::cos(theta) * stretchDiv / ratio, 0.5 + r * std::sin(theta), true};
}

enum class Lit { Full, Dark };

struct BeamCase {
    const char* name;
    double stretchDiv;
    double period;
    const char* dir;
    double theta, r;
    double turns;  // look time in periods
    Lit want;
};

void PrintTo(const BeamCase& c, std::ostream* os) {
    *os << c.name << " dir " << c.dir << " angle " << c.theta << " turns " << c.turns;
}

class BeamTurn : public ::testing::TestWithParam<BeamCase> {};

TEST_P(BeamTurn, BeamReachesEachKeyWhenItsAngleComesRound) {
    const BeamCase& c = GetParam();
    OnBoard board(std::string("lights.beamturn-") + c.dir + ".");
    board.set("lights.beam.dir", c.dir);
    const Bytes got = keyAt(look(c.name), c.turns * c.period, beamAt(c.stretchDiv, c.theta, c.r));
    if (c.want == Lit::Full) {
        EXPECT_EQ(maxOf(got), 255) << c.name << " " << c.turns;
        EXPECT_GE(minOf(got), 70) << c.name << " " << c.turns;  // whitened by the beam
    } else {
        EXPECT_LE(maxOf(got), 3) << c.name << " " << c.turns;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Beams, BeamTurn,
    ::testing::Values(
        // Two opposite rays turning clockwise (towards growing angles, y down):
        // a key at 45 degrees is passed after 1/8 and 5/8 of a turn.
        BeamCase{"光线·彩虹", 1.8, 2, "0", kPi / 4, 0.4, 0.125, Lit::Full},
        BeamCase{"光线·彩虹", 1.8, 2, "0", kPi / 4, 0.4, 0.625, Lit::Full},
        BeamCase{"光线·彩虹", 1.8, 2, "0", kPi / 4, 0.4, 0.375, Lit::Dark},
        // Anticlockwise the same key waits until 3/8 of a turn.
        BeamCase{"光线·彩虹", 1.8, 2, "1", kPi / 4, 0.4, 0.125, Lit::Dark},
        BeamCase{"光线·彩虹", 1.8, 2, "1", kPi / 4, 0.4, 0.375, Lit::Full},
        BeamCase{"光线·海洋", 1.8, 2, "1", -kPi / 4, 0.4, 0.125, Lit::Full},
        // One spiral arm, wound by 0.22 turns per unit of distance: the key is
        // reached 0.22 r of a turn early and once per turn only.
        BeamCase{"螺旋线·彩虹", 2.2, 2.5, "0", kPi / 4, 0.4, 0.125 - 0.088, Lit::Full},
        BeamCase{"螺旋线·彩虹", 2.2, 2.5, "0", kPi / 4, 0.4, 0.625 - 0.088, Lit::Dark},
        BeamCase{"螺旋线·彩虹", 2.2, 2.5, "1", kPi / 4, 0.4, 0.875 - 0.088, Lit::Full},
        BeamCase{"螺旋线·海洋", 2.2, 2.5, "1", kPi / 4, 0.4, 0.125 - 0.088, Lit::Dark}));

TEST(BeamHub, CentreAlwaysFullyLitAndHubNeverBelowSevenTenths) {
    for (auto [name, div] : {std::pair{"光线·彩虹", 1.8}, std::pair{"螺旋线·彩虹", 2.2}}) {
        for (double t : {0.0, 0.3, 1.1, 2.7, 9.9}) {
            const Bytes centre = keyAt(look(name), t, {0.5, 0.5, true});
            EXPECT_EQ(maxOf(centre), 255) << name << t;
            EXPECT_GE(minOf(centre), 71) << name << t;
            for (double theta : {0.0, 1.0, 2.5, 4.0, 5.5}) {
                EXPECT_GE(maxOf(keyAt(look(name), t, beamAt(div, theta, 0.11))), 178)
                    << name << " t " << t << " angle " << theta;
            }
        }
    }
}

// Far from the centre, just behind the ray (the beam turns towards growing
// angles and points at angle 0 at time 0) and just ahead of it.
TEST(BeamTrail, GlowsBehindTheBeamOnlyAndStopsWithoutTrail) {
    const ReactiveEffect& e = look("光线·彩虹");
    const Where behind = beamAt(1.8, -0.5, 0.9);
    const Where ahead = beamAt(1.8, 0.5, 0.9);
    {
        OnBoard board("lights.trail-default.");
        // 0.75 (1 - 0.5 / 1.8)^3 of the colour.
        EXPECT_NEAR(maxOf(keyAt(e, 0, behind)), 72, 3);
        EXPECT_LE(maxOf(keyAt(e, 0, ahead)), 1);
    }
    {
        OnBoard board("lights.trail-none.");
        board.set("lights.beam.trail", "0");
        EXPECT_LE(maxOf(keyAt(e, 0, behind)), 3);
    }
}

TEST(BeamTrail, LongTrailIsCappedShortOfTheOppositeRay) {
    const KeySlots& keys = KeyMap::k99();
    auto frameWith = [&](const char* name, const char* trail) {
        OnBoard board(std::string("lights.cap-") + trail + ".");
        board.set("lights.beam.trail", trail);
        return look(name).renderT(0.7, 1, keys, Transform{});
    };
    // Two rays: any trail beyond 0.9 pi behind the ray looks the same.
    EXPECT_EQ(frameWith("光线·彩虹", "2"), frameWith("光线·彩虹", "2.5"));
    EXPECT_NE(frameWith("光线·彩虹", "1"), frameWith("光线·彩虹", "2.5"));
    // One arm has room for the longest trail.
    EXPECT_NE(frameWith("螺旋线·彩虹", "2"), frameWith("螺旋线·彩虹", "2.5"));
}

TEST(BeamWidth, WiderBeamLightsMore) {
    const KeySlots& keys = KeyMap::k99();
    for (const char* name : {"光线·海洋", "螺旋线·彩虹"}) {
        long last = -1;
        for (const char* width : {"0.06", "0.2", "0.4"}) {
            OnBoard board(std::string("lights.width-") + width + ".");
            board.set("lights.beam.trail", "0");
            board.set("lights.beam.width", width);
            const long sum = frameSum(look(name).renderT(0.4, 1, keys, Transform{}));
            EXPECT_GT(sum, last) << name << " " << width;
            last = sum;
        }
    }
}

// The options belong to the board rendering: two boards interleaved each see
// their own direction.
TEST(BeamOptions, ReadPerBoard) {
    const ReactiveEffect& e = look("光线·彩虹");
    const Where key = beamAt(1.8, kPi / 4, 0.4);
    OnBoard a("lights.beam-board-a.");
    a.set("lights.beam.dir", "1");
    OnBoard b("lights.beam-board-b.");  // the thread now renders for b
    EXPECT_EQ(maxOf(keyAt(e, 0.25, key)), 255);
    RenderContext::setOptPrefix("lights.beam-board-a.");
    EXPECT_LE(maxOf(keyAt(e, 0.25, key)), 3);
    RenderContext::setOptPrefix("lights.beam-board-b.");
    EXPECT_EQ(maxOf(keyAt(e, 0.25, key)), 255);
}

// A centre the user moved on this board is where the beam turns.
TEST(BeamCentre, FollowsTheBoardsMovedCentre) {
    const ReactiveEffect& e = look("光线·彩虹");
    const Where moved{0.2, 0.3, true};
    EXPECT_LT(minOf(keyAt(e, 0.5, moved)), 71);
    RenderContext::setBoard(std::string("shape-centre-board"));
    Centers::set("光线", Point{0.2, 0.3}, "shape-centre-board");
    const Bytes at = keyAt(e, 0.5, moved);
    Centers::set("光线", std::nullopt, "shape-centre-board");
    RenderContext::setBoard(std::nullopt);
    EXPECT_EQ(maxOf(at), 255);
    EXPECT_GE(minOf(at), 71);
}

}  // namespace
}  // namespace ovik
