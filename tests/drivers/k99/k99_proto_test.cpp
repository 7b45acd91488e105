#include "drivers/k99/k99_proto.h"

#include <gtest/gtest.h>

#include <vector>

#include "drivers/k99/k99_rows.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
namespace P = K99Proto;
using k99rows::expected;
using k99rows::kCableRows;
using k99rows::kReceiverRows;

// Walks a run the way a link does and builds each report.
std::vector<Bytes> walk(const Bytes& frame, size_t payload, bool overlap) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < frame.size();) {
        const P::Slice s = P::sliceAt(frame.size(), payload, overlap, at);
        P::Report r{};
        EXPECT_TRUE(P::build(P::kKeys, s.offset, std::span(frame).subspan(s.offset, s.n), r));
        out.emplace_back(r.begin(), r.end());
        at = s.offset + s.n;
    }
    return out;
}

TEST(K99ProtoTest, ReceiverFrameIsEightReportsOf48) {
    const auto reports = walk(Bytes(384, 0x01), P::kRxPayload, false);
    ASSERT_EQ(reports.size(), kReceiverRows.size());
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i], expected(kReceiverRows[i])) << i;
}

TEST(K99ProtoTest, CableFrameEndsWithAnOverlappingFullReport) {
    const auto reports = walk(Bytes(384, 0x01), P::kCablePayload, true);
    ASSERT_EQ(reports.size(), kCableRows.size());
    for (size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i], expected(kCableRows[i])) << i;
}

struct SliceCase {
    size_t length, payload;
    bool overlap;
    std::vector<P::Slice> slices;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const SliceCase& c, std::ostream* os) {
    *os << "length " << c.length << ", payload " << c.payload << (c.overlap ? ", overlapping" : "");
}

class K99SliceTest : public testing::TestWithParam<SliceCase> {};

TEST_P(K99SliceTest, Walk) {
    const SliceCase& c = GetParam();
    std::vector<P::Slice> got;
    for (size_t at = 0; at < c.length;) {
        got.push_back(P::sliceAt(c.length, c.payload, c.overlap, at));
        at = got.back().offset + got.back().n;
    }
    EXPECT_EQ(got, c.slices);
}

INSTANTIATE_TEST_SUITE_P(Rows, K99SliceTest,
                         testing::Values(
                             // Shorter than one payload: one report, on both kinds of link.
                             SliceCase{30, 48, false, {{0, 30}}},
                             SliceCase{30, 54, true, {{0, 30}}}, SliceCase{0, 54, true, {}},
                             // The receiver's last report is just shorter; a cable's overlaps.
                             SliceCase{100, 48, false, {{0, 48}, {48, 48}, {96, 4}}},
                             SliceCase{100, 54, true, {{0, 54}, {46, 54}}},
                             SliceCase{108, 54, true, {{0, 54}, {54, 54}}},
                             // A 62-LED side bar (186 bytes).
                             SliceCase{186, 48, false, {{0, 48}, {48, 48}, {96, 48}, {144, 42}}},
                             // A 30-LED bar (90 bytes).
                             SliceCase{90, 48, false, {{0, 48}, {48, 42}}},
                             SliceCase{90, 54, true, {{0, 54}, {36, 54}}}));

TEST(K99ProtoTest, ChecksumCoversHeaderCountOffsetAndDataOnly) {
    P::Report r{};
    const Bytes data = {0x10, 0x20, 0x30};
    ASSERT_TRUE(P::build(P::kSideDC, 0x1234, data, r));
    // 03 + 34 + 12 + 00 + 10 + 20 + 30 = 0xA9; bytes 0 to 3 are not in it.
    EXPECT_EQ(r[3], 0xA9);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 11),
              (Bytes{0x55, 0xDC, 0x00, 0xA9, 0x03, 0x34, 0x12, 0x00, 0x10, 0x20, 0x30}));
    EXPECT_TRUE(std::all_of(r.begin() + 11, r.end(), [](uint8_t b) { return b == 0; }));
}

