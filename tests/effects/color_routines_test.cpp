/*
 * Checks the colour, gradient, ring position, hash and key row routines against values worked out
 * by hand. Most tests walk a table of labelled cases and compare within a small tolerance, and the
 * label goes into the failure message to tell the rows apart. The conversions come first because
 * the later gradient tests give their stops as hue, saturation and value but expect red, green and
 * blue. The key row tests build small boards from two helpers and compare key codes. The tests
 * share no state but a slot counter that no check reads.
 */
#include "effects/color_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace ovik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Hues such as 1/3 and 2/3 have no exact double, so converted channels are compared within this
// margin.
constexpr double kEps = 1e-9;

// Uses EXPECT rather than ASSERT, so one bad colour reports all its wrong channels and the
// remaining table rows still run.
void expectRgb(const Rgb& got, const Rgb& want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, kEps) << what;
    EXPECT_NEAR(got.g, want.g, kEps) << what;
    EXPECT_NEAR(got.b, want.b, kEps) << what;
}

// --- hsv ---------------------------------------------------------------

struct HsvCase {
    const char* what;
    double h, s, v;
    // The rows fill these fields by position, so a reordered field would silently change what the
    // numbers mean.
    Rgb want;
};

// Hue is a fraction of a full turn, split into six sectors. Violet at 0.75 gives 0.75 * 6 = 4.5,
// halfway from blue (4) to magenta (5), so red has risen to 0.5 while blue stays at 1.
TEST(ColorRoutines, HsvConvertsBySector) {
    // The smallest channel is v * (1 - s), which shows why the limits matter: saturation 2 at
    // value 0.5 would give -0.5 without them. NaN has its own rows because every ordered
    // comparison with it is false, so a plain range check can let it through.
    const HsvCase cases[] = {
        {"red", 0, 1, 1, {1, 0, 0}},
        {"hue 1 wraps to red", 1, 1, 1, {1, 0, 0}},
        {"hue -1 wraps to red", -1, 1, 1, {1, 0, 0}},
        {"green", 1.0 / 3, 1, 1, {0, 1, 0}},
        {"blue", 2.0 / 3, 1, 1, {0, 0, 1}},
        {"negative hue wraps up", -0.25, 1, 1, {0.5, 0, 1}},
        {"violet", 0.75, 1, 1, {0.5, 0, 1}},
        {"yellow", 1.0 / 6, 1, 1, {1, 1, 0}},
        {"half-saturated cyan", 0.5, 0.5, 0.5, {0.25, 0.5, 0.5}},
        {"saturation above 1 counts as 1", 0.75, 2, 0.5, {0.25, 0, 0.5}},
        {"value above 1 counts as 1", 0, 0.5, 1.7, {1, 0.5, 0.5}},
        {"negative saturation counts as 0", 0.3, -1, 0.6, {0.6, 0.6, 0.6}},
        {"negative value counts as 0", 0.3, 1, -2, {0, 0, 0}},
        {"saturation not a number counts as 0", 0.3, kNaN, 0.6, {0.6, 0.6, 0.6}},
        {"value not a number counts as 0", 0.3, 1, kNaN, {0, 0, 0}},
        {"hue not finite does not fail", kNaN, 1, 1, {1, 0, 0}},
    };
    for (const HsvCase& c : cases) expectRgb(hsv(c.h, c.s, c.v), c.want, c.what);
}

// --- toHsv -------------------------------------------------------------

struct ToHsvCase {
    const char* what;
    Rgb in;
    Hsv want;
};

