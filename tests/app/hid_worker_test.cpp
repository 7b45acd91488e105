#include "app/hid_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "boards/key_activity.h"
#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/mchose_rx_link.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "shell_fakes.h"
#include "support/gate.h"
#include "support/loop_sleeps.h"

namespace ovik {
namespace {

using testing_support::MainQueue;

Reading named(std::string n) {
    Reading r;
    r.name = std::move(n);
    return r;
}

// Only the counter is atomic, as the worker raises it during a scan. The readings are set before
// the scan starts and the text is read after its delivery has run, so both stay plain. The query
// built on a Probe keeps a reference to it, so the Probe must outlive the worker.
struct Probe {
    std::atomic<int> calls{0};
    std::vector<Reading> result;
    std::string diag = "(未扫描)";
};

// A query paused while keyboard `key` sleeps; `wireless` as its family
// would declare it.
ReceiverQuery query(Probe& p, std::string key, bool wireless = true) {
    // Names the keyboard whose idleness pauses this query and the setting that holds its limit:
    // key "rx1" gives "lights.rx1.idleMinutes". The wireless flag decides whether a default limit
    // applies when the setting holds none.
    return {.sleeper =
                [key, wireless](const KeyActivity&) {
                    return IdleSubject{key, {"lights." + key + ".idleMinutes", wireless}};
                },
            .prepare = {},
            .scan =
                [&p] {
                    ++p.calls;
                    return p.result;
                },
            .setDiag = [&p](std::string t) { p.diag = std::move(t); }};
}

// The tests create their workers as locals, so each worker ends before the clock, queue and probes
// its closures refer to are destroyed.
class HidWorkerTest : public testing::Test {
  protected:
    platform::FakeClock clock;
    KeyActivity activity{clock};
    MainQueue main;
    Probe mchose, aula, al98, hidpp;

