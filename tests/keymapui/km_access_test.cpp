// The keymap window's access check: a check asked for while another runs
// is not lost, so the answer shown never predates the ask.
#include "keymapui/km_access.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "support/gui_app.h"

namespace ovik {
namespace {

TEST(KMAccessCheck, ACheckAskedForDuringAnotherRunsAfterIt) {
    testing_support::guiApp();
    bool granted = true;
    int probes = 0;
    std::deque<std::function<void()>> worker;  // the checks waiting to run
    KMAccess::Env env;
    env.probe = [&] {
        ++probes;
        KMAccess::State s;
        s.checked = true;
        s.granted = granted;
        return s;
    };
    env.offMain = [&](std::function<void()> fn) { worker.push_back(std::move(fn)); };
    KMAccess access(std::move(env));
    int told = 0;
    QObject::connect(&access, &KMAccess::changed, [&] { ++told; });

    access.check();
    ASSERT_EQ(worker.size(), 1u);
    // The access goes while the first check waits; the window asks again.
    granted = false;
    access.check();
    access.check();
    EXPECT_EQ(worker.size(), 1u) << "one check at a time";
    EXPECT_TRUE(access.checking());

    auto first = std::move(worker.front());
    worker.pop_front();
    first();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(access.checking()) << "the later ask runs after it";
    ASSERT_EQ(worker.size(), 1u);

    auto second = std::move(worker.front());
    worker.pop_front();
    second();
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(access.checking());
    EXPECT_FALSE(access.granted()) << "the answer follows the last ask";
    EXPECT_TRUE(worker.empty()) << "two asks during one check make one more, not two";
}

}  // namespace
}  // namespace ovik
