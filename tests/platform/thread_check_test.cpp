// The thread rules of the code: a call from the wrong thread reaches the
// failure handler (in debug builds), one from the right thread does not.
#include "platform/threads/thread_check.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/threads/serial_queue.h"

namespace ovik::platform {
namespace {

// What the handler was told; written by whichever thread broke a rule, read
// after that thread was joined.
std::vector<std::string> g_broken;

void record(const char* rule, const std::source_location& where) {
    g_broken.push_back(std::string(rule) + " @" + std::to_string(where.line()));
}

// The handler in place for one test, the previous one back after it.
struct Recording {
    ThreadCheckFailure before = setThreadCheckFailure(&record);
    Recording() { g_broken.clear(); }
    ~Recording() { (void)setThreadCheckFailure(before); }
};

void onOtherThread(const std::function<void()>& fn) {
    std::thread t(fn);
    t.join();
}

TEST(ThreadCheck, EachRuleHoldsOnItsThreadAndBreaksOnAnother) {
    if (!kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    Recording rec;
    // Right threads: nothing reported.
    assertMainThread();
    onOtherThread([] { assertNotMainThread(); });
    onOtherThread([] {
        markPlayerThread();
        assertPlayerThread();
    });
    EXPECT_TRUE(g_broken.empty());

    // Wrong threads: each rule reported once, with the line of the call.
    const int mainLine = __LINE__ + 1;
    onOtherThread([] { assertMainThread(); });
    const int offLine = __LINE__ + 1;
    assertNotMainThread();
    const int playerLine = __LINE__ + 1;
    assertPlayerThread();
    EXPECT_EQ(g_broken, (std::vector<std::string>{
                            "main thread @" + std::to_string(mainLine),
                            "off the main thread @" + std::to_string(offLine),
                            "player thread @" + std::to_string(playerLine),
                        }));
}

TEST(ThreadCheck, APlayerMarkBelongsToItsThreadAndCanBeTakenBack) {
    EXPECT_FALSE(isPlayerThread());
    bool marked = false, unmarked = true, other = true;
    onOtherThread([&] {
        markPlayerThread();
        marked = isPlayerThread();
        onOtherThread([&] { other = isPlayerThread(); });
        markPlayerThread(false);
        unmarked = isPlayerThread();
    });
    EXPECT_TRUE(marked);
    EXPECT_FALSE(other) << "a thread started by a player thread is no player thread";
    EXPECT_FALSE(unmarked);
    EXPECT_FALSE(isPlayerThread());
    EXPECT_TRUE(isMainThread());
}

TEST(ThreadCheck, WaitingOnAQueueFromItsOwnThreadIsReported) {
    if (!kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    Recording rec;
    SerialQueue q("ovik.test.check");
    assertNotOnQueue(q.isCurrent());
    EXPECT_TRUE(g_broken.empty());
    ASSERT_TRUE(q.sync([&] { assertNotOnQueue(q.isCurrent()); }));
    ASSERT_EQ(g_broken.size(), 1u);
    EXPECT_EQ(g_broken[0].rfind("not on the queue's own thread @", 0), 0u) << g_broken[0];
}

TEST(ThreadCheckDeathTest, WithoutAHandlerAWrongThreadEndsTheProcessNamingTheRule) {
    if (!kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(onOtherThread([] { assertMainThread(); }),
                 "called off its thread \\(main thread\\)");
    EXPECT_DEATH(assertPlayerThread(), "called off its thread \\(player thread\\)");
}

}  // namespace
}  // namespace ovik::platform
