#include "effects/ambient_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/gif_looks.h"
#include "look_probe.h"
#include "platform/files/settings.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::At;
using testing_support::brightness;
using testing_support::colourAt;
using testing_support::coloursOf;
using testing_support::expectDrawn;
using testing_support::find;
using testing_support::inBox;
using testing_support::keysAt;
using testing_support::OnBoard;

constexpr double kPi = std::numbers::pi;

const ReactiveEffect& look(const char* name) {
    for (auto list : {&ambient1, &ambient2, &ambient3}) {
        for (const ReactiveEffect& e : list()) {
            if (e.name == name) return e;
        }
    }
    ADD_FAILURE() << "no look named " << name;
    static const ReactiveEffect none = [] {
        ReactiveEffect e;
        e.renderT = [](double, double, const KeySlots&, const Transform&) {
            return Frame(kFrameBytes, 0);
        };
        return e;
    }();
    return none;
}

bool isBlack(const Rgb& c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}

struct ListCase {
    const char* list;
    const std::vector<ReactiveEffect>& (*get)();
    std::vector<const char*> names;
};

TEST(AmbientSets, EveryLookIsInItsPlaceAndLightsTheK99) {
    const std::vector<ListCase> lists = {
        {"ambient1",
         &ambient1,
         {"扫描光带", "霓虹渐变", "雨滴", "代码雨", "星空", "马卡龙星光", "极光", "等离子", "海浪",
          "全板火焰", "心跳", "流星"}},
        {"ambient2",
         &ambient2,
         {"彩虹雨", "中心脉冲", "双色对流", "双色对流·常亮", "双色对流·粉青", "棋盘闪烁", "烛光",
          "日落", "赛博朋克", "萤火虫", "万花筒", "雷达扫描", "伪频谱", "彩色闪点", "水面干涉",
          "岩浆", "冰晶", "霓虹呼吸"}},
        {"ambient3",
         &ambient3,
         {"旋涡", "糖果条纹", "逐行·原版", "波点", "樱花", "雷暴", "彩虹呼吸波", "霓虹边框",
          "心电图"}},
        {"ambientGif",
         &ambientGif,
         {"霓虹脉冲", "跑马灯", "风车", "风车循环", "星云", "水面光斑", "四色斜纹"}},
    };
    const KeySlots& keys = KeyMap::k99();
    for (const ListCase& c : lists) {
        const std::vector<ReactiveEffect>& list = c.get();
        ASSERT_EQ(list.size(), c.names.size()) << c.list;
        EXPECT_EQ(&list, &c.get()) << c.list << " is built once";
        for (size_t i = 0; i < list.size(); ++i) {
            const ReactiveEffect& e = list[i];
            EXPECT_EQ(e.name, c.names[i]) << c.list << " #" << i;
            EXPECT_TRUE(e.ambient && !e.music && !e.screen) << e.name;
            ASSERT_TRUE(e.renderT && e.render) << e.name;
            // At 1.3 s every look shows something (the heartbeat looks are
            // dark between beats, as at 7.7 s).
            for (double t : {1.3, 7.7}) {
                const Frame f = e.renderT(t, 1, keys, {});
                ASSERT_EQ(f.size(), kFrameBytes) << e.name;
                if (t == 1.3) {
                    EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](uint8_t b) { return b > 0; }))
                        << e.name << " is all black";
                }
            }
        }
    }
}

struct Probe {
    const char* why;
    const char* look;
    At at;
    double t;
    bool reverse;
    Rgb want;
};

