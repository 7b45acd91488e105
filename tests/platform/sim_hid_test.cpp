/*
 * Drives the simulated HID service through lookup, open, write, read and close, mostly by way of
 * hidDevices() and hidOpen(), which reach whichever service the fixture has installed. A test adds
 * a device, scripts its answers with a responder or a standing reply, opens a handle, then checks
 * result codes, the device's record and the callbacks. Input and removal callbacks run on the run
 * loop or serial queue a handle is scheduled on, so a test has to run that loop before it looks
 * for their effect. Two later fixtures build on the first: one adds a fixed set of interfaces for
 * matching, the other a latch that holds exchanges back.
 */
#include "platform/hid/sim_hid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/io_progress.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/serial_queue.h"
#include "support/gate.h"

namespace ovik::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// A cable keyboard that acknowledges every 64-byte output report with
// AA DD, the way the lighting links expect.
SimDeviceProfile lightingInterface() {
    SimDeviceProfile s;
    s.vendorId = 0x3837;
    s.productId = 0x2020;
    s.product = "K99 V3";
    // Report id 0 means the reports are unnumbered: 64 bytes of input and 64 of output with no id
    // byte in front, and no feature report.
    s.descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 0, 64, 64, 0);
    return s;
}

// Gives each test its own service and installs it for the length of the test, so that the free
// functions and direct calls on `sim` see the same devices.
class SimHidTest : public testing::Test {
  protected:
    // Declared first because `sim` is created from it. Members are destroyed in reverse, so the
    // service is uninstalled before `sim` is let go, and the clock goes last.
    FakeClock clock;
    std::shared_ptr<SimHid> sim = SimHid::create(clock);
    ScopedHidService installed{sim};
};

// Runs `body` on a thread of its own, the way a player or link thread would.
template <typename F>
void onThread(F body) {
    // The join comes before the return, so a body may capture the test's locals by reference. A
    // failing ASSERT inside the body leaves only the body; the test carries on after this call.
    std::thread(body).join();
}

// The responder answers during the write itself, yet the callback has to wait for the thread's run
// loop. The thread id is compared as well, since a callback made from some other thread would
// deliver the same bytes.
TEST_F(SimHidTest, AReplyReachesTheSchedulingThreadOnlyWhenItRunsItsLoop) {
    auto dev = sim->add(lightingInterface());
    // Echoes the second byte of the report, so the reply can be tied to this very write: a frame
    // with 0x42 there must come back as AA DD 42.
    dev->onOutput([](SimDevice& d, const SimReport& r) { d.pushInput({0xAA, 0xDD, r.bytes[1]}); });
    onThread([&] {
        auto found = hidDevices({{.vendorId = 0x3837, .productId = 0x2020}});
        ASSERT_EQ(found.size(), 1u);
        auto h = hidOpen(found[0]);
        ASSERT_TRUE(h);
        std::vector<Bytes> replies;
        std::thread::id seenOn;
        h->setInputCallback([&](uint8_t id, std::span<const uint8_t> report) {
            // The interface has unnumbered reports, so the id arrives as 0 and the data starts
            // directly with the reply's first byte.
            EXPECT_EQ(id, 0);
            seenOn = std::this_thread::get_id();
            replies.emplace_back(report.begin(), report.end());
        });
        h->schedule();

        Bytes frame(64, 0);
        frame[1] = 0x42;
        ASSERT_EQ(h->setReport(HidReportType::output, 0, frame), HidResult::ok);
        EXPECT_TRUE(replies.empty());  // not before the loop runs
        RunLoop::current()->runPending();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], (Bytes{0xAA, 0xDD, 0x42}));
        EXPECT_EQ(seenOn, std::this_thread::get_id());
    });
    ASSERT_EQ(dev->outputs().size(), 1u);
    EXPECT_EQ(dev->outputs()[0].bytes.size(), 64u);
    // The fake clock is never advanced here, so the recorded time must equal the current one
    // exactly.
    EXPECT_EQ(dev->outputs()[0].time, clock.now());
}

TEST_F(SimHidTest, ALinkWaitingInMillisecondSlicesGetsALateReply) {
    auto dev = sim->add(lightingInterface());
    // Opened once the link wrote; a link that never writes lets the thread
    // go with a failure after kWaitLimit.
    testing_support::Gate written;
    // The reply comes from a second thread, so it has to wake or be found by a loop that is
    // already being run in slices.
    std::thread late([&] {
        if (written.wait("the link's write")) dev->pushInput({0xAA, 0xDC});
    });
    onThread([&] {
        // An empty list of criteria finds every device, and the test added just one, so index 0 is
        // that keyboard. Many tests below open their handle this way.
        auto h = hidOpen(sim->devices({})[0]);
        ASSERT_TRUE(h);
        std::optional<Bytes> reply;
        h->setInputCallback(
            [&](uint8_t, std::span<const uint8_t> r) { reply.emplace(r.begin(), r.end()); });
        h->schedule(RunLoop::current());
        ASSERT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 1)), HidResult::ok);
        // Opened only after the handle is scheduled and the write is done. Were the reply pushed
        // earlier, it could meet an unscheduled handle, which drops input.
        written.open();
        // The link's wait: 1 ms slices until the reply; the bound is only a
        // safety net.
        for (int i = 0; i < 20000 && !reply; ++i) RunLoop::current()->runFor(0.001);
        // With 20000 slices of 1 ms the loop above gives up after about 20 seconds, and this check
        // then reports the missing reply instead of hanging.
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (Bytes{0xAA, 0xDC}));
    });
    // The late thread uses `dev` and `written` by reference, so it has to end before these locals
    // do.
    late.join();
}

// Here no run loop is involved: the test thread blocks on a semaphore while the queue handles the
// input. This works only because the callback runs elsewhere than on the blocked thread.
TEST_F(SimHidTest, AcknowledgementsSignalASemaphoreFromASerialQueue) {
    auto dev = sim->add(lightingInterface());
    dev->onOutput([](SimDevice& d, const SimReport&) { d.pushInput({0xAA, 0xDD}); });
    SerialQueue ackQ("k99.ack");
    std::counting_semaphore<64> ackSem(0);
    // Starts true and is only ever cleared, so a single callback off the queue is enough to fail
    // the test. It is atomic because the callback writes it while the test thread reads it.
    std::atomic<bool> onQueue{true};
    auto h = hidOpen(sim->devices({})[0]);
    ASSERT_TRUE(h);
    h->setInputCallback([&](uint8_t, std::span<const uint8_t> r) {
        // Checked before the semaphore is released, so once the test thread has acquired the third
        // acknowledgement, the outcome of all three checks is visible to it.
        if (!ackQ.isCurrent()) onQueue = false;
        if (r.size() >= 2 && r[0] == 0xAA && r[1] == 0xDD) ackSem.release();
    });
    h->schedule(ackQ);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 0)), HidResult::ok);
        // Taking one acknowledgement per write keeps them paired: a lost reply fails at its own
        // write rather than being covered by the next one.
        EXPECT_TRUE(ackSem.try_acquire_for(std::chrono::seconds(10)));
    }
    EXPECT_TRUE(onQueue);
    // Cancel before the queue goes away.
    h->close();
}

