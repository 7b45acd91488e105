// The side-bar sampler: which keys make up each bar LED and with what weight,
// and the colours it gives for a frame.
#include "boards/side_sampler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "boards/strip_bright.h"

namespace ovik {
namespace {

KeySlot key(int64_t slot, Rect r) {
    return KeySlot{slot, "K" + std::to_string(slot), 0, r};
}

// Five 10 x 10 keys: a row of three centred at y 5 (x 5, 25, 45) and two
// below centred at y 25 (x 5, 25), plus one without area far away.
KeySlots grid() {
    return {key(0, {0, 0, 10, 10}),  key(1, {20, 0, 10, 10}),  key(2, {40, 0, 10, 10}),
            key(3, {0, 20, 10, 10}), key(4, {20, 20, 10, 10}), key(9, {-100, -100, 0, 5})};
}

SideBar barAt(std::vector<Point> pts) {
    SideBar b;
    b.cmd = 0xDC;
    b.count = static_cast<int64_t>(pts.size());
    b.rect = {0, 0, 50, 30};
    b.pts = std::move(pts);
    return b;
}

void expectWeights(const SideSampler::Weights& got, const SideSampler::Weights& want,
                   const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << what << " #" << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-12) << what << " #" << i;
    }
}

TEST(SideSampler, NearestFourKeysWeightedByDistance) {
    const SideSampler s(barAt({{5, 5}, {15, 5}}), grid(), std::nullopt);
    ASSERT_EQ(s.w.size(), 2u);

    // LED 0 on key 0's centre: distances 0, 20 (key 1), 20 (key 3), 20√2
    // (key 4); key 2 (40) is the fifth. Raw weights 1/8², 1/28², 1/28²,
    // 1/(8 + 20√2)², divided by their sum.
    const double a = 1 / 64.0, b = 1 / 784.0, e = 1 / std::pow(8 + 20 * std::sqrt(2.0), 2);
    const double sum0 = a + 2 * b + e;
    expectWeights(s.w[0], {{0, a / sum0}, {1, b / sum0}, {3, b / sum0}, {4, e / sum0}}, "LED 0");
    EXPECT_NEAR(s.w[0][0].second, 0.8251660667, 1e-9);

    // LED 1 halfway between keys 0 and 1 (10 each), keys 3 and 4 at √500:
    // ties keep the key list's order.
    const double n = 1 / 324.0, f = 1 / std::pow(8 + std::sqrt(500.0), 2);
    const double sum1 = 2 * n + 2 * f;
    expectWeights(s.w[1], {{0, n / sum1}, {1, n / sum1}, {3, f / sum1}, {4, f / sum1}}, "LED 1");
}

TEST(SideSampler, EqualDistanceTakesTheEarlierKeyFirst) {
    KeySlots swapped = grid();
    std::swap(swapped[0], swapped[1]);
    const SideSampler s(barAt({{15, 5}}), swapped, std::nullopt);
    ASSERT_FALSE(s.w[0].empty());
    EXPECT_EQ(s.w[0][0].first, 1);
    EXPECT_EQ(s.w[0][1].first, 0);
}

TEST(SideSampler, FirstLedsAverageEveryKey) {
    SideBar bar = barAt({{5, 5}, {5, 5}});
    bar.avgFirst = 1;
    const SideSampler s(bar, grid(), std::nullopt);
    expectWeights(s.w[0], {{0, 0.2}, {1, 0.2}, {2, 0.2}, {3, 0.2}, {4, 0.2}}, "average");
    EXPECT_EQ(s.w[1].size(), 4u);
}

TEST(SideSampler, FewerKeysThanFour) {
    const SideSampler s(barAt({{0, 0}}), {key(5, {0, 0, 10, 10})}, std::nullopt);
    expectWeights(s.w[0], {{5, 1.0}}, "one key");
}

TEST(SideSampler, ColoursRoundHalvesAwayFromZero) {
    // Two keys at equal distance: half of each.
    const KeySlots keys = {key(0, {0, 0, 10, 10}), key(1, {20, 0, 10, 10})};
    const SideSampler s(barAt({{15, 5}, {5, 5}}), keys, std::nullopt);
    Frame frame(kFrameBytes, 0);
    frame[0] = 255, frame[1] = 1, frame[2] = 10;  // slot 0
    frame[3] = 0, frame[4] = 2, frame[5] = 3;     // slot 1
    const Frame out = s.colors(frame);
    ASSERT_EQ(out.size(), 6u);
    // 127.5, 1.5, 6.5 round up.
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 7);
    // LED 1 on key 0: 1/64 against 1/784, so key 0 weighs 784/848.
    EXPECT_EQ(out[3], 236);  // 235.75
    EXPECT_EQ(out[4], 1);    // 1.08
    EXPECT_EQ(out[5], 9);    // 9.47
}

TEST(SideSampler, SlotsOutsideTheFrameGiveNothing) {
    const KeySlots keys = {key(0, {0, 0, 10, 10}), key(200, {20, 0, 10, 10})};
    const SideSampler s(barAt({{15, 5}}), keys, std::nullopt);
    Frame frame(kFrameBytes, 0);
    frame[0] = 200;
    EXPECT_EQ(s.colors(frame), (Frame{100, 0, 0}));
    // A short frame holds no slot at all.
    EXPECT_EQ(s.colors(Frame{1, 2}), (Frame{0, 0, 0}));
}

TEST(SideSampler, NoKeysLeaveTheBarBlack) {
    const SideSampler s(barAt({{1, 1}, {2, 2}}), {key(0, {0, 0, 0, 0})}, std::nullopt);
    ASSERT_EQ(s.w.size(), 2u);
    EXPECT_TRUE(s.w[0].empty());
    EXPECT_EQ(s.colors(Frame(kFrameBytes, 255)), Frame(6, 0));
}

TEST(SideSampler, StripBrightnessScalesTheBarOfItsBoard) {
    const std::string prefix = "lights.sampler-bright.";
    StripBright::set(prefix, 0.5);
    const KeySlots keys = {key(0, {0, 0, 10, 10})};
    const SideSampler dimmed(barAt({{5, 5}}), keys, prefix);
    const SideSampler plain(barAt({{5, 5}}), keys, std::nullopt);
    Frame frame(kFrameBytes, 0);
    frame[0] = 255, frame[1] = 3, frame[2] = 100;
    EXPECT_EQ(plain.colors(frame), (Frame{255, 3, 100}));
    // 127.5 -> 128, 1.5 -> 2.
    EXPECT_EQ(dimmed.colors(frame), (Frame{128, 2, 50}));
}

}  // namespace
}  // namespace ovik