    HidWorkerSources sources() {
        HidWorkerSources s;
        s.activity = &activity;
        s.receivers = {query(mchose, "rx1"), query(aula, "rx2"), query(al98, "rx3")};
        // HID++ carries no sleeper, unlike the receivers, so keyboard activity has no say in
        // whether it runs.
        s.hidpp = [this] {
            ++hidpp.calls;
            return hidpp.result;
        };
        return s;
    }
};

TEST_F(HidWorkerTest, ReadingsComeHidppFirstThenTheReceiversInOrder) {
    hidpp.result = {named("MX")};
    mchose.result = {named("K99")};
    aula.result = {named("F98Pro V3")};
    al98.result = {named("AL98 PRO")};
    HidWorker worker(sources(), main.executor());
    std::vector<std::string> got;
    worker.scan([&](std::vector<Reading> rs) {
        for (auto& r : rs) got.push_back(r.name);
    });
    // The worker may already have finished its queries here. The check relies on busy() staying
    // true until the delivery has run on this thread.
    EXPECT_TRUE(worker.busy());
    // One delivery carries the readings of all four sources together, so a single queued task is
    // expected.
    EXPECT_EQ(main.run(1), 1u);
    EXPECT_FALSE(worker.busy());
    EXPECT_EQ(got, (std::vector<std::string>{"MX", "K99", "F98Pro V3", "AL98 PRO"}));
}

TEST_F(HidWorkerTest, ASecondScanWhileOneRunsIsDropped) {
    // Holds the first scan inside its query, so the second request surely arrives while the first
    // is running. Declared before the worker, it also outlives the thread that waits on it.
    testing_support::Gate release;
    HidWorkerSources s = sources();
    s.hidpp = [&] {
        (void)release.wait("the test to let the first scan go");
        return std::vector<Reading>{named("first")};
    };
    HidWorker worker(std::move(s), main.executor());
    std::vector<std::string> firstGot;
    int secondCalls = 0;
    worker.scan([&](std::vector<Reading> rs) { firstGot.push_back(rs.at(0).name); });
    worker.scan([&](std::vector<Reading>) { ++secondCalls; });
    release.open();
    main.run(1);
    EXPECT_EQ(firstGot, std::vector<std::string>{"first"});
    EXPECT_EQ(secondCalls, 0);
}

// A query waits in the worker's own loop; a stop that ends such a wait must
// still end the worker, or quitting would hang on it.
TEST_F(HidWorkerTest, DestroyingTheWorkerInTheMiddleOfAQueryWaitEndsIt) {
    testing_support::Gate inScan;
    std::atomic<bool> waitEnded{false};
    HidWorkerSources s = sources();
    s.hidpp = [&] {
        // The gate opens just before the wait, so the stop may arrive before runFor has begun or
        // during it. In both cases the wait must end long before its 3600 seconds.
        inScan.open();
        platform::RunLoop::current()->runFor(3600);  // ended by the destructor's stop
        waitEnded = true;
        return std::vector<Reading>{};
    };
    auto worker = std::make_unique<HidWorker>(std::move(s), main.executor());
    worker->scan([](std::vector<Reading>) {});
    EXPECT_TRUE(inScan.wait("the scan to begin its wait"));
    worker.reset();  // returns once the worker thread has ended
    EXPECT_TRUE(waitEnded.load());
}

// Between scans the worker has nothing to do: it sleeps with no deadline
// until work comes or it is stopped, however long the program runs.
TEST_F(HidWorkerTest, TheWorkerRestsBetweenScansWithoutWakingOnItsOwn) {
    // Set up before the worker exists, so that the thread's very first rest is recorded too.
    testing_support::LoopSleeps sleeps("hidpp.worker");
    auto worker = std::make_unique<HidWorker>(sources(), main.executor());
    ASSERT_TRUE(sleeps.waitFor(1, "the worker to rest"));
    worker->scan([](std::vector<Reading>) {});
    EXPECT_EQ(main.run(1), 1u);
    const size_t before = sleeps.seconds().size();
    // Empty work still has to wake the loop, after which the worker must rest again. It must not
    // bring on another scan, which the count of 1 below confirms.
    worker->post([] {});
    ASSERT_TRUE(sleeps.waitFor(before + 1, "the worker to rest after its work"));
    EXPECT_EQ(hidpp.calls.load(), 1);
    // An infinite sleep is one without a deadline. A single finite value would mean the worker
    // wakes on a timer.
    for (const double s : sleeps.seconds()) {
        EXPECT_TRUE(std::isinf(s)) << "the worker slept at most " << s << " s";
    }
    testing_support::endsWithin("the resting worker's end", [&] { worker.reset(); });
}

// Destroying the worker ends its thread whenever it comes: before the
// thread first rests and while it rests (the middle of a query is above).
TEST_F(HidWorkerTest, DestroyingTheWorkerEndsItBeforeAndWhileItRests) {
    // With resting false nothing is waited for, so the destructor can come before the thread has
    // reached its loop. With true, the first recorded rest proves it got there.
    for (const bool resting : {false, true}) {
        SCOPED_TRACE(resting);
        testing_support::LoopSleeps sleeps("hidpp.worker");
        auto worker = std::make_unique<HidWorker>(sources(), main.executor());
        if (resting) {
            ASSERT_TRUE(sleeps.waitFor(1, "the worker to rest"));
        }
        testing_support::endsWithin(resting ? "the resting worker's end" : "the new worker's end",
                                    [&] { worker.reset(); });
    }
}

TEST_F(HidWorkerTest, ASleepingKeyboardsReceiverIsNotAsked) {
    // rx1 is touched before the clock moves and rx2 after, so at the scan they have been idle for
    // 750 and 0 seconds; rx3 is never touched.
    activity.touch("rx1");
    clock.advance(12 * 60 + 30);  // a wireless keyboard's idle limit is 2 minutes by default
    activity.touch("rx2");
    HidWorker worker(sources(), main.executor());
    worker.scan([](std::vector<Reading>) {});
    main.run(1);
    EXPECT_EQ(mchose.calls, 0);
    // 750 / 60 is 12.5, and the text gives the 12 whole minutes.
    EXPECT_EQ(mchose.diag, "键盘 12 分钟没按键,暂停查询让它休眠");
    EXPECT_EQ(aula.calls, 1) << "its keyboard was just used";
    EXPECT_EQ(al98.calls, 1) << "an untracked keyboard is never idle";
    EXPECT_EQ(hidpp.calls, 1) << "HID++ is never paused";
}

TEST_F(HidWorkerTest, AKeyboardWithoutAnIdleDefaultNeverPausesItsQuery) {
    Probe wired;
    HidWorkerSources s = sources();
    s.receivers = {query(wired, "cable", /*wireless=*/false)};
    activity.touch("cable");
    clock.advance(24 * 3600);
    HidWorker worker(std::move(s), main.executor());
    worker.scan([](std::vector<Reading>) {});
    main.run(1);
    EXPECT_EQ(wired.calls, 1);
    // The probe's scan writes no text of its own, so the unchanged initial value shows that the
    // worker reported no pause even after a full day of idleness.
    EXPECT_EQ(wired.diag, "(未扫描)");
}

// The program's own queries, through the worker: each family's keyboard
// pauses its receiver's query while it sleeps.
TEST_F(HidWorkerTest, TheProgramsQueriesPauseWhileTheirFamiliesKeyboardsSleep) {
    // Replaces the HID service before the standard sources are used and, declared ahead of the
    // worker, stays in place until that thread has ended.
    platform::ScopedHidService noDevices{platform::SimHid::create(clock)};
    HidWorkerSources s = HidWorkerSources::standard();
    s.activity = &activity;
    // Leaves the HID++ source empty, so the scan consists of the receivers' queries alone.
    s.hidpp = {};
    activity.touch(catalog::k99()->id);
    activity.touch(catalog::al98pro24g()->id);
    clock.advance(12 * 60 + 30);
    // These texts are shared by the whole program. Resetting them keeps a text left by an earlier
    // test from satisfying the checks below.
    Mchose::setDiag("(未扫描)");
    Aula::setDiag("(未扫描)");
    AL98Rx::setDiag("(未扫描)");
    HidWorker worker(std::move(s), main.executor());
    worker.scan([](std::vector<Reading>) {});
    main.run(1);
    EXPECT_EQ(Mchose::diag(), "键盘 12 分钟没按键,暂停查询让它休眠");
    EXPECT_EQ(AL98Rx::diag(), "键盘 12 分钟没按键,暂停查询让它休眠");
    // The no-receiver text, in place of the pause text, shows that this query did run: its
    // keyboard was not touched above, so it was not idle.
    EXPECT_EQ(Aula::diag(), "没有狼蛛接收器") << "its keyboard is tracked from this scan on";
}

TEST_F(HidWorkerTest, AScanWithNothingFoundStillCompletes) {
    HidWorker worker(sources(), main.executor());
    int calls = 0;
    // Starts with one reading, so an empty list at the end proves that the callback replaced it.
    std::vector<Reading> got{named("x")};
    worker.scan([&](std::vector<Reading> rs) {
        ++calls;
        got = std::move(rs);
    });
    main.run(1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got.empty());
}

TEST(HidWorkerIdleText, CountsWholeMinutes) {
    // 779 seconds are just short of 13 minutes and must not be rounded up; likewise 59 seconds
    // count as 0 minutes.
    EXPECT_EQ(idleSkipText(12 * 60 + 59), "键盘 12 分钟没按键,暂停查询让它休眠");
    EXPECT_EQ(idleSkipText(59), "键盘 0 分钟没按键,暂停查询让它休眠");
}

TEST_F(HidWorkerTest, ALookRunsOnTheWorkerAfterAScanAndAnswersOnTheMainThread) {
    std::thread::id lookedOn;
    std::vector<std::string> order;
    std::mutex orderMu;  // guards order
    hidpp.result = {named("Mouse")};
    HidWorker w(sources(), main.executor());
    std::vector<Reading> readings;
    w.scan([&](std::vector<Reading> r) { readings = std::move(r); });
    std::optional<DeviceAnswers> got;
    w.look(
        [&] {
            lookedOn = std::this_thread::get_id();
            std::lock_guard lock(orderMu);
            // Records the scan count at the moment the look runs. A look that overtook the scan
            // queued before it would write 0 here.
            order.push_back("look after " + std::to_string(hidpp.calls.load()) + " scan");
            // Neighbouring fields differ, so an answer that slipped into the next field would fail
            // the checks below.
            return DeviceAnswers{.access = false, .f98 = true, .f98Wired = false,
                                 .g87Rx1kOnly = true, .speaker = false};
        },
        [&](DeviceAnswers a) { got = a; });
    // The scan's readings, then the look's answers, on this thread.
    EXPECT_EQ(main.run(2), 2u);
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(lookedOn, std::this_thread::get_id());
    // A default-constructed id belongs to no thread, so this shows that lookedOn was really set.
    EXPECT_NE(lookedOn, std::thread::id());
    EXPECT_EQ(order, std::vector<std::string>{"look after 1 scan"});
    EXPECT_FALSE(got->access);
    EXPECT_TRUE(got->f98);
    EXPECT_FALSE(got->f98Wired);
    EXPECT_TRUE(got->g87Rx1kOnly);
    EXPECT_FALSE(got->speaker);
    ASSERT_EQ(readings.size(), 1u);
}

TEST_F(HidWorkerTest, ALookThatComesBackAfterTheWorkerWentIsDropped) {
    // Lives outside the worker's scope because a delivery left in the queue may still run after
    // the worker is gone.
    bool answered = false;
    {
        HidWorker w(sources(), main.executor());
        testing_support::Gate looked;
        w.look(
            [&] {
                // Opens before the look returns, so the worker may be destroyed before or after
                // the answer is queued. The answer must be dropped either way.
                looked.open();
                return DeviceAnswers{};
            },
            [&](DeviceAnswers) { answered = true; });
        EXPECT_TRUE(looked.wait("the look to run"));
    }
    // The answer's delivery may have been queued; running it does nothing.
    main.run();
    EXPECT_FALSE(answered);
}

TEST_F(HidWorkerTest, PostedWorkRunsOnTheWorkerInOrderWithTheLooks) {
    HidWorker w(sources(), main.executor());
    std::mutex mu;  // guards order and threads
    std::vector<std::string> order;
    std::set<std::thread::id> threads;
    const auto note = [&](std::string what) {
        std::lock_guard lock(mu);
        order.push_back(std::move(what));
        threads.insert(std::this_thread::get_id());
    };
    w.post([&] { note("first"); });
    w.look(
        [&] {
            note("look");
            return DeviceAnswers{};
        },
        [](DeviceAnswers) {});
    w.post([&] { note("second"); });
    // Calling an empty std::function throws std::bad_function_call, so the worker must not try to
    // run this one.
    w.post({});  // nothing to run: ignored
    EXPECT_EQ(main.run(1), 1u);  // the look's answer, after the first post and the look
    // A post reports nothing back, so this look serves as a barrier: its answer can arrive only
    // once "second" has run. It makes no note, which keeps the expected order at three entries.
    w.look([] { return DeviceAnswers{}; }, [](DeviceAnswers) {});
    EXPECT_EQ(main.run(1), 1u);  // and this one after the second post
    std::lock_guard lock(mu);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "look", "second"}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

}  // namespace
}  // namespace ovik