// The handle lives entirely on the keeper thread while the reports are pushed from the test
// thread. The promise carries the keeper's loop, but it matters here as the signal that the handle
// is ready for input.
TEST_F(SimHidTest, AKeeperThreadOpensAndListensOnItsOwnLoop) {
    auto dev = sim->add(lightingInterface());
    std::promise<std::shared_ptr<RunLoop>> keeperLoop;
    std::atomic<int> got{0};
    std::thread keeper([&] {
        auto h = hidOpen(sim->devices({})[0]);
        ASSERT_TRUE(h);
        h->setInputCallback([&](uint8_t, std::span<const uint8_t>) {
            // The callback runs on the keeper's own loop, so the current loop is the one to stop.
            if (++got == 3) RunLoop::current()->stop();
        });
        h->schedule();
        // Set only after schedule(). The test thread starts pushing as soon as this value arrives,
        // and a report pushed before the handle is scheduled would be dropped, leaving the count
        // short of 3.
        keeperLoop.set_value(RunLoop::current());
        RunLoop::current()->runFor(60);  // ends at the third report
        // The loop has ended by now, but the handle is still open: writing needs no running loop.
        EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 9)), HidResult::ok);
    });
    EXPECT_TRUE(testing_support::ready(keeperLoop.get_future(), "the keeper's loop"));
    for (int i = 0; i < 3; ++i) dev->pushInput({0x01, static_cast<uint8_t>(i)});
    // The keeper captures `got`, `dev` and the promise by reference; after the join the count can
    // no longer change.
    keeper.join();
    EXPECT_EQ(got, 3);
    ASSERT_TRUE(dev->waitForOutputs(1));
    EXPECT_EQ(dev->outputs()[0].bytes, Bytes(64, 9));
}

// Unplugging takes effect at once for writes and lookups, but the removal callback is delivered by
// the run loop like an input report: still 0 calls right after unplug(), 1 after the loop has run.
TEST_F(SimHidTest, UnplugRunsTheRemovalCallbackAndFailsLaterWrites) {
    auto dev = sim->add(lightingInterface());
    onThread([&] {
        auto h = hidOpen(sim->devices({})[0]);
        ASSERT_TRUE(h);
        int removals = 0;
        h->setRemovalCallback([&] { ++removals; });
        h->schedule();
        dev->unplug();
        EXPECT_EQ(removals, 0);
        RunLoop::current()->runPending();
        EXPECT_EQ(removals, 1);
        EXPECT_TRUE(h->isRemoved());
        EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 0)), HidResult::removed);
        EXPECT_EQ(errnoOf(HidResult::removed), ENODEV);
        dev->unplug();  // once is enough
        RunLoop::current()->runPending();
        EXPECT_EQ(removals, 1);
    });
    // The device is gone from the lookup, and the write refused with `removed` has left nothing in
    // the record.
    EXPECT_TRUE(sim->devices({}).empty());
    EXPECT_TRUE(dev->outputs().empty());
}

// At the time of the unplug the handle has no loop to report on. The removal must be kept until
// schedule() supplies one, or a holder that schedules a moment too late would never learn of it.
TEST_F(SimHidTest, ARemovalBeforeSchedulingIsStillReported) {
    auto dev = sim->add(lightingInterface());
    onThread([&] {
        auto h = hidOpen(sim->devices({})[0]);
        bool removed = false;
        h->setRemovalCallback([&] { removed = true; });
        dev->unplug();
        h->schedule();
        RunLoop::current()->runPending();
        EXPECT_TRUE(removed);
    });
}

// Replugging keeps the SimDevice but gives it a new device object with a new registry id, so a ref
// taken before the unplug stays stale for good. The watch tells the two apart by those ids.
TEST_F(SimHidTest, PlugMakesANewDeviceAndWatchesSeeBoth) {
    auto dev = sim->add(lightingInterface());
    // Kept from before the unplug, both for the id expected in the removal event and for the
    // attempt to open a stale object.
    const auto before = dev->ref();
    onThread([&] {
        std::vector<std::string> events;
        // No run loop is named, so events arrive on the loop of the thread that made the watch,
        // which is why this thread runs its own loop below.
        auto watch =
            sim->watch({{.vendorId = 0x3837}},
                       {.attached =
                            [&](const HidDeviceRef& d) {
                                events.push_back("+" + std::to_string(d->info().registryId));
                            },
                        .removed =
                            [&](const HidDeviceRef& d) {
                                events.push_back("-" + std::to_string(d->info().registryId));
                            }});
        sim->add({.vendorId = 0x1234, .product = "other"});  // does not match
        // Both changes are made before the loop runs, so the watch has to queue them and hand them
        // out in order: the removal of the old object, then the arrival of the new one.
        dev->unplug();
        dev->plug();
        RunLoop::current()->runPending();
        const auto after = dev->ref();
        ASSERT_TRUE(after);
        EXPECT_NE(after, before);
        EXPECT_NE(after->info().registryId, before->info().registryId);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"-" + std::to_string(before->info().registryId),
                                            "+" + std::to_string(after->info().registryId)}));
        // An old device object no longer opens.
        EXPECT_FALSE(hidOpen(before));
        // After the cancel, another unplug of a matching device must add no event, so the count
        // stays at 2.
        watch->cancel();
        dev->unplug();
        RunLoop::current()->runPending();
        EXPECT_EQ(events.size(), 2u);
    });
}

// The device is there before the watch starts, so no plug event will follow. Only the last
// argument, which asks for the devices already present, makes the count 1, and that report too
// comes through the loop.
TEST_F(SimHidTest, AWatchCanReportWhatIsPresent) {
    sim->add(lightingInterface());
    onThread([&] {
        int attached = 0;
        auto watch = sim->watch({}, {.attached = [&](const HidDeviceRef&) { ++attached; }},
                                RunLoop::current(), true);
        RunLoop::current()->runPending();
        EXPECT_EQ(attached, 1);
    });
}

// Six writes go out. Numbers 1 and 2 time out, 4 and 5 fail with an error, and only 3 and 6 are
// taken, so the responder runs twice.
TEST_F(SimHidTest, WritesThatTimeOutOrFailAreToldApart) {
    auto dev = sim->add(lightingInterface());
    int answered = 0;
    dev->onOutput([&](SimDevice&, const SimReport&) { ++answered; });
    auto h = hidOpen(sim->devices({})[0]);
    ASSERT_TRUE(h);
    // With a count the failure wears off by itself: two writes time out and the third succeeds.
    // The call without a count further down goes on failing until failWrites(HidResult::ok) lifts
    // it, and it covers feature reports too.
    dev->failWrites(HidResult::timeout, 2);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 1)), HidResult::timeout);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 2)), HidResult::timeout);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 3)), HidResult::ok);
    dev->failWrites(HidResult::error);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 4)), HidResult::error);
    EXPECT_EQ(h->setReport(HidReportType::feature, 0, Bytes(64, 5)), HidResult::error);
    dev->failWrites(HidResult::ok);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 6)), HidResult::ok);
    EXPECT_EQ(answered, 2);

    // reports() lists refused writes along with their results, while outputs() holds just the
    // output reports the device took. Hence six entries in one and two in the other, the second of
    // those being write 6.
    const auto all = dev->reports();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].result, HidResult::timeout);
    EXPECT_EQ(all[3].result, HidResult::error);
    ASSERT_EQ(dev->outputs().size(), 2u);
    EXPECT_EQ(dev->outputs()[1].bytes, Bytes(64, 6));
    EXPECT_EQ(errnoOf(HidResult::timeout), ETIMEDOUT);
}

