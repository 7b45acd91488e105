#include "drivers/k20/k20_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drivers/common/quit_hand_back.h"
#include "drivers/k20/sim/sim_k20.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/loop_sleeps.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

struct K20LinkTest : ::testing::Test {
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create();
    platform::ScopedHidService use{hid};
    sim::SimK20 speaker{*hid};
    K20Link link;

    // The output reports the speaker's command interface took.
    std::vector<Bytes> outputs() const {
        std::vector<Bytes> out;
        for (const auto& r : speaker.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
};

Bytes padded(Bytes b) {
    b.resize(64, 0);
    return b;
}

TEST_F(K20LinkTest, QueryWritesTheRequestAndAnswersTheBlock) {
    sim::SimK20::State st;
    st.flags = 0xC5;
    st.eq = 1;
    st.brightness = 42;
    speaker.setState(st);
    const auto block = link.call([&] { return link.query(0x00); });
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, (Bytes{0xC5, 1, 1, 42, 56, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0], padded({0xBC, 0xAA, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00}));
    // The 35-byte interface is never opened.
    EXPECT_EQ(speaker.otherInterface()->opensEver(), 0);
    EXPECT_EQ(speaker.strange(), 0);
}

TEST_F(K20LinkTest, SetWritesWithoutWaiting) {
    EXPECT_TRUE(link.call([&] { return link.set(0x07, Bytes{3}); }));
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0], padded({0xBC, 0xAA, 0x01, 0x00, 0x02, 0x00, 0x02, 0x07, 0x03}));
    EXPECT_EQ(speaker.state().lightMode, 3);
    const auto sent =
        link.call([&] { return link.send(K20::set, 0x01, Bytes{2}, false, std::nullopt); });
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->empty());
    // A write the speaker refused is no setting written.
    speaker.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(link.call([&] { return link.set(0x07, Bytes{4}); }));
    EXPECT_EQ(speaker.state().lightMode, 3);
}

TEST_F(K20LinkTest, CommandsOutsideTheWhitelistAreNeverWritten) {
    const auto answer =
        link.call([&] { return link.send(K20::set, 0x04, Bytes{1}, false, std::nullopt); });
    EXPECT_FALSE(answer);
    const auto notify =
        link.call([&] { return link.send(K20::notify, 0x20, {}, false, std::nullopt); });
    EXPECT_FALSE(notify);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(K20LinkTest, OversizedPayloadIsRefusedNotWritten) {
    const auto answer =
        link.call([&] { return link.send(K20::set, 0x28, Bytes(56, 0x41), false, std::nullopt); });
    EXPECT_FALSE(answer);
    EXPECT_TRUE(outputs().empty());
    const auto ok =
        link.call([&] { return link.send(K20::set, 0x28, Bytes(55, 0x41), false, std::nullopt); });
    EXPECT_TRUE(ok);
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].size(), 64u);
    EXPECT_EQ(outputs()[0][62], 0x41);
    EXPECT_EQ(outputs()[0][63], 0x00);
}

TEST_F(K20LinkTest, NotificationDuringAWaitCallsBackAndDoesNotEndIt) {
    std::atomic<int> code{-1};
    link.setOnNotify([&](uint8_t c) { code = c; });
    // The speaker sends a notification and a reply to another parameter
    // before the one the link waits for.
    speaker.device()->onOutput([](platform::SimDevice& dev, const platform::SimReport&) {
        dev.pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x01, 0x00, 0x04, 0x20}));
        dev.pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x02, 0x00, 0x01, 0x01, 0x66}));
        dev.pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x03, 0x00, 0x01, 0x11, 0x09, 0x08}));
    });
    const auto answer = link.call([&] { return link.query(0x11); });
    EXPECT_EQ(answer, (Bytes{0x09, 0x08}));
    EXPECT_EQ(code.load(), 0x20);
}