TEST(AmbientSets, ProbesShowTheLooks) {
    const Rgb black{};
    const double ecgG = std::exp(-4 * 0.2);
    const std::vector<Probe> probes = {
        {"scan bar: its middle at the start", "扫描光带", {0.5, 0.5}, 0, false, {0.2, 1, 1}},
        {"scan bar: 0.07 beside it, down by e",
         "扫描光带",
         {0.57, 0.5},
         0,
         false,
         {0.2 / std::exp(1), 1 / std::exp(1), 1 / std::exp(1)}},
        {"neon gradient: half way between magenta and cyan",
         "霓虹渐变",
         {0, 0.5},
         0,
         false,
         {0.5, 0.525, 0.875}},
        {"heartbeat: the first beat fills the middle",
         "心跳",
         {0.5, 0.5},
         0.08 * 1.15,
         false,
         {1, 0, 0.08}},
        {"heartbeat: the corner is dimmer",
         "心跳",
         {0, 0},
         0.08 * 1.15,
         false,
         {1 - 0.9 * std::hypot(0.5, 0.2), 0, 0.08}},
        {"heartbeat: the second beat at 0.65",
         "心跳",
         {0.5, 0.5},
         0.27 * 1.15,
         false,
         {0.65, 0, 0.052}},
        {"heartbeat: dark between beats", "心跳", {0.5, 0.5}, 0.6 * 1.15, false, black},
        {"chessboard: even cell lit in the first half",
         "棋盘闪烁",
         {0.01, 0.01},
         0.45,
         false,
         {0.9, 0.09, 0.09}},
        {"chessboard: odd cell dark meanwhile", "棋盘闪烁", {0.06, 0.01}, 0.45, false, black},
        {"chessboard: odd cell lit in the opposite hue",
         "棋盘闪烁",
         {0.06, 0.01},
         1.35,
         false,
         {0.09, 0.9, 0.9}},
        {"chessboard: even cell dark meanwhile", "棋盘闪烁", {0.01, 0.01}, 1.35, false, black},
        {"chessboard: the hue steps after 1.8 s",
         "棋盘闪烁",
         {0.01, 0.01},
         2.25,
         false,
         hsv(0.13, 0.9, 0.9)},
        {"fake spectrum: the bottom row is always lit green",
         "伪频谱",
         {0.5, 0.98},
         3.3,
         false,
         hsv(0.33 * 0.98, 1, 1)},
        {"fake spectrum: the top row never", "伪频谱", {0.5, 0.04}, 3.3, false, black},
        {"sunset: first band", "日落", {0, 0}, 0, false, {0.35, 0.05, 0.55}},
        {"sunset: half way to the second band",
         "日落",
         {0, 0.5 / 3.6},
         0,
         false,
         {0.65, 0.1, 0.45}},
        {"cyberpunk: the scan line over the magenta half",
         "赛博朋克",
         {0.1, 0.55},
         2,
         false,
         {0.8, 1, 1}},
        {"neon breath: first colour at its height",
         "霓虹呼吸",
         {0, 0.5},
         1.2,
         false,
         {1, 0.1, 0.6}},
        {"neon breath: second colour next", "霓虹呼吸", {0, 0.5}, 3.6, false, {0.55, 0.2, 1}},
        {"neon breath: reversed, the third colour precedes the first",
         "霓虹呼吸",
         {0, 0.5},
         1.2,
         true,
         {0.1, 0.9, 1}},
        {"candy: a coloured stripe", "糖果条纹", {0, 0}, 0, false, {1, 0.25, 0.25}},
        {"candy: a white stripe", "糖果条纹", {0.15, 0}, 0, false, {0.95, 0.95, 0.95}},
        {"row by row: the K99 corner starts green",
         "逐行·原版",
         inBox(0, 0),
         0,
         false,
         {0, 1, 0.31}},
        {"row by row: a quarter period later",
         "逐行·原版",
         inBox(0, 0),
         10.0 / 3 / 4,
         false,
         {0.25, 0.75, 0.31}},
        {"row by row: a row further down is ahead",
         "逐行·原版",
         inBox(0, 0.5),
         0,
         false,
         {0.35, 0.65, 0.31}},
        {"ECG: keys ahead of the line are dark", "心电图", {0.6, 0.55}, 0.4 / 0.35, false, black},
        {"ECG: the written base line",
         "心电图",
         {0.1, 0.55},
         0.4 / 0.35,
         false,
         {0.3 * ecgG, ecgG, 0.3 * ecgG}},
        {"ECG: off the line only a faint glow",
         "心电图",
         {0.1, 0.2},
         0.4 / 0.35,
         false,
         {0, 0.03 * ecgG, 0}},
        {"neon frame: inner keys stay dark", "霓虹边框", {0.5, 0.5}, 1.7, false, black},
    };
    for (const Probe& c : probes) {
        const Rgb got = colourAt(look(c.look), c.at, c.t, {.reverse = c.reverse});
        expectDrawn(got, c.want, c.why);
    }
}

// Keys in pairs: two keys in each band (near both of its edges), at several
// places along the other axis.
struct Bands {
    KeySlots keys;
    std::vector<std::pair<size_t, size_t>> pairs;  // slots of keys that share a band
    std::vector<size_t> bandOf;                    // band of the pair
};

