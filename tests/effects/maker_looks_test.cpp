#include "effects/maker_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/reactive_effect.h"

namespace ovik {
namespace {

using Bytes = std::array<uint8_t, 3>;

const ReactiveEffect& look(const std::string& name) {
    for (const ReactiveEffect& e : ambientBrands()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no look " << name;
    return ambientBrands().front();
}

uint8_t byteOf(double c) {
    return static_cast<uint8_t>(std::clamp(c * 255, 0.0, 255.0));
}

Bytes bytesOf(const Rgb& c) {
    return {byteOf(c.r), byteOf(c.g), byteOf(c.b)};
}

// A key whose centre lies at (u, v) of the K99 key-centre box.
KeySlot keyUV(int64_t slot, double u, double v) {
    const Rect& box = ReactiveEffect::keyBox();
    return KeySlot{slot, "k", 4, Rect{box.x + u * box.w - 5, box.y + v * box.h - 5, 10, 10}};
}

// The look's colours at phase p (in periods) for keys at the given (u, v).
struct Probe {
    std::string name;
    double period;

    std::vector<Bytes> at(double p, const std::vector<std::array<double, 2>>& uv,
                          Transform t = {}) const {
        KeySlots keys;
        for (size_t i = 0; i < uv.size(); ++i) {
            keys.push_back(keyUV(static_cast<int64_t>(i), uv[i][0], uv[i][1]));
        }
        // Reversed playback runs the phase backwards: p < 0 is reached at t = -p.
        const double time = (t.reverse ? -p : p) * period;
        const Frame f = look(name).renderT(time, 1, keys, t);
        std::vector<Bytes> out;
        for (size_t i = 0; i < uv.size(); ++i)
            out.push_back({f[i * 3], f[i * 3 + 1], f[i * 3 + 2]});
        return out;
    }
    Bytes one(double p, double u, double v, Transform t = {}) const {
        return at(p, {{u, v}}, t)[0];
    }
};

// Column c (0..17), row r (0..5) of the reference grid.
std::array<double, 2> cell(int c, int r) {
    return {c / 17.0, r / 5.0};
}

TEST(MakerLooks, ListInCatalogueOrder) {
    const std::vector<std::string> want = {
        "悠悠球",        "闪烁冲刺",      "色相钟摆",      "河流",          "像素流",
        "像素分形",      "太阳",          "堆叠",          "行星",          "贪吃蛇",
        "色彩擦除",      "逐行擦除",      "往返擦除",      "瀑布擦除",      "百叶擦除",
        "瀑布擦除·多彩", "瀑布擦除·彩虹", "百叶擦除·多彩", "百叶擦除·彩虹", "逐行擦除·经典",
        "DNA 双螺旋",    "弹球",          "自动涟漪",      "光泽扫过",      "烟花秀",
    };
    std::vector<std::string> got;
    for (const ReactiveEffect& e : ambientBrands()) {
        got.push_back(e.name);
        EXPECT_TRUE(e.ambient) << e.name;
        EXPECT_FALSE(e.music || e.screen) << e.name;
    }
    EXPECT_EQ(got, want);
}

// Every look once on the K99 at a few moments: a whole frame, and light
// somewhere (every look here lights keys at some of these moments).
TEST(MakerLooks, EveryLookRendersOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    for (const ReactiveEffect& e : ambientBrands()) {
        bool lit = false;
        for (double t : {0.3, 1.1, 2.7}) {
            for (const Transform& tr : {Transform{}, Transform{true, true, true}}) {
                const Frame f = e.renderT(t, 1, keys, tr);
                ASSERT_EQ(f.size(), kFrameBytes) << e.name;
                lit = lit || std::any_of(f.begin(), f.end(), [](uint8_t b) { return b > 20; });
            }
        }
        EXPECT_TRUE(lit) << e.name;
    }
}

TEST(MakerLooks, FlashDashFlashesTwiceThenDashes) {
    const Probe probe{"闪烁冲刺", 2.6};
    const std::vector<std::array<double, 2>> across = {{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.8}};
    // Period 1: colour hue 0.21.
    const Bytes c = bytesOf(hsv(0.21, 1, 1));
    const Bytes off{0, 0, 0};
    struct Case {
        double f;
        Bytes want;
    };
    for (const Case& k : {Case{0.02, c}, Case{0.05, c}, Case{0.1, off}, Case{0.15, c},
                          Case{0.2, off}, Case{0.28, off}}) {
        for (const Bytes& b : probe.at(1 + k.f, across)) EXPECT_EQ(b, k.want) << k.f;
    }
    // The dash head at u = 0.5 (f = 0.65): full there, a long tail behind,
    // nearly nothing just ahead.
    const std::vector<Bytes> dash = probe.at(1.65, {{0.5, 0.5}, {0.4, 0.5}, {0.6, 0.5}});
    EXPECT_EQ(dash[0], c);
    const Rgb full = hsv(0.21, 1, 1);
    EXPECT_EQ(dash[1], bytesOf({full.r * std::exp(-0.9), full.g * std::exp(-0.9), 0}));
    EXPECT_EQ(dash[2], (Bytes{0, 0, 0}));
}

TEST(MakerLooks, YoYoBarsMeetInTheMiddleAndReturn) {
    const Probe probe{"悠悠球", 2.4};
    const std::vector<std::array<double, 2>> row = {
        {0.0, 0.5}, {0.25, 0.5}, {0.5, 0.5}, {1.0, 0.5}};
    // p = 0: on the outer edges, left red, right cyan.
    std::vector<Bytes> b = probe.at(0, row);
    EXPECT_EQ(b[0], bytesOf({0.97, 0, 0}));
    EXPECT_EQ(b[3], bytesOf({0, 0.97, 0.97}));
    EXPECT_EQ(b[2], (Bytes{0, 0, 0}));
    // p = 0.5: both in the middle, at full height.
    b = probe.at(0.5, row);
    EXPECT_EQ(std::max({b[2][0], b[2][1], b[2][2]}), byteOf(0.97));
    EXPECT_EQ(b[0], (Bytes{0, 0, 0}));
    EXPECT_EQ(b[3], (Bytes{0, 0, 0}));
    // Next period the hues step on by 0.13.
    b = probe.at(1, row);
    EXPECT_EQ(b[0], bytesOf([] {
                  const Rgb c = hsv(0.13, 1, 1);
                  return Rgb{0.97 * c.r, 0.97 * c.g, 0.97 * c.b};
              }()));
}

TEST(MakerLooks, StackFillsColumnByColumn) {
    const Probe probe{"堆叠", 1.0};
    std::vector<std::array<double, 2>> row;
    for (int c = 0; c < 18; ++c) row.push_back(cell(c, 2));
    const Bytes red = bytesOf(hsv(0, 1, 1));
    const Bytes off{0, 0, 0};

    // 18 blocks down (n mod 19 = 18): every column lit, nothing falling.
    for (const Bytes& b : probe.at(0.28 * 18.5, row)) EXPECT_EQ(b, red);
    // Empty stack, the first block halfway: only column nint(8.5) = 9.
    std::vector<Bytes> b = probe.at(0.28 * 0.5, row);
    for (int c = 0; c < 18; ++c) EXPECT_EQ(b[c], c == 9 ? red : off) << c;
    // Five stacked, the sixth just starting at column 17.
    b = probe.at(0.28 * 5.01, row);
    for (int c = 0; c < 18; ++c) EXPECT_EQ(b[c], (c < 5 || c == 17) ? red : off) << c;
    // Next round of 19 blocks in the next colour.
    EXPECT_EQ(probe.one(0.28 * 19.5, cell(9, 2)[0], cell(9, 2)[1]), bytesOf(hsv(0.27, 1, 1)));
    // Run backwards: n = -1 is the last block of the round before (all 18
    // lit), in that round's colour.
    b = probe.at(-0.28 * 0.5, row, {.reverse = true});
    for (int c = 0; c < 18; ++c) EXPECT_EQ(b[c], bytesOf(hsv(-0.27, 1, 1))) << c;
}

TEST(MakerLooks, SnakeCrawlsThePathAndLeavesIt) {
    const Probe probe{"贪吃蛇", 1.0};
    // Head at 0: only cell 0, at full brightness.
    std::vector<Bytes> b = probe.at(0, {cell(0, 0), cell(1, 0), cell(0, 1)});
    EXPECT_EQ(b[0], bytesOf(hsv(0, 1, 1)));
    EXPECT_EQ(b[1], (Bytes{0, 0, 0}));
    EXPECT_EQ(b[2], (Bytes{0, 0, 0}));
    // Head at 110 (past the last cell 107): row 5 runs right to left, so its
    // column 0 is cell 107, three behind the head; cells below 95 are dark.
    const double p = 110.0 / 16;
    b = probe.at(p, {cell(0, 5), cell(12, 5), cell(13, 5), cell(17, 0)});
    const Rgb c107 = hsv(107.0 / 108 + 0.03 * p, 1, 1);
    const double k = 1 - 3.0 / 16;
    EXPECT_EQ(b[0], bytesOf({c107.r * k, c107.g * k, c107.b * k}));
    EXPECT_NE(b[1], (Bytes{0, 0, 0}));  // cell 95, the tail end
    EXPECT_EQ(b[2], (Bytes{0, 0, 0}));  // cell 94
    EXPECT_EQ(b[3], (Bytes{0, 0, 0}));
}

TEST(MakerLooks, ColourWipeEdgeAndNewColourBehindIt) {
    const Probe probe{"色彩擦除", 2.2};
    // At p = 1.5 the edge is at u = 0.5; the new colour of period 1 has hue 0.29.
    const std::vector<Bytes> b = probe.at(1.5, {{0.45, 0.5}, {0.55, 0.5}, {0.1, 0.5}, {0.9, 0.5}});
    const double line = 0.8 * std::exp(-1.0);
    auto withLine = [&](double hue) {
        const Rgb c = hsv(hue, 1, 1);
        return bytesOf(
            {std::max(0.85 * c.r, line), std::max(0.85 * c.g, line), std::max(0.85 * c.b, line)});
    };
    EXPECT_EQ(b[0], withLine(0.29));  // behind the edge
    EXPECT_EQ(b[1], withLine(0.0));   // ahead: still the old colour
    const Rgb fresh = hsv(0.29, 1, 1), old = hsv(0, 1, 1);
    EXPECT_EQ(b[2], bytesOf({0.85 * fresh.r, 0.85 * fresh.g, 0.85 * fresh.b}));
    EXPECT_EQ(b[3], bytesOf({0.85 * old.r, 0.85 * old.g, 0.85 * old.b}));
}

TEST(MakerLooks, RowWipesMirrorOddRowsWhereTheyShouldOnly) {
    // "往返擦除" is "逐行擦除" with odd rows running right to left.
    const Probe plain{"逐行擦除", 6.0}, serp{"往返擦除", 6.0};
    for (double p : {0.1, 0.27, 0.4, 1.33}) {
        for (double u : {0.1, 0.35, 0.8}) {
            EXPECT_EQ(serp.one(p, u, 0.0), plain.one(p, u, 0.0)) << p << " " << u;
            EXPECT_EQ(serp.one(p, u, 0.2), plain.one(p, 1 - u, 0.2)) << p << " " << u;
        }
    }
    // The cascade and blinds kinds: far behind the front the rainbow kind
    // changes hue along the row, the plain one does not.
    const Probe cascade{"瀑布擦除", 3.0}, rainbow{"瀑布擦除·彩虹", 3.0};
    EXPECT_EQ(cascade.one(0.95, 0.0, 0.0), cascade.one(0.95, 0.1, 0.0));
    EXPECT_NE(rainbow.one(0.95, 0.0, 0.0), rainbow.one(0.95, 0.1, 0.0));
}

TEST(MakerLooks, RiverWavesFlowInReadingOrder) {
    const Probe probe{"河流", 3.2};
    // The wave's brightness (the brightest channel, hue aside) at cell i and
    // time p returns at cell i + k at time p + 0.021 k.
    auto level = [](const Bytes& b) { return std::max({b[0], b[1], b[2]}); };
    for (double p : {0.1, 0.63}) {
        for (int k : {1, 5, 20}) {
            const int c = k % 18, r = k / 18;
            EXPECT_NEAR(level(probe.one(p + 0.021 * k, cell(c, r)[0], cell(c, r)[1])),
                        level(probe.one(p, 0, 0)), 1)
                << p << " " << k;
        }
    }
}

TEST(MakerLooks, SunGlowsInTheMiddle) {
    const Probe probe{"太阳", 1.0};
    // Right of the centre on the horizontal axis (angle 0) at p = 0: the
    // rays there are at half strength, (0.5)^3.
    const double r = 0.1 * 2.7;
    const double in = std::min(1.0, 0.85 * std::exp(-1.3 * r) + 0.7 * 0.125 * std::exp(-0.5 * r));
    const double e = std::exp(-2.5 * r);
    const double b = 0.06 + 0.94 * in;
    const Bytes near = probe.one(0, 0.6, 0.5);
    EXPECT_EQ(near, bytesOf({b, (0.15 + 0.77 * e) * b, 0.6 * e * b}));
    // Dimmer and redder towards the rim.
    const Bytes rim = probe.one(0, 0.0, 0.0);
    EXPECT_LT(rim[1], near[1]);
    EXPECT_LT(rim[2], rim[0]);
}

TEST(MakerLooks, RandomLooksDependOnlyOnPlaceAndPhase) {
    // A key at the same place shows the same colour whatever board it is on.
    const KeySlots& k99 = KeyMap::k99();
    for (const char* name : {"像素流", "像素分形", "自动涟漪", "烟花秀"}) {
        const ReactiveEffect& e = look(name);
        for (double t : {0.37, 5.2, 123.9}) {
            const Frame whole = e.renderT(t, 1, k99, {});
            for (size_t i = 0; i < k99.size(); i += 7) {
                KeySlot alone = k99[i];
                alone.slot = 0;
                const Frame f = e.renderT(t, 1, {alone}, {});
                const size_t s = static_cast<size_t>(k99[i].slot) * 3;
                EXPECT_EQ((Bytes{f[0], f[1], f[2]}), (Bytes{whole[s], whole[s + 1], whole[s + 2]}))
                    << name << " " << t << " " << i;
            }
            // And the same again at the same moment: nothing is remembered.
            EXPECT_EQ(e.renderT(t, 1, k99, {}), whole) << name;
        }
    }
}

TEST(MakerLooks, PixelFlowStepsOneColumnSevenTimesAPeriod) {
    const Probe probe{"像素流", 1.0};
    for (int c = 0; c < 17; ++c) {
        for (int r : {0, 3}) {
            EXPECT_EQ(probe.one(0.05 + 1.0 / 7, cell(c + 1, r)[0], cell(c + 1, r)[1]),
                      probe.one(0.05, cell(c, r)[0], cell(c, r)[1]))
                << c << " " << r;
        }
    }
}

TEST(MakerLooks, GlossSweepsAcrossADimBlue) {
    const Probe probe{"光泽扫过", 3.0};
    // At p = 0.5 the gloss line (s = 0) crosses v = 0.5 at u = 0.5 / 0.85.
    const double u = (1.6 * 0.5 - 0.3 - 0.15 * 0.5) / 0.85;
    const Rgb base = hsv(0.55 + 0.02, 0.95, 0.6);
    auto glossed = [&](double k) {
        return bytesOf(
            {base.r + (1 - base.r) * k, base.g + (1 - base.g) * k, base.b + (1 - base.b) * k});
    };
    EXPECT_EQ(probe.one(0.5, u, 0.5), glossed(0.85));
    // Far from the line only the dim base shows.
    EXPECT_EQ(probe.one(0.5, u + 0.6, 0.5), glossed(0.85 * std::exp(-60 * 0.51 * 0.51)));
}

}  // namespace
}  // namespace ovik
