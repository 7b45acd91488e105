#include "platform/will_terminate.h"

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
