#include "effects/screen_looks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/meters.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/render_context.h"
#include "effects/screen_frame.h"
#include "look_probe.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::At;
using testing_support::coloursOf;
using testing_support::expectDrawn;
using testing_support::keysAt;

using testing_support::OnBoard;

const ReactiveEffect& look(int index) {
    return screenEffects().at(static_cast<size_t>(index));
}

// A frame of whole cells given row by row.
ScreenFrame gridOf(int64_t gw, int64_t gh, const std::vector<Rgb>& cells) {
    ScreenFrame f;
    f.gw = gw;
    f.gh = gh;
    for (const Rgb& c : cells) {
        f.px.push_back(static_cast<float>(c.r));
        f.px.push_back(static_cast<float>(c.g));
        f.px.push_back(static_cast<float>(c.b));
    }
    f.main = screenMainColor(f.px);
    return f;
}

ScreenFrame uniform(const Rgb& c) {
    return gridOf(2, 2, {c, c, c, c});
}

void expectNear(const Rgb& got, const Rgb& want, double tol, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

TEST(ScreenList, FourScreenLooksSharingTheScreenOptions) {
    const std::vector<std::string> want = {"屏幕跟随", "屏幕色带", "区域主色", "莫奈配色"};
    EXPECT_EQ(screenNames(), want);
    const std::vector<ReactiveEffect>& list = screenEffects();
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].name, want[i]);
        EXPECT_TRUE(list[i].ambient);
        EXPECT_TRUE(list[i].screen);
        EXPECT_FALSE(list[i].music);
        EXPECT_TRUE(list[i].renderT && list[i].render);
        EXPECT_EQ(&opts(want[i]), &screenOpts()) << want[i];
    }
}

