// The palette music looks and the loop-wipe and patchwork looks: what each
// family shows in silence and on a beat, how spectra fill rows, and how the
// palettes colour them.
#include "effects/music_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "boards/mus_geo.h"
#include "effects/color_routines.h"
#include "effects/music.h"
#include "effects/patch_looks.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

const Stops& rainbowStops() {
    static const Stops s = hsvStops({"#FF0000", "#00FF00", "#0000FF"});
    return s;
}

double maxChannelOf(const Rgb& c) {
    return std::max({c.r, c.g, c.b});
}

bool dark(const Rgb& c) {
    return c.r <= 1e-9 && c.g <= 1e-9 && c.b <= 1e-9;
}

// Samples across the board: x and y in tenths.
template <typename F>
void everywhere(F f) {
    for (int i = 0; i <= 10; ++i) {
        for (int j = 0; j <= 10; ++j) f(i / 10.0, j / 10.0);
    }
}

TEST(Music, LookupsClampInterpolateAndBlend) {
    Music m;
    for (int i = 0; i < Music::bandN; ++i) m.bands[static_cast<size_t>(i)] = i / 17.0;
    for (int i = 0; i < Music::colN; ++i) m.cols[static_cast<size_t>(i)] = 1;
    m.peaks[9] = 0.7;
    EXPECT_DOUBLE_EQ(m.band(0.5), 8.5 / 17);
    EXPECT_DOUBLE_EQ(m.band(7), 1);
    EXPECT_DOUBLE_EQ(m.band(-3), 0);
    EXPECT_EQ(m.peak(0.5), 0.7);  // 8.5 goes up
    EXPECT_EQ(Music::colIndex(0.5), 12);
    EXPECT_EQ(Music::colIndex(1), 23);
    EXPECT_DOUBLE_EQ(m.col(0.5), m.band(0.5));  // the soft tune reads bands only
    m.tune.colMix = 1;
    EXPECT_EQ(m.col(0.5), 1);
    m.tune.colMix = 0.25;
    EXPECT_DOUBLE_EQ(m.col(0.5), 0.25 + 0.75 * 8.5 / 17);
    EXPECT_LT(Music().pulse(), 1e-15);
    Music beat;
    beat.beatAge = 0;
    beat.beatHit = 1;
    EXPECT_EQ(beat.pulse(), 1);
}

TEST(MusicLooks, SilenceLeavesTheLevelFamiliesDark) {
    const KeySlot key = KeyMap::k99().front();
    for (MusicLook look :
         {MusicLook::mirrorSpectrum, MusicLook::spectrumBars, MusicLook::spectrumGlow,
          MusicLook::volumeBreath, MusicLook::beatFlash, MusicLook::shockWave,
          MusicLook::beatRipples, MusicLook::dualSpectrum, MusicLook::spectrumRings}) {
        const MusicFn f = musicLook(look, rainbowStops());
        everywhere([&](double x, double y) {
            EXPECT_TRUE(dark(f(Music(), 12.5, x, y, key))) << static_cast<int>(look);
        });
    }
}

TEST(MusicLooks, AFullColumnLightsEveryRowOfIt) {
    Music m;
    m.bands.fill(1);
    const MusicFn f = musicLook(MusicLook::spectrumBars, rainbowStops());
    const int64_t rows = MusGeo::current().rows;
    for (int64_t r = 0; r < rows; ++r) {
        const double y = static_cast<double>(r) / static_cast<double>(rows - 1);
        const Rgb k = hgrad(rainbowStops(), 0.85 * 0.3);
        const Rgb c = f(m, 0, 0.3, y, KeyMap::k99().front());
        EXPECT_NEAR(c.r, k.r, 1e-9) << "row " << r;
        EXPECT_NEAR(c.g, k.g, 1e-9) << "row " << r;
        EXPECT_NEAR(c.b, k.b, 1e-9) << "row " << r;
    }
    // Half a column fills the bottom half of the rows only.
    m.bands.fill(0.5);
    EXPECT_TRUE(dark(f(m, 0, 0.3, 0, KeyMap::k99().front())));
    EXPECT_FALSE(dark(f(m, 0, 0.3, 1, KeyMap::k99().front())));
}

