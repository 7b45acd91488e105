// The AL98 PRO receiver link driven through its whole life against the
// simulated receiver: open with the one-time information query, frames as
// AA 35 packets, skipping, pacing, the battery query, release, unplugging,
// silence, the whitelist and its exclusion with the battery scan.
#include "drivers/aula/al98_rx_link.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/sim/sim_aa35_rx.h"
#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

Bytes bytesOf(const AA35::Packet& p) {
    return Bytes(p.begin(), p.end());
}

// The expected packets come from the codec itself. These tests therefore check which packets the
// link sends, in what order and when, and not how colours are packed.
std::vector<Bytes> packetsOf(const Frame& f) {
    std::vector<Bytes> out;
    for (const auto& p : AL98Rx::frame(f)) out.push_back(bytesOf(p));
    return out;
}

// What the keyboard can show of a colour: RGB565 keeps 5, 6 and 5 bits.
sim::SimAa35Rx::Rgb shown(const Frame& f, size_t slot) {
    // The masks clear the bits that packing drops: 0x12, 0x34, 0x56 is shown as 0x10, 0x34, 0x50.
    // The slot must lie within the frame, as the index is not checked.
    return {uint8_t(f[3 * slot] & 0xF8), uint8_t(f[3 * slot + 1] & 0xFC),
            uint8_t(f[3 * slot + 2] & 0xF8)};
}

// The link is declared after the receiver and so destroyed before it, while the device it may
// still hold open exists. The claim that keeps link and scan apart is reached through AL98Rx and
// not through the link object, so a test that takes it with linkOpening() to see whether it is
// free has to return it with linkClosed().
class Al98RxLinkTest : public AulaWorld {
  protected:
    sim::SimAa35Rx rx{*hid, sim::SimAa35RxProfile::al98()};
    std::unique_ptr<AL98RxLink> link = std::make_unique<AL98RxLink>(time);

    std::vector<Bytes> sentSince(size_t from) {
        // The start is clamped to the number of reports, so a mark beyond the end gives an empty
        // list and not an invalid range.
        auto all = outputs(*rx.device());
        return std::vector<Bytes>(all.begin() + ptrdiff_t(std::min(from, all.size())), all.end());
    }
};

TEST_F(Al98RxLinkTest, FirstFrameAsksOnceThenSendsEightPacketsAndABatteryQuery) {
    const Frame f = slotColours();
    ASSERT_TRUE(link->send(f));
    EXPECT_TRUE(link->connected());

    // Ten reports in all: the information query at index 0, colour packets at 1 to 8 and the
    // battery query at 9.
    std::vector<Bytes> want = {bytesOf(AL98Rx::info)};
    for (auto& p : packetsOf(f)) want.push_back(p);
    want.push_back(bytesOf(AL98Rx::battery));
    EXPECT_EQ(outputs(*rx.device()), want);

    // 4 ms between the colour packets, none after the last; the battery
    // query follows 4 ms later.
    const auto reports = rx.device()->outputs();
    // The loop starts at 2 because the step from report 0 to report 1 also contains the wait for
    // the information answer. Indexes 2 to 8 are the gaps within the frame, and 9 is the gap
    // before the battery query.
    for (size_t i = 2; i < reports.size(); ++i) {
        EXPECT_NEAR(reports[i].time - reports[i - 1].time, AL98Rx::packetGap, 1e-6) << i;
    }

    // The keyboard shows the frame through the LED order table: (position,
    // slot) pairs of that table, its ends and every slot out of sequence.
    const std::pair<size_t, size_t> sample[] = {
        {0, 0},    {12, 12},  {13, 106}, {14, 104}, {15, 107}, {16, 102}, {17, 16},
        {30, 92},  {31, 103}, {35, 109}, {49, 60},  {50, 105}, {54, 110}, {67, 76},
        {68, 108}, {84, 90},  {88, 95},  {93, 85},  {94, 87},  {97, 91},  {99, 94},
    };
    for (const auto& [position, slot] : sample) {
        EXPECT_EQ(rx.led(position), shown(f, slot)) << "position " << position;
    }
    for (size_t i = 100; i < AA35::positions; ++i) {
        EXPECT_EQ(rx.led(i), (sim::SimAa35Rx::Rgb{0, 0, 0})) << "position " << i;
    }

    EXPECT_EQ(log.count("[al98pro-24g] 打开接收器灯光接口 0C45:FEFC 「YUNZII AL98 PRO 2.4G」,"
                        "AA 35 RGB565 × 8 包,按 keyList 顺序,50ms 一帧,不等回包"),
              1u);
    EXPECT_EQ(log.count("[al98pro-24g] 设备信息回包(32 字节):55 10 38 00 00"), 1u);

    // The battery answer arrives through the player's run loop and is kept
    // for the battery scan.
    platform::RunLoop::current()->runPending();
    const AL98Rx::Level level = AL98Rx::lastLevel();
    EXPECT_EQ(level.pct, 80);
    // The level carries the time it was read, which the scan later uses to decide whether it is
    // still fresh.
    EXPECT_DOUBLE_EQ(level.at, clock.now());
}