TEST(ScreenRect, RegionOptionPicksThePartOfThePicture) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> set;
        Rect want;
    };
    const Case cases[] = {
        {{}, {0, 0, 1, 1}},
        {{{"region", "1"}}, {0.2, 0.2, 0.6, 0.6}},
        {{{"region", "2"}}, {0, 0, 1, 0.5}},
        {{{"region", "3"}}, {0, 0.5, 1, 0.5}},
        {{{"region", "4"}}, {0, 0, 0.5, 1}},
        {{{"region", "5"}}, {0.5, 0, 0.5, 1}},
        // The percentages count only for the custom region.
        {{{"region", "2"}, {"x", "50"}, {"w", "20"}}, {0, 0, 1, 0.5}},
        {{{"region", "6"}}, {0, 0, 1, 1}},
        {{{"region", "6"}, {"x", "20"}, {"y", "10"}, {"w", "50"}, {"h", "30"}},
         {0.2, 0.1, 0.5, 0.3}},
        // Width and height never reach past the picture's edge ...
        {{{"region", "6"}, {"x", "95"}, {"w", "100"}}, {0.95, 0, 0.05, 1}},
        {{{"region", "6"}, {"x", "60"}, {"y", "70"}, {"w", "60"}, {"h", "60"}},
         {0.6, 0.7, 0.4, 0.3}},
        // ... and never shrink below 5 %.
        {{{"region", "6"}, {"x", "10"}, {"w", "3"}, {"h", "1"}}, {0.1, 0, 0.05, 0.05}},
        // A region that is no choice shows the whole picture.
        {{{"region", "9"}}, {0, 0, 1, 1}},
        {{{"region", "x"}}, {0, 0, 1, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string prefix = "lights.rect" + std::to_string(n++) + ".";
        for (const auto& [key, value] : c.set) {
            setOpt(std::string("lights.screen.") + key, value, prefix);
        }
        OnBoard board(prefix);
        const Rect got = screenRect();
        EXPECT_NEAR(got.x, c.want.x, 1e-12) << prefix;
        EXPECT_NEAR(got.y, c.want.y, 1e-12) << prefix;
        EXPECT_NEAR(got.w, c.want.w, 1e-12) << prefix;
        EXPECT_NEAR(got.h, c.want.h, 1e-12) << prefix;
    }
}

TEST(ScreenFrameAvg, ClampsToTheGridAndWeighsRows) {
    // 4 x 2: top row red, green, blue, white; bottom row black, grey 0.5, ...
    const ScreenFrame f = gridOf(4, 2,
                                 {{1, 0, 0},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {1, 1, 1},
                                  {0, 0, 0},
                                  {0.5, 0.5, 0.5},
                                  {0, 0, 0.5},
                                  {0.2, 0.4, 0.6}});
    struct Case {
        double x0, x1, y0, y1;
        Rgb want;
    };
    const Case cases[] = {
        {0, 0.25, 0, 0.5, {1, 0, 0}},
        {0, 0.5, 0, 0.5, {0.5, 0.5, 0}},
        {0.25, 0.5, 0, 1, {0.25, 0.75, 0.25}},
        // Outside the picture: clamped, still one cell.
        {-1, -0.5, -1, -0.5, {1, 0, 0}},
        {1.5, 2, 1.5, 2, {0.2, 0.4, 0.6}},
        // A rectangle narrower than a cell covers the cell it starts in.
        {0.6, 0.6, 0.1, 0.1, {0, 0, 1}},
        // Reaching exactly to a cell edge does not take in the next cell.
        {0.5, 0.75, 0.5, 1, {0, 0, 0.5}},
    };
    for (const Case& c : cases) {
        expectNear(f.avg(c.x0, c.x1, c.y0, c.y1), c.want, 1e-6,
                   std::to_string(c.x0) + ".." + std::to_string(c.x1));
    }
    // Row weights: the bottom row (centre 0.75) counts three times the top (0.25).
    const Rgb w = f.avg(0, 0.25, 0, 1, [](double y) { return 4 * y - 0.0; });
    expectNear(w, {0.25, 0, 0}, 1e-6, "weighted");
    // Weights that add up to nothing give black.
    expectNear(f.avg(0, 1, 0, 1, [](double) { return 0.0; }), {}, 0, "no weight");
    // Invalid frames give black; at() clamps to the grid.
    expectNear(ScreenFrame{}.avg(0, 1, 0, 1), {}, 0, "empty");
    ScreenFrame short_ = f;
    short_.px.pop_back();
    EXPECT_FALSE(short_.valid());
    expectNear(short_.avg(0, 1, 0, 1), {}, 0, "short");
    expectNear(f.at(9, -3), {1, 1, 1}, 1e-6, "at clamped");
}

// Picking the cells once and averaging them with mean gives avg's result to
// the bit, with and without row weights.
TEST(ScreenFrameMean, MatchesAvgOverThePickedCells) {
    const ScreenFrame f = gridOf(4, 3,
                                 {{1, 0, 0},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {1, 1, 1},
                                  {0, 0, 0},
                                  {0.5, 0.5, 0.5},
                                  {0, 0, 0.5},
                                  {0.2, 0.4, 0.6},
                                  {0.3, 0.1, 0.7},
                                  {0.9, 0.8, 0.05},
                                  {0.33, 0.66, 0.99},
                                  {0.01, 0.02, 0.03}});
    struct Case {
        double x0, x1, y0, y1;
    };
    const Case cases[] = {{0, 1, 0, 1},           {0.1, 0.6, 0.2, 0.9}, {-1, -0.5, -1, -0.5},
                          {1.5, 2, 1.5, 2},       {0.6, 0.6, 0.1, 0.1}, {0.5, 0.75, 0.5, 1},
                          {0.26, 0.49, 0.4, 0.41}};
    auto weight = [](double y) { return 2 * y * y + 0.15; };
    std::vector<double> rows;
    for (int64_t r = 0; r < f.gh; ++r) rows.push_back(weight((static_cast<double>(r) + 0.5) / 3));
    for (const Case& c : cases) {
        const ScreenFrame::Cells cols = ScreenFrame::cells(c.x0, c.x1, f.gw);
        const ScreenFrame::Cells rs = ScreenFrame::cells(c.y0, c.y1, f.gh);
        const std::string what = std::to_string(c.x0) + ".." + std::to_string(c.x1);
        const Rgb plain = f.avg(c.x0, c.x1, c.y0, c.y1);
        const Rgb viaMean = f.mean(cols, rs);
        EXPECT_EQ(viaMean.r, plain.r) << what;
        EXPECT_EQ(viaMean.g, plain.g) << what;
        EXPECT_EQ(viaMean.b, plain.b) << what;
        const Rgb weighted = f.avg(c.x0, c.x1, c.y0, c.y1, weight);
        const Rgb viaTable = f.mean(cols, rs, rows.data());
        EXPECT_EQ(viaTable.r, weighted.r) << what;
        EXPECT_EQ(viaTable.g, weighted.g) << what;
        EXPECT_EQ(viaTable.b, weighted.b) << what;
    }
    ScreenFrame short_ = f;
    short_.px.pop_back();
    expectNear(short_.mean({0, 3}, {0, 2}), {}, 0, "short");
}

TEST(ScreenMainColor, DominantHueOrPlainMean) {
    const Rgb red{1, 0, 0}, blue{0, 0, 1}, grey{0.4, 0.4, 0.4};
    struct Case {
        std::vector<Rgb> cells;
        Rgb want;
        const char* what;
    };
    const Case cases[] = {
        {{}, {0, 0, 0}, "empty"},
        {{grey, {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}}, {0.475, 0.475, 0.475}, "greys: mean"},
        // Two equally strong hues far apart: the lower bin (red) wins.
        {{blue, red, blue, red}, red, "tie"},
        // The bigger area wins even though the other is brighter per cell.
        {{{0, 0.6, 0}, {0, 0.6, 0}, {0, 0.6, 0}, red}, {0, 0.6, 0}, "area"},
        // Neighbouring bins join: orange-red and red outweigh a single blue.
        {{red, {1, 0.3, 0}, {1, 0.3, 0}, blue, blue}, {1, 0.2, 0}, "neighbours"},
        // Mostly grey with a faint tint: too little colour, so the mean.
        {{grey, grey, grey, grey, grey, grey, grey, grey, grey, {0.2, 0.1, 0.1}},
         {0.38, 0.37, 0.37},
         "faint"},
    };
    for (const Case& c : cases) {
        std::vector<float> px;
        for (const Rgb& k : c.cells) {
            px.insert(px.end(),
                      {static_cast<float>(k.r), static_cast<float>(k.g), static_cast<float>(k.b)});
        }
        expectNear(screenMainColor(px), c.want, 1e-6, c.what);
        expectNear(ScreenMeter::mainColor(px), c.want, 1e-6, c.what);
    }
}

// The demo picture: four coloured round blobs wandering over a dark
// ground, each cell the blobs' glow at the cell centre, worked out here
// the long way.
TEST(ScreenMeterIdle, DemoCellsAreTheBlobsGlowAtEachCellCentre) {
    struct Blob {
        double speed, p, q, sigma;
    };
    const Blob blobs[4] = {{0.31, 0, 0, 0.26},
                           {0.23, 2.1, 3.57, 0.22},
                           {0.17, 4.2, 7.14, 0.18},
                           {0.27, 1.3, 2.21, 0.14}};
    for (const double t : {0.0, 7.3, 512.25}) {
        const ScreenFrame f = ScreenMeter::demo(t);
        ASSERT_EQ(f.px.size(), 32u * 18u * 3u);
        for (int j = 0; j < 18; ++j) {
            for (int i = 0; i < 32; ++i) {
                double I[4];
                for (int k = 0; k < 4; ++k) {
                    const Blob& b = blobs[k];
                    const double cx = 0.5 + 0.38 * std::sin(b.speed * t + b.p);
                    const double cy = 0.5 + 0.35 * std::cos(1.3 * b.speed * t + b.q);
                    const double dx = 1.78 * ((i + 0.5) / 32 - cx), dy = (j + 0.5) / 18 - cy;
                    I[k] = std::exp(-(dx * dx + dy * dy) / (2 * b.sigma * b.sigma));
                }
                const double want[3] = {
                    std::min(1.0, 0.03 + I[0] + 0.1 * I[1] + 0.2 * I[2] + 0.9 * I[3]),
                    std::min(1.0, 0.03 + 0.25 * I[0] + 0.5 * I[1] + I[2] + 0.2 * I[3]),
                    std::min(1.0, 0.05 + 0.1 * I[0] + I[1] + 0.45 * I[2] + I[3])};
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(f.px[static_cast<size_t>((j * 32 + i) * 3 + c)], want[c], 1e-6)
                        << "t " << t << " cell " << i << "," << j;
                }
            }
        }
    }
}