Bands bandsOf(int count, bool columns) {
    std::vector<At> at;
    Bands b;
    for (int band = 0; band < count; ++band) {
        for (double along : {0.3, 0.7}) {
            const double lo = (band + 0.15) / count, hi = (band + 0.85) / count;
            b.pairs.emplace_back(at.size(), at.size() + 1);
            b.bandOf.push_back(static_cast<size_t>(band));
            at.push_back(columns ? At{lo, along} : At{along, lo});
            at.push_back(columns ? At{hi, along} : At{along, hi});
        }
    }
    b.keys = keysAt(at);
    return b;
}

TEST(AmbientSets, ColumnAndRowLooksShareOneDropPerBand) {
    struct Case {
        const char* look;
        int bands;
        bool columns;
    };
    for (const Case& c :
         {Case{"雨滴", 22, true}, Case{"代码雨", 22, true}, Case{"彩虹雨", 22, true},
          Case{"伪频谱", 20, true}, Case{"流星", 6, false}}) {
        const Bands b = bandsOf(c.bands, c.columns);
        std::set<std::vector<uint8_t>> distinct;  // the bands' pictures over time
        std::vector<std::vector<uint8_t>> perBand(static_cast<size_t>(c.bands));
        for (double t : {0.5, 3.7, 11.2, 25.9}) {
            const std::vector<Rgb> got = coloursOf(look(c.look), b.keys, t);
            for (size_t i = 0; i < b.pairs.size(); ++i) {
                const auto [k1, k2] = b.pairs[i];
                EXPECT_EQ(got[k1], got[k2]) << c.look << " band " << b.bandOf[i] << " t " << t;
                for (double ch : {got[k1].r, got[k1].g, got[k1].b}) {
                    perBand[b.bandOf[i]].push_back(static_cast<uint8_t>(ch * 255));
                }
            }
        }
        for (const auto& p : perBand) distinct.insert(p);
        // Each band runs its own drop: the bands do not move in step.
        EXPECT_GT(distinct.size(), static_cast<size_t>(c.bands / 2)) << c.look;
    }
}

// Where along a line of keys the look is brightest (by its strongest channel).
double headAlong(const ReactiveEffect& e, const KeySlots& keys, const std::vector<double>& pos,
                 double t, bool reverse, double* peak) {
    const std::vector<Rgb> got = coloursOf(e, keys, t, {.reverse = reverse});
    size_t best = 0;
    double bestV = -1;
    for (size_t i = 0; i < got.size(); ++i) {
        const double v = std::max({got[i].r, got[i].g, got[i].b});
        if (v > bestV) bestV = v, best = i;
    }
    *peak = bestV;
    return pos[best];
}

TEST(AmbientSets, RainFallsAndMeteorsFlyRightUnlessReversed) {
    struct Case {
        const char* look;
        bool vertical;   // the drop runs along y (a column) or along x (a row)
        double minRate;  // band units per second, slowest and fastest
        double maxRate;
    };
    for (const Case& c : {Case{"雨滴", true, 0.45, 0.85}, Case{"彩虹雨", true, 0.5, 1.0},
                          Case{"流星", false, 0.35, 0.65}}) {
        std::vector<At> at;
        std::vector<double> pos;
        for (int i = 0; i <= 100; ++i) {
            const double s = i / 100.0;
            pos.push_back(s);
            at.push_back(c.vertical ? At{5.5 / 22, s} : At{s, 2.5 / 6});
        }
        const KeySlots keys = keysAt(at);
        for (bool reverse : {false, true}) {
            // Wait for a drop whose head is in the middle of the line.
            std::optional<double> start;
            double head = 0, peak = 0;
            for (double t = 0; t < 60 && !start; t += 0.1) {
                head = headAlong(look(c.look), keys, pos, t, reverse, &peak);
                if (peak > 0.9 && head > 0.35 && head < 0.65) start = t;
            }
            ASSERT_TRUE(start) << c.look;
            double later = headAlong(look(c.look), keys, pos, *start + 0.3, reverse, &peak);
            const double moved = (later - head) * (reverse ? -1 : 1);
            EXPECT_GE(moved, 0.3 * c.minRate - 0.02) << c.look << (reverse ? " reversed" : "");
            EXPECT_LE(moved, 0.3 * c.maxRate + 0.02) << c.look << (reverse ? " reversed" : "");
        }
    }
}