TEST_F(Al98RxLinkTest, AnUnchangedFrameIsSkippedFor200Ms) {
    const Frame f = ramp(1);
    ASSERT_TRUE(link->send(f));
    const size_t after = rx.device()->outputs().size();
    // At 0.1 s the same frame is not written, yet send() returns true: a skipped frame is no
    // failure. After another 0.15 s, 0.25 s have passed, more than the 200 ms limit, and the whole
    // frame goes out again although nothing changed.
    clock.advance(0.1);
    EXPECT_TRUE(link->send(f));
    EXPECT_EQ(rx.device()->outputs().size(), after);
    clock.advance(0.15);
    EXPECT_TRUE(link->send(f));
    EXPECT_EQ(sentSince(after), packetsOf(f));
}

TEST_F(Al98RxLinkTest, FramesAreAtLeast50MsApart) {
    ASSERT_TRUE(link->send(ramp(1)));
    // Index 1 is the first colour packet, because the information query took index 0. The second
    // frame has no query in front, so its first packet is at the mark itself.
    const double first = rx.device()->outputs()[1].time;
    const size_t after = rx.device()->outputs().size();
    // The test does not move the clock between the two sends, so the pause has to come from send()
    // itself.
    ASSERT_TRUE(link->send(ramp(2)));
    const double second = rx.device()->outputs()[after].time;
    EXPECT_GE(second - first, AL98Rx::framePeriod - 1e-6);
    // The upper bound makes sure that the link waits for the rest of the period only, and not for
    // a full period after the last packet.
    EXPECT_LT(second - first, AL98Rx::framePeriod + 0.01);
}

TEST_F(Al98RxLinkTest, AsksForTheBatteryOnceAMinute) {
    ASSERT_TRUE(link->send(ramp(1)));
    clock.advance(30);
    size_t mark = rx.device()->outputs().size();
    ASSERT_TRUE(link->send(ramp(2)));
    EXPECT_EQ(sentSince(mark).size(), 8u);
    // 30 + 31 puts this frame about 61 s after the first battery query, just over the minute. The
    // frame at 30 s has to go out as eight colour packets alone.
    clock.advance(31);
    mark = rx.device()->outputs().size();
    ASSERT_TRUE(link->send(ramp(3)));
    const auto sent = sentSince(mark);
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent.back(), bytesOf(AL98Rx::battery));
    EXPECT_EQ(rx.batteryQueries(), 2);
}

TEST_F(Al98RxLinkTest, ReleaseClosesAndTheNextOpenSkipsTheQuery) {
    ASSERT_TRUE(link->send(ramp(1)));
    link->release();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(rx.device()->openCount(), 0);
    // The scan may talk to the receiver again.
    EXPECT_TRUE(AL98Rx::linkOpening());
    // Taking the claim was only a probe, so it is handed back before the link is asked to open
    // again.
    AL98Rx::linkClosed();

    clock.advance(1.1);
    const size_t mark = rx.device()->outputs().size();
    const Frame f = ramp(9);
    ASSERT_TRUE(link->send(f));
    auto want = packetsOf(f);
    want.push_back(bytesOf(AL98Rx::battery));
    EXPECT_EQ(sentSince(mark), want);  // whole, with a battery query, no information query
    // The receiver was opened twice, but the information query and the log line about opening
    // belong to the first time only.
    EXPECT_EQ(rx.infoQueries(), 1);
    EXPECT_EQ(log.count("打开接收器灯光接口"), 1u);
}

TEST_F(Al98RxLinkTest, UnpluggedInTheMiddleOfAFrameItStopsAndWaitsThreeSeconds) {
    ASSERT_TRUE(link->send(ramp(1)));
    rx.unplugAfterColourPackets(3);
    clock.advance(0.3);
    // The first frame already delivered its eight packets, so the count is compared with this
    // value and not with zero.
    const int before = rx.colourPackets();
    EXPECT_FALSE(link->send(ramp(2)));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(rx.colourPackets(), before + 3);  // the rest of the frame is dropped
    // Its battery-scan claim went with it.
    EXPECT_TRUE(AL98Rx::linkOpening());
    AL98Rx::linkClosed();

    rx.device()->plug();
    // An unchanged number of opens proves that the refused send did not even try the device,
    // although it is plugged in again.
    const int opens = rx.device()->opensEver();
    clock.advance(2.0);
    EXPECT_FALSE(link->send(ramp(3)));
    EXPECT_EQ(rx.device()->opensEver(), opens);
    // 2.0 + 1.1 is 3.1 s after the loss, just past the three second block.
    clock.advance(1.1);
    const size_t mark = rx.device()->outputs().size();
    const Frame f = ramp(4);
    ASSERT_TRUE(link->send(f));
    auto want = packetsOf(f);
    want.push_back(bytesOf(AL98Rx::battery));
    EXPECT_EQ(sentSince(mark), want);  // whole again, with a battery query
}

