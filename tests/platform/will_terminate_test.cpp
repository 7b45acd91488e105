#include "platform/session/will_terminate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovik::platform {
namespace {

class WillTerminateTest : public testing::Test {
protected:
    void SetUp() override { WillTerminate::resetForTesting(); }
    void TearDown() override { WillTerminate::resetForTesting(); }
};

TEST_F(WillTerminateTest, RunsLiveObserversOnceInOrder) {
    std::vector<std::string> calls;
    auto a = WillTerminate::observe([&] { calls.push_back("a"); });
    auto dropped = WillTerminate::observe([&] { calls.push_back("dropped"); });
    auto b = WillTerminate::observe([&] { calls.push_back("b"); });
    dropped.reset();

    EXPECT_FALSE(WillTerminate::posted());
    WillTerminate::post();
    WillTerminate::post();
    EXPECT_TRUE(WillTerminate::posted());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

// The remapping engine's observer stops the event tap, which drops the tap's
// own observer and frees the tap with it: that observer must not run after.
TEST_F(WillTerminateTest, AnObserverDroppedByAnEarlierOneIsNotCalled) {
    std::vector<std::string> calls;
    WillTerminate::Token later;
    auto first = WillTerminate::observe([&] {
        calls.push_back("first");
        later.reset();
    });
    later = WillTerminate::observe([&] { calls.push_back("later"); });
    auto last = WillTerminate::observe([&] { calls.push_back("last"); });
    WillTerminate::post();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
}

TEST_F(WillTerminateTest, AnObserverMayRegisterAnotherWithoutDeadlock) {
    int inner = 0;
    WillTerminate::Token late;
    auto outer = WillTerminate::observe([&] { late = WillTerminate::observe([&] { ++inner; }); });
    WillTerminate::post();
    EXPECT_TRUE(late != nullptr);
    EXPECT_EQ(inner, 0);  // registered after the post began: not part of it
}

}  // namespace
}  // namespace ovik::platform
