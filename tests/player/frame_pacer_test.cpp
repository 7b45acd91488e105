// The player's waits where they run the run loop for real time: each
// deadline counts from the one before, not from when the thread woke, so a
// late wake never shifts the frames after it. The run loop's sleeps are
// watched through its sleep hook, which also plays the late wake: it moves
// the test's clock past the deadline and ends the sleep.
#include "player/frame_pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_check.h"

namespace ovik {
namespace {

// What the sleep hook sees and does; the hook is a plain function, so it
// finds these here. One test thread at a time uses them.
platform::FakeClock* gClock = nullptr;
std::vector<double>* gSleeps = nullptr;
double gLate = 0;

// The loop tells its sleep as it measures it on the real clock, a little
// short of what the pacer asked for the time it took to get here: the
// hundredth of a second the pacer's waits are made of is what it asked.
void lateWake(double seconds) {
    if (gSleeps == nullptr || gClock == nullptr) return;
    const double asked = std::round(seconds * 100) / 100;
    gSleeps->push_back(asked);
    gClock->advance(asked + gLate);
    platform::RunLoop::current()->stop();
}

struct HookScope {
    HookScope(platform::FakeClock& clock, std::vector<double>& sleeps, double late) {
        gClock = &clock;
        gSleeps = &sleeps;
        gLate = late;
        before = platform::RunLoop::setSleepHookForTesting(lateWake);
    }
    ~HookScope() {
        (void)platform::RunLoop::setSleepHookForTesting(before);
        gClock = nullptr;
        gSleeps = nullptr;
    }
    platform::RunLoop::SleepHook before;
};

// Frames of 0.4 s, each wake 0.1 s late: the first deadline is 0.4 s after
// the first frame shipped; the next ones stay on the 0.4 s grid from there,
// so each sleep is 0.3 s (the time the wake came late is not added to the
// next frame's wait).
TEST(FramePacerTest, EachDeadlineCountsFromTheLastDeadlineNotFromALateWake) {
    const platform::PlayerThreadScope player;
    platform::FakeClock clock(100.0);
    std::vector<double> sleeps;
    FramePacer pacer = FramePacer::timedByRunLoop(clock);
    {
        const HookScope hook(clock, sleeps, 0.1);
        for (int frame = 0; frame < 4; ++frame) {
            pacer.beginStep();
            pacer.frameWait(0.4, 0.0, clock.now());
        }
    }
    EXPECT_EQ(sleeps, (std::vector<double>{0.4, 0.3, 0.3, 0.3}));
    // Four frames on the grid, the last wake 0.1 s late.
    EXPECT_NEAR(clock.now(), 100.0 + 4 * 0.4 + 0.1, 1e-9);
}

// A wake later than a whole frame keeps no schedule it cannot meet: the
// next deadline starts afresh from that frame's shipping instead of sending
// the missed frames back to back.
TEST(FramePacerTest, AWakeLateByMoreThanAFrameStartsTheScheduleAfresh) {
    const platform::PlayerThreadScope player;
    platform::FakeClock clock(100.0);
    std::vector<double> sleeps;
    FramePacer pacer = FramePacer::timedByRunLoop(clock);
    {
        const HookScope hook(clock, sleeps, 0.5);
        for (int frame = 0; frame < 3; ++frame) {
            pacer.beginStep();
            pacer.frameWait(0.4, 0.05, clock.now());
        }
    }
    // Due at 100.8, woken at 100.9: afresh, 0.4 s from shipping each time.
    EXPECT_EQ(sleeps, (std::vector<double>{0.4, 0.4, 0.4}));
}

}  // namespace
}  // namespace ovik