TEST_F(Al98RxLinkTest, AFailedWriteClosesAndBlocksReopeningForThreeSeconds) {
    ASSERT_TRUE(link->send(ramp(1)));
    // Unlike the unplugging test, the device stays attached here, so nothing but the link's own
    // waiting time keeps it from reopening at 2.0 s.
    rx.failAfterColourPackets(3, platform::HidResult::error);
    clock.advance(0.3);
    EXPECT_FALSE(link->send(ramp(2)));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(rx.device()->openCount(), 0);
    EXPECT_EQ(log.count("[al98pro-24g] 发送失败 EIO(输入输出错误),停发 3 秒再重连"), 1u);
    clock.advance(2.0);
    EXPECT_FALSE(link->send(ramp(3)));
    clock.advance(1.1);
    EXPECT_TRUE(link->send(ramp(3)));
}

TEST_F(Al98RxLinkTest, RemovalBetweenFramesIsNoticed) {
    ASSERT_TRUE(link->send(ramp(1)));
    rx.device()->unplug();
    // The removal is delivered through the run loop. Once that has run, the link closes and gives
    // up its claim without any send() having to fail first.
    platform::RunLoop::current()->runPending();
    EXPECT_FALSE(link->connected());
    EXPECT_TRUE(AL98Rx::linkOpening());
    AL98Rx::linkClosed();
    EXPECT_FALSE(link->send(ramp(2)));
}

TEST_F(Al98RxLinkTest, ALinkThatGoesAwayGivesTheReceiverBack) {
    ASSERT_TRUE(link->send(ramp(1)));
    // No release() comes before this, so closing the device and returning the claim are the
    // destructor's work.
    link.reset();
    EXPECT_EQ(rx.device()->openCount(), 0);
    EXPECT_TRUE(AL98Rx::linkOpening());
    AL98Rx::linkClosed();
}

TEST_F(Al98RxLinkTest, TheQuitClosesTheReceiverAfterTheLastFrameAndNothingFollows) {
    ASSERT_TRUE(link->send(ramp(1)));
    const size_t sent = rx.device()->outputs().size();
    platform::WillTerminate::post();
    EXPECT_EQ(rx.device()->openCount(), 0);
    EXPECT_FALSE(link->connected());
    // Five seconds are longer than the three second block after a failure, so the refusal below
    // comes from the quit. The receiver is still plugged in and is not opened a second time.
    clock.advance(5);
    EXPECT_FALSE(link->send(ramp(2)));
    EXPECT_EQ(rx.device()->outputs().size(), sent);
    EXPECT_EQ(rx.device()->opensEver(), 1);
    // The player's release after the quit gives the scan its receiver back.
    link->release();
    EXPECT_TRUE(AL98Rx::linkOpening());
    AL98Rx::linkClosed();
}

TEST_F(Al98RxLinkTest, StatisticsStopAfterThreeLines) {
    for (int i = 0; clock.now() < 1'700'000'045.0; ++i) {
        // The clock moves only through the pacing inside send(). The changing argument keeps
        // neighbouring frames different, even where it wraps from 255 to 0; otherwise they would
        // be skipped as unchanged.
        ASSERT_TRUE(link->send(ramp(uint8_t(i))));
    }
    EXPECT_EQ(log.count("[al98pro-24g] 10 秒统计:发了 "), 3u);
    EXPECT_TRUE(
        std::regex_search(log.text(), std::regex("10 秒统计:发了 \\d+ 帧\\(\\d+\\.\\d 帧/秒\\)")));
}