TEST(K99ProtoTest, ChecksumOfAFullReportKeepsOnlyTheLowByte) {
    struct Case {
        uint8_t fill;
        size_t n;
        uint8_t sum;
    };
    // n + 34 + 12 + 00 + n x fill, worked out by hand:
    //   54 of FF: 0x36 + 0x46 + 54 * 255 = 13894 -> 0x46
    //   48 of FF: 0x30 + 0x46 + 48 * 255 = 12358 -> 0x46
    //   53 of 80: 0x35 + 0x46 + 53 * 128 = 6907  -> 0xFB
    //    7 of 01: 0x07 + 0x46 + 7        = 84    -> 0x54
    //    1 of FE: 0x01 + 0x46 + 254      = 325   -> 0x45
    for (const Case c : {Case{0xFF, 54, 0x46}, Case{0xFF, 48, 0x46}, Case{0x80, 53, 0xFB},
                         Case{0x01, 7, 0x54}, Case{0xFE, 1, 0x45}}) {
        P::Report r{};
        ASSERT_TRUE(P::build(P::kKeys, 0x1234, Bytes(c.n, c.fill), r));
        EXPECT_EQ(r[3], c.sum) << int(c.fill) << " x " << c.n;
        EXPECT_EQ(P::checksum(r), c.sum);
    }
}

struct BuildCase {
    const char* what;
    uint8_t cmd;
    size_t offset;
    size_t n;
    bool ok;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.what;
}

class K99BuildTest : public testing::TestWithParam<BuildCase> {};

TEST_P(K99BuildTest, OnlyWhitelistedCommandsAndCarriableSlices) {
    const BuildCase& c = GetParam();
    P::Report r{};
    EXPECT_EQ(P::build(c.cmd, c.offset, Bytes(c.n, 0x42), r), c.ok) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, K99BuildTest,
    testing::Values(BuildCase{"keys", 0xDD, 0, 48, true}, BuildCase{"side DC", 0xDC, 336, 54, true},
                    BuildCase{"side DF", 0xDF, 0xFFFF, 1, true},
                    BuildCase{"unknown command", 0x05, 0, 10, false},
                    BuildCase{"ack byte DE", 0xDE, 0, 10, false},
                    BuildCase{"command zero", 0x00, 0, 10, false},
                    BuildCase{"offset beyond two bytes", 0xDD, 0x10000, 10, false},
                    BuildCase{"empty slice", 0xDD, 0, 0, false},
                    BuildCase{"longer than a payload", 0xDD, 0, 55, false}));

TEST(K99ProtoTest, ParseReadsBackWhatBuildWrote) {
    P::Report r{};
    const Bytes data = {1, 2, 3, 4, 5};
    ASSERT_TRUE(P::build(P::kSideDF, 0x0150, data, r));
    const auto p = P::parse(r);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cmd, 0xDF);
    EXPECT_EQ(p->offset, 0x0150u);
    EXPECT_EQ(Bytes(p->data.begin(), p->data.end()), data);
    r[3] ^= 1;
    EXPECT_FALSE(P::parse(r));
}

struct AckCase {
    Bytes input;
    bool ack;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const AckCase& c, std::ostream* os) {
    *os << "input";
    for (const auto b : c.input) *os << ' ' << std::hex << int(b) << std::dec;
}

class K99AckTest : public testing::TestWithParam<AckCase> {};

TEST_P(K99AckTest, Acknowledgements) {
    EXPECT_EQ(P::isAck(GetParam().input), GetParam().ack);
}

INSTANTIATE_TEST_SUITE_P(Rows, K99AckTest,
                         testing::Values(AckCase{{0xAA, 0xDC}, true}, AckCase{{0xAA, 0xDD}, true},
                                         AckCase{{0xAA, 0xDF}, true},
                                         AckCase{{0xAA, 0xDD, 0x00, 0x01}, true},
                                         AckCase{{0xAA, 0xDE}, false}, AckCase{{0xAA}, false},
                                         AckCase{{0xAB, 0xDD}, false}, AckCase{{}, false}));

}  // namespace
}  // namespace ovik