// With red largest, hue is (g - b) / (max - min) / 6. Orange gives 0.5 / 1 / 6 = 1/12; magenta
// gives -1/6, which becomes 5/6. Black and white have max equal to min, so hue must be 0 without
// dividing by that zero difference.
TEST(ColorRoutines, ToHsvTakesHueFromTheLargestChannel) {
    const ToHsvCase cases[] = {
        {"magenta: the negative remainder plus 1", {1, 0, 1}, {5.0 / 6, 1, 1}},
        {"blue", {0, 0, 1}, {2.0 / 3, 1, 1}},
        {"green", {0, 1, 0}, {1.0 / 3, 1, 1}},
        {"orange", {1, 0.5, 0}, {1.0 / 12, 1, 1}},
        {"black", {0, 0, 0}, {0, 0, 0}},
        {"white", {1, 1, 1}, {0, 0, 1}},
        {"dull red", {0.5, 0.25, 0.25}, {0, 0.5, 0.5}},
        {"red and green tie: red tested first", {1, 1, 0}, {1.0 / 6, 1, 1}},
    };
    for (const ToHsvCase& c : cases) {
        const Hsv got = toHsv(c.in);
        EXPECT_NEAR(got.h, c.want.h, kEps) << c.what;
        EXPECT_NEAR(got.s, c.want.s, kEps) << c.what;
        EXPECT_NEAR(got.v, c.want.v, kEps) << c.what;
    }
}

// The largest channel is blue, red and green in turn, so each way of finding the hue is used. The
// second colour also has more blue than green, which makes its raw hue negative.
TEST(ColorRoutines, ToHsvAndHsvRoundTrip) {
    for (const Rgb c : {Rgb{0.2, 0.4, 0.9}, Rgb{0.9, 0.1, 0.3}, Rgb{0.05, 0.7, 0.6}}) {
        const Hsv h = toHsv(c);
        expectRgb(hsv(h.h, h.s, h.v), c, "round trip");
    }
}

// --- parseHex ------------------------------------------------------------

struct HexCase {
    const char* text;
    // Holds nothing when the text must be refused.
    std::optional<Rgb> want;
};

// The digits form one number and the channels are its low three bytes. FFF is therefore 0x000FFF:
// red 0, green 0x0F (15) and blue 0xFF. The most negative 64-bit value has its low 24 bits clear,
// so it reads as black.
TEST(ColorRoutines, ParseHexReadsOneBase16Integer) {
    const Rgb orange{1, 128.0 / 255, 0};
    const HexCase cases[] = {
        {"#FF8000", orange},
        {"ff8000", orange},
        {"  #ff8000  ", orange},
        {"##FF8000#", orange},
        {"# FF8000 #", orange},
        {"FFF", Rgb{0, 15.0 / 255, 1}},  // no short form
        {"F00", Rgb{0, 15.0 / 255, 0}},
        {"-1", Rgb{1, 1, 1}},  // two's complement: all bits set
        {"+FF", Rgb{0, 0, 1}},
        {"1FF0000", Rgb{1, 0, 0}},  // only the low 24 bits count
        {"7FFFFFFFFFFFFFFF", Rgb{1, 1, 1}},
        {"-8000000000000000", Rgb{0, 0, 0}},
        {"8000000000000000", std::nullopt},  // past the signed 64-bit range
        {"", std::nullopt},
        {"#", std::nullopt},
        {"  ", std::nullopt},
        {"#FG0000", std::nullopt},
        {"FF 80 00", std::nullopt},
        {"\tFF8000", std::nullopt},  // only spaces are trimmed
        {"+", std::nullopt},
        {"+-FF", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const HexCase& c : cases) {
        const std::optional<Rgb> got = parseHex(c.text);
        // Must stop the test on a mismatch: the next line dereferences the expected colour
        // whenever a result exists.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << '"';
        if (got) expectRgb(*got, *c.want, c.text);
    }
}

TEST(ColorRoutines, HexTextRoundsHalfAwayFromZero) {
    EXPECT_EQ(hexText({1, 0.5, 0}), "#FF8000");  // 127.5 -> 128
    // 0.16 * 255 = 40.8 rounds to 41 (0x29), and 0.55 * 255 = 140.25 rounds to 140 (0x8C).
    EXPECT_EQ(hexText({0, 0.16, 0.55}), "#00298C");
    EXPECT_EQ(hexText({0.0, 0.5, 0.38}), "#008061");
    // Any byte survives the trip through a fraction of 255. The texts must be upper case with a
    // leading #, as that is the form written back.
    for (const char* text : {"#00D8FF", "#123456", "#FFFFFF", "#000000"}) {
        EXPECT_EQ(hexText(*parseHex(text)), text);
    }
}

// --- hsvStops --------------------------------------------------------------

TEST(ColorRoutines, HsvStopsDropTheFirstCharacterAndReadTheRest) {
    // Each text yields one stop even when it does not read, so later stops keep their places. The
    // x is dropped just like a #, leaving 0000FF, which is blue.
    const Stops s = hsvStops({"#FF0000", "#FFFFFF", "#zz", "x0000FF", "#"});
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0], (Hsv{0, 1, 1}));
    EXPECT_EQ(s[1], (Hsv{0, 0, 1}));  // a grey keeps hue 0
    EXPECT_EQ(s[2], (Hsv{0, 0, 0}));  // does not read: black
    EXPECT_NEAR(s[3].h, 2.0 / 3, kEps);
    EXPECT_EQ(s[4], (Hsv{0, 0, 0}));
}

