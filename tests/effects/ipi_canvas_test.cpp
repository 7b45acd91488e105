// The IPI raster: where each drawing operation puts light, how partly covered
// pixels and the two blending rules round, and the colour and random helpers.
#include "effects/vendor/ipi_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace ovik::IpiCore {
namespace {

// Row-major index, widened before the multiplication. Nothing is checked here, so x and y must lie
// on the canvas: (320, 170) would quietly name (0, 171).
size_t at(int x, int y) {
    return static_cast<size_t>(y) * W + static_cast<size_t>(x);
}

// Channels come back exactly as stored. The tests can compare them with == because drawing leaves
// whole numbers on the canvas.
Rgb pixel(const Canvas& cv, int x, int y) {
    const size_t i = at(x, y);
    return {cv.r[i], cv.g[i], cv.b[i]};
}

// One nonzero channel is enough. A pixel painted black counts as untouched, so tests that look for
// drawn pixels must use a colour that still shows after rounding.
bool lit(const Canvas& cv, size_t i) {
    return cv.r[i] != 0 || cv.g[i] != 0 || cv.b[i] != 0;
}

// Every pixel that is not black, as (x, y).
std::set<std::pair<int, int>> litPixels(const Canvas& cv) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (lit(cv, at(x, y))) out.insert({x, y});
        }
    }
    return out;
}

