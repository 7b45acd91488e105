// The whole-frame feature report, byte for byte, and the LED-use set.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/feature/feature_proto.h"
#include "drivers/g5/g5_proto.h"
#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using test::rampFrame;

std::vector<uint8_t> headOf(std::span<const uint8_t> h) {
    return {h.begin(), h.end()};
}

struct PackCase {
    const char* name;
    std::vector<uint8_t> head;
    size_t length;
    std::vector<int> order;
    size_t size;                // expected report length
    std::array<int, 3> source;  // frame channel carried at cell bytes 0, 1, 2
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const PackCase& c, std::ostream* os) {
    *os << c.name;
}

class PackTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTest, HeadCellsAndFillFollowTheReportTable) {
    const PackCase& c = GetParam();
    const Frame frame = rampFrame();
    const auto report = F87Used::pack(c.head, std::nullopt, frame, c.length, c.order);
    ASSERT_EQ(report.size(), c.size);
    const size_t h = c.head.size();
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), report.begin()));
    for (size_t n = 0; n < 126; ++n) {
        for (size_t b = 0; b < 3; ++b) {
            ASSERT_EQ(report[h + 3 * n + b], frame[3 * n + size_t(c.source[b])])
                << "LED " << n << " byte " << b;
        }
    }
    for (size_t i = h + 378; i < report.size(); ++i) ASSERT_EQ(report[i], 0) << i;
    // The cells read back through the same order give the frame's first 126 slots.
    EXPECT_EQ(F87Used::colours(report, h, c.order), Frame(frame.begin(), frame.begin() + 378));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackTest,
    ::testing::Values(
        // Default head and length: cells fill bytes 8 to 385, 386 to 519 are 0x00.
        PackCase{"f87pro", headOf(FeatureTable::head), 520, {0, 1, 2}, 520, {0, 1, 2}},
        // A G5 board with green first.
        PackCase{"g5grb", headOf(G5Table::head), 520, {1, 0, 2}, 520, {1, 0, 2}},
        // No length and no device size: head + 378.
        PackCase{"nolength", headOf(FeatureTable::head), 0, {0, 1, 2}, 386, {0, 1, 2}},
        // The RK G98's 521-byte report.
        PackCase{"rkg98", headOf(FeatureTable::head), 521, {1, 0, 2}, 521, {1, 0, 2}},
        // The short head of the GK102 firmware: cells start at byte 4.
        PackCase{"short", {0x08, 0x0A, 0x7A, 0x01}, 0, {0, 1, 2}, 382, {0, 1, 2}},
        // An order that is not three positions counts as 0, 1, 2.
        PackCase{"badorder", headOf(FeatureTable::head), 520, {2, 1}, 520, {0, 1, 2}},
        PackCase{"outside", headOf(FeatureTable::head), 520, {0, 3, 1}, 520, {0, 1, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(F87UsedPack, DefaultReportStartsWithTheHeadAndCarriesLedZeroAtByteEight) {
    Frame frame(kFrameBytes, 0);
    frame[0] = 0x11, frame[1] = 0x22, frame[2] = 0x33;        // LED 0
    frame[375] = 0xAA, frame[376] = 0xBB, frame[377] = 0xCC;  // LED 125
    frame[378] = 0xEE;                                        // slot 126: never sent
    const auto r =
        F87Used::pack(FeatureTable::head, std::nullopt, frame, 520, std::vector<int>{0, 1, 2});
    const std::vector<uint8_t> start = {0x06, 0x08, 0x00, 0x00, 0x01, 0x00,
                                        0x7A, 0x01, 0x11, 0x22, 0x33};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), r.begin()));
    EXPECT_EQ(r[383], 0xAA);
    EXPECT_EQ(r[384], 0xBB);
    EXPECT_EQ(r[385], 0xCC);
    EXPECT_EQ(std::count(r.begin() + 386, r.end(), 0), 520 - 386);
}