// --- lineGrad ------------------------------------------------------------

struct GradCase {
    const char* what;
    // Position along the gradient; the looping gradient's test reuses this type for its t.
    double x;
    Rgb want;
};

// From hue 0 to 2/3 is 2/3 of a turn upwards but only 1/3 downwards through the wrap. Half of the
// downward way is -1/6, the same hue as 5/6.
TEST(ColorRoutines, LineGradRunsTheShortWayBetweenStops) {
    const Stops redBlue = {{0, 1, 1}, {2.0 / 3, 1, 1}};
    const GradCase cases[] = {
        {"start", 0, {1, 0, 0}},
        {"end", 1, {0, 0, 1}},
        {"middle is magenta, through 5/6", 0.5, {1, 0, 1}},
        {"below 0 is the first stop", -3, {1, 0, 0}},
        {"above 1 is the last stop", 7, {0, 0, 1}},
        {"not a number counts as 0", kNaN, {1, 0, 0}},
    };
    for (const GradCase& c : cases) expectRgb(lineGrad(redBlue, c.x), c.want, c.what);

    // Three stops make two segments, so 0.75 * 2 = 1.5 lies halfway between hues 1/3 and 2/3, at
    // 0.5, which is cyan.
    const Stops three = {{0, 1, 1}, {1.0 / 3, 1, 1}, {2.0 / 3, 1, 1}};
    expectRgb(lineGrad(three, 0.5), {0, 1, 0}, "middle stop exactly");
    expectRgb(lineGrad(three, 0.75), {0, 1, 1}, "halfway from green to blue");

    // Tells a blend in HSV from one in RGB: saturation and value both reach 0.5, so the low
    // channels are 0.5 * (1 - 0.5) = 0.25, where an RGB blend would leave them at 0.
    const Stops dark = {{0, 0, 0}, {0, 1, 1}};
    expectRgb(lineGrad(dark, 0.5), {0.5, 0.25, 0.25}, "saturation and value linear");
}

// --- hgrad ---------------------------------------------------------------

TEST(ColorRoutines, HgradLoopsBackToTheFirstStop) {
    // A loop has as many segments as stops, here three, because the last one leads back to the
    // first. At 5/6, 5/6 * 3 = 2.5 is halfway from hue 2/3 to hue 1, giving magenta.
    const Stops rgb = {{0, 1, 1}, {1.0 / 3, 1, 1}, {2.0 / 3, 1, 1}};
    const GradCase cases[] = {
        {"t = 0 is stop 0", 0, {1, 0, 0}},
        {"t = 1/3 is stop 1", 1.0 / 3, {0, 1, 0}},
        {"t = 2/3 is stop 2", 2.0 / 3, {0, 0, 1}},
        {"t = 1 is stop 0 again", 1, {1, 0, 0}},
        {"last blends into first the short way", 5.0 / 6, {1, 0, 1}},
        {"between stop 0 and 1", 1.0 / 6, {1, 1, 0}},
        {"t = 7/3 wraps", 7.0 / 3, {0, 1, 0}},
        {"not finite counts as 0", kNaN, {1, 0, 0}},
    };
    for (const GradCase& c : cases) expectRgb(hgrad(rgb, c.x), c.want, c.what);
    expectRgb(hgrad(rgb, -0.25), hgrad(rgb, 0.75), "t = -0.25 equals t = 0.75");

    // With a single stop, the next stop is that same stop, so every position must give its colour.
    const Stops one = {{0.5, 1, 1}};
    expectRgb(hgrad(one, 0.37), {0, 1, 1}, "one stop is everywhere");
}

