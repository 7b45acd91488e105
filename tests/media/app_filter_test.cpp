#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "effects/meters.h"
#include "platform/threads/clock.h"
#include "platform/audio/feeder_capture.h"

namespace ovik {
namespace {

using Stream = platform::AudioCapture::Stream;

struct FilterRig {
    platform::FakeClock clock;
    std::shared_ptr<platform::FeederCapture> feeder = std::make_shared<platform::FeederCapture>();
    AudioMeter meter{clock, feeder};

    // One watchdog second, the meter kept wanted.
    void second() {
        meter.touch();
        clock.advance(1.0);
        meter.settle();
    }
};

// With a filter, capture hears only the chosen applications' streams (and
// sub-processes named after them), never this process's own, in id order.
TEST(AudioAppFilter, HearsOnlyTheChosenApplications) {
    FilterRig rig;
    rig.feeder->setStreams({{7, 100, "org.player", true},
                            {3, 101, "org.player.renderer", false},
                            {5, 102, "org.playerx", true},
                            {9, 103, "org.other", true},
                            {4, int32_t(::getpid()), "org.player", true}});
    rig.meter.setAppFilter(std::vector<std::string>{"org.player"});
    EXPECT_TRUE(rig.meter.filterOn());
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_TRUE(rig.feeder->running());
    EXPECT_EQ(rig.feeder->heard(), (std::vector<uint32_t>{3, 7}));
}

// No chosen application plays yet: nothing is captured and the meter waits;
// within a second of one appearing, capture starts on it. A changed set of
// streams restarts capture on the new set.
TEST(AudioAppFilter, WaitsForAChosenApplicationAndFollowsItsStreams) {
    FilterRig rig;
    rig.feeder->setStreams({{9, 103, "org.other", true}});
    rig.meter.setAppFilter(std::vector<std::string>{"org.player", "org.music"});
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_FALSE(rig.feeder->running());
    EXPECT_EQ(rig.feeder->starts(), 0);
    EXPECT_FALSE(rig.meter.problem()) << "waiting is not a failure";
    rig.second();
    EXPECT_EQ(rig.feeder->starts(), 0);

    rig.feeder->setStreams({{9, 103, "org.other", true}, {12, 200, "org.music", true}});
    rig.second();
    EXPECT_TRUE(rig.feeder->running());
    EXPECT_EQ(rig.feeder->heard(), (std::vector<uint32_t>{12}));

    rig.feeder->setStreams({{12, 200, "org.music", true}, {13, 201, "org.player", true}});
    rig.second();
    EXPECT_EQ(rig.feeder->heard(), (std::vector<uint32_t>{12, 13}));
    EXPECT_EQ(rig.feeder->starts(), 2);
    // An unchanged set keeps the capture running as it is.
    rig.second();
    rig.second();
    EXPECT_EQ(rig.feeder->starts(), 2);
}

// Changing the filter stops a running capture; the next touch starts with
// the new choice. The same list in another order changes nothing.
TEST(AudioAppFilter, ChangingTheFilterRestartsOnTheNextTouch) {
    FilterRig rig;
    rig.feeder->setStreams({{1, 100, "org.a", true}, {2, 101, "org.b", true}});
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_TRUE(rig.feeder->heard().empty()) << "no filter: all sound";
    rig.meter.setAppFilter(std::vector<std::string>{"org.b", "org.a"});
    rig.meter.settle();
    EXPECT_FALSE(rig.feeder->running());
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_EQ(rig.feeder->heard(), (std::vector<uint32_t>{1, 2}));
    const int starts = rig.feeder->starts();
    rig.meter.setAppFilter(std::vector<std::string>{"org.a", "org.b"});
    rig.meter.settle();
    EXPECT_TRUE(rig.feeder->running());
    EXPECT_EQ(rig.feeder->starts(), starts);
    // An empty list means all sound again.
    rig.meter.setAppFilter(std::vector<std::string>{});
    EXPECT_FALSE(rig.meter.filterOn());
    rig.meter.settle();
}

TEST(AudioAppFilter, ProcsListsMatchingStreamsSorted) {
    FilterRig rig;
    rig.feeder->setStreams(
        {{30, 1, "a.b", true}, {10, 2, "a.b.c", true}, {20, 3, "a.bc", true}, {5, 4, "", true}});
    EXPECT_EQ(rig.meter.procs({"a.b"}), (std::vector<uint32_t>{10, 30}));
    EXPECT_TRUE(rig.meter.procs({}).empty());
    EXPECT_EQ(rig.meter.audioProcs().size(), 4u);
}

}  // namespace
}  // namespace ovik