// A write gate decides each write before it reaches the device, without the
// device's lock, so it may change the device as it does: here it fails the
// second and fourth writes it is asked about and stops the device opening. A
// write it fails is recorded, never answered, and takes nothing from the
// failures failWrites() set; with the gate cleared it is asked no more.
TEST_F(SimHidTest, AWriteGateFailsTheWritesItChoosesBeforeTheyReachTheDevice) {
    auto dev = sim->add(lightingInterface());
    int answered = 0;
    dev->onOutput([&](SimDevice&, const SimReport&) { ++answered; });
    auto h = hidOpen(sim->devices({})[0]);
    ASSERT_TRUE(h);
    // Counts the questions put to the gate, not the writes made. Writes 1 to 6 each ask once,
    // whatever their outcome; write 7 comes after the gate was cleared, so the count ends at 6.
    int asked = 0;
    dev->setWriteGate([&] {
        ++asked;
        if (asked != 2 && asked != 4) return HidResult::ok;
        dev->failOpen(true);  // takes the device's lock
        return HidResult::error;
    });
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 1)), HidResult::ok);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 2)), HidResult::error);
    EXPECT_EQ(h->setReport(HidReportType::feature, 0, Bytes(64, 3)), HidResult::ok);
    EXPECT_FALSE(hidOpen(sim->devices({})[0])) << "the gate stopped it opening";
    // Armed for one write, just before the write the gate refuses. Write 4 returns the gate's
    // error and leaves the timeout in place, so it falls on write 5, which the gate lets through.
    dev->failWrites(HidResult::timeout, 1);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 4)), HidResult::error);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 5)), HidResult::timeout);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 6)), HidResult::ok);
    dev->setWriteGate({});
    EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 7)), HidResult::ok);
    EXPECT_EQ(asked, 6);
    // The responder ran for writes 1, 6 and 7. Write 3 succeeded but was a feature report, which
    // does not go to the output responder.
    EXPECT_EQ(answered, 3);

    const auto all = dev->reports();
    ASSERT_EQ(all.size(), 7u);
    // One result per write in order, so the two kinds of failure can be told apart: the gate's
    // errors stand second and fourth, the armed timeout fifth.
    const HidResult want[] = {HidResult::ok,      HidResult::error, HidResult::ok, HidResult::error,
                              HidResult::timeout, HidResult::ok,    HidResult::ok};
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].result, want[i]) << i;
    const auto outs = dev->outputs();
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0].bytes, Bytes(64, 1));
    EXPECT_EQ(outs[1].bytes, Bytes(64, 6));
    EXPECT_EQ(outs[2].bytes, Bytes(64, 7));
}

// A run of reports goes out report by report and stops at the first that
// fails, telling how many went out.
TEST_F(SimHidTest, ARunOfReportsStopsAtTheFirstFailure) {
    auto dev = sim->add(lightingInterface());
    // Arms a timeout from inside the answer to the second report, so the third fails in the middle
    // of the run. It relies on a report being recorded before its responder runs. In the second
    // run the count passes from 3 to 6 and never equals 2 again, so nothing more is armed.
    dev->onOutput([](SimDevice& d, const SimReport&) {
        if (d.outputs().size() == 2) d.failWrites(HidResult::timeout, 1);
    });
    auto h = hidOpen(sim->devices({})[0]);
    ASSERT_TRUE(h);
    Bytes run;
    // Builds 256 bytes in four blocks of 64, filled with 1, 2, 3 and 4, so the fill value tells
    // which report arrived.
    for (uint8_t n = 1; n <= 4; ++n) run.insert(run.end(), 64, n);

    const HidWrites w = h->setReports(HidReportType::output, 0, run, 64);
    EXPECT_EQ(w.result, HidResult::timeout);
    EXPECT_EQ(w.sent, 2u);
    ASSERT_EQ(dev->outputs().size(), 2u);
    EXPECT_EQ(dev->outputs()[1].bytes, Bytes(64, 2));
    // Two reports taken plus the third, which is recorded with its failure.
    EXPECT_EQ(dev->reports().size(), 3u);  // the fourth never left

    const HidWrites all = h->setReports(HidReportType::output, 0, run, 64);
    EXPECT_EQ(all.result, HidResult::ok);
    EXPECT_EQ(all.sent, 4u);
    EXPECT_EQ(dev->outputs().back().bytes, Bytes(64, 4));

    // No whole number of reports, or none at all: nothing is sent.
    const size_t before = dev->reports().size();
    // A report size of 0 can divide nothing, 60 leaves 16 of the 256 bytes over, and 512 is longer
    // than the whole run.
    for (size_t size : {size_t(0), size_t(60), size_t(512)}) {
        const HidWrites bad = h->setReports(HidReportType::output, 0, run, size);
        EXPECT_EQ(bad.result, HidResult::error) << size;
        EXPECT_EQ(bad.sent, 0u) << size;
    }
    EXPECT_EQ(h->setReports(HidReportType::output, 0, {}, 64).result, HidResult::error);
    EXPECT_EQ(dev->reports().size(), before);
}

// As on a hidraw node, a run with one report that does not start with its
// id is refused whole: not even the reports before it go out.
TEST_F(SimHidTest, ARunWithAMisnumberedReportSendsNothing) {
    SimDeviceProfile def;
    def.vendorId = 0x258A;
    def.productId = 0x010C;
    def.descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 6, 0, 0, 3);
    auto dev = sim->add(def);
    auto h = hidOpen(sim->devices({{.productId = 0x010C}})[0]);
    ASSERT_TRUE(h);
    // Split every 3 bytes this gives 6 1 2, then 6 3 4, then 5 5 6. The last starts with 5 instead
    // of 6, so the ids of the whole run must be checked before the first report is sent.
    const HidWrites bad =
        h->setReports(HidReportType::feature, 6, Bytes{6, 1, 2, 6, 3, 4, 5, 5, 6}, 3);
    EXPECT_EQ(bad.result, HidResult::error);
    EXPECT_EQ(bad.sent, 0u);
    EXPECT_TRUE(dev->reports().empty());
    // The same run without the bad report goes out, which shows that the id alone caused the
    // refusal and not the length of 3.
    const HidWrites w = h->setReports(HidReportType::feature, 6, Bytes{6, 1, 2, 6, 3, 4}, 3);
    EXPECT_EQ(w.result, HidResult::ok);
    EXPECT_EQ(w.sent, 2u);
    ASSERT_EQ(dev->features().size(), 2u);
    EXPECT_EQ(dev->features()[1].bytes, (Bytes{6, 3, 4}));
}

// Muting silences the device in both directions of answering, pushed input and feature reads,
// while writes still succeed and are still recorded. To a link it looks like a device that listens
// but does not respond.
TEST_F(SimHidTest, AMutedDeviceTakesReportsButNeverAnswers) {
    auto dev = sim->add(lightingInterface());
    dev->onOutput([](SimDevice& d, const SimReport&) { d.pushInput({0xAA, 0xDD}); });
    // With a standing reply in place, the timeout of the read below comes from the muting and not
    // from a lack of anything to return.
    dev->setFeatureReply(0, Bytes(8, 7));
    dev->setMuted(true);
    onThread([&] {
        auto h = hidOpen(sim->devices({})[0]);
        int replies = 0;
        h->setInputCallback([&](uint8_t, std::span<const uint8_t>) { ++replies; });
        h->schedule();
        EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes(64, 0)), HidResult::ok);
        // The loop has to run before the count is checked; without this, 0 replies would prove
        // nothing, since a reply would still be waiting.
        RunLoop::current()->runFor(0);
        EXPECT_EQ(replies, 0);
        Bytes buf(8);
        EXPECT_EQ(h->getReport(HidReportType::feature, 0, buf).result, HidResult::timeout);
    });
    EXPECT_EQ(dev->outputs().size(), 1u);
}