// --- loopPos -------------------------------------------------------------

struct LoopCase {
    const char* what;
    double x, y, want;
};

// For these points the stretched ring is 4 wide and 1 high, so its perimeter is 10. The top covers
// 0 to 0.4, the right side 0.4 to 0.5, the bottom 0.5 to 0.9 and the left side 0.9 to 1, which
// puts the middle of the right side at 0.45.
TEST(ColorRoutines, LoopPosRunsClockwiseFromTheTopLeft) {
    // The ring is centred on (0.38, 0.5), x stretched four times.
    const LoopCase cases[] = {
        {"top-left corner", 0.38 - 0.5, 0, 0.0},       {"top, above the centre", 0.38, 0, 0.2},
        {"right side, middle", 0.38 + 0.5, 0.5, 0.45}, {"bottom, below the centre", 0.38, 1, 0.7},
        {"left side, middle", 0.38 - 0.5, 0.5, 0.95},
    };
    for (const LoopCase& c : cases) EXPECT_NEAR(loopPos(c.x, c.y), c.want, 1e-9) << c.what;

    // The centre itself falls on the bottom edge case of a ring shrunk to the
    // smallest height: (2r + 3hw) / 4(r + hw) with r = 1e-6, hw = 1.500001.
    EXPECT_NEAR(loopPos(0.38, 0.5), 4.500005 / 6.000008, 1e-12);

    // Along the top edge, left to right, the position grows.
    double last = -1;
    // The range stays inside the top edge, which runs from -0.12 to 0.88, so no step crosses the
    // corner where the position jumps back to 0.
    for (double x = -0.1; x <= 0.86; x += 0.04) {
        const double p = loopPos(x, 0.0);
        EXPECT_GT(p, last) << x;
        last = p;
    }
}

// --- hash01 ----------------------------------------------------------------

TEST(ColorRoutines, Hash01IsTheMultiplyXorHashOfThousandths) {
    // Worked through the hash's steps (32-bit wrapping arithmetic).
    struct HashCase {
        double x, y;
        // The hash before scaling. Dividing by the largest 32-bit value maps it to 0 to 1 with
        // both ends possible.
        uint32_t u;
    };
    const HashCase cases[] = {
        {0, 0, 0u},
        {1.0, 0, 1156201386u},  // a = 1000
        {0, 2.0, 3108443485u},  // b = 2000
        {0.123, 0.456, 3899980354u},
        {-0.005, 0, 3142203454u},  // a = -5 wraps
    };
    for (const HashCase& c : cases) {
        EXPECT_DOUBLE_EQ(hash01(c.x, c.y), c.u / 4294967295.0) << c.x << ", " << c.y;
    }
    // Positions that agree in their first three decimals share the value.
    EXPECT_EQ(hash01(0.1234, 0.5678), hash01(0.12349, 0.56781));
    // A step of one thousandth is enough to change the value.
    EXPECT_NE(hash01(0.124, 0.5678), hash01(0.123, 0.5678));
    const double h = hash01(0.31, 0.77);
    EXPECT_GE(h, 0.0);
    EXPECT_LE(h, 1.0);
}

// --- keyRows ---------------------------------------------------------------

KeySlot key(int64_t code, double x, double y, double h = 10) {
    // Keeps counting across tests, so slot numbers depend on which tests ran before; checks should
    // compare codes instead.
    static int64_t slot = 0;
    return KeySlot{slot++, "", code, Rect{x, y, 10, h}};
}