TEST(ScreenMeterIdle, ServesTheMovingDemoPicture) {
    ScreenMeter& m = ScreenMeter::shared();
    for (double t : {0.0, 3.0, 250.0}) {
        const ScreenFrame f = m.read(t);
        EXPECT_EQ(f.gw, 32);
        EXPECT_EQ(f.gh, 18);
        ASSERT_TRUE(f.valid());
        EXPECT_EQ(f.px, ScreenMeter::demo(t).px);
        for (float v : f.px) {
            EXPECT_GE(v, 0.03f - 1e-6f);
            EXPECT_LE(v, 1.0f);
        }
        expectNear(f.main, screenMainColor(f.px), 1e-12, "main");
        EXPECT_NE(f.px, m.read(t + 1).px) << t;
    }
    // Time wraps at 10000 s.
    EXPECT_EQ(ScreenMeter::demo(10003).px, ScreenMeter::demo(3).px);
    // Nothing touched the program's meter, so it is idle and still.
    EXPECT_FALSE(m.moving());
}

TEST(ScreenMeterIdle, ReadCellsRefillsAReusedGrid) {
    ScreenFrame out = gridOf(1, 1, {{0.5, 0.5, 0.5}});
    for (double t : {0.0, 3.0, 250.0}) {
        ScreenMeter::shared().readCells(t, out);
        const ScreenFrame want = ScreenMeter::shared().read(t);
        EXPECT_EQ(out.gw, want.gw) << t;
        EXPECT_EQ(out.gh, want.gh) << t;
        EXPECT_EQ(out.px, want.px) << t;
    }
}