// On a numbered report the id is byte 0 of the buffer in both directions and counts towards the
// length: 519 bytes of data make a report of 520.
TEST_F(SimHidTest, FeatureReportsKeepTheirIdByteLayout) {
    SimDeviceProfile def;
    def.vendorId = 0x258A;
    def.productId = 0x010C;
    def.descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 6, 0, 0, 519);
    auto dev = sim->add(def);
    EXPECT_EQ(dev->info().maxFeatureReportSize, 520u);
    // Queues a copy of the written report with byte 1 replaced by 0x99. A queued reply is used up
    // by one read, after which reads fall back to the standing reply set below.
    dev->onFeature([](SimDevice& d, const SimReport& r) {
        Bytes reply(r.bytes);
        reply[1] = 0x99;
        d.queueFeatureReply(6, reply);
    });
    dev->setFeatureReply(6, {0x06, 0x01});
    auto h = hidOpen(sim->devices({{.productId = 0x010C}})[0]);
    ASSERT_TRUE(h);

    Bytes report(520, 0);
    report[0] = 0x06;
    report[1] = 0x08;
    ASSERT_EQ(h->setReport(HidReportType::feature, 6, report), HidResult::ok);
    Bytes buf(520, 0);
    buf[0] = 0x06;
    auto r = h->getReport(HidReportType::feature, 6, buf);
    ASSERT_EQ(r.result, HidResult::ok);
    EXPECT_EQ(r.length, 520u);
    EXPECT_EQ(buf[0], 0x06);
    EXPECT_EQ(buf[1], 0x99);  // the queued reply first
    r = h->getReport(HidReportType::feature, 6, buf);
    // The length follows the reply and not the buffer: the standing reply has 2 bytes, though the
    // buffer offers 520.
    EXPECT_EQ(r.length, 2u);
    EXPECT_EQ(buf[1], 0x01);  // then the standing one
    // The descriptor declares report 6 only, and the buffer still starts with 6, so a read of
    // report 5 is refused.
    EXPECT_EQ(h->getReport(HidReportType::feature, 5, buf).result, HidResult::error);

    // A numbered report must start with its id.
    report[0] = 0x05;
    EXPECT_EQ(h->setReport(HidReportType::feature, 6, report), HidResult::error);
    // Still the one report from the start of the test: a write refused for its id byte is not
    // recorded.
    EXPECT_EQ(dev->features().size(), 1u);
}

// Each open gives a handle with its own callback, schedule and open state. One input report
// reaches both handles, and closing one must not disturb the other.
TEST_F(SimHidTest, TwoOpensOfOneDeviceAreIndependent) {
    auto dev = sim->add(lightingInterface());
    onThread([&] {
        const auto d = sim->devices({})[0];
        auto link = hidOpen(d);
        auto handBack = hidOpen(d);
        ASSERT_TRUE(link && handBack);
        EXPECT_NE(link, handBack);
        EXPECT_EQ(dev->openCount(), 2);
        int a = 0;
        int b = 0;
        link->setInputCallback([&](uint8_t, std::span<const uint8_t>) { ++a; });
        handBack->setInputCallback([&](uint8_t, std::span<const uint8_t>) { ++b; });
        link->schedule();
        handBack->schedule();
        dev->pushInput({1});
        RunLoop::current()->runPending();
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);

        // The hand-back closes its own handle; the link keeps working.
        ASSERT_EQ(handBack->setReport(HidReportType::output, 0, Bytes(64, 0xEE)), HidResult::ok);
        handBack->close();
        EXPECT_EQ(dev->openCount(), 1);
        EXPECT_EQ(handBack->setReport(HidReportType::output, 0, Bytes(64, 0)), HidResult::notOpen);
        EXPECT_EQ(link->setReport(HidReportType::output, 0, Bytes(64, 1)), HidResult::ok);
        dev->pushInput({2});
        RunLoop::current()->runPending();
        // The second input report reached the link alone, so the counts are now 2 and 1.
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, 1);
        const auto outs = dev->outputs();
        // The hand-back's 0xEE report and the link's later one. The write tried on the closed
        // handle is missing, and the handle noted with each report shows who sent it.
        ASSERT_EQ(outs.size(), 2u);
        EXPECT_NE(outs[0].handle, outs[1].handle);
    });
    EXPECT_EQ(dev->openCount(), 0);  // the last holder let go
}

TEST_F(SimHidTest, OneSharedHandleTakesWritesFromSeveralThreads) {
    auto dev = sim->add(lightingInterface());
    auto h = hidOpen(sim->devices({})[0]);
    ASSERT_TRUE(h);
    constexpr int kPerThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The handle is captured by value, so each writer shares its ownership. Each fills its
        // reports with its own number, which makes them recognisable in the record.
        writers.emplace_back([h, t] {
            for (int i = 0; i < kPerThread; ++i) {
                EXPECT_EQ(
                    h->setReport(HidReportType::output, 0, Bytes(64, static_cast<uint8_t>(t))),
                    HidResult::ok);
            }
        });
    }
    for (auto& w : writers) w.join();
    const auto outs = dev->outputs();
    // Four threads with 200 writes each must leave 800 entries: a lost or doubled record would
    // change the total.
    ASSERT_EQ(outs.size(), 4u * kPerThread);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(std::count_if(outs.begin(), outs.end(),
                                [t](const SimReport& r) {
                                    // Compares all 64 bytes, so a report mixed from two writers
                                    // would match neither number and leave both counts short of
                                    // 200.
                                    return r.bytes == Bytes(64, static_cast<uint8_t>(t));
                                }),
                  kPerThread);
    }
}

// Both handles add to one counter, so a single late delivery to either shows. Closing and
// unscheduling must also discard what was queued before them, not just refuse what comes after.
TEST_F(SimHidTest, NothingArrivesAfterCloseOrUnschedule) {
    auto dev = sim->add(lightingInterface());
    onThread([&] {
        auto h = hidOpen(sim->devices({})[0]);
        auto other = hidOpen(sim->devices({})[0]);
        int got = 0;
        h->setInputCallback([&](uint8_t, std::span<const uint8_t>) { ++got; });
        other->setInputCallback([&](uint8_t, std::span<const uint8_t>) { ++got; });
        h->schedule();
        other->schedule();
        dev->pushInput({1});  // queued for both
        h->close();
        other->unschedule();
        dev->pushInput({2});  // an unscheduled handle drops it
        RunLoop::current()->runPending();
        EXPECT_EQ(got, 0);
        // Scheduling again starts afresh: only report 3 is counted, while reports 1 and 2 do not
        // turn up late. The closed handle stays silent, so the count is 1 and not 2.
        other->schedule();
        dev->pushInput({3});
        RunLoop::current()->runPending();
        EXPECT_EQ(got, 1);
    });
}

