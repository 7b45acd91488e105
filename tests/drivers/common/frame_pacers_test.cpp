/*
 * Checks when the two frame pacers wait and, for the Nexus one, whether a frame goes out at all.
 * All but the last test hand the pacer a clock and a wait function from FakeTime, so a wait is
 * recorded instead of slept and moves the clock on. Both pacers keep 40 ms between slots, and the
 * slot time they remember from one call decides the wait of the next.
 */
#include "drivers/common/frame_pacers.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovik {
namespace {

// A clock moved by hand; every wait is recorded and moves it on.
struct FakeTime {
    double t = 100.0;
    std::vector<double> waits;

    // Both functions capture this, so the FakeTime has to outlive the pacer and stay where it is;
    // the tests declare it first for that reason.
    NexusFramePacer::Now now() {
        return [this] { return t; };
    }
    NexusFramePacer::Wait wait() {
        return [this](double s) {
            waits.push_back(s);
            // Without this step a pacer that reads the clock after its wait would still see the
            // time before it.
            t += s;
        };
    }
};

TEST(NexusFramePacerTest, FirstCallAndCallAfterResetDoNotWait) {
    FakeTime ft;
    NexusFramePacer p(ft.now(), ft.wait());
    EXPECT_TRUE(p.shouldSend(false, [] { return 0.0; }));
    EXPECT_TRUE(ft.waits.empty());
    p.reset();
    // Only 1 ms after the first call: without the reset this call would wait the other 39 ms.
    ft.t += 0.001;
    EXPECT_TRUE(p.shouldSend(false, [] { return 0.0; }));
    EXPECT_TRUE(ft.waits.empty());
}

struct SlotCase {
    double gap;     // seconds between the two calls
    double waited;  // what the second call waits; 0 for no wait
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << "gap " << c.gap << " s";
}

class PacerSlotTest : public testing::TestWithParam<SlotCase> {};

TEST_P(PacerSlotTest, SecondCallWaitsForTheRestOfTheSlot) {
    const SlotCase c = GetParam();
    {
        // Each pacer gets a fresh clock and runs the same case, so both are held to the same slot
        // length.
        FakeTime ft;
        NexusFramePacer p(ft.now(), ft.wait());
        (void)p.shouldSend(false, [] { return 0.0; });
        ft.t += c.gap;
        (void)p.shouldSend(false, [] { return 0.0; });
        // No wait means that the function is not called at all; a call with 0 seconds would be
        // recorded and fail.
        if (c.waited == 0) {
            EXPECT_TRUE(ft.waits.empty());
        } else {
            ASSERT_EQ(ft.waits.size(), 1u);
            // Near and not equal, because sums such as 100.0 + 0.010 are not exact in a double.
            EXPECT_NEAR(ft.waits[0], c.waited, 1e-9);
        }
    }
    {
        FakeTime ft;
        Dk108FramePacer p(ft.now(), ft.wait());
        p.pace();
        ft.t += c.gap;
        p.pace();
        if (c.waited == 0) {
            EXPECT_TRUE(ft.waits.empty());
        } else {
            ASSERT_EQ(ft.waits.size(), 1u);
            EXPECT_NEAR(ft.waits[0], c.waited, 1e-9);
        }
    }
}

// Gap and wait add up to 0.040 until the slot is used up. The rows 0.039 and 0.040 sit on either
// side of that edge, and 0.050 shows that a late call is not made to wait.
INSTANTIATE_TEST_SUITE_P(Gaps, PacerSlotTest,
                         testing::Values(SlotCase{0.010, 0.030}, SlotCase{0.0, 0.040},
                                         SlotCase{0.039, 0.001}, SlotCase{0.040, 0.0},
                                         SlotCase{0.050, 0.0}));

TEST(NexusFramePacerTest, TheSlotStartsAfterTheWaitNotBeforeIt) {
    FakeTime ft;
    NexusFramePacer p(ft.now(), ft.wait());
    (void)p.shouldSend(false, [] { return 0.0; });  // slot at 100.00
    ft.t += 0.01;
    (void)p.shouldSend(false, [] { return 0.0; });  // waits to 100.04, slot there
    ft.t += 0.01;                                   // 100.05
    (void)p.shouldSend(false, [] { return 0.0; });
    // Had the second slot been counted from 100.01, before its wait, the third call at 100.05
    // would find 40 ms gone and not wait.
    ASSERT_EQ(ft.waits.size(), 2u);
    EXPECT_NEAR(ft.waits[1], 0.03, 1e-9);
}

// The frame's state and the seconds its callback reports, then the expected answer and whether the
// callback should be called.
struct KeepAliveCase {
    bool unchanged;
    double since;
    bool send;
    bool asked;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const KeepAliveCase& c, std::ostream* os) {
    *os << (c.unchanged ? "unchanged" : "changed") << " after " << c.since << " s";
}

class KeepAliveTest : public testing::TestWithParam<KeepAliveCase> {};

TEST_P(KeepAliveTest, UnchangedFramesGoOutOnlyAsKeepAlive) {
    const KeepAliveCase c = GetParam();
    FakeTime ft;
    NexusFramePacer p(ft.now(), ft.wait());
    bool asked = false;
    // The callback notes that it ran: a changed frame is sent without asking how long ago the last
    // one went out.
    EXPECT_EQ(p.shouldSend(c.unchanged,
                           [&] {
                               asked = true;
                               return c.since;
                           }),
              c.send);
    EXPECT_EQ(asked, c.asked);
}

// The limit is inclusive: 0.149 s holds an unchanged frame back, 0.15 s lets it through.
INSTANTIATE_TEST_SUITE_P(Rows, KeepAliveTest,
                         testing::Values(KeepAliveCase{true, 0.149, false, true},
                                         KeepAliveCase{true, 0.15, true, true},
                                         KeepAliveCase{true, 3.0, true, true},
                                         KeepAliveCase{false, 0.0, true, false}));

TEST(NexusFramePacerTest, AnUnchangedFrameStillUsesUpItsSlot) {
    FakeTime ft;
    NexusFramePacer p(ft.now(), ft.wait());
    EXPECT_FALSE(p.shouldSend(true, [] { return 0.0; }));
    // Nothing was sent at 100.00, yet the call at 100.01 waits the remaining 30 ms.
    ft.t += 0.01;
    EXPECT_FALSE(p.shouldSend(true, [] { return 0.0; }));
    ASSERT_EQ(ft.waits.size(), 1u);
    EXPECT_NEAR(ft.waits[0], 0.03, 1e-9);
}

TEST(Dk108FramePacerTest, MarkStartMovesTheSlotToTheLaterReading) {
    FakeTime ft;
    Dk108FramePacer p(ft.now(), ft.wait());
    p.pace();  // slot at 100.000
    ft.t += 0.025;
    p.markStart();  // slot at 100.025, nothing waited
    EXPECT_TRUE(ft.waits.empty());
    ft.t += 0.005;
    p.pace();  // 40 ms from 100.025
    // The call comes at 100.030 and waits until 100.065. Counted from the first slot it would have
    // waited only 10 ms.
    ASSERT_EQ(ft.waits.size(), 1u);
    EXPECT_NEAR(ft.waits[0], 0.035, 1e-9);
}

TEST(FramePacerDefaultsTest, DefaultClockAndSleepPaceOnTheRealClock) {
    // Only that the defaults exist and keep the slot order; no durations asserted.
    Dk108FramePacer p;
    p.pace();
    p.markStart();
    NexusFramePacer n;
    EXPECT_TRUE(n.shouldSend(false, [] { return 0.0; }));
}

}  // namespace
}  // namespace ovik