TEST_F(Al98RxLinkTest, ARefusedCommandIsLoggedAndNotWritten) {
    ASSERT_TRUE(link->send(ramp(1)));
    const size_t mark = rx.device()->outputs().size();
    AA35::Packet bad = AL98Rx::battery;
    bad[2] = 0x01;
    // A refusal writes nothing, returns false and logs the first eight bytes. It does not count as
    // a lost connection: the link stays open, and the correct battery query at the end still goes
    // through.
    EXPECT_FALSE(link->write(bad));
    AA35::Packet pairing{};
    pairing[0] = 0xAA;
    pairing[1] = 0x21;
    EXPECT_FALSE(link->write(pairing));
    EXPECT_EQ(rx.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[al98pro-24g] 白名单拦下一包,不发:AA 37 01 00 00 00 00 00"), 1u);
    EXPECT_EQ(log.count("[al98pro-24g] 白名单拦下一包,不发:AA 21 00 00 00 00 00 00"), 1u);
    EXPECT_TRUE(link->write(AL98Rx::battery));
}

class Al98RxSilentTest : public AulaWorld {
  protected:
    // The answers are removed from the profile before the receiver is built from it, which is why
    // a lambda sits in the initialiser. This fixture has no link of its own; the test creates one.
    sim::SimAa35Rx rx{*hid, [] {
                          auto s = sim::SimAa35RxProfile::al98();
                          s.infoReply.reset();
                          s.battery.reset();
                          return s;
                      }()};
};

TEST_F(Al98RxSilentTest, AnUnansweredQueryCostsItsDeadlineAndTheLinkStreams) {
    AL98RxLink link(time);
    const double t0 = clock.now();
    // Silence is not an error: after the deadline the frame is sent anyway and send() succeeds. In
    // total that is 0.4 + 8 * 0.004 = 0.432 s.
    ASSERT_TRUE(link.send(ramp(1)));
    EXPECT_EQ(log.count("[al98pro-24g] 设备信息没有回包"), 1u);
    // 0.4 s for the answer, then 7 gaps and the battery query's gap.
    EXPECT_NEAR(clock.now() - t0, AL98Rx::infoWait + 8 * AL98Rx::packetGap, 0.01);
    EXPECT_EQ(rx.colourPackets(), 8);
}

TEST_F(AulaWorld, Al98WithoutAReceiverLogsOncePerStreak) {
    AL98RxLink link(time);
    EXPECT_FALSE(link.send(ramp(1)));
    // The second failure belongs to the same streak, so the message stays at one although send()
    // is called again after 1.5 s.
    clock.advance(1.5);
    EXPECT_FALSE(link.send(ramp(1)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(
        log.count(
            "[al98pro-24g] 找不到 / 打不开接收器灯光接口(0C45:FEFC 0xFF80 / 1,产品名要带 AL98)"),
        1u);
    // A receiver whose name lacks AL98 is not it.
    sim::SimAa35Rx other(*hid, {.product = "2.4G Receiver"});
    clock.advance(1.5);
    EXPECT_FALSE(link.send(ramp(1)));
    // The device matches in everything the link looks at but the product name, so it must not
    // receive a single report, not even the information query.
    EXPECT_TRUE(other.device()->reports().empty());
}

// A clock for the scan's thread that holds the scan inside its first wait
// until the test lets it go.
class HeldTime final : public LinkTime {
  public:
    double now() const override { return clock.now(); }
    // Every kind of wait goes through runLoop(), so the scan is held whichever one it uses first.
    void pace(double s) override { runLoop(s); }
    void sleep(double s) override { runLoop(s); }
    void runLoop(double s) override {
        {
            // The inner block drops the mutex before the run loop and the clock are touched, so
            // neither runs while the test's thread may need the lock.
            std::unique_lock lock(mu);
            entered = true;
            cv.notify_all();
            // The 20 s are real time and only keep a broken test from hanging. Once released is
            // set, later waits pass straight through.
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        }
        platform::RunLoop::current()->runPending();
        // The scan measures its deadlines on this clock, so moving it by the requested time lets
        // them expire without real waiting.
        clock.advance(s);
    }
    void waitEntered() {
        std::unique_lock lock(mu);
        // The predicate also covers a scan that entered its wait before this call, when the
        // notification has already gone by.
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }

    // A clock separate from the fixture's, so the scan's thread does not move the time the link
    // sees.
    platform::FakeClock clock;
    std::mutex mu;  // guards entered, released
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
};

TEST_F(Al98RxLinkTest, TheLinkDoesNotOpenWhileAScanTalksToTheReceiver) {
    rx.setBattery(std::nullopt);
    HeldTime held;
    std::thread scan([&] { (void)AL98Rx::scan(held); });
    // Sending earlier would be a race: only when the scan is inside its first wait is it certain
    // to hold the receiver.
    held.waitEntered();
    EXPECT_FALSE(link->send(ramp(1)));
    EXPECT_EQ(rx.device()->openCount(), 1);  // the scan's own
    EXPECT_EQ(rx.colourPackets(), 0);
    // The release must come before the join, or the join would sit out the 20 s limit of the held
    // wait.
    held.release();
    scan.join();
    // The scan advanced only its own clock, so the link's time is moved here before it tries
    // again.
    clock.advance(1.1);
    EXPECT_TRUE(link->send(ramp(1)));
    EXPECT_EQ(rx.colourPackets(), 8);
}

}  // namespace
}  // namespace ovik::aulatest
