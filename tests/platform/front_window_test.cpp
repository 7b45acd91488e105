/*
 * Checks that the X11 front-window service reports no window and no screens when no display can be
 * reached, and that a replacement service can be installed and removed again.
 */
#include "platform/screen/front_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace ovik::platform {
namespace {

using test::ScopedEnv;

TEST(FrontWindows, WithoutADisplayThereIsNoWindowAndNoScreen) {
    for (const char* display : {static_cast<const char*>(nullptr), "", ":4711"}) {
        ScopedEnv env("DISPLAY", display);
        auto x11 = makeX11FrontWindows();
        EXPECT_FALSE(x11->front()) << (display ? display : "(unset)");
        EXPECT_TRUE(x11->screens().empty()) << (display ? display : "(unset)");
    }
}

TEST(FrontWindows, TheInstalledServiceCanBeReplacedAndPutBack) {
    auto fake = std::make_shared<FakeFrontWindowService>();
    fake->setFront(FrontWindow{.pid = 9, .app = "Game", .width = 10, .height = 20});
    installFrontWindows(fake);
    EXPECT_EQ(frontWindows(), fake);
    EXPECT_EQ(frontWindows()->front()->app, "Game");
    installFrontWindows(nullptr);
    // The local pointer still keeps the fake alive here, so a different result cannot be a new
    // object at the same address.
    EXPECT_NE(frontWindows(), fake);
}

}  // namespace
}  // namespace ovik::platform
