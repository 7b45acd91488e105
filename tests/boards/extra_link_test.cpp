/*
 * Checks a link that paints extra LEDs with the colour of another slot before handing the frame to
 * an inner link. The parameterised cases send one patterned frame and compare what the recording
 * link received with a frame worked out independently from the expected pairs. The remaining tests
 * use the same recorder to see that the other operations pass straight through, except that
 * stopping becomes a release.
 */
#include "boards/extra_link.h"

#include <gtest/gtest.h>

#include <memory>

#include "recording_link.h"

namespace ovik {
namespace {

// The step of 7 is odd, so byte values repeat only after 256 positions, and two slots share all
// three bytes only when 256 slots apart. Every slot in these frames thus has its own colour, and a
// copy from the wrong source shows up.
Frame rampFrame(size_t bytes = kFrameBytes) {
    Frame f(bytes);
    for (size_t i = 0; i < bytes; ++i) f[i] = static_cast<uint8_t>(i * 7 + 1);
    return f;
}

struct CopyCase {
    const char* what;
    ExtraLink::Pairs pairs;
    size_t frameBytes;
    // (LED, source) pairs expected to have been copied; every other byte must
    // be unchanged.
    ExtraLink::Pairs copied;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.what;
}

class ExtraLinkCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ExtraLinkCopy, CopiesOnlyPairsInsideTheFrame) {
    const CopyCase& c = GetParam();
    auto inner = std::make_shared<test::RecordingLink>();
    ExtraLink link(inner, c.pairs);
    const Frame in = rampFrame(c.frameBytes);
    const Frame before = in;

    ASSERT_TRUE(link.send(in));
    ASSERT_EQ(inner->frames.size(), 1u);
    const Frame& out = inner->frames[0];
    EXPECT_EQ(in, before) << "the received frame must not be modified";
    ASSERT_EQ(out.size(), in.size());

    // Sources are read from `in`, not from `expected`, so the order of the pairs cannot matter.
    Frame expected = in;
    for (auto [led, src] : c.copied) {
        for (int i = 0; i < 3; ++i) expected[led * 3 + i] = in[src * 3 + i];
    }
    EXPECT_EQ(out, expected) << c.what;
}

// The standard frame holds slots 0 to 127, which puts 127 and 128 on either side of the limit. The
// 8-byte frame ends inside slot 2, which would need bytes 6 to 8. INT64_MAX times three overflows,
// so an index must be ruled out before it is turned into a byte offset.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ExtraLinkCopy,
    ::testing::Values(
        CopyCase{"LED 100 shows slot 3", {{100, 3}}, kFrameBytes, {{100, 3}}},
        CopyCase{"LED beyond the frame is skipped", {{130, 3}}, kFrameBytes, {}},
        CopyCase{"source beyond the frame is skipped", {{5, 128}}, kFrameBytes, {}},
        CopyCase{"negative LED and source are skipped", {{-1, 3}, {4, -2}}, kFrameBytes, {}},
        CopyCase{"last slot of the frame is usable",
                 {{127, 0}, {0, 127}},
                 kFrameBytes,
                 {{127, 0}, {0, 127}}},
        CopyCase{
            "huge indices do not wrap around", {{INT64_MAX, 1}, {2, INT64_MAX}}, kFrameBytes, {}},
        // Sources come from the frame as received, so a chain does not carry
        // on: LED 11 gets slot 10's original colour.
        CopyCase{"sources read the received frame",
                 {{10, 2}, {11, 10}},
                 kFrameBytes,
                 {{10, 2}, {11, 10}}},
        CopyCase{"a longer calibration frame reaches LED 150", {{150, 3}}, 3 * 160, {{150, 3}}},
        CopyCase{"a frame cut mid-slot drops that slot", {{2, 0}}, 8, {}}));

TEST(ExtraLink, StoppedReleasesTheInnerLinkInsteadOfStoppingIt) {
    auto inner = std::make_shared<test::RecordingLink>();
    ExtraLink link(inner, {{100, 3}});
    FrameLink& asLink = link;
    asLink.stopped();
    EXPECT_EQ(inner->releases, 1);
    EXPECT_EQ(inner->stops, 0);
}

TEST(ExtraLink, ForwardsEveryOtherOperation) {
    auto inner = std::make_shared<test::RecordingLink>();
    ExtraLink link(inner, {{100, 3}});
    EXPECT_EQ(link.inner, inner);

    // Running with both values catches a wrapper that answers with a constant.
    for (bool v : {true, false}) {
        inner->isConnected = v;
        inner->sendResult = v;
        inner->barsResult = v;
        inner->paced = v;
        inner->beforeResult = v;
        EXPECT_EQ(link.connected(), v);
        EXPECT_EQ(link.send(Frame(kFrameBytes)), v);
        EXPECT_EQ(link.sendBars(Bars{1, 6, 3}), v);
        EXPECT_EQ(link.selfPaced(), v);
        EXPECT_EQ(link.beforeRender([v] { return v; }), v);
        EXPECT_EQ(inner->newPressSeen, v) << "the callback must reach the inner link";
        link.hint(v);
    }
    inner->interval = 0.0125;
    EXPECT_DOUBLE_EQ(link.frameInterval(), 0.0125);
    link.release();

    EXPECT_EQ(inner->frames.size(), 2u);
    ASSERT_EQ(inner->bars.size(), 2u);
    EXPECT_EQ(inner->bars[0], (Bars{1, 6, 3}));
    EXPECT_EQ(inner->hints, (std::vector<bool>{true, false}));
    EXPECT_EQ(inner->beforeRenders, 2);
    // The single release comes from the explicit call above; nothing else in the two rounds may
    // add one.
    EXPECT_EQ(inner->releases, 1);
    EXPECT_EQ(inner->stops, 0);
}

}  // namespace
}  // namespace ovik