// Keeps the row's order, so comparisons also check the order of keys within a row.
std::vector<int64_t> codes(const KeySlots& row) {
    std::vector<int64_t> out;
    for (const KeySlot& k : row) out.push_back(k.code);
    return out;
}

TEST(ColorRoutines, KeyRowsGroupAroundTheAnchorRows) {
    // F1 row, number row, Q, A, Z rows and a bottom row, 12 units apart.
    const KeySlots full = {
        key(0x29, 0, 0),   key(0x3A, 20, 0), key(0x1E, 0, 12), key(0x1F, 12, 12), key(0x14, 0, 24),
        key(0x1A, 12, 24), key(0x04, 0, 36), key(0x1D, 0, 48), key(0x2C, 20, 60),
    };
    const std::vector<KeySlots> rows = keyRows(full);
    // Stops here on a wrong count, since the checks below index five rows.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(codes(rows[0]), (std::vector<int64_t>{0x29, 0x3A}));
    EXPECT_EQ(codes(rows[1]), (std::vector<int64_t>{0x1E, 0x1F}));
    EXPECT_EQ(codes(rows[2]), (std::vector<int64_t>{0x14, 0x1A}));
    EXPECT_EQ(codes(rows[3]), (std::vector<int64_t>{0x04}));
    EXPECT_EQ(codes(rows[4]), (std::vector<int64_t>{0x1D}));  // the space bar is in no row

    // A 60 % board: no F1 row.
    const KeySlots sixty = {key(0x1E, 0, 12), key(0x14, 0, 24), key(0x04, 0, 36), key(0x1D, 0, 48)};
    // A missing anchor leaves no empty row behind, so a row's index depends on which anchors the
    // board has.
    EXPECT_EQ(keyRows(sixty).size(), 4u);

    // With no keys there is no median height to take, and the result is simply no rows.
    EXPECT_TRUE(keyRows({}).empty());
}

TEST(ColorRoutines, KeyRowsMergeCloseAnchorsAndShareKeysBetweenRows) {
    // F1 sits 3 units above the number row, less than half a key height (5).
    const KeySlots close = {key(0x3A, 0, 9), key(0x1E, 20, 12), key(0x14, 0, 24)};
    // The key centres are at 14 and 17, so the two anchors form one row instead of two rows with
    // the same keys.
    const std::vector<KeySlots> merged = keyRows(close);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(codes(merged[0]), (std::vector<int64_t>{0x3A, 0x1E}));

    // Rows 8 apart; a key 4 from each belongs to both.
    const KeySlots shared = {key(0x1E, 0, 0), key(0x14, 0, 8), key(0x50, 20, 4)};
    // Code 0x50 is not an anchor, so it joins rows without starting one. The anchors are 8 apart,
    // more than the tolerance of 5, and stay separate.
    const std::vector<KeySlots> rows = keyRows(shared);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(codes(rows[0]), (std::vector<int64_t>{0x1E, 0x50}));
    EXPECT_EQ(codes(rows[1]), (std::vector<int64_t>{0x14, 0x50}));

    // The tolerance is half the median height, the element at index count / 2
    // of the sorted heights: 2, 4, 10, 30 give 5, so a key 3 from the first
    // row's centre is in it.
    const KeySlots mixed = {key(0x1E, 0, 0, 10), key(0x14, 0, 14, 2), key(0x50, 0, 6, 4),
                            key(0x51, 0, 10, 30)};
    // Distances run between centres, not top edges: the first three keys lie at 5, 15 and 8, so
    // 0x50 is 3 from the first row and 7 from the second. The tall key's centre is at 25, 10 from
    // the nearest anchor, so it is in no row.
    const std::vector<KeySlots> m = keyRows(mixed);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(codes(m[0]), (std::vector<int64_t>{0x1E, 0x50}));
    EXPECT_EQ(codes(m[1]), (std::vector<int64_t>{0x14}));
}

}  // namespace
}  // namespace ovik