TEST_F(K20LinkTest, ReplyLengthsAreBoundedByTheReport) {
    speaker.setSilent(true);
    speaker.device()->onOutput([](platform::SimDevice& dev, const platform::SimReport& r) {
        // Parameter 0: length byte 0; parameter 1: a length past the end;
        // parameter 0x11: another parameter first, then the right one.
        Bytes reply{0xBC, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x01, r.bytes[7], 7, 7, 7};
        if (r.bytes[7] == 0x01) reply[4] = 0xF0;
        if (r.bytes[7] == 0x11) {
            Bytes other = reply;
            other[7] = 0x12;
            other[4] = 2;
            dev.pushInput(other);
            reply[4] = 2;
        }
        dev.pushInput(reply);
    });
    EXPECT_EQ(link.call([&] { return link.query(0x00); }), Bytes{});
    EXPECT_EQ(link.call([&] { return link.query(0x01); }), (Bytes{7, 7, 7}));
    EXPECT_EQ(link.call([&] { return link.query(0x11); }), (Bytes{7}));
}

// A speaker that sends many reports around the answer: replies to other
// parameters before and after it, and a reply that came while nothing was
// asked. The answer is the reply to this question, whatever came with it.
TEST_F(K20LinkTest, TheAnswerIsFoundAmongManyOtherReplies) {
    speaker.setSilent(true);
    speaker.device()->onOutput([](platform::SimDevice& dev, const platform::SimReport& r) {
        if (r.bytes[7] != 0x11) return;
        for (int i = 0; i < 40; ++i)
            dev.pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x02, 0x00, 0x01, 0x12, uint8_t(i)}));
        dev.pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x03, 0x00, 0x01, 0x11, 0x09, 0x08}));
        for (int i = 0; i < 40; ++i)
            dev.pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x02, 0x00, 0x01, 0x13, uint8_t(i)}));
    });
    EXPECT_EQ(link.call([&] { return link.query(0x11); }), (Bytes{0x09, 0x08}));
    // The replies to parameter 0x12 that came with that answer are not taken
    // for a later question about 0x12, which the speaker leaves unanswered.
    EXPECT_FALSE(link.call(
        [&] { return link.send(K20::request, 0x12, {}, false, K20::request, 0.05); }));
}

// A speaker that floods replies to the question, more than the link keeps:
// the first of them answers it.
TEST_F(K20LinkTest, AFloodOfAnswersGivesTheFirst) {
    speaker.setSilent(true);
    speaker.device()->onOutput([](platform::SimDevice& dev, const platform::SimReport& r) {
        if (r.bytes[7] != 0x11) return;
        for (int i = 0; i < 100; ++i)
            dev.pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x02, 0x00, 0x01, 0x11, uint8_t(i)}));
    });
    EXPECT_EQ(link.call([&] { return link.query(0x11); }), Bytes{0x00});
    EXPECT_EQ(outputs().size(), 1u);
}

