/*
 * Checks the helpers that name, start and reschedule threads by asking pthread and the Linux
 * kernel, from inside the affected thread, what really changed. Tests that rename or reschedule a
 * thread do so on one of their own, so the test runner's thread keeps its name and priority, and
 * they join it before reading its results. Detached threads can't be joined; they report through a
 * promise or a counter under a mutex, and the test waits for that.
 */
#include "platform/threads/thread_util.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/deadline.h"

namespace ovik::platform {
namespace {

// Linux allows 16 bytes for a thread name including the closing zero, which leaves 15. A cut must
// not split a UTF-8 character: 13 letters and a 3-byte character make 16, so the character goes;
// 12 letters and the same character make exactly 15, so it stays and only the "x" after it is
// lost.
TEST(ThreadUtilTest, NamesAreCutToFifteenBytesOnCharacterBoundaries) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"lights.log", "lights.log"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"sixteen.bytes.xx", "sixteen.bytes.x"},
        {"lights.k99-v3-wireless", "lights.k99-v3-w"},
        // "lights.键盘" is 7 + 6 bytes; the next 3-byte character would end at
        // byte 16, so it is left out whole.
        {"lights.键盘灯", "lights.键盘"},
        {"abcdefghijklm键", "abcdefghijklm"},
        {"abcdefghijkl键x", "abcdefghijkl键"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(threadNameCut(c.in), c.out);
        EXPECT_LE(threadNameCut(c.in).size(), 15u);
    }
}

TEST(ThreadUtilTest, SetsTheCallingThreadsName) {
    std::string got;
    std::thread t([&] {
        // pthread_setname_np rejects a name that is too long instead of shortening it, so the cut
        // has to happen before the name is set.
        setCurrentThreadName("lights.k99-v3-wireless");
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        got = buf;
    });
    t.join();
    EXPECT_EQ(got, "lights.k99-v3-w");
}

// On Linux the nice value belongs to the single thread, so the kernel's thread id is passed where
// a process id would normally go.
int currentNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST(ThreadUtilTest, ADetachedStartRunsOnANamedThreadThatIsDetachedFromItsStart) {
    struct Seen {
        std::thread::id id;
        std::string name;
        // Matches neither detach state, so a failed query below makes the test fail instead of
        // passing by chance.
        int detachState = -1;
    };
    std::promise<Seen> seen;
    ASSERT_TRUE(startDetached("ovik.quit.longer.name", [&seen] {
        Seen s;
        s.id = std::this_thread::get_id();
        char name[16] = {};
        (void)::pthread_getname_np(::pthread_self(), name, sizeof name);
        s.name = name;
        pthread_attr_t attr;
        // Reads the attributes of the running thread, not those it was asked to start with. The
        // filled-in object holds resources and has to be destroyed.
        if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
            (void)::pthread_attr_getdetachstate(&attr, &s.detachState);
            (void)::pthread_attr_destroy(&attr);
        }
        seen.set_value(s);
    }));
    std::future<Seen> seenFuture = seen.get_future();
    // Checked before get(), which would block forever if the thread never reported.
    ASSERT_TRUE(testing_support::ready(seenFuture, "the detached thread to report"));
    const Seen s = seenFuture.get();
    EXPECT_NE(s.id, std::this_thread::get_id());
    EXPECT_EQ(s.name, "ovik.quit.longe");
    EXPECT_EQ(s.detachState, PTHREAD_CREATE_DETACHED);
}

// Hand-backs of absent boards end at once; starting hundreds of them in a row
// must not touch a thread that already ended.
TEST(ThreadUtilTest, ManyDetachedStartsThatEndAtOnceAllRun) {
    constexpr int kThreads = 300;
    // Shared with the threads: one that comes late finds it still there.
    struct Count {
        std::mutex mu;  // guards ran
        std::condition_variable cv;
        int ran = 0;
    };
    const auto count = std::make_shared<Count>();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(startDetached("ovik.quit", [count] {
            std::lock_guard lock(count->mu);
            ++count->ran;
            count->cv.notify_all();
        }));
    }
    // The wait needs the lock to test the count, and holds it again on return, so the read after
    // it is guarded too.
    std::unique_lock lock(count->mu);
    EXPECT_TRUE(testing_support::waitOn(
        count->cv, lock, [&] { return count->ran == kThreads; }, "every detached thread to run"));
    EXPECT_EQ(count->ran, kThreads);
}

TEST(ThreadUtilTest, RealtimeThenStandardRestoresTheThread) {
    // Whatever this machine allows, the thread ends where it started.
    std::thread t([] {
        const int niceBefore = currentNice();
        const RealtimeResult r = makeCurrentThreadRealtime();
        int policy = -1;
        sched_param sp{};
        pthread_getschedparam(pthread_self(), &policy, &sp);
        // Which outcome occurs depends on the rights this process has, so each is accepted but
        // must match what the kernel reports.
        switch (r.mode) {
            case RealtimeMode::RoundRobin:
                EXPECT_EQ(policy, SCHED_RR);
                EXPECT_EQ(sp.sched_priority, r.priority);
                EXPECT_EQ(r.rrError, 0);
                break;
            case RealtimeMode::Nice:
                EXPECT_EQ(policy, SCHED_OTHER);
                EXPECT_NE(r.rrError, 0);
                // In this mode the priority is a nice value, where lower means more urgent; hence
                // it may not be above the starting one.
                EXPECT_EQ(currentNice(), r.priority);
                EXPECT_LE(r.priority, niceBefore);
                break;
            case RealtimeMode::Unchanged:
                EXPECT_EQ(policy, SCHED_OTHER);
                EXPECT_NE(r.rrError, 0);
                EXPECT_NE(r.niceError, 0);
                EXPECT_EQ(currentNice(), niceBefore);
                break;
        }
        EXPECT_FALSE(r.describe().empty());

        const StandardResult s = makeCurrentThreadStandard();
        EXPECT_TRUE(s.ok) << s.error;
        pthread_getschedparam(pthread_self(), &policy, &sp);
        EXPECT_EQ(policy, SCHED_OTHER);
        // The policy alone isn't enough: the nice value must also return to what it was before the
        // change.
        EXPECT_EQ(currentNice(), niceBefore);
    });
    t.join();
}

TEST(ThreadUtilTest, EachOutcomeIsReportedOnce) {
    RealtimeResult first;
    RealtimeResult second;
    // Two fresh threads go through the same change, so the second can know that its outcome was
    // already reported only from state kept across threads. The first one's flag is not checked,
    // since an earlier test in this process may already have met the same mode.
    for (RealtimeResult* out : {&first, &second}) {
        std::thread t([out] {
            *out = makeCurrentThreadRealtime();
            (void)makeCurrentThreadStandard();
        });
        t.join();
    }
    ASSERT_EQ(first.mode, second.mode);
    EXPECT_FALSE(second.firstOfMode);
}

TEST(ThreadUtilTest, BatchPriorityGoesToSchedBatchAndBackUp) {
    std::thread t([] {
        int policy = -1;
        sched_param sp{};
        EXPECT_TRUE(setCurrentThreadPriority(ThreadPriority::batch));
        pthread_getschedparam(pthread_self(), &policy, &sp);
        EXPECT_EQ(policy, SCHED_BATCH);
        // Returning to the interactive level must bring back the normal policy on the same thread,
        // not merely succeed.
        EXPECT_TRUE(setCurrentThreadPriority(ThreadPriority::interactive));
        pthread_getschedparam(pthread_self(), &policy, &sp);
        EXPECT_EQ(policy, SCHED_OTHER);
    });
    t.join();
}

}  // namespace
}  // namespace ovik::platform