TEST(ScreenSample, CutsTheRegionIntoA32By18Grid) {
    const Rgb red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1}, white{1, 1, 1};
    const ScreenFrame quad = gridOf(2, 2, {red, green, blue, white});
    struct Case {
        Rect rect;
        Rgb topLeft, bottomRight, main;
    };
    const Case cases[] = {
        {{0, 0, 0.5, 0.5}, red, red, red},
        {{0.5, 0.5, 0.5, 0.5}, white, white, white},
        {{0, 0, 1, 1}, red, white, red},
        {{0.5, 0, 0.5, 1}, green, white, green},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string key = "cut" + std::to_string(n++);
        const ScreenFrame s = screenSample(quad, c.rect, 1, 0.35, key);
        EXPECT_EQ(s.gw, 32);
        EXPECT_EQ(s.gh, 18);
        ASSERT_EQ(s.px.size(), 32u * 18u * 3u);
        expectNear(s.at(0, 0), c.topLeft, 1e-6, key + " top left");
        expectNear(s.at(31, 17), c.bottomRight, 1e-6, key + " bottom right");
        expectNear(s.main, c.main, 1e-6, key + " main");
    }
    // A frame without cells comes back as it is; one with too few values is
    // cut to black.
    ScreenFrame none;
    none.main = {0.1, 0.2, 0.3};
    const ScreenFrame back = screenSample(none, {0, 0, 1, 1}, 1, 0.35, "cut-none");
    EXPECT_EQ(back.gw, 0);
    expectNear(back.main, none.main, 0, "none");
    ScreenFrame bad = quad;
    bad.px.resize(3);
    const ScreenFrame black = screenSample(bad, {0, 0, 1, 1}, 1, 0.35, "cut-bad");
    EXPECT_EQ(black.gw, 32);
    expectNear(black.at(10, 10), {}, 0, "bad");
    expectNear(black.main, {}, 0, "bad main");
}

