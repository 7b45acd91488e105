#include "effects/wipe_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/palettes.h"

namespace ovik {
namespace {

using Bytes = std::array<int, 3>;

// A board of one key whose centre lies at (u, v) of the K99 key box.
KeySlots keyAt(double u, double v) {
    const Rect& box = KeyMap::keyBox();
    return {KeySlot{0, "k", 4, Rect{box.x + u * box.w, box.y + v * box.h, 0, 0}}};
}

Bytes bytesAt(const ReactiveEffect& e, double u, double v, double t, bool reverse = false) {
    const Frame f = e.renderT(t, 1, keyAt(u, v), Transform{.reverse = reverse});
    return {f[0], f[1], f[2]};
}

// The colour "#RRGGBB" scaled by k, as frame bytes.
Bytes scaledHex(const std::string& hex, double k) {
    const Rgb c = parseHex(hex).value();
    auto b = [k](double ch) { return static_cast<int>(ch * k * 255); };
    return {b(c.r), b(c.g), b(c.b)};
}

void expectNear(const Bytes& got, const Bytes& want, int tol, const std::string& what) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

const ReactiveEffect& byName(const std::vector<ReactiveEffect>& list, const std::string& name) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ReactiveEffect& e) { return e.name == name; });
    EXPECT_NE(it, list.end()) << name;
    return *it;
}

// --------------------------------------------------------------- loop wipes

struct WipeKind {
    const char* prefix;
    double heads, lag;
};
constexpr std::array<WipeKind, 3> kWipes = {{
    {"环绕擦除·", 1, 0},
    {"环绕彩擦·", 3, 0},
    {"环绕层擦·", 2, 1.6},
}};

// Keys with their place on their loop (clockwise from the loop's top-left
// corner) and which loop they lie on, worked out by hand from the loop
// geometry (loops centred on u = 0.38, v = 0.5, four times wider in u).
struct LoopKey {
    double u, v, pos, ring;
};
constexpr std::array<LoopKey, 4> kLoopKeys = {{
    {0.38, 0.2, 1.8 / 8.4, 0.3},     // top edge, middle
    {0.9, 0.2, 4.44 / 10.64, 0.58},  // right edge, upper half
    {0.38, 0.9, 6.5 / 9.2, 0.4},     // bottom edge, middle
    {0.0, 0.5, 6.14 / 6.16, 0.02},   // left edge, middle
}};

// The wipe time t (seconds, speed 1) at which the key is `c` fronts into the
// cycle: c = (p - pos) * heads - ring * lag with p = t / 2.95, or p = -t / 2.95
// when reversed.
double wipeTime(const WipeKind& w, const LoopKey& k, double c, bool reverse) {
    const double p = k.pos + (c + k.ring * w.lag) / w.heads;
    return 2.95 * (reverse ? -p : p);
}

TEST(LoopWipeList, ThreeWipesPerPaletteInPaletteOrder) {
    const std::vector<ReactiveEffect>& list = ambientLoopWipe();
    ASSERT_EQ(list.size(), 3 * palettes().size());
    ASSERT_EQ(list.size(), 54u);
    for (size_t i = 0; i < palettes().size(); ++i) {
        for (size_t j = 0; j < 3; ++j) {
            const ReactiveEffect& e = list[3 * i + j];
            EXPECT_EQ(e.name, std::string(kWipes[j].prefix) + palettes()[i].name);
            EXPECT_TRUE(e.ambient && e.renderT && e.render) << e.name;
            EXPECT_FALSE(e.music || e.screen) << e.name;
        }
    }
}

// Between fronts a key shows one palette stop at 92 %, sinking to 69 % just
// before the next front; each front moves it on to the next stop, in palette
// order, for every palette and all three kinds of wipe.
TEST(LoopWipeList, EachFrontStepsToTheNextPaletteStop) {
    const LoopKey& key = kLoopKeys[1];
    for (const Palette& pal : palettes()) {
        const auto n = static_cast<int>(pal.hexes.size());
        for (const WipeKind& w : kWipes) {
            const ReactiveEffect& e = byName(ambientLoopWipe(), w.prefix + pal.name);
            for (int k = -1; k <= n; ++k) {
                const std::string& stop = pal.hexes[static_cast<size_t>((k % n + n) % n)];
                const std::string what = e.name + " front " + std::to_string(k);
                expectNear(bytesAt(e, key.u, key.v, wipeTime(w, key, k + 0.7, false)),
                           scaledHex(stop, 0.92), 2, what + " settled");
                expectNear(bytesAt(e, key.u, key.v, wipeTime(w, key, k + 0.9999, false)),
                           scaledHex(stop, 0.69), 2, what + " before the next");
            }
        }
    }
}

