// The keyboards' event nodes: a keyboard slow to open (one waking from power
// saving) holds up nobody who gives the keyboards back or asks about them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/keytap.h"
#include "support/deadline.h"
#include "support/gate.h"

namespace ovik::platform {
namespace {

using testing_support::Gate;
using testing_support::JoinedThread;

TEST(EvdevKeySource, AStopDuringASlowOpenDoesNotWaitForIt) {
    Gate opening;  // the source began opening the keyboard
    Gate opened;   // lets that open end, as a failure
    EvdevNodes nodes;
    nodes.list = [] { return std::vector<std::string>{"/dev/input/event-slow"}; };
    nodes.open = [&](const std::string& node, int) {
        EXPECT_EQ(node, "/dev/input/event-slow");
        opening.open();
        (void)opened.wait("the test to let the keyboard's open end");
        return -1;
    };
    const std::unique_ptr<KeySource> source = makeEvdevKeySourceOn(nodes);
    std::atomic<bool> started{false};
    JoinedThread starting([&] { opened.open(); },
                          [&] {
                              std::string error;
                              started = source->open(error);
                          });
    ASSERT_TRUE(opening.wait("the keyboard's open to begin"));
    // From another thread, so that a wait on the open ends in a failure
    // rather than a hang.
    Gate stopped;
    std::vector<std::string> elsewhere{"not asked"};
    JoinedThread stopping([&] { opened.open(); },
                          [&] {
                              source->setGrabbed(false);
                              elsewhere = source->heldElsewhere();
                              stopped.open();
                          });
    EXPECT_TRUE(stopped.wait("the stop while a keyboard opens"));
    EXPECT_TRUE(elsewhere.empty());
    opened.open();
    stopping.join();
    starting.join();
    EXPECT_TRUE(started) << "a keyboard that does not open leaves the others";
    EXPECT_EQ(source->keyboard(0), std::nullopt);
    source->close();
}

}  // namespace
}  // namespace ovik::platform
