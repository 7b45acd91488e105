// The request/reply inbox of the battery readers: a slice of waiting never
// runs past the reader's deadline, and every report that came in is handed
// over, in order, with the slice it came in.
#include "drivers/common/report_inbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drivers/common/link_time.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

class ReportInboxTest : public testing::Test {
  protected:
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create();
    platform::ScopedHidService service{hid};
    std::shared_ptr<platform::SimDevice> kb =
        hid->add({.vendorId = 0x1234, .productId = 0x0051, .product = "Reader board",
                  .usagePage = 0xFF00, .usage = 1, .maxInputReportSize = 8,
                  .maxOutputReportSize = 8});
    platform::FakeClock clock{50.0};
    std::shared_ptr<LinkTime> time = LinkTime::on(clock);
};

// How long one slice waits, by how much of it the deadline leaves.
struct SliceCase {
    const char* name;
    double left;   // seconds from now to the deadline
    double slice;  // the slice asked for
    double waits;  // what the slice waits
};

class ReportInboxSlice : public ReportInboxTest, public testing::WithParamInterface<SliceCase> {};

TEST_P(ReportInboxSlice, ASliceEndsAtTheDeadlineWhenThatComesFirst) {
    const SliceCase& c = GetParam();
    const auto inbox = ReportInbox::open(kb->ref(), *time);
    ASSERT_NE(inbox, nullptr);
    const double t0 = clock.now();
    (void)inbox->waitSlice(t0 + c.left, c.slice);
    EXPECT_NEAR(clock.now() - t0, c.waits, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Slices, ReportInboxSlice,
    testing::Values(SliceCase{"deadline_inside_the_slice", 0.003, 0.010, 0.003},
                    SliceCase{"deadline_just_inside", 0.0099, 0.010, 0.0099},
                    SliceCase{"deadline_at_the_slice_end", 0.010, 0.010, 0.010},
                    SliceCase{"deadline_beyond_the_slice", 0.5, 0.010, 0.010},
                    SliceCase{"deadline_passed", -0.2, 0.010, 0.0}),
    [](const testing::TestParamInfo<SliceCase>& info) { return std::string(info.param.name); });

TEST_F(ReportInboxTest, ReportsComeWithTheSliceTheyCameInOnce) {
    const auto inbox = ReportInbox::open(kb->ref(), *time);
    ASSERT_NE(inbox, nullptr);
    kb->pushInput(Bytes{0x11, 0x01});
    kb->pushInput(Bytes{0x11, 0x02});
    EXPECT_EQ(inbox->waitSlice(clock.now() + 1.0, 0.002),
              (std::vector<Bytes>{{0x11, 0x01}, {0x11, 0x02}}));
    EXPECT_TRUE(inbox->waitSlice(clock.now() + 1.0, 0.002).empty()) << "handed over once";
    kb->pushInput(Bytes{0x22});
    // Even with the deadline gone, a slice takes what already came.
    EXPECT_EQ(inbox->waitSlice(clock.now() - 1.0, 0.002), (std::vector<Bytes>{{0x22}}));
}

}  // namespace
}  // namespace ovik
