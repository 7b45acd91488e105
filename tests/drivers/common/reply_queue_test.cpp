// The reply queue the request/reply links keep, and their padded writes.
#include "drivers/common/reply_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "drivers/common/link_time.h"

#include "platform/threads/clock.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReplyQueue, KeepsTheNewestUpToItsLimitInArrivalOrder) {
    ReplyQueue q(3);
    for (uint8_t n = 1; n <= 5; ++n) q.push(Bytes{n, uint8_t(n * 10)});
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.pop(), (Bytes{3, 30}));
    EXPECT_EQ(q.pop(), (Bytes{4, 40}));
    EXPECT_EQ(q.pop(), (Bytes{5, 50}));
    EXPECT_FALSE(q.pop());
}

TEST(ReplyQueue, FindLeavesTheMatchAndCountSeesEveryOne) {
    ReplyQueue q(8);
    for (const Bytes& r : {Bytes{0xAA, 1}, Bytes{0xBB, 2}, Bytes{0xAA, 3}}) q.push(r);
    const auto isAA = [](const Bytes& r) { return !r.empty() && r[0] == 0xAA; };
    EXPECT_EQ(q.find(isAA), (Bytes{0xAA, 1}));  // the oldest match
    EXPECT_EQ(q.count(isAA), 2u);
    EXPECT_EQ(q.size(), 3u);
    EXPECT_FALSE(q.find([](const Bytes& r) { return r.size() > 2; }));
    q.clear();
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.count(isAA), 0u);
}

TEST(ReplyQueue, FrontShowsTheOldestAndLeavesIt) {
    ReplyQueue q(2);
    EXPECT_FALSE(q.front());
    for (uint8_t n = 1; n <= 3; ++n) q.push(Bytes{n});
    EXPECT_EQ(q.front(), (Bytes{2}));  // the first one was pushed out
    EXPECT_EQ(q.front(), (Bytes{2}));
    EXPECT_EQ(q.size(), 2u);
    EXPECT_EQ(q.pop(), (Bytes{2}));
    EXPECT_EQ(q.front(), (Bytes{3}));
}

TEST(ReplyQueue, AFilterKeepsOnlyWhatItAcceptsUntilItIsReplaced) {
    ReplyQueue q(8);
    q.keepOnly([](const Bytes& r) { return r.at(0) == 0x2A; });
    for (const Bytes& r : {Bytes{0x2A, 1}, Bytes{0x18, 2}, Bytes{0x2A, 3}}) q.push(r);
    EXPECT_EQ(q.all(), (std::vector<Bytes>{{0x2A, 1}, {0x2A, 3}}));
    q.keepOnly([](const Bytes&) { return false; });
    q.push(Bytes{0x2A, 4});
    EXPECT_EQ(q.size(), 2u) << "refused, and those kept before stay";
    q.keepOnly({});
    q.push(Bytes{0x18, 5});
    EXPECT_EQ(q.all().back(), (Bytes{0x18, 5})) << "no filter: every report";
}

TEST(ReplyQueue, AllListsTheKeptReportsOldestFirstAndLeavesThem) {
    ReplyQueue q(3);
    EXPECT_TRUE(q.all().empty());
    for (uint8_t n = 1; n <= 4; ++n) q.push(Bytes{n, n});
    EXPECT_EQ(q.all(), (std::vector<Bytes>{{2, 2}, {3, 3}, {4, 4}}));
    EXPECT_EQ(q.size(), 3u);
}

// Waits on a fake clock: a wait ends when a report is kept or once advance()
// reached its deadline, never by real time passing.
class ReplyWait : public testing::Test {
  protected:
    platform::FakeClock clock{100.0};
    sim::FakeLinkTime time{clock};
    ReplyQueue q{2};
};

TEST_F(ReplyWait, AReportKeptBeforeTheWaitIsTakenAtOnceOldestFirst) {
    q.push(Bytes{0xAA, 0xDD});
    q.push(Bytes{0xAA, 0xDC});
    // Even with its deadline come already.
    time.advance(1.0);
    EXPECT_EQ(q.waitPop(time, 101.0), (Bytes{0xAA, 0xDD}));
    EXPECT_EQ(q.waitPop(time, 101.0), (Bytes{0xAA, 0xDC}));
    EXPECT_EQ(q.size(), 0u);
}