// Cutting into one reused grid, whatever it held before, gives what a fresh
// cut gives; leaving out the main colour changes none of the cells.
TEST(ScreenSample, IntoAReusedGridMatchesAFreshCut) {
    ScreenFrame bad = uniform({1, 0, 0});
    bad.px.resize(3);
    ScreenFrame none;
    none.main = {0.1, 0.2, 0.3};
    std::vector<Rgb> cells;
    for (int i = 0; i < 15; ++i) cells.push_back({i / 15.0, 1 - i / 15.0, (i % 4) / 3.0});
    const ScreenFrame odd = gridOf(5, 3, cells);
    const ScreenFrame big = ScreenMeter::demo(7);
    const Rect centre{0.2, 0.2, 0.6, 0.6};
    struct Step {
        const ScreenFrame* frame;
        Rect rect;
    };
    const Step steps[] = {{&big, {0, 0, 1, 1}}, {&bad, centre}, {&odd, centre},
                          {&none, centre},      {&big, centre}, {&odd, {0, 0, 1, 1}}};
    ScreenFrame reused, reusedNoMain;
    int n = 0;
    for (const Step& s : steps) {
        const std::string what = "step " + std::to_string(n++);
        const ScreenFrame fresh = screenSample(*s.frame, s.rect, 1, 0.35, "fresh " + what);
        screenSampleInto(*s.frame, s.rect, 1, 0.35, "reused " + what, reused);
        EXPECT_EQ(reused.gw, fresh.gw) << what;
        EXPECT_EQ(reused.gh, fresh.gh) << what;
        EXPECT_EQ(reused.px, fresh.px) << what;
        expectNear(reused.main, fresh.main, 0, what);
        if (s.frame->gw > 0) {
            // Each cell is the mean of the picture under its share of the region.
            for (int64_t j = 0; j < 18; ++j) {
                for (int64_t i = 0; i < 32; ++i) {
                    const Rgb c =
                        s.frame->avg(s.rect.x + s.rect.w * static_cast<double>(i) / 32,
                                     s.rect.x + s.rect.w * static_cast<double>(i + 1) / 32,
                                     s.rect.y + s.rect.h * static_cast<double>(j) / 18,
                                     s.rect.y + s.rect.h * static_cast<double>(j + 1) / 18);
                    const size_t at = static_cast<size_t>((j * 32 + i) * 3);
                    ASSERT_EQ(reused.px[at], static_cast<float>(c.r))
                        << what << " " << i << "," << j;
                    ASSERT_EQ(reused.px[at + 1], static_cast<float>(c.g)) << what;
                    ASSERT_EQ(reused.px[at + 2], static_cast<float>(c.b)) << what;
                }
            }
        }
        screenSampleInto(*s.frame, s.rect, 1, 0.35, "no main " + what, reusedNoMain, false);
        EXPECT_EQ(reusedNoMain.px, fresh.px) << what;
    }
    // Easing the cells does not depend on the main colour either.
    const Rect whole{0, 0, 1, 1};
    ScreenFrame with, without;
    screenSampleInto(ScreenMeter::demo(3), whole, 3, 0.35, "ease with", with);
    screenSampleInto(ScreenMeter::demo(3), whole, 3, 0.35, "ease without", without, false);
    screenSampleInto(ScreenMeter::demo(3.2), whole, 3.2, 0.35, "ease with", with);
    screenSampleInto(ScreenMeter::demo(3.2), whole, 3.2, 0.35, "ease without", without, false);
    EXPECT_EQ(without.px, with.px);
    EXPECT_NE(with.px, screenSample(ScreenMeter::demo(3.2), whole, 3.2, 0.35, "ease fresh").px);
}

