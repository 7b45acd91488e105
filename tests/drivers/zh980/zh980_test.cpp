// The ZH980: told apart from the KT68 by its name, its LED buffer, and the
// link against its simulated keyboard: one exchange per frame, the 15 fps
// gate, the repeat after 1 s, ready polling, failures and statistics; the
// catalogue entry.
#include "drivers/zh980/zh980_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/driver_log.h"
#include "drivers/sonix/sonix_link.h"
#include "drivers/zh980/sim/sim_zh980.h"
#include "drivers/zh980/zh980_catalog.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::SimHid;
using sim::SimZh980;
using Bytes = std::vector<uint8_t>;

// Every byte moves by 23 from one seed to the next, so frames of neighbouring seeds differ
// everywhere and the link cannot take one for a repeat. With seed 1, byte 0 is 27 and byte 1 is
// 36.
Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 9 + size_t(seed) * 23 + 4);
    return f;
}

TEST(Zh980Codec, NameAndBuffer) {
    auto hid = SimHid::create();
    platform::ScopedHidService use(hid);
    SimZh980 kb(*hid);
    EXPECT_TRUE(Zh980Sonix::iface() != nullptr) << "\" ZUOHE 980 \" matches";
    EXPECT_EQ(KT68::iface(), nullptr) << "and is no KT68";
    // Ten cells, for slots 0 to 9. Each slot takes four bytes in the buffer, its number and then
    // three colour bytes, so 128 slots fill 512.
    const Frame f(30, 0x11);
    const auto b = Zh980Sonix::buffer(f);
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0, 0, 0, 0})) << "slot 0 is never sent";
    // Slot 9 starts at 4 * 9 = 36 and is the last one the frame has a colour for. Slot 10 still
    // gets its number, with black behind it.
    EXPECT_EQ(Bytes(b.begin() + 36, b.begin() + 40), (Bytes{9, 0x11, 0x11, 0x11}));
    EXPECT_EQ(Bytes(b.begin() + 40, b.begin() + 44), (Bytes{10, 0, 0, 0}));
    EXPECT_EQ(b[4 * 127], 127);
}

// Puts the link on a simulated HID service and a clock that moves only when a test advances it, so
// the frame gate, the repeat and the statistics can be checked without waiting.
class Zh980LinkTest : public testing::Test {
  protected:
    // The clock must be declared first: hid and time are built from it, and members are made in
    // the order they are declared.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Zh980LinkTest, OneExchangePerFrameAndItsGates) {
    SimZh980 kb(*hid);
    Zh980SonixLink link(time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.frames(), 1);
    // A full frame is eleven feature reports: the start, eight with data, an empty one and the
    // end.
    EXPECT_EQ(kb.device()->features().size(), 11u);
    const auto shown = kb.slotColors(128);
    // The first three bytes are left out of the comparison because slot 0 is never sent.
    EXPECT_EQ(Bytes(shown.begin() + 3, shown.end()), Bytes(f.begin() + 3, f.end()));
    EXPECT_EQ(log.count("实验链路已连接，最多 15fps"), 1);
    EXPECT_EQ(log.count("04 20 回包 04 20 00 00 01"), 1);
    // 0.05 s is less than the 1/15 s (about 0.067 s) between frames, so the next frame is dropped.
    // The caller still gets true, since a drop is no failure.
    clock.advance(0.05);
    EXPECT_TRUE(link.send(distinct(2))) << "dropped, reported as sent";
    EXPECT_EQ(kb.frames(), 1);
    clock.advance(0.45);
    // Now 0.5 s after the first frame the gate is open, but f is what the keyboard already shows:
    // the dropped frame did not replace it as the last one sent.
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.frames(), 1) << "unchanged within 1 s";
    clock.advance(1.2);
    // 1.7 s after the first frame the same colours go out again, as the repeat is due after 1 s.
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.frames(), 2);
    link.release();
    EXPECT_TRUE(kb.handedBack());
    // Only frames that reached the keyboard are counted, not the dropped or the unchanged one.
    EXPECT_TRUE(log.has("[zuohe-zh980-sonix] 停止发送：发送 2 帧，异常状态 0 帧，未就绪 0 帧"));
}

TEST_F(Zh980LinkTest, NotReadyAndBadFramesAreCounted) {
    SimZh980 kb(*hid, {.notReadyFor = 12, .badEnd = true});  // eleven replies without the mark
    Zh980SonixLink link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    // The polling stops after 10 tries though no ready mark came, and the frame is sent all the
    // same. It then counts once as not ready, and once as abnormal for its bad end.
    EXPECT_EQ(kb.device()->reports().size(), 11u + 2u + 10u) << "10 polls";
    link.release();
    EXPECT_TRUE(log.has("[zuohe-zh980-sonix] 停止发送：发送 1 帧，异常状态 1 帧，未就绪 1 帧"));
}