TEST_F(ReplyWait, AnEmptyQueueAnswersNoneAtTheDeadline) {
    time.advance(0.02);
    const double at = clock.now();
    EXPECT_FALSE(q.waitPop(time, at)) << "the deadline just reached";
    EXPECT_FALSE(q.waitPop(time, at - 0.01)) << "a deadline passed";
    // A report the filter refuses ends no wait.
    q.keepOnly([](const Bytes& r) { return r.at(1) != 0xDE; });
    q.push(Bytes{0xAA, 0xDE});
    EXPECT_FALSE(q.waitPop(time, at));
    q.push(Bytes{0xAA, 0xDF});
    EXPECT_EQ(q.waitPop(time, at), (Bytes{0xAA, 0xDF}));
}

// A link that only counts its answers takes them out unseen; the buffers
// they leave behind carry the next reports, which keep their own bytes and
// length whatever came before.
TEST_F(ReplyWait, TakingCountsTheAnswersAndTheirBuffersCarryOnlyTheNextReports) {
    q.push(Bytes{0xAA, 0xD1, 0x01, 0x02, 0x03});
    q.push(Bytes{0xAA, 0xD2});
    time.advance(1.0);
    EXPECT_TRUE(q.waitTake(time, 101.0)) << "kept before the wait: taken at once";
    EXPECT_EQ(q.front(), (Bytes{0xAA, 0xD2}));
    EXPECT_TRUE(q.waitTake(time, 101.0));
    EXPECT_FALSE(q.waitTake(time, clock.now())) << "nothing kept at the deadline";
    EXPECT_FALSE(q.waitTake(time, clock.now() - 0.01)) << "a deadline passed";

    q.push(Bytes{0xAA});
    q.push(Bytes{0xAA, 0xD3, 0x09});
    EXPECT_EQ(q.all(), (std::vector<Bytes>{{0xAA}, {0xAA, 0xD3, 0x09}}));
    // Pushed out over the limit and cleared: the next ones are still whole.
    q.push(Bytes{0xAA, 0xD4});
    EXPECT_EQ(q.all(), (std::vector<Bytes>{{0xAA, 0xD3, 0x09}, {0xAA, 0xD4}}));
    q.clear();
    q.keepOnly([](const Bytes& r) { return r.size() > 1; });
    q.push(Bytes{0xAB});
    q.push(Bytes{0xAA, 0xD5, 0x07, 0x08});
    EXPECT_EQ(q.all(), (std::vector<Bytes>{{0xAA, 0xD5, 0x07, 0x08}}));
    EXPECT_TRUE(q.waitTake(time, clock.now()));
    EXPECT_EQ(q.size(), 0u);
}

// Link time whose waits end only when their condition holds (after 10 s of
// real time at the latest, so a fault cannot hang the test), and that says
// when the first one has begun.
class HeldTime final : public LinkTime {
  public:
    double now() const override { return 0; }
    void pace(double) override {}
    void runLoop(double) override {}
    void sleep(double) override {}
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double,
                   const std::function<bool()>& done) override {
        if (!told_.exchange(true)) waiting.set_value();
        cv.wait_for(lock, std::chrono::seconds(10), done);
    }
    std::promise<void> waiting;

  private:
    std::atomic<bool> told_{false};
};

TEST(ReplyQueueWait, AReportPushedOnAnotherThreadEndsTheWait) {
    HeldTime time;
    ReplyQueue q(4);
    auto waiting = time.waiting.get_future();
    auto got = std::async(std::launch::async, [&] { return q.waitPop(time, 1.0); });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    q.push(Bytes{0xAA, 0xDD, 0x00, 0x00});
    ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(got.get(), (Bytes{0xAA, 0xDD, 0x00, 0x00}));
    EXPECT_EQ(q.size(), 0u);
}

class PaddedWrite : public testing::Test {
  protected:
    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
};

TEST_F(PaddedWrite, ShortCommandsAreZeroFilledAndLongOnesCut) {
    auto dev =
        hid->add({.vendorId = 1,
                  .productId = 2,
                  .descriptor = platform::HidDescriptorBuilder::vendor(0xFF00, 1, 0, 8, 8, 0)});
    auto h = platform::hidOpen(hid->devices({})[0]);
    ASSERT_TRUE(h);
    EXPECT_EQ(writePadded(*h, Bytes{0x51, 0x29}, 8), platform::HidResult::ok);
    EXPECT_EQ(writePadded(*h, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 8), platform::HidResult::ok);
    const auto out = dev->outputs();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, (Bytes{0x51, 0x29, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(out[1].bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    dev->failWrites(platform::HidResult::timeout, 1);
    EXPECT_EQ(writePadded(*h, Bytes{7}, 8), platform::HidResult::timeout);
}

}  // namespace
}  // namespace ovik