TEST(MusicLooks, CheckerFlipsWithEachBeat) {
    const MusicFn f = musicLook(MusicLook::beatChecker, rainbowStops());
    Music a, b;
    a.beatN = 6;
    b.beatN = 7;
    everywhere([&](double x, double y) {
        EXPECT_NE(dark(f(a, 0, x, y, KeySlot{})), dark(f(b, 0, x, y, KeySlot{}))) << x << " " << y;
    });
}

TEST(MusicLooks, SweepStartsJustOffTheEdgeItRunsFrom) {
    const MusicFn f = musicLook(MusicLook::beatSweep, rainbowStops());
    Music even, odd;
    even.beatAge = odd.beatAge = 0;
    even.beatN = 4;
    odd.beatN = 5;
    // Right on the beat the bar stands at -0.1 (even) or 1.1 (odd).
    const double atEdge = std::exp(-(0.1 / 0.07) * (0.1 / 0.07));
    EXPECT_NEAR(maxChannelOf(f(even, 0, 0, 0.5, KeySlot{})), atEdge, 1e-12);
    EXPECT_NEAR(maxChannelOf(f(odd, 0, 1, 0.5, KeySlot{})), atEdge, 1e-12);
    EXPECT_LT(maxChannelOf(f(even, 0, 1, 0.5, KeySlot{})), 1e-9);
}

TEST(MusicLooks, SparksReadOnlyTheThreeNewestBeats) {
    const MusicFn f = musicLook(MusicLook::beatSparks, rainbowStops());
    Music three, five;
    for (int i = 0; i < 5; ++i) {
        five.beats[static_cast<size_t>(i)] = MusicBeat{0.1 * i, 40 - i, 1};
        if (i < 3) three.beats[static_cast<size_t>(i)] = five.beats[static_cast<size_t>(i)];
    }
    five.beatCount = 5;
    three.beatCount = 3;
    int lit = 0;
    everywhere([&](double x, double y) {
        const Rgb a = f(three, 0, x, y, KeySlot{}), b = f(five, 0, x, y, KeySlot{});
        EXPECT_EQ(a, b);
        lit += dark(a) ? 0 : 1;
    });
    EXPECT_GT(lit, 0);
}

TEST(MusicLooks, OneColourPaletteGivesOneHue) {
    const Stops one = hsvStops({"#00FF00"});
    Music m;
    m.bands.fill(0.8);
    m.level = m.bass = 0.6;
    m.beatAge = 0.05;
    m.beatHit = 1;
    m.beats[0] = MusicBeat{0.2, 3, 1};
    m.beatCount = 1;
    for (const MusicLookRow& row : musicLooks()) {
        if (row.look == MusicLook::softSpectrum || row.look == MusicLook::energyCore ||
            row.look == MusicLook::bottomEnergyCore) {
            continue;  // their rims and white lift mix in other light
        }
        const MusicFn f = musicLook(row.look, one);
        everywhere([&](double x, double y) {
            const Rgb c = f(m, 3.3, x, y, KeySlot{});
            EXPECT_LT(std::max(c.r, c.b), 1e-12) << row.prefix;
        });
    }
}