// A board's picture eases from its last grid towards the new one with time
// constant `ease`; a region change, a step back in time or a gap of 2 s starts
// afresh.
TEST(ScreenSample, EasesPerKeyAndStartsAfreshWhenItMust) {
    const Rgb white{1, 1, 1};
    const Rect whole{0, 0, 1, 1};
    struct Case {
        double dt, ease;
        Rect second;
        double want;  // share of the way from black to white
        const char* what;
    };
    const Case cases[] = {
        {0.35, 0.35, whole, 1 - std::exp(-1.0), "one time constant"},
        {0.7, 0.35, whole, 1 - std::exp(-2.0), "two time constants"},
        {1.0, 2.0, whole, 1 - std::exp(-0.5), "slow"},
        {0.1, 0.01, whole, 1 - std::exp(-2.0), "ease below 0.05 counts as 0.05"},
        {0, 0.35, whole, 0, "same time keeps the old grid"},
        {1.99, 0.5, whole, 1 - std::exp(-3.98), "just under the gap"},
        {2.0, 0.35, whole, 1, "gap of 2 s"},
        {-0.1, 0.35, whole, 1, "earlier time"},
        {0.1, 0.35, {0, 0, 0.5, 1}, 1, "region changed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string key = "ease" + std::to_string(n++);
        (void)screenSample(uniform({}), whole, 10, c.ease, key);
        const ScreenFrame s = screenSample(uniform(white), c.second, 10 + c.dt, c.ease, key);
        expectNear(s.at(5, 5), {c.want, c.want, c.want}, 1e-5, c.what);
        expectNear(s.main, {c.want, c.want, c.want}, 1e-5, std::string(c.what) + " main");
    }
    // Each key keeps its own grid.
    (void)screenSample(uniform({}), whole, 20, 0.35, "ease-a");
    (void)screenSample(uniform(white), whole, 20, 0.35, "ease-b");
    const ScreenFrame a = screenSample(uniform({0, 0, 1}), whole, 20.35, 0.35, "ease-a");
    const ScreenFrame b = screenSample(uniform({0, 0, 1}), whole, 20.35, 0.35, "ease-b");
    const double k = 1 - std::exp(-1.0);
    expectNear(a.at(0, 0), {0, 0, k}, 1e-5, "from black");
    expectNear(b.at(0, 0), {1 - k, 1 - k, 1}, 1e-5, "from white");
}

TEST(ScreenVivid, ScalesSaturationAroundLuma) {
    struct Case {
        Rgb c;
        double k;
        Rgb want;
    };
    const double l = 0.299 * 0.6 + 0.587 * 0.4 + 0.114 * 0.2;
    const Case cases[] = {
        {{0.6, 0.4, 0.2}, 1, {0.6, 0.4, 0.2}},
        {{0.6, 0.4, 0.2}, 1.25, {l + 1.25 * (0.6 - l), l + 1.25 * (0.4 - l), l + 1.25 * (0.2 - l)}},
        {{0.6, 0.4, 0.2}, 2, {l + 2 * (0.6 - l), l + 2 * (0.4 - l), 0}},
        {{0.3, 0.3, 0.3}, 2, {0.3, 0.3, 0.3}},
        {{1, 0, 0}, 1.25, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        expectNear(screenVivid(c.c, c.k), c.want, 1e-12, std::to_string(c.k));
    }
}

TEST(ScreenMonet, SoftPaletteFromTheMainColour) {
    // Near black stays black; near grey becomes 0.55 of its brightest channel.
    expectNear(screenMonet({0.015, 0.01, 0}, 0.5, 0.5), {}, 0, "black");
    expectNear(screenMonet({0.5, 0.48, 0.47}, 0.2, 0.9), {0.275, 0.275, 0.275}, 1e-12, "grey");
    struct Case {
        Rgb c;
        double u, v;
        Hsv want;
    };
    const Case cases[] = {
        // Pure red at the middle top: hue 0 - 0.0175, saturation capped at
        // 0.62, value 0.84.
        {{1, 0, 0}, 0.5, 0, {1 - 0.0175, 0.62, 0.84}},
        // Across the board the hue turns by 0.12; at the bottom the value is 0.64.
        {{1, 0, 0}, 1, 1, {0.06 + 0.0175, 0.62, 0.64}},
        {{1, 0, 0}, 0, 1, {1 - 0.06 + 0.0175, 0.62, 0.64}},
        // Pale colours keep at least 0.28 saturation; value follows the brightest.
        {{0.5, 0.5, 0.4}, 0.5, 0.5, {1.0 / 6, 0.28, 0.74 * 0.5}},
        // 0.65 of the colour's own saturation in between.
        {{0, 0.4, 0.8}, 0.5, 0.5, {7.0 / 12, 0.65 * 1.0, 0.74 * 0.8}},
    };
    for (const Case& c : cases) {
        const Hsv got = toHsv(screenMonet(c.c, c.u, c.v));
        const std::string what = std::to_string(c.u) + "," + std::to_string(c.v);
        EXPECT_NEAR(got.h, c.want.h, 1e-9) << what;
        EXPECT_NEAR(got.s, std::min(c.want.s, 0.62), 1e-9) << what;
        EXPECT_NEAR(got.v, c.want.v, 1e-9) << what;
    }
}

// Keys at mirrored places of a symmetric layout.
KeySlots mirrorKeys() {
    return keysAt({{0.1, 0.2}, {0.9, 0.2}, {0.1, 0.8}, {0.9, 0.8}, {0.35, 0.5}, {0.65, 0.5}});
}

TEST(ScreenRender, FlipsMirrorTheScreenAndReverseDoesNothing) {
    const KeySlots keys = mirrorKeys();
    // slot -> the slot it shows after the flip
    const std::vector<int> byH = {1, 0, 3, 2, 5, 4};
    const std::vector<int> byV = {2, 3, 0, 1, 4, 5};
    for (int i = 0; i < 4; ++i) {
        const std::string name = look(i).name;
        struct Run {
            Transform tr;
            const std::vector<int>* map;
            const char* what;
        };
        Transform h, v, r;
        h.flipH = true;
        v.flipV = true;
        r.reverse = true;
        const std::vector<int> same = {0, 1, 2, 3, 4, 5};
        for (const Run& run :
             {Run{h, &byH, "flipH"}, Run{v, &byV, "flipV"}, Run{r, &same, "rev"}}) {
            const std::string pre = "lights.mir-" + std::to_string(i) + run.what;
            std::vector<Rgb> plain, flipped;
            {
                OnBoard board(pre + "a.");
                plain = coloursOf(look(i), keys, 4.0);
            }
            {
                OnBoard board(pre + "b.");
                flipped = coloursOf(look(i), keys, 4.0, run.tr);
            }
            for (size_t k = 0; k < keys.size(); ++k) {
                expectDrawn(flipped[k], plain[static_cast<size_t>((*run.map)[k])],
                            (name + " " + run.what + " key " + std::to_string(k)).c_str());
            }
        }
        // render is renderT without a transform.
        OnBoard board("lights.mir-render" + std::to_string(i) + ".");
        EXPECT_EQ(look(i).render(4.0, {}, {}, 1, keys), look(i).renderT(4.0, 1, keys, Transform{}));
    }
}

// The key with the smallest x and y shows the top left of the picture, the
// one with the largest the bottom right, on any board.
TEST(ScreenRender, FollowShowsThePictureAtTheKeysPlace) {
    const KeySlots keys = keysAt({{0.3, 0.4}, {0.6, 0.6}, {0.45, 0.5}});
    const double t = 12.0;
    const ScreenFrame pic = ScreenMeter::demo(t);
    OnBoard board("lights.follow.");
    const std::vector<Rgb> got = coloursOf(look(0), keys, t);
    expectDrawn(got[0], screenVivid(pic.avg(0, 0.035, 0, 0.09), 1.25), "top left");
    expectDrawn(got[1], screenVivid(pic.avg(0.965, 1, 0.91, 1), 1.25), "bottom right");
    // The band look takes whole columns, with lower rows counting more.
    const std::vector<Rgb> band = coloursOf(look(1), keys, t);
    expectDrawn(
        band[0],
        screenVivid(pic.avg(0, 0.05, 0, 1, [](double y) { return 2 * y * y + 0.15; }), 1.25),
        "band left");
}

TEST(ScreenRender, RegionAndVividOptionsReachTheLooks) {
    const KeySlots keys = mirrorKeys();
    setOpt("lights.screen.region", "4", "lights.reg-left.");
    for (auto [k, v] :
         {std::pair{"region", "6"}, {"x", "0"}, {"y", "0"}, {"w", "50"}, {"h", "100"}}) {
        setOpt(std::string("lights.screen.") + k, v, "lights.reg-custom.");
    }
    setOpt("lights.screen.region", "5", "lights.reg-right.");
    auto render = [&](int i, const std::string& prefix) {
        OnBoard board(prefix);
        return look(i).renderT(7.0, 1, keys, Transform{});
    };
    for (int i = 0; i < 4; ++i) {
        const Frame left = render(i, "lights.reg-left.");
        EXPECT_EQ(left, render(i, "lights.reg-custom.")) << i;
        EXPECT_NE(left, render(i, "lights.reg-right.")) << i;
        EXPECT_NE(left, render(i, "lights.reg-whole.")) << i;
    }

    // Vivid 2 doubles each channel's distance from the luma; the painterly
    // look ignores it.
    setOpt("lights.screen.vivid", "1", "lights.viv1.");
    setOpt("lights.screen.vivid", "2", "lights.viv2.");
    std::vector<Rgb> one, two, m1, m2;
    {
        OnBoard board("lights.viv1.");
        one = coloursOf(look(2), keys, 3.0);
        m1 = coloursOf(look(3), keys, 3.0);
    }
    {
        OnBoard board("lights.viv2.");
        two = coloursOf(look(2), keys, 3.0);
        m2 = coloursOf(look(3), keys, 3.0);
    }
    const Rgb main = screenSample(ScreenMeter::demo(3.0), {0, 0, 1, 1}, 3.0, 0.35, "viv-ref").main;
    for (size_t k = 0; k < keys.size(); ++k) {
        expectDrawn(one[k], main, "vivid 1");
        expectDrawn(two[k], screenVivid(main, 2), "vivid 2");
        expectDrawn(m2[k], m1[k], "painterly");
    }
}

// Each board eases each look on its own; another board, or the same board's
// other look, never shares its history.
TEST(ScreenRender, EaseIsPerBoardAndPerLook) {
    const KeySlots keys = keysAt({{0.5, 0.5}});
    auto mainAt = [&](const std::string& prefix, int i, double t) {
        OnBoard board(prefix);
        return coloursOf(look(i), keys, t).front();
    };
    for (const char* p : {"lights.eA.", "lights.eB.", "lights.eF0.", "lights.eF1."}) {
        setOpt("lights.screen.ease", "2", p);
        setOpt("lights.screen.vivid", "1", p);
    }
    // What a fresh board shows at 0 and at 1.9 on the key in the middle.
    const Rgb m0 = mainAt("lights.eF0.", 0, 0);
    const Rgb m1 = mainAt("lights.eF1.", 0, 1.9);
    ASSERT_GT(std::abs(m1.r - m0.r) + std::abs(m1.g - m0.g) + std::abs(m1.b - m0.b), 0.1);

    (void)mainAt("lights.eA.", 0, 0);
    (void)mainAt("lights.eA.", 2, 0.5);  // the other look on the same board
    const Rgb b1 = mainAt("lights.eB.", 0, 1.9);
    const Rgb a1 = mainAt("lights.eA.", 0, 1.9);
    // Board B had no history: the plain picture.
    expectDrawn(b1, m1, "other board");
    // Board A eased from its own picture at 0 by 1 - e^(-1.9/2).
    const double k = 1 - std::exp(-0.95);
    const Rgb want{m0.r + (m1.r - m0.r) * k, m0.g + (m1.g - m0.g) * k, m0.b + (m1.b - m0.b) * k};
    expectNear(a1, want, 2.5 / 255, "eased");
    // Restarted at an earlier time: no easing.
    expectDrawn(mainAt("lights.eA.", 0, 0), m0, "restarted");
}

TEST(ScreenRender, EveryLookDrawsOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    OnBoard board("lights.k99all.");
    for (const ReactiveEffect& e : screenEffects()) {
        const Frame f = e.renderT(2.5, 1, keys, Transform{});
        ASSERT_EQ(f.size(), 384u) << e.name;
        int lit = 0;
        for (const KeySlot& k : keys) {
            const size_t i = static_cast<size_t>(3 * k.slot);
            if (f[i] + f[i + 1] + f[i + 2] > 0) ++lit;
        }
        EXPECT_EQ(lit, static_cast<int>(keys.size())) << e.name;
    }
}

}  // namespace
}  // namespace ovik
