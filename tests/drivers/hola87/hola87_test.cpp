// The HOLA87: the whitelist, the interface choice, and the link against its
// simulated keyboard: take-over, six-part frames, skipping and pacing, the
// keeper that writes the last frame again, failures and release; the
// catalogue entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <thread>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "drivers/hola87/hola87_catalog.h"
#include "drivers/hola87/hola87_link.h"
#include "drivers/hola87/sim/sim_hola87.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"
#include "sim/sim_board.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/held_latch.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::SimHid;
using sim::SimHola87;
using Bytes = std::vector<uint8_t>;

Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3 + size_t(seed) * 17 + 2);
    return f;
}

TEST(Hola87Codec, WhitelistRefusals) {
    EXPECT_TRUE(Hola87::allowed(Hola87::report(0x09)));
    EXPECT_TRUE(Hola87::allowed(Hola87::report(0xF5, Bytes(54, 7))));
    Bytes b = Hola87::report(0x09);
    b.pop_back();
    EXPECT_FALSE(Hola87::allowed(b)) << "63 bytes";
    b = Hola87::report(0x09);
    b[1] = 0x56;
    EXPECT_FALSE(Hola87::allowed(b)) << "header";
    EXPECT_FALSE(Hola87::allowed(Hola87::report(0x07)));
    b = Hola87::report(0x09);
    b[20] = 1;
    EXPECT_FALSE(Hola87::allowed(b)) << "take-over with data";
    b = Hola87::report(0xF2, Bytes(54, 7));
    b[60] = 1;
    EXPECT_FALSE(Hola87::allowed(b)) << "frame part with a byte past 58";
}

TEST(Hola87Codec, AFrameGoesOutAsSixPartsOfEighteenLeds) {
    Bytes frame(324);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i % 250 + 1);
    const auto parts = Hola87::frameReports(frame);
    ASSERT_EQ(parts.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        Bytes want(64, 0);
        want[0] = 0xAA;
        want[1] = 0x55;
        want[2] = 0xCC;
        want[3] = 0x33;
        want[4] = uint8_t(0xF0 + i);
        std::copy_n(frame.begin() + std::ptrdiff_t(54 * i), 54, want.begin() + 5);
        EXPECT_EQ(parts[i], want) << i;
        EXPECT_TRUE(Hola87::allowed(parts[i])) << i;
    }
    // A short frame leaves the rest dark.
    const auto shortParts = Hola87::frameReports(Bytes(60, 9));
    ASSERT_EQ(shortParts.size(), 6u);
    EXPECT_EQ(Bytes(shortParts[1].begin() + 4, shortParts[1].begin() + 12),
              (Bytes{0xF1, 9, 9, 9, 9, 9, 9, 0}));
    EXPECT_EQ(shortParts[5], Hola87::report(0xF5));
}

TEST(Hola87Codec, InterfaceChoice) {
    auto hid = SimHid::create();
    platform::ScopedHidService use(hid);
    SimHola87 kbd(*hid, {.usagePage = 0x0001});
    EXPECT_FALSE(Hola87::isPresent(0xA021)) << "no vendor page";
    SimHola87 first(*hid, {.usagePage = 0xFF01});
    SimHola87 second(*hid, {.usagePage = 0xFF02});
    EXPECT_EQ(Hola87::iface(0xA021), second.device()->ref()) << "0xFF02 wins";
}

class Hola87LinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Hola87LinkTest, TakesOverWritesSixPartsAndSkipsRepeats) {
    SimHola87 kb(*hid);
    Hola87Link link(0xA021, "ausdom-hola87", time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.takeOvers(), 1);
    EXPECT_EQ(kb.frames(), 1);
    const auto shown = kb.slotColors(108);
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 324), Bytes(f.begin(), f.begin() + 324));
    EXPECT_TRUE(
        log.has("[ausdom-hola87] 灯光接口已连上(1A2C:A021,FF02 / 1),已发 AA 55 CC 33 09;静态画面 "
                "200ms 补发"));
    EXPECT_TRUE(log.has("[ausdom-hola87] 开始推 F0~F5 实时帧"));
    link.release();  // the keeper stops before the test moves the clock
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[ausdom-hola87] 停止发送(推了 1 帧,补发 0 次),键盘自己回原灯效"));

    clock.advance(1.1);
    ASSERT_TRUE(link.send(f));
    const size_t n = kb.device()->outputs().size();
    const double t0 = clock.now();
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), n) << "the same frame within 0.2 s";
    ASSERT_TRUE(link.send(distinct(2)));
    EXPECT_GE(clock.now() - t0, Hola87Link::kPace - 1e-6) << "paced 33 ms apart";
    EXPECT_EQ(kb.device()->outputs().size(), n + 6);
    link.release();
}