TEST_F(Zh980LinkTest, AFailedDataReportStopsTheFrame) {
    SimZh980 kb(*hid);
    Zh980SonixLink link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    // Past the 1/15 s gate, so the second frame is really written and meets the failure instead of
    // being dropped with true.
    clock.advance(0.1);
    kb.device()->failWrites(HidResult::error, -1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(log.has("[zuohe-zh980-sonix] 发送失败 EIO(输入输出错误)"));
    // The failure itself closes the statistics, and the frame that failed is not among the sent
    // ones.
    EXPECT_TRUE(log.has("[zuohe-zh980-sonix] 停止发送：发送 1 帧，异常状态 0 帧，未就绪 0 帧"));
    kb.device()->failWrites(HidResult::ok, 0);
    link.release();
    EXPECT_EQ(log.count("停止发送"), 1) << "no frame since the last statistics line";
}

// A line for every 5 s of frames, and the rest at the stop.
TEST_F(Zh980LinkTest, StatisticsEveryFiveSecondsAndAtTheStop) {
    SimZh980 kb(*hid);
    Zh980SonixLink link(time);
    // Frames go out at 0, 0.5, ... 11.5 s. The one at 5.0 s is the eleventh and brings the first
    // line; those from 5.5 to 10.0 s make the next ten; three are left for the stop: 11 + 10 + 3 =
    // 24.
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(link.send(distinct(i))) << i;
        clock.advance(0.5);
    }
    link.release();
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find(" 帧，异常状态 ") != std::string::npos) stats.push_back(line);
    EXPECT_EQ(stats, (std::vector<std::string>{
                         "[zuohe-zh980-sonix] 阶段统计：发送 11 帧，异常状态 0 帧，未就绪 0 帧",
                         "[zuohe-zh980-sonix] 阶段统计：发送 10 帧，异常状态 0 帧，未就绪 0 帧",
                         "[zuohe-zh980-sonix] 停止发送：发送 3 帧，异常状态 0 帧，未就绪 0 帧",
                     }));
}

// A quit that comes while a frame's start report (04 20) is in the
// keyboard's write leaves out the eight data reports, the empty one and the
// end (04 02): the keyboard keeps the frame it showed.
TEST_F(Zh980LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    // The quit state outlives a test, so it is reset before and after; otherwise a quit posted
    // here would reach the tests that follow.
    platform::WillTerminate::resetForTesting();
    SimZh980 kb(*hid);
    Zh980SonixLink link(time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    ASSERT_EQ(kb.device()->features().size(), 11u);
    clock.advance(0.1);
    // The quit arrives while the second frame's first write is held. The last function lets the
    // helper see whether the keyboard is still open.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "zuohe-zh980-sonix", [&] { return link.send(distinct(2)); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "zuohe-zh980-sonix");

    const auto w = kb.device()->features();
    // Eleven from the first frame and one from the second.
    ASSERT_EQ(w.size(), 12u) << "only the start report went out";
    ASSERT_GE(w[11].bytes.size(), 9u);
    EXPECT_EQ(Bytes(w[11].bytes.begin(), w[11].bytes.begin() + 9),
              (Bytes{0x04, 0x20, 0, 0, 0, 0, 0, 0, 0x08}));
    EXPECT_EQ(kb.frames(), 1);
    const auto shown = kb.slotColors(128);
    EXPECT_EQ(Bytes(shown.begin() + 3, shown.end()), Bytes(f.begin() + 3, f.end()));
    EXPECT_EQ(kb.device()->openCount(), 0);
    // A frame cut short by the quit is not reported as a failed send.
    EXPECT_EQ(log.count("发送失败"), 0);
    platform::WillTerminate::resetForTesting();
}

TEST_F(Zh980LinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    platform::WillTerminate::resetForTesting();
    SimZh980 kb(*hid);
    Zh980SonixLink link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_EQ(kb.device()->features().size(), 11u);
    // The keyboard must be closed by the time post() returns, as the next line looks at once.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    // Long enough for the gate and the repeat to be over, so only the quit can be the reason that
    // the next send is refused.
    clock.advance(5);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_EQ(kb.device()->features().size(), 11u);
    EXPECT_EQ(kb.frames(), 1);
    platform::WillTerminate::resetForTesting();
}

TEST(Zh980Catalogue, Entry) {
    const auto b = catalog::zh980Sonix();
    EXPECT_EQ(b->id, "zuohe-zh980-sonix");
    EXPECT_EQ(b->title, "ZH980 · 实验测试");
    EXPECT_EQ(b->vid, 0x05AC);
    EXPECT_EQ(b->pid, 0x024F);
    EXPECT_EQ(b->prefix, "lights.zh980sonix.");
    // The vendor and product ids alone do not tell this keyboard from the KT68, so the entry needs
    // the name as well.
    EXPECT_EQ(b->product, "ZUOHE980");
    // One LED for each of the buffer's 128 slots, though only 99 of them belong to a key.
    EXPECT_EQ(b->leds, 128);
    EXPECT_EQ(b->baseKeys.size(), 99u);
    EXPECT_EQ(testing_support::hintOf(b->id), std::string(Zh980Sonix::hint));
    const auto boards = lightBoards();
    const auto at = [&](const std::string& id) {
        return std::find_if(boards.begin(), boards.end(),
                            [&](const auto& x) { return x->id == id; }) -
               boards.begin();
    };
    // A missing id would count as the position past the end and pass this check; the next one
    // fails for it, so both are needed.
    EXPECT_GT(at("zuohe-zh980-sonix"), at("aula-s87pro"));
    EXPECT_LT(at("zuohe-zh980-sonix"), at("valkyrie-vk99v1"));
}

}  // namespace
}  // namespace ovik