TEST_F(SimHidTest, NumberedInputReportsCarryTheirId) {
    SimDeviceProfile def;
    def.vendorId = 0x3434;
    def.descriptor = HidDescriptorBuilder()
                         .usagePage(1)
                         .usage(6)
                         .collection()
                         .reportId(1)
                         .inputBytes(8)
                         .reportId(6)
                         .inputBytes(16)
                         .endCollection();
    auto dev = sim->add(def);
    onThread([&] {
        auto h = hidOpen(sim->devices({})[0]);
        std::vector<uint8_t> ids;
        h->setInputCallback([&](uint8_t id, std::span<const uint8_t> r) {
            // The id is passed as an argument and also remains as the first byte of the data.
            EXPECT_EQ(r[0], id);
            ids.push_back(id);
        });
        h->schedule();
        // One id byte and the 8 declared data bytes make 9. The next report has 17, one id byte
        // and 16 of data, and since all of its bytes are 6 its first byte is the right id.
        dev->pushInput({1, 0, 0, 4, 0, 0, 0, 0, 0});
        dev->pushInput(Bytes(17, 6));
        RunLoop::current()->runPending();
        EXPECT_EQ(ids, (std::vector<uint8_t>{1, 6}));
    });
    // Input pushed by the device is recorded too, in the same list as the writes but under its own
    // kind.
    EXPECT_EQ(dev->reports().size(), 2u);
    EXPECT_EQ(dev->reports()[1].kind, SimReportKind::input);
    EXPECT_EQ(dev->reports()[1].reportId, 6);
}

// A bounded history hands the buffers of trimmed entries to new ones: reports
// of every length, long after the first trim, keep exactly their own bytes,
// and a responder that writes again from inside its answer sees both reports
// whole.
TEST_F(SimHidTest, ReusedHistoryBuffersKeepEachReportsOwnBytes) {
    sim->setHistoryLimit(8);
    auto dev = sim->add(lightingInterface());
    auto h = hidOpen(dev->ref());
    ASSERT_NE(h, nullptr);
    std::vector<Bytes> seen;
    // Notes the report before and after the nested write. If that write reused the buffer behind
    // `r`, the second copy would differ from the first.
    dev->onOutput([&seen, &h](SimDevice&, const SimReport& r) {
        seen.push_back(r.bytes);
        // The first byte 0xEE marks the nested answer; it must not recurse.
        if (r.bytes.size() == 3 && r.bytes[0] != 0xEE) {
            const Bytes echo = {0xEE, r.bytes[1]};
            ASSERT_EQ(h->setReport(HidReportType::output, 0, echo), HidResult::ok);
            seen.push_back(r.bytes);  // still whole after the nested write
        }
    });
    std::vector<Bytes> written;  // what the device must have taken, in order
    std::vector<Bytes> expectSeen;
    for (int i = 0; i < 60; ++i) {
        // Lengths 1..5 in turn, so that a long spare buffer meets a short report.
        Bytes b(size_t(1 + i % 5), uint8_t(i));
        // Runs from 0x10 to 0x4B over the 60 rounds, so an ordinary report never starts with the
        // 0xEE that marks a nested one.
        b[0] = uint8_t(0x10 + i);
        ASSERT_EQ(h->setReport(HidReportType::output, 0, b), HidResult::ok);
        written.push_back(b);
        expectSeen.push_back(b);
        // For i = 2 the report is 12 02 02 and its echo EE 02. The device records these two in
        // that order, while the responder notes three: the report, the echo, then the report
        // again.
        if (b.size() == 3) {
            const Bytes echo = {0xEE, b[1]};
            written.push_back(echo);  // recorded after the outer report, from its answer
            expectSeen.push_back(echo);
            expectSeen.push_back(b);
        }
    }
    EXPECT_EQ(seen, expectSeen);
    // The history may hold more than its limit of 8, because the test does not fix when it is
    // trimmed. Of the 72 reports written, 60 outer and 12 nested, at least the newest 8 must
    // remain.
    const auto kept = dev->outputs();
    ASSERT_GE(kept.size(), 8u);
    ASSERT_LE(kept.size(), written.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        // Lines up the ends of both lists. With 8 entries kept, the first is compared with
        // written[64] and the last with written[71].
        EXPECT_EQ(kept[i].bytes, written[written.size() - kept.size() + i]) << i;
    }
}

// The limit is a lower bound on what is kept, not an exact size: between 10 and 19 entries are
// accepted, which leaves room for trimming several at once.
TEST_F(SimHidTest, ABoundedHistoryKeepsTheNewestReports) {
    sim->setHistoryLimit(10);
    auto dev = sim->add(lightingInterface());
    auto h = hidOpen(dev->ref());
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 95; ++i) {
        // The single byte is the write's number. All 95 values fit in a byte without wrapping, so
        // each entry names its place in the sequence.
        const Bytes b = {uint8_t(i)};
        ASSERT_EQ(h->setReport(HidReportType::output, 0, b), HidResult::ok);
    }
    const auto kept = dev->outputs();
    ASSERT_GE(kept.size(), 10u);
    EXPECT_LT(kept.size(), 20u);
    // In order, without gaps, ending with the last report written.
    for (size_t i = 0; i < kept.size(); ++i) {
        // With 10 entries kept, for example, they must be 85 to 94.
        EXPECT_EQ(kept[i].bytes, Bytes{uint8_t(95 - kept.size() + i)}) << i;
    }
    // A device left unbounded keeps everything.
    auto whole = SimHid::create(clock);
    // This second service is not installed, so its device is opened through the service itself;
    // hidOpen() would ask the fixture's `sim`.
    auto other = whole->add(lightingInterface());
    auto h2 = whole->open(other->ref());
    for (int i = 0; i < 95; ++i) {
        const Bytes b = {uint8_t(i)};
        ASSERT_EQ(h2->setReport(HidReportType::output, 0, b), HidResult::ok);
    }
    EXPECT_EQ(other->outputs().size(), 95u);
}

// Without a record the device still answers every report and still refuses
// the writes it was told to fail; it only remembers none of them.
TEST_F(SimHidTest, ADeviceWithoutARecordStillAnswersAndRefuses) {
    // Set before the device is added, since a device takes this setting over from the service at
    // that moment. The end of the test shows the reverse order leaving a device unaffected.
    sim->setRecording(false);
    auto dev = sim->add(lightingInterface());
    auto h = hidOpen(dev->ref());
    ASSERT_NE(h, nullptr);
    std::vector<Bytes> seen;
    dev->onOutput([&seen](SimDevice&, const SimReport& r) { seen.push_back(r.bytes); });
    const Bytes a = {0x01, 0x02, 0x03};
    const Bytes b = {0x04};
    ASSERT_EQ(h->setReport(HidReportType::output, 0, a), HidResult::ok);
    const Bytes run = {0x10, 0x11, 0x20, 0x21};
    EXPECT_EQ(h->setReports(HidReportType::output, 0, run, 2).sent, 2u);
    dev->failWrites(HidResult::timeout, 1);
    EXPECT_EQ(h->setReport(HidReportType::output, 0, b), HidResult::timeout);
    ASSERT_EQ(h->setReport(HidReportType::output, 0, b), HidResult::ok);
    // Four reports reached the responder: `a`, the two halves of the run, and `b` once. The first
    // try at `b` timed out and was never answered.
    EXPECT_EQ(seen, (std::vector<Bytes>{a, {0x10, 0x11}, {0x20, 0x21}, b}));
    EXPECT_TRUE(dev->reports().empty());
    EXPECT_TRUE(dev->outputs().empty());

    // Turned on again, it records from then on; a device added before the
    // service stopped recording keeps its record.
    dev->setRecording(true);
    ASSERT_EQ(h->setReport(HidReportType::output, 0, b), HidResult::ok);
    ASSERT_EQ(dev->outputs().size(), 1u);
    EXPECT_EQ(dev->outputs()[0].bytes, b);
    auto whole = SimHid::create(clock);
    auto before = whole->add(lightingInterface());
    whole->setRecording(false);
    auto h2 = whole->open(before->ref());
    ASSERT_EQ(h2->setReport(HidReportType::output, 0, a), HidResult::ok);
    EXPECT_EQ(before->outputs().size(), 1u);
}