// Where the fronts are: the white flash of a front lies on a key exactly when
// the wipe's time reaches the key's place on its loop, clockwise forwards and
// anticlockwise reversed, `heads` fronts per lap, outer loops trailing inner
// ones by lag * ring / heads of a lap. "熔岩" has fully saturated stops only,
// so the weakest channel shows the flash alone: half white on the side of
// the front it has passed, nothing on the side it has yet to reach. Played
// backwards the key meets that side first.
TEST(LoopWipeList, FrontsReachEachKeyAtItsPlaceOnTheLoop) {
    const double eps = 1e-6;
    for (const WipeKind& w : kWipes) {
        const ReactiveEffect& e = byName(ambientLoopWipe(), std::string(w.prefix) + "熔岩");
        for (const LoopKey& k : kLoopKeys) {
            for (const bool reverse : {false, true}) {
                const double c = reverse ? -10 : 2;
                const double at = wipeTime(w, k, c, reverse);
                // Seconds towards the side the front has passed.
                const double behind = reverse ? -1 : 1;
                auto weakest = [&](double dt) {
                    const Bytes b = bytesAt(e, k.u, k.v, at + behind * dt, reverse);
                    return std::min({b[0], b[1], b[2]});
                };
                const std::string what = e.name + " key (" + std::to_string(k.u) + ", " +
                                         std::to_string(k.v) + (reverse ? ") reversed" : ")");
                EXPECT_EQ(weakest(eps), 127) << what;
                EXPECT_LE(weakest(-eps), 1) << what;
                // Halfway to the next front only a trace of the flash is left.
                EXPECT_LE(weakest(2.95 / w.heads / 2), 5) << what;
            }
        }
    }
}

TEST(LoopWipeList, KeyAtTheLoopCentreStillWipes) {
    const ReactiveEffect& e = byName(ambientLoopWipe(), "环绕擦除·熔岩");
    int lit = 0;
    for (double t = 0; t < 2.95; t += 0.05) {
        const Bytes b = bytesAt(e, 0.38, 0.5, t);
        lit += std::min({b[0], b[1], b[2]}) > 60 ? 1 : 0;
    }
    // Once per lap the front flashes over it, and only briefly.
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 4);
}

// ---------------------------------------------------------------- vivid looks

TEST(VividList, TenLooksInOrder) {
    const std::vector<std::string> want = {"扎染",     "大理石", "镭射全息", "油膜", "蒸汽波",
                                           "彩色玻璃", "熔岩灯", "故障艺术", "丝绸", "波普拼块"};
    std::vector<std::string> got;
    for (const ReactiveEffect& e : ambientVivid()) {
        got.push_back(e.name);
        EXPECT_TRUE(e.ambient && e.renderT && e.render) << e.name;
        EXPECT_FALSE(e.music || e.screen) << e.name;
    }
    EXPECT_EQ(got, want);
}

// The looks built on whole turns of their phase repeat after their period
// (or the whole multiple their slower terms need) and differ half-way.
TEST(VividList, LooksRepeatAfterTheirCycle) {
    struct Cycle {
        const char* name;
        double seconds;
    };
    for (const Cycle& c : {Cycle{"扎染", 12}, Cycle{"大理石", 10}, Cycle{"镭射全息", 50},
                           Cycle{"油膜", 32}, Cycle{"蒸汽波", 4}, Cycle{"丝绸", 36}}) {
        const ReactiveEffect& e = byName(ambientVivid(), c.name);
        const Frame a = e.renderT(1.3, 1, KeyMap::k99(), {});
        const Frame b = e.renderT(1.3 + c.seconds, 1, KeyMap::k99(), {});
        const Frame h = e.renderT(1.3 + c.seconds / 2, 1, KeyMap::k99(), {});
        int apart = 0, halfApart = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            apart = std::max(apart, std::abs(a[i] - b[i]));
            halfApart = std::max(halfApart, std::abs(a[i] - h[i]));
        }
        EXPECT_LE(apart, 1) << c.name;
        EXPECT_GT(halfApart, 40) << c.name;
    }
}

