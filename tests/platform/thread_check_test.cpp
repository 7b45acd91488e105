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

void record(const char* rule, const CallSite& where) {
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

// The stand-in for std::source_location (used where the library lacks it)
// names the caller's place, not its own or the function's with the default.
BuiltinCallSite placeOfCall(BuiltinCallSite where = BuiltinCallSite::current()) {
    return where;
}

// The line of the call inside callerOfPlaceOfCall.
unsigned g_innerLine = 0;

void callerOfPlaceOfCall(BuiltinCallSite* out) {
    g_innerLine = __LINE__ + 1;
    *out = placeOfCall();
}

TEST(ThreadCheck, TheBuiltinCallSiteNamesTheCallersFileLineAndFunction) {
    const unsigned line = __LINE__ + 1;
    const BuiltinCallSite here = placeOfCall();
    EXPECT_EQ(here.line(), line);
    const std::string file = here.file_name();
    EXPECT_TRUE(file.ends_with("tests/platform/thread_check_test.cpp")) << file;

    BuiltinCallSite inner;
    callerOfPlaceOfCall(&inner);
    EXPECT_EQ(std::string(inner.function_name()), "callerOfPlaceOfCall");
    EXPECT_EQ(inner.line(), g_innerLine);
}

TEST(ThreadCheckDeathTest, WithoutAHandlerAWrongThreadEndsTheProcessNamingTheRule) {
    if (!kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(onOtherThread([] { assertMainThread(); }),
                 "called off its thread \\(main thread\\)");
    EXPECT_DEATH(assertPlayerThread(), "called off its thread \\(player thread\\)");
    // The report names the caller's file and line, whichever call site the
    // library gives.
    const std::string line = std::to_string(__LINE__ + 1);
    EXPECT_DEATH(assertPlayerThread(), "\\(player thread\\): [^ ]*thread_check_test\\.cpp:" + line + " ");
}

}  // namespace
}  // namespace ovik::platform