// closeHandles() closes the handles under their holders, who keep their references. Those
// references stay valid to call: they say they are closed, and writes return notOpen without
// reaching the record.
TEST_F(SimHidTest, ClosingEveryHandleEndsWritesButKeepsTheDevice) {
    auto dev = sim->add(lightingInterface());
    auto a = hidOpen(dev->ref());
    auto b = hidOpen(dev->ref());
    ASSERT_EQ(dev->openCount(), 2);
    dev->closeHandles();
    EXPECT_EQ(dev->openCount(), 0);
    EXPECT_FALSE(a->isOpen());
    EXPECT_EQ(b->setReport(HidReportType::output, 0, Bytes{1}), HidResult::notOpen);
    EXPECT_TRUE(dev->outputs().empty());
    EXPECT_TRUE(dev->plugged());
    EXPECT_NE(hidOpen(dev->ref()), nullptr) << "a new open still works";
}

// What the end of the process closed is told apart from what the holders
// let go of themselves: the simulated keyboards count a hand-back cut short,
// which never got to close its handle, as not given back.
TEST_F(SimHidTest, ClosingEveryHandleCountsOnlyTheHandlesStillOpen) {
    auto dev = sim->add(lightingInterface());
    auto a = hidOpen(dev->ref());
    auto b = hidOpen(dev->ref());
    // Closed by its holder, so it does not count. When closeHandles() runs, only `b` is left to be
    // closed for its holder.
    a->close();
    EXPECT_EQ(dev->closedForHolders(), 0);
    dev->closeHandles();
    EXPECT_EQ(dev->closedForHolders(), 1) << "only b was left open";
    dev->closeHandles();
    EXPECT_EQ(dev->closedForHolders(), 1) << "nothing more was open";
}

// The exchanges a thread's work got answered count on the counter that
// thread installed: writes and reads the device took, a run of reports as
// one, input reports handled on its run loop; nothing that failed, nothing
// outside the scope and nothing of another thread.
TEST_F(SimHidTest, AnsweredExchangesCountOnTheCounterOfTheThreadDoingThem) {
    auto dev = sim->add(lightingInterface());
    // Gives the feature read below something to return, so that it counts as answered.
    dev->setFeatureReply(0, Bytes{7, 7});
    auto h = hidOpen(dev->ref());
    ASSERT_NE(h, nullptr);
    const auto counter = IoProgress::make();
    {
        // Installs the counter for this thread until the end of the block. Every exchange inside
        // is followed by its own check, so a wrong count points to the exchange that caused it.
        const IoProgress::Scope counted(counter);
        EXPECT_EQ(IoProgress::current(), counter);
        ASSERT_EQ(h->setReport(HidReportType::output, 0, Bytes{1}), HidResult::ok);
        EXPECT_EQ(counter->answered.load(), 1u);
        dev->failWrites(HidResult::timeout, 1);
        EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes{2}), HidResult::timeout);
        EXPECT_EQ(counter->answered.load(), 1u) << "a write that timed out was not answered";
        EXPECT_EQ(counter->unanswered.load(), 1u) << "it ended unanswered";
        EXPECT_EQ(counter->open.load(), 0) << "no exchange is left open";
        std::array<uint8_t, 8> buf{};
        ASSERT_EQ(h->getReport(HidReportType::feature, 0, buf).result, HidResult::ok);
        EXPECT_EQ(counter->answered.load(), 2u);
        // Three reports of 1 byte each raise the count by one, from 2 to 3.
        ASSERT_EQ(h->setReports(HidReportType::output, 0, Bytes{3, 4, 5}, 1).result,
                  HidResult::ok);
        EXPECT_EQ(counter->answered.load(), 3u) << "a run of reports is one exchange";
        h->setInputCallback([](uint8_t, std::span<const uint8_t>) {});
        h->schedule(RunLoop::current());
        dev->pushInput(Bytes{9});
        // The push alone is not counted; the count goes up when this thread's loop hands the
        // report to the callback.
        RunLoop::current()->runPending();
        EXPECT_EQ(counter->answered.load(), 4u) << "an input report handled here";
        std::thread other([&] {
            // The counter belongs to the thread that installed it, so a new thread starts with
            // none even while the scope is open.
            EXPECT_EQ(IoProgress::current(), nullptr);
            EXPECT_EQ(h->setReport(HidReportType::output, 0, Bytes{6}), HidResult::ok);
        });
        other.join();
        EXPECT_EQ(counter->answered.load(), 4u) << "another thread counts nowhere";
        h->unschedule();
    }
    EXPECT_EQ(IoProgress::current(), nullptr);
    ASSERT_EQ(h->setReport(HidReportType::output, 0, Bytes{7}), HidResult::ok);
    EXPECT_EQ(counter->answered.load(), 4u) << "outside the scope";
}

// The lookup still finds a device that refuses to open, and clearing the switch makes it open
// again. Access is a separate switch on the service, not on the device.
TEST_F(SimHidTest, OpenCanBeMadeToFail) {
    auto dev = sim->add(lightingInterface());
    dev->failOpen(true);
    EXPECT_FALSE(hidOpen(sim->devices({})[0]));
    dev->failOpen(false);
    EXPECT_TRUE(hidOpen(sim->devices({})[0]));
    EXPECT_TRUE(hidHasAccess());
    sim->setAccess(false);
    EXPECT_FALSE(hidHasAccess());
}

// Describes devices by plain properties instead of a descriptor. A property listed in `missing`
// reads as absent rather than as zero or empty text, and `tweak` can set fields of the info that
// the profile does not offer.
TEST_F(SimHidTest, PropertiesCanBeGivenDirectlyOrLeftOut) {
    auto plain = sim->add({.vendorId = 0x372E,
                           .productId = 0x103E,
                           .product = "HERO 84 HE",
                           .usagePage = 0xFF60,
                           .usage = 0x61,
                           .maxOutputReportSize = 32});
    auto bare = sim->add({.vendorId = 0x372E,
                          .productId = 0x1040,
                          .usagePage = 0xFF60,
                          .usage = 0x61,
                          .missing = {HidProperty::product, HidProperty::maxOutputReportSize},
                          .tweak = [](HidDeviceInfo& i) { i.locationId = 0x01234000; }});
    const auto p = plain->info();
    EXPECT_EQ(p.number("MaxOutputReportSize"), 32);
    EXPECT_EQ(p.text("Product"), "HERO 84 HE");
    EXPECT_EQ(p.number("PrimaryUsagePage"), 0xFF60);
    EXPECT_NE(p.locationId, 0u);
    // Devices that are given no location get distinct ones, so interfaces can be told apart by
    // location.
    EXPECT_NE(p.locationId, sim->add({.vendorId = 1})->info().locationId);
    const auto b = bare->info();
    EXPECT_FALSE(b.text("Product").has_value());
    EXPECT_FALSE(b.number("MaxOutputReportSize").has_value());
    EXPECT_EQ(b.number("LocationID"), 0x01234000);
    // An unknown name reads the same as a property the device lacks: no value.
    EXPECT_FALSE(b.number("NoSuchProperty").has_value());
}