TEST_F(Hola87LinkTest, TheKeeperWritesTheLastFrameAgain) {
    SimHola87 kb(*hid);
    auto link = std::make_shared<Hola87Link>(0xA021, "ausdom-hola87", time);
    ASSERT_TRUE(link->send(distinct(1)));
    const size_t n = kb.device()->outputs().size();
    time->advance(0.25);
    ASSERT_TRUE(kb.device()->waitForOutputs(n + 6)) << "written again after 0.2 s of silence";
    // The keeper counts its repeat once the write returned: stopped, it has.
    link->release();
    EXPECT_GE(link->keeperWrites(), 1);
    const size_t after = kb.device()->outputs().size();
    time->advance(1.0);
    EXPECT_FALSE(kb.device()->waitForOutputs(after + 1, 0.1))
        << "the keeper ended with the release";
}

TEST_F(Hola87LinkTest, AFailedPartStopsTheFrameAndReleases) {
    SimHola87 kb(*hid);
    Hola87Link link(0xA021, "ausdom-hola87", time);
    ASSERT_TRUE(link.send(distinct(1)));
    kb.device()->clearReports();
    const Frame g = distinct(2);
    kb.device()->failWrites(HidResult::error, -1);
    EXPECT_FALSE(link.send(g));
    EXPECT_EQ(kb.frames(), 1) << "no part of the failed frame completed it";
    EXPECT_TRUE(log.has("[ausdom-hola87] 发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(log.count("停止发送(推了 1 帧"), 1);
    kb.device()->failWrites(HidResult::ok, 0);
    clock.advance(1.1);
    ASSERT_TRUE(link.send(g));
    EXPECT_EQ(kb.takeOvers(), 2) << "taken over again";
    link.release();
}

// A quit that comes while the first of a frame's six parts is in the
// keyboard's write leaves out the other five, so that the hand-back follows
// that one part at once: through a slow hub the whole frame would outlast
// the quit's wait for the write on its way. The keyboard keeps the frame it
// had and is closed.
TEST_F(Hola87LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimHola87 kb(*hid);
    Hola87Link link(0xA021, "ausdom-hola87", time);
    ASSERT_TRUE(link.send(distinct(1)));
    const size_t n = kb.device()->outputs().size();
    const Frame g = distinct(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "ausdom-hola87", [&] { return link.send(g); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "ausdom-hola87");

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), n + 1) << "one part of the cut frame, nothing after it";
    // Part F0: AA 55 CC 33 F0, then the first 18 LEDs of the frame.
    Bytes part = {0xAA, 0x55, 0xCC, 0x33, 0xF0};
    part.insert(part.end(), g.begin(), g.begin() + 54);
    part.resize(64, 0);
    EXPECT_EQ(out[n].bytes, part);
    EXPECT_EQ(kb.frames(), 1) << "the cut frame never completed";
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(log.has("发送失败")) << "a frame cut by the quit is no failure";
}

TEST_F(Hola87LinkTest, MissingKeyboardAndRefusedReports) {
    Hola87Link link(0xAFFF, "ausdom-hola87-old", time);
    EXPECT_FALSE(link.send(distinct(1)));
    clock.advance(1.1);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_EQ(
        log.count("[ausdom-hola87-old] 找不到 / 打不开灯光接口(vendor 页 64 字节 output,要插线)"),
        1);
    link.release();
    EXPECT_EQ(log.count("停止发送"), 0);
    SimHola87 kb(*hid, {.pid = 0xAFFF});
    clock.advance(1.1);
    ASSERT_TRUE(link.send(distinct(1)));
    kb.device()->clearReports();
    EXPECT_EQ(link.put(Hola87::report(0x07)), platform::HidResult::notPermitted);
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_TRUE(log.has("[ausdom-hola87-old] 白名单拦下 AA 55 CC 33 07 00"));
    link.release();
}

// The player and the keeper never wait for each other: a repeat held in the
// middle of its reports leaves the player's new frame to the keeper, which
// writes it whole right after; a frame held in the middle leaves the keeper
// and every other caller free.
TEST_F(Hola87LinkTest, AFrameDuringAHeldRepeatReturnsAtOnceAndIsWrittenRightAfter) {
    SimHola87 kb(*hid);
    Hola87Link link(0xA021, "ausdom-hola87", time);
    ASSERT_TRUE(link.send(distinct(1)));
    const size_t n = kb.device()->outputs().size();
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    time->advance(0.25);
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the keeper's repeat waits on the latch";

    const Frame g = distinct(2);
    const auto seen =
        testing_support::sendDuringAHeldExchange(*hid, *latch, [&] { return link.send(g); });
    EXPECT_TRUE(seen.returned) << "the player waited for the keeper's repeat";
    EXPECT_EQ(seen.touched, 0u) << "the player wrote during the repeat: " << seen.firstTouch;
    EXPECT_TRUE(seen.sent);

    ASSERT_TRUE(kb.device()->waitForOutputs(n + 12)) << "the repeat, then the new frame";
    const auto out = kb.device()->outputs();
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(out[n + i].bytes.at(4), 0xF0 + i % 6) << "parts in order, not interleaved: " << i;
    }
    const auto shown = kb.slotColors(108);
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 324), Bytes(g.begin(), g.begin() + 324));
    link.release();
    EXPECT_TRUE(log.has("[ausdom-hola87] 停止发送(推了 2 帧,补发 1 次),键盘自己回原灯效"));
}