// Exact comparison with no tolerance: two drawings match only if every channel of every pixel
// rounds to the same value.
bool sameCanvas(const Canvas& a, const Canvas& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST(IpiCanvas, NewCanvasIsBlackAndFullSize) {
    const Canvas cv;
    ASSERT_EQ(cv.r.size(), 57600u);
    ASSERT_EQ(cv.g.size(), 57600u);
    ASSERT_EQ(cv.b.size(), 57600u);
    EXPECT_TRUE(litPixels(cv).empty());
}

TEST(IpiCanvas, HalfCoveredPixelsRoundHalvesUp) {
    Canvas cv;
    // The rectangle spans x from 10.5 to 11.5, so it covers half of column 10 and half of column
    // 11.
    cv.fillRect(10.5, 0, 1, 1, {201, 101, 51});
    // Half of 201, 101 and 51: 100.5, 50.5 and 25.5, each rounded away from 0.
    EXPECT_EQ(pixel(cv, 10, 0), (Rgb{101, 51, 26}));
    EXPECT_EQ(pixel(cv, 11, 0), (Rgb{101, 51, 26}));
    EXPECT_EQ(litPixels(cv), (std::set<std::pair<int, int>>{{10, 0}, {11, 0}}));
}

TEST(IpiCanvas, NegativeSizesDrawTheSameRectangle) {
    Canvas a, b;
    // A width of -4 from 20.3 reaches back to 16.3. The fractional edges and the 0.8 alpha make
    // the partly covered border pixels count in the comparison too.
    a.fillRect(20.3, 5.6, -4, 2.5, {90, 180, 45}, 0.8);
    b.fillRect(16.3, 5.6, 4, 2.5, {90, 180, 45}, 0.8);
    EXPECT_TRUE(sameCanvas(a, b));
    Canvas c, d;
    c.fillRect(40, 30.25, 3, -6.5, {255, 0, 0});
    d.fillRect(40, 23.75, 3, 6.5, {255, 0, 0});
    EXPECT_TRUE(sameCanvas(c, d));
}

TEST(IpiCanvas, RectanglesAreClippedToTheCanvas) {
    Canvas cv;
    // Only 20 of the 50 columns and 10 of the 50 rows are on the canvas. Columns need their own
    // clipping: an index past the right edge is still in range but belongs to the next row.
    cv.fillRect(300, 170, 50, 50, {10, 20, 30});
    std::set<std::pair<int, int>> want;
    for (int y = 170; y < 180; ++y) {
        for (int x = 300; x < 320; ++x) want.insert({x, y});
    }
    EXPECT_EQ(litPixels(cv), want);

    struct Outside {
        double x, y, w, h, a;
    };
    // In order: past the right edge, ending left of column 0, starting exactly at the bottom edge,
    // ending exactly at the top edge, then zero and negative alpha on a visible rectangle.
    for (const Outside& o :
         {Outside{400, 10, 20, 20, 1}, Outside{-60, 10, 50, 20, 1}, Outside{10, 180, 20, 5, 1},
          Outside{10, -30, 20, 30, 1}, Outside{10, 10, 20, 20, 0}, Outside{10, 10, 20, 20, -0.5}}) {
        Canvas empty;
        empty.fillRect(o.x, o.y, o.w, o.h, {255, 255, 255}, o.a);
        EXPECT_TRUE(litPixels(empty).empty()) << o.x << "," << o.y << " a=" << o.a;
    }
}

TEST(IpiCanvas, BlendingRules) {
    // old is what the canvas holds, c is drawn over it with weight k. Plain gives old + (c - old)
    // * k, so 100 + 100 * 0.5 = 150; lighter gives old + c * k, capped at 255.
    struct Case {
        double old, c, k;
        bool lighter;
        double want;
    };
    for (const Case& t : {
             Case{100, 200, 1, true, 255},  // additive stops at 255
             Case{100, 200, 0.5, false, 150},
             Case{255, 0, 0.5, false, 128},  // 127.5 rounds up
             Case{0, 10, 0.25, true, 3},     // 2.5 rounds up
             Case{40, 10, 1, true, 50},
             Case{40, 10, 0, false, 40},
         }) {
        Canvas cv;
        // Full weight without lighter replaces the black, which sets the starting value for the
        // blend under test.
        cv.put(0, {t.old, t.old, t.old}, 1, false);
        cv.put(0, {t.c, t.c, t.c}, t.k, t.lighter);
        EXPECT_EQ(pixel(cv, 0, 0), (Rgb{t.want, t.want, t.want}))
            << t.c << " onto " << t.old << " at " << t.k << (t.lighter ? " lighter" : " plain");
    }
}

TEST(IpiCanvas, PutIgnoresIndicesOffTheCanvas) {
    Canvas cv;
    cv.put(-1, {255, 255, 255}, 1, false);
    cv.put(W * H, {255, 255, 255}, 1, false);
    EXPECT_TRUE(litPixels(cv).empty());
    // The last valid index must still draw, so the upper bound may not be one too strict.
    cv.put(W * H - 1, {255, 255, 255}, 1, false);
    EXPECT_EQ(pixel(cv, W - 1, H - 1), (Rgb{255, 255, 255}));
}

TEST(IpiCanvas, FadingFillStallsShortOfTheColour) {
    Canvas cv;
    std::vector<double> seen;
    for (int i = 0; i < 80; ++i) {
        // Each call starts from the rounded result of the one before and closes a tenth of the
        // gap. Once the gap is 4, the step of 0.4 is rounded away, so more calls change nothing.
        cv.fillAll({255, 255, 255}, 0.1);
        seen.push_back(cv.r[1234]);
    }
    // 0 -> 25.5 -> 26; 26 + 22.9 -> 49; ...; 250 + 0.5 -> 251; 251 + 0.4 stays.
    EXPECT_EQ(seen[0], 26);
    EXPECT_EQ(seen[1], 49);
    EXPECT_EQ(seen.back(), 251);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    // Every pixel fades alike.
    EXPECT_EQ(cv.g[0], 251);
    EXPECT_EQ(cv.b[W * H - 1], 251);
}

TEST(IpiCanvas, ThickOutlineHasNoHole) {
    Canvas stroke, fill;
    // The line is centred on the edge, 3 to each side, so it reaches from 47 to 57 across and 47
    // to 73 down. The inside would be 4 - 6 = -2 wide, which must count as no hole.
    stroke.strokeRect(50, 50, 4, 20, 6, {0, 200, 0}, 1);
    fill.fillRect(47, 47, 10, 26, {0, 200, 0});
    EXPECT_TRUE(sameCanvas(stroke, fill));
}

TEST(IpiCanvas, ThinOutlineLeavesTheInsideAlone) {
    Canvas cv;
    cv.strokeRect(50, 50, 10, 10, 2, {0, 0, 255}, 1);
    for (int y = 45; y < 66; ++y) {
        for (int x = 45; x < 66; ++x) {
            // A line of width 2 reaches 1 to each side: the outer edges are 49 and 61, the inner
            // ones 51 and 59. As the end is exclusive, the last pixels are 60 and 58.
            const bool inOuter = x >= 49 && x <= 60 && y >= 49 && y <= 60;
            const bool inInner = x >= 51 && x <= 58 && y >= 51 && y <= 58;
            const Rgb want = inOuter && !inInner ? Rgb{0, 0, 255} : Rgb{};
            EXPECT_EQ(pixel(cv, x, y), want) << x << "," << y;
        }
    }
}

TEST(IpiCanvas, CircleRimFadesOverOnePixel) {
    Canvas none;
    // The nearest pixel centres are 0.7071 from (100, 50), beyond the 0.5 that a zero radius
    // reaches, so no pixel gets any coverage.
    none.fillCircle(100, 50, 0, {255, 255, 255}, false);
    EXPECT_TRUE(litPixels(none).empty());

    // r = 0.3: coverage r + 0.5 - d, so only centres within 0.8 light, and
    // none fully. (100, 50) lies 0.3606 away, (99, 50) 0.7280.
    Canvas tiny;
    tiny.fillCircle(100.2, 50.7, 0.3, {255, 255, 255}, false);
    EXPECT_EQ(litPixels(tiny), (std::set<std::pair<int, int>>{{100, 50}, {99, 50}}));
    EXPECT_EQ(tiny.r[at(100, 50)], 112);  // 255 * 0.4394
    EXPECT_EQ(tiny.r[at(99, 50)], 18);    // 255 * 0.0720

    // A larger disc is solid inside r - 0.5 and dark beyond r + 0.5.
    Canvas disc;
    disc.fillCircle(160, 90, 10, {200, 100, 0}, false);
    for (int y = 75; y < 106; ++y) {
        for (int x = 145; x < 176; ++x) {
            // Distance is measured from the pixel's centre, hence the 0.5. Pixels between 9.5 and
            // 10.5 are partly covered and are left unchecked here.
            const double d = std::hypot(x + 0.5 - 160, y + 0.5 - 90);
            if (d <= 9.5) {
                EXPECT_EQ(pixel(disc, x, y), (Rgb{200, 100, 0})) << x << "," << y;
            }
            if (d >= 10.5) {
                EXPECT_EQ(pixel(disc, x, y), Rgb{}) << x << "," << y;
            }
        }
    }
}

TEST(IpiCanvas, LighterCirclesAddUp) {
    Canvas cv;
    cv.fillCircle(30, 30, 5, {100, 200, 20}, true);
    cv.fillCircle(30, 30, 5, {100, 200, 20}, true);
    // Each channel is capped by itself: green stops at 255 instead of 400 while red and blue
    // simply double.
    EXPECT_EQ(pixel(cv, 30, 30), (Rgb{200, 255, 40}));
}

TEST(IpiCanvas, CircleAtTheEdgeIsClipped) {
    Canvas cv;
    cv.fillCircle(0, 0, 3, {255, 0, 0}, false);
    EXPECT_EQ(pixel(cv, 0, 0), (Rgb{255, 0, 0}));
    // These bounds also catch light that wraps round: (-1, 1) has index 319, the right end of row
    // 0.
    for (const auto& [x, y] : litPixels(cv)) {
        EXPECT_LE(x, 3);
        EXPECT_LE(y, 3);
    }
}

TEST(IpiCanvas, ColumnColourCallbackPaintsGradients) {
    Canvas cv;
    // The callback gets the canvas column, not the offset within the rectangle, so the first
    // column gives 10 * 5 = 50. It takes the place of the flat colour, which is black here.
    cv.fillRect(5, 2, 3, 1, {}, 1, false, [](int x) { return Rgb{10.0 * x, 0, 0}; });
    EXPECT_EQ(pixel(cv, 5, 2), (Rgb{50, 0, 0}));
    EXPECT_EQ(pixel(cv, 6, 2), (Rgb{60, 0, 0}));
    EXPECT_EQ(pixel(cv, 7, 2), (Rgb{70, 0, 0}));
    EXPECT_EQ(pixel(cv, 8, 2), Rgb{});
}

TEST(IpiHelpers, HslTable) {
    struct Case {
        double h, s, l;
        Rgb want;
    };
    // Hue is in degrees and wraps both ways, so -120 equals 240 and 720 equals 0. Channels are not
    // rounded, as 127.5 shows.
    for (const Case& t : {
             Case{0, 100, 50, {255, 0, 0}},
             Case{120, 100, 50, {0, 255, 0}},
             Case{240, 100, 50, {0, 0, 255}},
             Case{-120, 100, 50, {0, 0, 255}},
             Case{60, 100, 50, {255, 255, 0}},
             Case{720, 100, 50, {255, 0, 0}},
             Case{0, 100, 25, {127.5, 0, 0}},
             Case{0, 0, 100, {255, 255, 255}},
             Case{77, 0, 100, {255, 255, 255}},
             Case{-400, 0, 100, {255, 255, 255}},
             Case{200, 150, -10, {0, 0, 0}},  // both clamped: black
             Case{30, 100, 50, {255, 127.5, 0}},
         }) {
        const Rgb c = hsl(t.h, t.s, t.l);
        EXPECT_NEAR(c.r, t.want.r, 1e-9) << t.h << "," << t.s << "," << t.l;
        EXPECT_NEAR(c.g, t.want.g, 1e-9) << t.h << "," << t.s << "," << t.l;
        EXPECT_NEAR(c.b, t.want.b, 1e-9) << t.h << "," << t.s << "," << t.l;
    }
}

TEST(IpiHelpers, HexSplitsChannels) {
    EXPECT_EQ(hex(0x12AB34), (Rgb{18, 171, 52}));
    EXPECT_EQ(hex(0xFFFFFF), (Rgb{255, 255, 255}));
    EXPECT_EQ(hex(0x7F12AB34), (Rgb{18, 171, 52}));  // bits above 24 ignored
}

TEST(IpiHelpers, HashIsTheWrapping32BitMix) {
    EXPECT_EQ(hash(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(hash(1, 0), 0.5081244610501743);
    EXPECT_DOUBLE_EQ(hash(7, -3), 0.8444427456344578);
    // Only the low 32 bits of the inputs count.
    EXPECT_EQ(hash(4294967297LL, 0), hash(1, 0));
}

TEST(IpiHelpers, RngReplaysTheSeededSequence) {
    Rng a;
    EXPECT_EQ(a.s, 0x9E3779B97F4A7C15ULL);
    // Every call advances the state, so these three values hold only in this order from a fresh
    // generator.
    EXPECT_DOUBLE_EQ(a.next(), 0.8597941207808165);
    EXPECT_DOUBLE_EQ(a.next(), 0.39430133835633674);
    EXPECT_DOUBLE_EQ(a.next(), 0.48058787404949177);
    Rng b, c;
    for (int i = 0; i < 1000; ++i) {
        const double v = b.next();
        // Each generator carries its own state, so two fresh ones stay in step; a state shared
        // between them would break this.
        ASSERT_EQ(v, c.next());
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
}

}  // namespace
}  // namespace ovik::IpiCore
