/*
 * Pins down what a link gets when it implements only the required operations, and what the
 * discarding SoakLink answers. Both are asked mostly through the same questions, so a changed
 * interface default shows up in both tests.
 */
#include "boards/frame_link.h"

#include <gtest/gtest.h>

#include "recording_link.h"

namespace ovik {
namespace {

TEST(FrameLinkDefaults, MinimalLinkGetsTheInterfaceDefaults) {
    test::MinimalLink link;
    FrameLink& asLink = link;

    asLink.stopped();
    EXPECT_EQ(link.releases, 1) << "stopped() must fall back to release()";
    EXPECT_FALSE(asLink.sendBars(Bars{1, 2, 3}));
    EXPECT_DOUBLE_EQ(asLink.frameInterval(), 0.025);
    EXPECT_FALSE(asLink.selfPaced());
    asLink.hint(true);
    bool called = false;
    EXPECT_FALSE(asLink.beforeRender([&] {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called) << "the default beforeRender must not ask for new presses";
    // Still one, so neither the hint nor the other calls release the link a second time.
    EXPECT_EQ(link.releases, 1);
}

// Releasing and stopping leave it connected, so it can go on taking frames.
TEST(SoakLink, AcceptsAndDropsEverything) {
    SoakLink link;
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(link.send(Frame(kFrameBytes, 7)));
    link.release();
    link.stopped();
    EXPECT_TRUE(link.connected());
    EXPECT_FALSE(link.sendBars(Bars{6, 6}));
    EXPECT_DOUBLE_EQ(link.frameInterval(), 0.025);
    EXPECT_FALSE(link.selfPaced());
    bool called = false;
    EXPECT_FALSE(link.beforeRender([&] {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ovik