TEST_F(K20LinkTest, MalformedInputOnlyCountsAndDebugKeepsTwenty) {
    const uint64_t before = K20Link::rawCount();
    link.call([&] { (void)link.query(0x00); });
    speaker.device()->onOutput([](platform::SimDevice& dev, const platform::SimReport&) {
        dev.pushInput(Bytes{0xBC, 0xAA, 1, 0, 1, 0, 1, 0});  // 8 bytes
        dev.pushInput(Bytes{0xBC, 0x55, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0});
    });
    const auto r =
        link.call([&] { return link.send(K20::request, 0, {}, false, K20::request, 0.1); });
    EXPECT_FALSE(r);
    EXPECT_EQ(K20Link::rawCount(), before + 3);
    EXPECT_EQ(K20Link::rawLast(), (Bytes{0xBC, 0x55, 1, 0, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(link.debugRx().size(), 1u);

    speaker.device()->onOutput({});
    for (int i = 0; i < 25; ++i) speaker.notify(uint8_t(i));
    link.call([&] { (void)link.send(K20::request, 0, {}, false, K20::request, 0.05); });
    const auto rx = link.debugRx();
    ASSERT_EQ(rx.size(), 20u);
    EXPECT_EQ(rx.front()[6], 5);
    EXPECT_EQ(rx.back()[6], 24);
}

// Each exchange tries the speaker anew, with no gap between attempts, and
// says nothing of its absence: whoever asked tells the user.
TEST_F(K20LinkTest, UnpluggedSpeakerAnswersNothingAtOnceAndReopensLater) {
    testing_support::LogCapture log;
    speaker.device()->unplug();
    speaker.otherInterface()->unplug();
    EXPECT_FALSE(K20::isPresent());
    EXPECT_FALSE(link.call([&] { return link.query(0x00); }));
    EXPECT_FALSE(link.call([&] { return link.query(0x00); }));
    speaker.device()->plug();
    EXPECT_TRUE(K20::isPresent());
    EXPECT_TRUE(link.call([&] { return link.query(0x00); }));
    EXPECT_EQ(log.count("[K20]"), 0u);
}

TEST_F(K20LinkTest, WriteErrorDropsTheDeviceAndTheNextCallReopens) {
    testing_support::LogCapture log;
    link.call([&] { (void)link.query(0x00); });
    EXPECT_EQ(speaker.device()->opensEver(), 1);
    speaker.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(link.call([&] { return link.query(0x00); }));
    EXPECT_FALSE(link.call([&] { return link.isOpen(); }));
    EXPECT_EQ(speaker.device()->openCount(), 0);
    EXPECT_EQ(log.count("[K20] 发送失败 "), 1u);
    EXPECT_TRUE(link.call([&] { return link.query(0x00); }));
    EXPECT_EQ(speaker.device()->opensEver(), 2);
}

// The quit's clock: it stands still until `ready` says so, so the quit's
// deadline cannot pass while the link still holds its exchange or its
// hand-back still runs; tells waitUntilWaiting() when the quit first sleeps
// (it closed every fence before). Standing still, it lets the other threads
// have the processor rather than spin through the quit's turns.
class QuitTime final : public platform::Clock {
  public:
    explicit QuitTime(std::function<bool()> ready) : ready_(std::move(ready)) {}
    double now() const override { return clock_.now(); }
    void sleepFor(double s) override {
        bool late = false;
        {
            std::lock_guard lock(mu_);
            if (!waited_) since_ = std::chrono::steady_clock::now();
            waited_ = true;
            // A safety net, not a measure: a link that never lets its
            // exchange go fails the test, and the time runs from then on.
            if (!gaveUp_ &&
                std::chrono::steady_clock::now() - since_ > testing_support::kWaitLimit) {
                gaveUp_ = late = true;
            }
        }
        cv_.notify_all();
        if (late) ADD_FAILURE() << "the quit's clock stood still for the link in vain";
        if (gaveUp_ || ready_()) {
            clock_.advance(s);
        } else {
            std::this_thread::yield();
        }
    }
    // Whether the quit began waiting within the limit.
    bool waitUntilWaiting() {
        std::unique_lock lock(mu_);
        return testing_support::waitOn(
            cv_, lock, [this] { return waited_; }, "the quit to begin waiting");
    }

  private:
    std::function<bool()> ready_;
    platform::FakeClock clock_;
    std::mutex mu_;  // guards waited_ and since_
    std::condition_variable cv_;
    bool waited_ = false;
    std::chrono::steady_clock::time_point since_{};
    std::atomic<bool> gaveUp_{false};
};

// A quit that begins while a query waits for its reply ends the wait: a
// reply that comes after the quit began is not taken, the quit closes the
// speaker after the exchange, and no exchange writes anything after it.
TEST_F(K20LinkTest, AQuitDuringAWaitEndsItAndClosesTheSpeakerAfterIt) {
    speaker.setSilent(true);
    testing_support::Gate written;
    speaker.device()->onOutput(
        [&](platform::SimDevice&, const platform::SimReport&) { written.open(); });
    std::promise<std::optional<Bytes>> answer;
    std::atomic<bool> returned{false};
    link.async([&] {
        answer.set_value(link.query(0x00));
        returned = true;
    });
    ASSERT_TRUE(written.wait("the query to reach the speaker"));
    const size_t sent = outputs().size();

    // The speaker is closed by the hand-back, which the quit counts as done
    // only once it has returned: its time stands still until then. A time
    // that ran on once the speaker was closed would pass the quit's stall
    // limit in the turns it takes while the hand-back's thread, preempted
    // between the close and its return, has not yet told the quit.
    std::atomic<bool> handedBack{false};
    QuitTime time([&] {
        return returned.load() && speaker.device()->openCount() == 0 && handedBack.load();
    });
    QuitHandBack::Outcome out;
    testing_support::JoinedThread quit({}, [&] {
        out = QuitHandBack::run(time, QuitHandBack::kCap,
                                [&](const std::string& tag) {
                                    if (tag == "K20") handedBack = true;
                                });
    });
    EXPECT_TRUE(time.waitUntilWaiting());
    // The reply the query waits for, after the quit began.
    speaker.device()->pushInput(padded({0xBC, 0xAA, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x5A}));
    quit.join();

    std::future<std::optional<Bytes>> answered = answer.get_future();
    ASSERT_TRUE(testing_support::ready(answered, "the query's answer"));
    EXPECT_EQ(answered.get(), std::nullopt);
    EXPECT_TRUE(out.busy.empty());
    EXPECT_TRUE(out.unfinished.empty());
    EXPECT_NE(std::find(out.done.begin(), out.done.end(), "K20"), out.done.end());
    EXPECT_EQ(speaker.device()->openCount(), 0);
    EXPECT_FALSE(link.call([&] { return link.query(0x00); }));
    EXPECT_EQ(outputs().size(), sent) << "nothing written after the quit";
}

TEST_F(K20LinkTest, JobsRunInOrderOneAtATime) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        link.async([&, i] {
            order.push_back(i);
            // A job that waits turns the loop; the next job must not start.
            (void)link.query(0x00);
            order.push_back(i);
        });
    }
    link.call([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
}

// A job that waits for a reply turns the link's loop, and the stop runs in
// that turn: the thread must still end, not sleep on in its idle wait.
TEST_F(K20LinkTest, AStopWhileAJobWaitsForAReplyEndsTheThread) {
    std::promise<void> waiting;
    std::atomic<bool> answered{false};
    link.async([&] {
        waiting.set_value();
        // As a query does while its reply is out.
        (void)platform::RunLoop::current()->runFor(30, [&] { return answered.load(); });
    });
    ASSERT_TRUE(testing_support::ready(waiting.get_future(), "the job to begin waiting"));
    auto stopped = std::async(std::launch::async, [&] { link.stop(); });
    // A bound only against a hang; the stop itself takes no time.
    if (stopped.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the link thread did not end after stop()";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_FALSE(answered.load());
}

// Between jobs the link thread has nothing to do, speaker or not: it sleeps
// with no deadline until a job comes or the link stops.
TEST(K20LinkThread, RestsBetweenJobsWithoutWakingOnItsOwn) {
    auto hid = platform::SimHid::create();
    platform::ScopedHidService use{hid};
    testing_support::LoopSleeps sleeps("k20.link");
    auto link = std::make_unique<K20Link>();
    link->call([] {});
    ASSERT_TRUE(sleeps.waitFor(1, "the link thread to rest after a job"));
    const size_t before = sleeps.seconds().size();
    link->call([] {});
    ASSERT_TRUE(sleeps.waitFor(before + 1, "the link thread to rest after another job"));
    for (const double s : sleeps.seconds()) {
        EXPECT_TRUE(std::isinf(s)) << "the link thread slept at most " << s << " s";
    }
    testing_support::endsWithin("the resting link's stop", [&] { link->stop(); });
}

// The stop ends the link thread whenever it comes: right after the start and
// while it rests (while a job waits is above).
TEST(K20LinkThread, AStopBeforeOrWhileItRestsEndsTheThread) {
    for (const bool resting : {false, true}) {
        SCOPED_TRACE(resting);
        auto hid = platform::SimHid::create();
        platform::ScopedHidService use{hid};
        testing_support::LoopSleeps sleeps("k20.link");
        auto link = std::make_unique<K20Link>();
        if (resting) {
            link->call([] {});
            ASSERT_TRUE(sleeps.waitFor(1, "the link thread to rest"));
        }
        testing_support::endsWithin(resting ? "the resting link's end" : "the new link's end",
                                    [&] { link.reset(); });
    }
}

}  // namespace
}  // namespace ovik