TEST(AmbientSets, SlotSeededLooksFollowTheSlotNotThePlace) {
    for (const char* name : {"星空", "马卡龙星光", "烛光", "彩色闪点"}) {
        const ReactiveEffect& e = look(name);
        bool differs = false;
        for (int i = 0; i < 60; ++i) {
            const double t = 0.37 * i;
            const Rgb here = colourAt(e, {0.1, 0.2}, t, {}, 5);
            EXPECT_EQ(here, colourAt(e, {0.8, 0.9}, t, {}, 5)) << name << " t " << t;
            differs = differs || here != colourAt(e, {0.1, 0.2}, t, {}, 6);
        }
        EXPECT_TRUE(differs) << name << ": another slot plays its own rhythm";
    }
}

TEST(AmbientSets, AuroraUsesTheBoardsColoursOrItsOwnRamp) {
    if (std::getenv("FX_AURORA")) GTEST_SKIP() << "the developer colour override is set";
    // At x = pi / 11, y = 0 and the start the brightness wave is at its crest
    // (b = 1), so the key shows the colour of the curtain at m.
    const At at{kPi / 11, 0};
    const double m = 0.5 + 0.5 * std::sin(2.5 * kPi / 11);
    const ReactiveEffect& aurora = look("极光");
    {
        OnBoard board("lights.h1aurora.");
        board.set("lights.aurora.colors", "#2BFF26,#26CBFF,#9326FF");
        expectDrawn(colourAt(aurora, at, 0), hsv(0.33 + 0.42 * m, 0.85, 1), "default: the ramp");
        // Away from the crest the same ramp colour, dimmed.
        const double m0 = 0.5, b0 = 0.08 + 0.92 * std::pow(0.5, 1.8);
        const Rgb c0 = hsv(0.33 + 0.42 * m0, 0.85, 1);
        expectDrawn(colourAt(aurora, {0, 0}, 0), {c0.r * b0, c0.g * b0, c0.b * b0},
                    "default: dimmed between curtains");

        board.set("lights.aurora.colors", "#FF0000,#0000FF");
        // Red to blue the short way round, through magenta.
        expectDrawn(colourAt(aurora, at, 0), hsv(-m / 3, 1, 1), "two colours");

        board.set("lights.aurora.colors", "#00FF00,#0000FF,#FF0000");
        // In list order without wrapping: past blue, on the way to red.
        expectDrawn(colourAt(aurora, at, 0), hsv(2.0 / 3 + (2 * m - 1) / 3, 1, 1), "three colours");
    }
    {
        // A stored list with too few colours is rejected: the ramp again.
        platform::settings().set("lights.h1aurora1.aurora.colors", "#FF0000");
        OnBoard board("lights.h1aurora1.");
        expectDrawn(colourAt(aurora, at, 0), hsv(0.33 + 0.42 * m, 0.85, 1), "rejected list");
    }
}

TEST(AmbientSets, ConvectionFloorsLightTheGapBetweenTheWaves) {
    // Both waves low together: 7x = 3 pi / 2 - 0.5 at the start.
    const At low{(1.5 * kPi - 0.5) / 7, 0.5};
    const Rgb blueOrangeMix{(0.05 + 1) / 2, (0.45 + 0.35) / 2, (1 + 0.02) / 2};
    const Rgb cyanPinkMix{0.5, 0.5, (1 + 0.65) / 2};
    const Rgb bare = colourAt(look("双色对流"), low, 0);
    EXPECT_LE(brightness(bare), 3.0 / 255) << "without a floor the gap is black";
    for (const auto& [name, mix] :
         {std::pair{"双色对流·常亮", blueOrangeMix}, std::pair{"双色对流·粉青", cyanPinkMix}}) {
        const Rgb got = colourAt(look(name), low, 0);
        expectDrawn(got, {0.65 * mix.r, 0.65 * mix.g, 0.65 * mix.b}, name);
    }
    // The wave moving right carries the second colour (orange), the wave
    // moving left the first (blue). At t0 each crest meets the other wave's
    // trough; the orange crest lies at 7x = pi / 2 + 1.4 t.
    const double t0 = (kPi - 1) / 2.8, turn = 2 * kPi / 2.8;
    for (double t : {t0, t0 + turn}) {
        expectDrawn(colourAt(look("双色对流"), {(kPi / 2 + 1.4 * t) / 7, 0.5}, t), {1, 0.35, 0.02},
                    "orange crest");
    }
    expectDrawn(colourAt(look("双色对流"), {(2.5 * kPi - 1 - 1.4 * t0) / 7, 0.5}, t0),
                {0.05, 0.45, 1}, "blue crest");
    // A floor only ever adds light.
    for (int i = 0; i < 40; ++i) {
        const At at{i / 40.0, 0.5};
        for (double t : {0.3, 2.9}) {
            EXPECT_GE(brightness(colourAt(look("双色对流·常亮"), at, t)) + 1e-9,
                      brightness(colourAt(look("双色对流"), at, t)));
        }
    }
}