// ---- matching -----------------------------------------------------------

class HidMatching : public SimHidTest {
  protected:
    // The tests below name these interfaces 1 to 4 in the order they are added here, so a new one
    // belongs at the end. The base fixture has installed the service by the time this runs.
    void SetUp() override {
        // A keyboard interface.
        sim->add({.vendorId = 0x3837,
                  .productId = 0x3033,
                  .product = "K99 Receiver",
                  .descriptor = HidDescriptorBuilder::bootKeyboard()});
        // A vendor interface that also carries a keyboard collection.
        sim->add({.vendorId = 0x3837,
                  .productId = 0x3033,
                  .product = "K99 Receiver",
                  .descriptor = HidDescriptorBuilder()
                                    .usagePage(0xFF00)
                                    .usage(1)
                                    .collection()
                                    .inputBytes(64)
                                    .endCollection()
                                    .usagePage(1)
                                    .usage(6)
                                    .collection()
                                    .inputBytes(8)
                                    .endCollection()});
        // Another product: system control and consumer control.
        sim->add({.vendorId = 0x3837,
                  .productId = 0x2020,
                  .product = "G87 V2",
                  .descriptor = HidDescriptorBuilder()
                                    .usagePage(1)
                                    .usage(0x80)
                                    .collection()
                                    .inputBytes(1)
                                    .endCollection()
                                    .usagePage(0x0C)
                                    .usage(1)
                                    .collection()
                                    .inputBytes(2)
                                    .endCollection()});
        // Another vendor, no product name at all.
        sim->add({.vendorId = 0x258A,
                  .productId = 0x010C,
                  .usagePage = 1,
                  .usage = 6,
                  .missing = {HidProperty::product}});
    }

    // Which devices (1-based, in order of adding) the criteria find.
    std::set<int> found(const std::vector<HidMatch>& any) {
        // Turns device refs back into positions by comparing them with the ref of each device
        // added. Being a set, the result does not depend on the order the lookup returns.
        std::set<int> out;
        const auto all = sim->all();
        for (const auto& d : hidDevices(any)) {
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i]->ref() == d) out.insert(static_cast<int>(i) + 1);
            }
        }
        return out;
    }
};

// Criteria within one entry must all hold, and entries in the list are alternatives. Vendor 0x3837
// with product 0x3033 gives 1 and 2, while product 0x2020 or vendor 0x258A gives 3 and 4. Usage
// page 1 with usage 6 shows the difference between the usage fields: as primary usage it misses
// interface 2, whose first collection is the vendor one, while the device usage looks at every
// collection.
TEST_F(HidMatching, EachCriterionNarrowsTheLookup) {
    struct Case {
        const char* name;
        std::vector<HidMatch> any;
        std::set<int> want;
    };
    const std::vector<Case> cases = {
        {"everything", {}, {1, 2, 3, 4}},
        {"VendorID", {{.vendorId = 0x3837}}, {1, 2, 3}},
        {"ProductID", {{.productId = 0x2020}}, {3}},
        {"VendorID and ProductID", {{.vendorId = 0x3837, .productId = 0x3033}}, {1, 2}},
        {"PrimaryUsagePage", {{.primaryUsagePage = 0xFF00}}, {2}},
        {"PrimaryUsage", {{.primaryUsagePage = 1, .primaryUsage = 6}}, {1, 4}},
        {"DeviceUsage pair", {{.deviceUsagePage = 1, .deviceUsage = 6}}, {1, 2, 4}},
        {"DeviceUsagePage only", {{.deviceUsagePage = 0x0C}}, {3}},
        // Page of one pair and usage of another is no match.
        {"pair halves do not mix", {{.deviceUsagePage = 0x0C, .deviceUsage = 0x80}}, {}},
        {"Product exact", {{.product = "G87 V2"}}, {3}},
        {"Product is not a substring match", {{.product = "G87"}}, {}},
        {"missing Product never matches", {{.vendorId = 0x258A, .product = ""}}, {}},
        {"any of several", {{.productId = 0x2020}, {.vendorId = 0x258A}}, {3, 4}},
        {"nothing matches", {{.vendorId = 0x046D}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.any), c.want) << c.name;
}

// Two lookups by different criteria return the same object, so refs can be compared to recognise a
// device; found() depends on this.
TEST_F(HidMatching, LookupsHandOutOneObjectPerInterface) {
    const auto a = hidDevices({{.productId = 0x2020}});
    const auto b = hidDevices({{.product = "G87 V2"}});
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0], b[0]);
}

// --- The latch and the delay ----------------------------------------------------------

class SimLatchTest : public SimHidTest {
  protected:
    SimLatchTest() {
        kb = sim->add({.vendorId = 0x3837,
                       .productId = 0x2020,
                       .descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 0, 64, 64, 8)});
        // The standing reply for the feature read among the exchanges, which checks the last of
        // these 8 bytes.
        kb->setFeatureReply(0, Bytes(8, 0x5A));
        sim->setLatch(latch);
    }
    ~SimLatchTest() override {
        // Released first so that a thread still waiting can get through, for instance after a
        // failed check, and only then detached from the service.
        latch->release();
        sim->setLatch(nullptr);
    }
    std::shared_ptr<SimDevice> kb;
    std::shared_ptr<SimLatch> latch = std::make_shared<SimLatch>();
};

// Each kind of exchange, made from a thread of its own: true when it got
// the answer it should. What the open opens stays open in `kept`: a close is
// a step of its own.
struct Exchange {
    const char* name;
    std::function<bool(SimHid&, const HidHandleRef&)> run;
};

// The returned functions hold a reference to `kept`, so the caller's vector has to outlive them.
std::vector<Exchange> exchanges(std::vector<HidHandleRef>& kept) {
    return {
        {"devices", [](SimHid& s, const HidHandleRef&) { return s.devices({}).size() == 1; }},
        {"open",
         [&kept](SimHid& s, const HidHandleRef&) {
             // Takes the device from all(), which does not pass through the latch. A lookup by
             // devices() would add an exchange of its own and upset the count of one per entry.
             kept.push_back(s.open(s.all()[0]->ref()));
             return kept.back() != nullptr;
         }},
        {"access", [](SimHid& s, const HidHandleRef&) { return s.hasAccess(); }},
        {"write",
         [](SimHid&, const HidHandleRef& h) {
             return h->setReport(HidReportType::output, 0, Bytes(64, 1)) == HidResult::ok;
         }},
        {"run of writes",
         [](SimHid&, const HidHandleRef& h) {
             // 128 bytes in reports of 64 make two reports, but the run passes the latch as a
             // single exchange.
             return h->setReports(HidReportType::output, 0, Bytes(128, 2), 64).sent == 2;
         }},
        {"feature write",
         [](SimHid&, const HidHandleRef& h) {
             return h->setReport(HidReportType::feature, 0, Bytes(8, 3)) == HidResult::ok;
         }},
        {"feature read",
         [](SimHid&, const HidHandleRef& h) {
             std::array<uint8_t, 8> buf{};
             const HidRead r = h->getReport(HidReportType::feature, 0, buf);
             // Looks at the last byte, so a reply that filled only part of the buffer does not
             // pass.
             return r.result == HidResult::ok && r.length == 8 && buf[7] == 0x5A;
         }},
    };
}