TEST_F(Hola87LinkTest, AHeldFrameKeepsNoOtherThreadWaiting) {
    SimHola87 kb(*hid);
    Hola87Link link(0xA021, "ausdom-hola87", time);
    ASSERT_TRUE(link.send(distinct(1)));
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    clock.advance(0.1);
    bool sent = false;
    testing_support::JoinedThread player([&] { latch->release(); },
                                         [&] { sent = link.send(distinct(2)); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the frame waits on the latch";
    int repeats = -1;
    testing_support::HeldAsker other(*latch, [&] { repeats = link.keeperWrites(); });
    const bool returned = other.returned();
    const size_t waiting = latch->waiting();
    latch->release();
    player.join();
    other.join();
    hid->setLatch(nullptr);
    EXPECT_TRUE(returned) << "asking the link waited for the held frame";
    EXPECT_EQ(repeats, 0);
    EXPECT_EQ(waiting, 1u) << "only the frame was held";
    EXPECT_TRUE(sent);
    link.release();
}

// The tests above read what the simulated keyboard shows once their outputs
// came: an output whose responder is still at work has not reached it yet,
// even though the device's record already holds it.
TEST_F(Hola87LinkTest, AnOutputCountsForItsWaiterOnlyOnceTheKeyboardTookIt) {
    SimHola87 kb(*hid);
    const auto& dev = kb.device();
    testing_support::Gate entered, letGo;
    std::atomic<int> taken{0};
    dev->onOutput([&](platform::SimDevice&, const platform::SimReport&) {
        entered.open();
        (void)letGo.wait("the test to let the responder return");
        ++taken;
    });
    auto h = platform::hidOpen(dev->ref());
    ASSERT_TRUE(h);
    // The responder is let go and the writer joined on every way out.
    testing_support::JoinedThread writer(
        [&] { letGo.open(); },
        [&] {
            EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, Bytes(64, 5)),
                      HidResult::ok);
        });
    ASSERT_TRUE(entered.wait("the write to reach its responder"));
    EXPECT_EQ(dev->outputs().size(), 1u) << "recorded before the responder runs";
    EXPECT_FALSE(dev->waitForOutputs(1, 0)) << "its responder has not returned";
    letGo.open();
    EXPECT_TRUE(dev->waitForOutputs(1));
    EXPECT_EQ(taken, 1) << "the wait ended before the responder did";
    writer.join();
    h->close();
}

TEST(Hola87Catalogue, EntriesStandInAndHint) {
    const auto& list = catalog::hola87();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id, "ausdom-hola87");
    EXPECT_EQ(list[0]->pid, 0xA021);
    EXPECT_EQ(list[1]->id, "ausdom-hola87-old");
    EXPECT_EQ(list[1]->pid, 0xAFFF);
    for (const auto& b : list) {
        EXPECT_EQ(b->title, "HOLA87 三模");
        EXPECT_EQ(b->vid, 0x1A2C);
        EXPECT_EQ(b->prefix, "lights.ausdom-hola87.");
        EXPECT_EQ(b->leds, 108);
        EXPECT_EQ(b->baseKeys.size(), 87u);
        EXPECT_EQ(testing_support::hintOf(b->id), std::string(Hola87::hint));
    }
    const auto boards = lightBoards();
    const auto at = [&](const std::string& id) {
        return std::find_if(boards.begin(), boards.end(),
                            [&](const auto& x) { return x->id == id; }) -
               boards.begin();
    };
    EXPECT_GT(at("ausdom-hola87"), at("agx60"));
    EXPECT_EQ(at("ausdom-hola87-old"), at("ausdom-hola87") + 1);

    auto hid = SimHid::create();
    platform::ScopedHidService use(hid);
    const sim::SimFamily* family = nullptr;
    for (const auto& f : sim::simFamilies()) {
        if (std::count(f.boardIds.begin(), f.boardIds.end(), "ausdom-hola87") > 0) family = &f;
    }
    ASSERT_NE(family, nullptr);
    const auto kb = family->make(*hid, "ausdom-hola87");
    ASSERT_TRUE(list[0]->isPresent());
    const auto link = list[0]->makeLink();
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 3);
    ASSERT_TRUE(link->send(f));
    const auto shown = kb->slotColors(128);
    for (const KeySlot& k : list[0]->keys) {
        const size_t a = size_t(3 * k.slot);
        EXPECT_EQ(Bytes(shown.begin() + a, shown.begin() + a + 3),
                  Bytes(f.begin() + a, f.begin() + a + 3));
    }
    link->release();
    EXPECT_TRUE(kb->handedBack());
}

}  // namespace
}  // namespace ovik