TEST(AmbientSets, EcgTopRowLightsOnlyOnTheUpwardSpike) {
    // Each key is read just after the head passed it (0.1 behind the head),
    // where the trace is bright and the glow beside it faint.
    int lit = 0;
    for (int i = 0; i < 128; ++i) {
        const double x = i / 128.0;
        const double t = (x + 0.2) / 0.35;  // head = 0.35 t - 0.1 = x + 0.1
        const Rgb got = colourAt(look("心电图"), {x, 0.2}, t);
        const double f = 4 * x - std::floor(4 * x);
        const bool onSpike = f > 0.45 && f < 0.5;
        EXPECT_EQ(got.g > 0.1, onSpike) << "x " << x;
        lit += onSpike ? 1 : 0;
    }
    EXPECT_GE(lit, 4);  // one at least per spike
}

TEST(AmbientSets, ThunderFlashesTwiceInMostWindowsForwardAndBack) {
    // The sky at the middle of the board: blue is L + c, c at most 0.1, L at
    // least 0.35 of the flash.
    const ReactiveEffect& storm = look("雷暴");
    for (bool reverse : {false, true}) {
        int flashing = 0, windows = 0;
        for (int w = 0; w < 80; ++w) {
            const int n = reverse ? -1 - w : w;  // reversed time runs through negative windows
            ++windows;
            std::optional<double> first;
            for (double tau = 0.005; tau < 2.3 && !first; tau += 0.02) {
                const double phase = 2.3 * n + tau;
                const Rgb c =
                    colourAt(storm, {0.5, 0.5}, reverse ? -phase : phase, {.reverse = reverse});
                if (c.b > 0.2) first = phase;
            }
            if (!first) continue;
            ++flashing;
            auto blueAt = [&](double phase) {
                return colourAt(storm, {0.5, 0.5}, reverse ? -phase : phase, {.reverse = reverse})
                    .b;
            };
            // The flash measured over the sky just before it.
            const double sky = blueAt(*first - 0.03);
            const double bright = blueAt(*first + 0.05) - sky, dip = blueAt(*first + 0.15) - sky,
                         second = blueAt(*first + 0.25) - sky;
            EXPECT_GT(bright, 0.3) << n;
            EXPECT_LT(dip, 0.3 * bright) << n;
            EXPECT_GT(second, 0.7 * bright) << n;
        }
        const double share = static_cast<double>(flashing) / windows;
        EXPECT_GT(share, 0.45) << (reverse ? "reversed" : "forward");
        EXPECT_LT(share, 0.75) << (reverse ? "reversed" : "forward");
    }
}

TEST(AmbientSets, NeonFrameLightsOnlyTheEdge) {
    std::vector<At> at;
    for (int i = 0; i < 11; ++i) {
        for (int j = 0; j < 11; ++j) at.push_back({i / 10.0, j / 10.0});
    }
    for (double t : {0.0, 1.9}) {
        const std::vector<Rgb> got = coloursOf(look("霓虹边框"), keysAt(at), t);
        for (size_t k = 0; k < at.size(); ++k) {
            const bool edge = at[k].y > 0.86 || at[k].x < 0.07 || at[k].x > 0.93 || at[k].y < 0.14;
            // Runners or not, an edge key keeps at least 0.08 of its colour.
            EXPECT_EQ(!isBlack(got[k]), edge) << at[k].x << ", " << at[k].y;
            if (edge) {
                EXPECT_GE(std::max({got[k].r, got[k].g, got[k].b}), 0.07);
            }
        }
    }
}

}  // namespace
}  // namespace ovik