TEST(MusicLooks, SoftSpectrumEasesPerKeyThroughItsSources) {
    Music m;
    std::vector<double> targets;
    SoftSources soft{[](const Music&, double, double x) { return x; },
                     [&](const KeySlot&, double, double target) {
                         targets.push_back(target);
                         return 0.5;
                     }};
    const MusicFn f = musicLook(MusicLook::softSpectrum, hsvStops({"#0000FF"}), soft);
    // A full band on the bottom row: the target is 1, the key at half its
    // eased level, lifted towards white at the top of the bar.
    const int64_t n = MusGeo::current().rows;
    const Rgb c = f(m, 0, 1, 1, KeySlot{});
    ASSERT_EQ(targets.size(), 1u);
    const double A = static_cast<double>(n);
    EXPECT_DOUBLE_EQ(targets[0], 1);
    const double w = 0.18 * std::clamp((A - 1) / 3, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(c.b, 0.5);
    EXPECT_DOUBLE_EQ(c.r, 0.5 * w);
    EXPECT_EQ(softSpectrumOriginal().name, "原版");
    EXPECT_EQ(softSpectrumOriginal().hexes.size(), 7u);
}

// ------------------------------------------------------------------ patch looks

TEST(LoopWipe, FrontsRepaintAndGlint) {
    // With one colour only the dimming and the glint change anything.
    const AmbientFn wipe = loopWipeColour({"#FF0000"}, 1, 0);
    const KeySlot key{};
    // A key where the loop position q is known: the top-left corner is 0.
    const double q = loopPos(0.4, 0.5);
    // Right behind the front (u = 0): red at 92 %, halfway to white.
    const Rgb behind = wipe(q + 3 + 1e-9, key, 0.4, 0.5);
    EXPECT_NEAR(behind.r, 0.92 + 0.08 * 0.5, 1e-6);
    EXPECT_NEAR(behind.g, 0.5, 1e-6);
    // Half a pass later: red at 92 %, no glint left to speak of.
    const Rgb later = wipe(q + 3.5, key, 0.4, 0.5);
    EXPECT_NEAR(later.r, 0.92, 1e-4);
    EXPECT_LT(later.g, 1e-4);
    // Three heads pass three times as often.
    const AmbientFn three = loopWipeColour({"#FF0000", "#0000FF"}, 3, 0);
    EXPECT_NEAR(three(q + 1.0 / 3 + 1e-9, key, 0.4, 0.5).g, 0.5, 1e-6);
}

TEST(LoopWipe, TheNextColourFollowsTheFront) {
    const AmbientFn wipe = loopWipeColour({"#FF0000", "#0000FF"}, 1, 0);
    const double q = loopPos(0.4, 0.5);
    // After the front of pass 1 has gone by: blue (stop 1 of 2).
    const Rgb c = wipe(q + 1.5, KeySlot{}, 0.4, 0.5);
    EXPECT_GT(c.b, 0.9);
    EXPECT_LT(c.r, 0.01);
    // After pass 2: red again.
    EXPECT_GT(wipe(q + 2.5, KeySlot{}, 0.4, 0.5).r, 0.9);
}

TEST(Patchwork, FixedColourPerSlotFromThePalette) {
    const std::vector<std::string> hexes = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00"};
    const AmbientFn patch = patchworkColour("糖果", hexes);
    std::set<std::string> seen;
    for (int64_t slot = 0; slot < 128; ++slot) {
        const KeySlot a{slot, "a", 0, Rect{0, 0, 10, 10}}, b{slot, "b", 4, Rect{300, 100, 20, 10}};
        const Rgb c = patch(1.0, a, 0.1, 0.1);
        // Same slot on another board, another time, another place: same colour.
        EXPECT_EQ(patch(77.0, b, 0.9, 0.9), c);
        seen.insert(hexText(c));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"#FF0000", "#00FF00", "#0000FF", "#FFFF00"}));
    // The rainbow palette takes eight hues, however many colours it lists.
    const AmbientFn rainbow = patchworkColour("彩虹", hexes);
    std::set<std::string> hues;
    for (int64_t slot = 0; slot < 128; ++slot) {
        hues.insert(hexText(rainbow(0, KeySlot{slot, "a", 0, {}}, 0, 0)));
    }
    EXPECT_EQ(hues.size(), 8u);
}

}  // namespace
}  // namespace ovik