// Every round takes one exchange through the same steps: hold the latch, start the exchange on a
// thread, see it waiting, release, and check that it then completes with its proper answer.
TEST_F(SimLatchTest, EveryExchangeWaitsWhileTheLatchIsHeld) {
    // Opened before the hold: the open itself is one of the cases.
    const HidHandleRef handle = sim->open(kb->ref());
    ASSERT_TRUE(handle);
    std::vector<HidHandleRef> kept;
    for (const Exchange& e : exchanges(kept)) {
        // Held anew in each round, because the release that ended the previous one left the latch
        // open.
        latch->hold();
        std::atomic<bool> done{false};
        bool answered = false;
        std::thread t([&] {
            // A plain bool is enough here: the test reads it only after the join. `done` is atomic
            // because it is read while the thread may still be running.
            answered = e.run(*sim, handle);
            done.store(true);
        });
        EXPECT_TRUE(latch->waitForWaiting(1)) << e.name;
        // The thread sits in the latch: the exchange has not come back.
        EXPECT_FALSE(done.load()) << e.name;
        EXPECT_EQ(latch->waiting(), 1u) << e.name;
        latch->release();
        t.join();
        EXPECT_TRUE(done.load()) << e.name;
        EXPECT_TRUE(answered) << e.name << ": released, the exchange gets its answer";
        EXPECT_EQ(latch->waiting(), 0u) << e.name;
    }
    // No thread was guarded, so waiting exchanges must not have been counted as guarded hits.
    EXPECT_EQ(latch->guardedHits(), 0u);
}

// Exchanges run on the test thread itself while the latch is held. If the guard did not let them
// through, this thread would wait for a release that only it could give.
TEST_F(SimLatchTest, TheGuardedThreadIsCountedNotHeld) {
    const HidHandleRef handle = sim->open(kb->ref());
    ASSERT_TRUE(handle);
    latch->guard(std::this_thread::get_id());
    // Not held: nothing counts.
    EXPECT_EQ(sim->devices({}).size(), 1u);
    EXPECT_EQ(latch->guardedHits(), 0u);

    latch->hold();
    // Rises by one per exchange and must match the latch's own count each time, so an exchange
    // that passes the latch twice or not at all is caught by name.
    size_t n = 0;
    std::vector<HidHandleRef> kept;
    for (const Exchange& e : exchanges(kept)) {
        EXPECT_TRUE(e.run(*sim, handle)) << e.name << ": the guarded thread goes through";
        ++n;
        EXPECT_EQ(latch->guardedHits(), n) << e.name;
    }
    EXPECT_EQ(latch->firstGuardedHit(), "devices");
    EXPECT_EQ(latch->waiting(), 0u);
}

TEST_F(SimLatchTest, TheFirstGuardedHitNamesTheDevice) {
    latch->guard(std::this_thread::get_id());
    latch->hold();
    const HidHandleRef handle = sim->open(kb->ref());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->setReport(HidReportType::output, 0, Bytes(64, 1)), HidResult::ok);
    // The open and the write. The name kept is that of the first hit, with the device added to it,
    // and the later write does not replace it.
    EXPECT_EQ(latch->guardedHits(), 2u);
    EXPECT_EQ(latch->firstGuardedHit(), "open sim:1");
    // Another thread is still held.
    std::thread t([&] { (void)sim->devices({}); });
    EXPECT_TRUE(latch->waitForWaiting(1));
    latch->release();
    t.join();
    EXPECT_EQ(latch->guardedHits(), 2u);
}

// Closing a handle waits for no latch, on any thread; on the guarded thread
// it counts, held or not by the latch, like any exchange of that thread.
TEST_F(SimLatchTest, AClosePassesAtOnceAndTheGuardedThreadsCounts) {
    const HidHandleRef mine = sim->open(kb->ref());
    const HidHandleRef theirs = sim->open(kb->ref());
    const HidHandleRef later = sim->open(kb->ref());
    ASSERT_TRUE(mine && theirs && later);
    latch->guard(std::this_thread::get_id());
    // The latch is open at this point, so even the guarded thread's close leaves no trace, neither
    // in the count nor as the first hit.
    later->close();  // not held: nothing counts
    EXPECT_EQ(latch->guardedHits(), 0u);

    latch->hold();
    // Signals that the close has returned while the latch is still held; a close that waited would
    // never set it.
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    testing_support::JoinedThread t([&] { latch->release(); },
                                    [&] {
                                        theirs->close();
                                        closed.set_value();
                                    });
    EXPECT_TRUE(testing_support::ready(done, "another thread's close while the latch is held"));
    EXPECT_EQ(latch->waiting(), 0u);
    EXPECT_EQ(latch->guardedHits(), 0u) << "another thread's close is not the guarded thread's";
    mine->close();
    EXPECT_EQ(latch->guardedHits(), 1u);
    EXPECT_EQ(latch->firstGuardedHit(), "close sim:1");
    // All three handles are closed, each by its own call, although the latch was never released on
    // the way.
    EXPECT_EQ(kb->openCount(), 0);
}

TEST_F(SimLatchTest, WithoutALatchNothingWaits) {
    sim->setLatch(nullptr);
    // The latch is held and guards this thread, but the service no longer knows it, so the lookup
    // neither waits nor counts.
    latch->hold();
    latch->guard(std::this_thread::get_id());
    EXPECT_EQ(sim->devices({}).size(), 1u);
    EXPECT_EQ(latch->guardedHits(), 0u);
}

// A delay is kept only if it is a finite positive number; a negative one, NaN and infinity all
// become 0. The values are stored unchanged, so comparing them exactly is right.
TEST(SimDelay, TheDelayIsKeptAndNonsenseIsNone) {
    auto sim = SimHid::create();
    EXPECT_EQ(sim->delay(), 0.0);
    const struct {
        double given;
        double kept;
    } cases[] = {{0.2, 0.2}, {0.0, 0.0}, {-0.1, 0.0}, {std::nan(""), 0.0},
                 {std::numeric_limits<double>::infinity(), 0.0}, {0.001, 0.001}};
    for (const auto& c : cases) {
        sim->setDelay(c.given);
        EXPECT_EQ(sim->delay(), c.kept) << c.given;
    }
}

TEST(HidServiceDefault, WithoutAnInstalledServiceThereAreNoDevices) {
    // Installs a null service for this test. Lookups then return an empty list and an open returns
    // no handle, so callers need no check of their own for a missing service.
    ScopedHidService none(nullptr);
    EXPECT_TRUE(hidDevices({}).empty());
    EXPECT_FALSE(hidOpen(nullptr));
}

}  // namespace
}  // namespace ovik::platform