TEST(F87UsedPack, OnlyListedLedsAreWrittenAndImpossibleOnesAreSkipped) {
    const Frame frame = rampFrame();
    const std::vector<int> lights = {0, 5, 125, 126, 300, -1};
    const auto r = F87Used::pack(FeatureTable::head, std::span<const int>(lights), frame, 520,
                                 std::vector<int>{0, 1, 2});
    const Frame shown = F87Used::colours(r, 8, std::vector<int>{0, 1, 2});
    for (int n = 0; n < 126; ++n) {
        const bool lit = n == 0 || n == 5 || n == 125;
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(shown[3 * n + c], lit ? frame[3 * n + c] : 0) << "LED " << n;
        }
    }
    EXPECT_EQ(r.size(), 520u);
}

TEST(F87UsedPack, AShortFrameLeavesTheMissingCellsAtZero) {
    Frame frame(3 * 10 + 2, 0x7F);  // LED 10 lacks its blue byte: skipped whole
    const auto r =
        F87Used::pack(FeatureTable::head, std::nullopt, frame, 520, std::vector<int>{0, 1, 2});
    EXPECT_EQ(r[8 + 3 * 9 + 2], 0x7F);
    EXPECT_EQ(r[8 + 3 * 10], 0);
    EXPECT_EQ(std::count(r.begin() + 8 + 30, r.end(), 0), 520 - 38);
}

TEST(F87UsedPack, PackIntoReusesItsBuffer) {
    std::vector<uint8_t> buf;
    const Frame frame = rampFrame();
    F87Used::packInto(buf, FeatureTable::head, std::nullopt, frame, 520, std::vector<int>{0, 1, 2});
    const uint8_t* data = buf.data();
    F87Used::packInto(buf, FeatureTable::head, std::nullopt, rampFrame(9), 520,
                      std::vector<int>{0, 1, 2});
    EXPECT_EQ(buf.data(), data);
    EXPECT_EQ(buf, F87Used::pack(FeatureTable::head, std::nullopt, rampFrame(9), 520,
                                 std::vector<int>{0, 1, 2}));
}

TEST(F87UsedUnite, CountsWhatEachListAddsAndKeepsTheReportRange) {
    const std::vector<int64_t> keys = {2, 0, 1, 1, 200, -1};
    const std::vector<int64_t> cal = {2, 3};
    const std::vector<int64_t> extra = {3, 4, 125, 126};
    const F87Used::Set3 s = F87Used::unite(keys, cal, extra);
    EXPECT_EQ(s.lights, (std::vector<int>{0, 1, 2, 3, 4, 125}));
    EXPECT_EQ(s.keys, 3);
    EXPECT_EQ(s.cal, 1);
    EXPECT_EQ(s.extra, 2);
    EXPECT_EQ(s.note(), "写的灯号 6 个(键 3 + 校准 1 + 副灯 2)");
}

TEST(F87UsedMaxDiff, TellsNearPicturesFromChangedOnes) {
    const std::vector<uint8_t> a = {10, 20, 30, 40};
    EXPECT_EQ(F87Used::maxDiff(a, a), 0);
    EXPECT_EQ(F87Used::maxDiff(a, std::vector<uint8_t>{12, 18, 30, 40}), 2);
    EXPECT_GT(F87Used::maxDiff(a, std::vector<uint8_t>{10, 20, 33, 40}), 2);
    EXPECT_GT(F87Used::maxDiff(a, std::vector<uint8_t>{10, 20, 30, 0}), 2);
    EXPECT_EQ(F87Used::maxDiff(a, std::vector<uint8_t>{10, 20, 30}), 255);
}

struct HeadCase {
    std::vector<uint8_t> report;
    bool frame;
    bool allowed;
};

TEST(FeatureWhitelist, OnlyTheFamilysHeadsPass) {
    const std::vector<HeadCase> cases = {
        {{0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01}, true, true},
        {{0x09, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01, 0xFF}, true, true},  // G5 report id
        {{0x08, 0x0A, 0x7A, 0x01}, true, true},
        {{0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06}, false, true},  // the model query
        {{0x06, 0x04, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01}, false, false},
        {{0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A}, false, false},  // cut short
        {{0x06, 0x08, 0x00, 0x00, 0x02, 0x00, 0x7A, 0x01}, false, false},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeatureTable::frameHead(c.report), c.frame) << ::testing::PrintToString(c.report);
        EXPECT_EQ(FeatureTable::whitelisted(c.report), c.allowed)
            << ::testing::PrintToString(c.report);
    }
}

}  // namespace
}  // namespace ovik
