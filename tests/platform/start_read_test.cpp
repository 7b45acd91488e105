// A store read once at the start on a queue of its own: whoever takes the
// store first gets what that read made, on no other thread than the queue's,
// and a read that never ran there is made in place.
#include "platform/files/start_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/threads/serial_queue.h"
#include "support/gate.h"

namespace ovik::platform {
namespace {

struct Read {
    int n = 0;
    std::thread::id by;
};

class StartReadTest : public testing::Test {
  protected:
    // Every read made counts; each makes an object of its own.
    StartRead<Read> reads{[this] {
        auto* r = new Read{++made, std::this_thread::get_id()};
        kept.emplace_back(r);
        return r;
    }};
    std::atomic<int> made{0};
    std::vector<std::unique_ptr<Read>> kept;
};

TEST_F(StartReadTest, TheTakerGetsTheQueuesReadAndMakesNone) {
    const std::string label = "ovik.test.start-read.begun";
    testing_support::Gate hold;
    sharedQueue(label).async([&hold] { (void)hold.wait("the test to let the queue go"); });
    reads.begin(label);
    reads.begin(label);  // a second start asks for nothing more
    EXPECT_EQ(made.load(), 0) << "the read runs on its queue, behind what it holds";
    hold.open();
    const Read* r = reads.take();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->n, 1);
    EXPECT_NE(r->by, std::this_thread::get_id());
    EXPECT_EQ(reads.take(), r) << "every taker gets the one store";
    EXPECT_EQ(made.load(), 1);
}

TEST_F(StartReadTest, WithoutAStartTheTakerReadsInPlace) {
    const Read* r = reads.take();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->by, std::this_thread::get_id());
    EXPECT_EQ(made.load(), 1);
}

TEST_F(StartReadTest, AReadTheQueueNeverRanIsMadeInPlace) {
    const std::string label = "ovik.test.start-read.refused";
    // The quit began: the queue takes no more work.
    ASSERT_TRUE(sharedQueue(label).drainFor(5.0));
    reads.begin(label);
    const Read* r = reads.take();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->by, std::this_thread::get_id());
    EXPECT_EQ(made.load(), 1);
}

}  // namespace
}  // namespace ovik::platform
