// The menu's speaker row and the state file's speaker line come through the
// standard hooks from the one speaker controller.
#include <gtest/gtest.h>

#include "app/shell_hooks.h"
#include "drivers/k20/sim/sim_k20.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

TEST(ShellHooksK20, TheSpeakerRowFollowsTheSpeakersPresence) {
    auto hid = platform::SimHid::create();
    platform::ScopedHidService use(hid);
    const auto hooks = ShellHooks::standard();
    ASSERT_TRUE(hooks.speakerPresent);
    ASSERT_TRUE(hooks.speakerMenuStatus);
    ASSERT_TRUE(hooks.speakerStateDump);
    ASSERT_TRUE(hooks.speakerRefresh);
    EXPECT_FALSE(hooks.speakerPresent());
    // Absent: the refresh queues nothing and nothing was read.
    hooks.speakerRefresh();
    EXPECT_EQ(hooks.speakerMenuStatus(), "读取中…");
    EXPECT_TRUE(hooks.speakerStateDump().starts_with("raw=")) << hooks.speakerStateDump();
    EXPECT_NE(hooks.speakerStateDump().find(" loaded=false "), std::string::npos);

    sim::SimK20 speaker(*hid);
    EXPECT_TRUE(hooks.speakerPresent());
    speaker.device()->unplug();
    speaker.otherInterface()->unplug();
    EXPECT_FALSE(hooks.speakerPresent());
}

}  // namespace
}  // namespace ovik