// The glint of the hologram crosses from left to right: a key is nearly
// white when 1.8 * frac(0.6 p) reaches 0.4 + 0.8 u + 0.25 v, and back to the
// pale base (its weakest channel at 1 - 0.55) a moment later.
TEST(VividList, HologramGlintSweepsLeftToRight) {
    const ReactiveEffect& e = byName(ambientVivid(), "镭射全息");
    for (const double u : {0.0, 0.3, 0.6, 0.9}) {
        const double v = 0.5;
        const double t = 5 * (0.4 + 0.8 * u + 0.25 * v) / 1.8 / 0.6;
        auto weakest = [&](double at) {
            const Bytes b = bytesAt(e, u, v, at);
            return std::min({b[0], b[1], b[2]});
        };
        // 0.45 + 0.55 * 0.7 = 0.835 under the glint.
        EXPECT_NEAR(weakest(t), 212, 1) << u;
        EXPECT_NEAR(weakest(t + 1.5), 115, 2) << u;
        EXPECT_NEAR(weakest(t - 1.5), 115, 2) << u;
    }
}

// The tile grid of "波普拼块": six columns and two rows, all tiles stepping
// together by one shared offset every 0.8 s at period 1.
TEST(VividList, PopTilesShareOneOffsetPerBeat) {
    const ReactiveEffect& e = byName(ambientVivid(), "波普拼块");
    const std::array<const char*, 6> pop = {"#FF1F8E", "#FFE600", "#00D1FF",
                                            "#FF5A00", "#7CFF00", "#8A2BFF"};
    struct Tile {
        double u, v;
        int column, row;
    };
    const std::array<Tile, 7> tiles = {{{-0.2, 0.1, 0, 0},
                                        {0.1, 0.49, 0, 0},
                                        {0.2, 0.51, 1, 1},
                                        {0.55, 0.7, 3, 1},
                                        {0.7, 0.2, 4, 0},
                                        {0.85, 0.9, 5, 1},
                                        {1.4, 0.0, 5, 0}}};
    // Beat b runs for p in [0.8 b, 0.8 b + 0.8); the offset is the integer
    // portion of 6 * hash01(b, 0) (0 for beat 0, whose hash is 0).
    for (const auto& [t, reverse, beat] :
         {std::tuple{0.1, false, 0}, std::tuple{0.79, false, 0}, std::tuple{0.81, false, 1},
          std::tuple{4.1, false, 5}, std::tuple{0.5, true, -1}, std::tuple{1.7, true, -3}}) {
        const int offset = static_cast<int>(6 * keyHash(beat, 0));
        for (const Tile& tile : tiles) {
            const std::string& hex =
                pop[static_cast<size_t>((tile.column + 3 * tile.row + offset) % 6)];
            expectNear(bytesAt(e, tile.u, tile.v, t, reverse), scaledHex(hex, 1), 1,
                       "beat " + std::to_string(beat) + " u " + std::to_string(tile.u));
        }
    }
    EXPECT_EQ(static_cast<int>(6 * keyHash(0, 0)), 0);
}

// The lava blobs' fixed values come from the shared hash; blob 0's resting x,
// rising speed and strength are known.
TEST(VividList, LavaBlobZero) {
    EXPECT_NEAR(2.7 * (0.1 + 0.8 * keyHash(0, 11)), 2.270726, 1e-6);
    EXPECT_NEAR(0.25 + 0.12 * keyHash(0, 12), 0.270938, 1e-6);
    EXPECT_NEAR(std::pow(0.13 + 0.07 * keyHash(0, 13), 2), 0.028382, 1e-6);
}

// Every look of both lists renders a full frame on the K99 and lights it,
// forwards, reversed and mirrored.
TEST(WipeAndVividLooks, EveryLookLightsTheK99) {
    std::vector<const ReactiveEffect*> all;
    for (const ReactiveEffect& e : ambientLoopWipe()) all.push_back(&e);
    for (const ReactiveEffect& e : ambientVivid()) all.push_back(&e);
    for (const ReactiveEffect* e : all) {
        for (const Transform& tr :
             {Transform{}, Transform{.reverse = true}, Transform{.flipH = true, .flipV = true}}) {
            const Frame f = e->renderT(37.25, 1.5, KeyMap::k99(), tr);
            ASSERT_EQ(f.size(), kFrameBytes) << e->name;
            const auto lit = std::count_if(f.begin(), f.end(), [](uint8_t b) { return b > 16; });
            EXPECT_GT(lit, 100) << e->name;
        }
        EXPECT_EQ(e->render(2, {}, {}, 1, KeyMap::k99()), e->renderT(2, 1, KeyMap::k99(), {}))
            << e->name;
    }
}

}  // namespace
}  // namespace ovik
