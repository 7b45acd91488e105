// The Fly75 family: device information and row layouts, the refusal of
// first-generation lighting, frame pages byte for byte, sequence numbers, and
// the catalogue entries.
#include "drivers/fly75/fly75_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/fly75/fly75_catalog.h"
#include "drivers/fly75/sim/sim_fly75.h"
#include "platform/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimFly75;

// Drives a Fly75Link from takeover to hand-back on a simulated HID service and a fake clock, so
// waits pass without real time. The assertions look at both ends: the link's own state, and the
// reports, colours and open handles seen by the simulated keyboard.
class Fly75Test : public testing::Test {
  protected:
    // A SimFly75 with default options is the keyboard models()[1] looks for. A test that plugs in
    // another product id has to build its own link, as the one using models()[0] does.
    std::unique_ptr<Fly75Link> link(ExtraLeds extra = {}) {
        return std::make_unique<Fly75Link>(Fly75::models()[1], KeySlots{}, std::move(extra), time);
    }
    static std::vector<Bytes> pages(const SimFly75& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) {
            if (r.bytes[1] == 0x31) out.push_back(r.bytes);
        }
        return out;
    }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Fly75Test, LayoutThenSixPagesOfNineteenLeds) {
    SimFly75 kb(*hid);
    auto l = link();
    Frame f(kFrameBytes);
    // No byte of the pattern is 0, so the zero check on the tail of the last page cannot be met by
    // colour data.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i % 251 + 1);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(l->order().size(), 102u);
    EXPECT_EQ(l->pages(), 6);
    EXPECT_TRUE(log.has("[fly75] 设备信息:协议 V1.00(二代灯光),6 行 17 列,固件 1.2.3"));
    EXPECT_TRUE(log.has("[fly75] 区域颜色:102 颗灯,6 页一帧"));
    const auto p = pages(kb);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(Bytes(p[5].begin() + 1, p[5].begin() + 7), (Bytes{0x31, 0, 1, 6, 6, 6}));
    // The first five pages take 5 x 19 x 3 = 285 frame bytes. The remaining 21 fill report bytes 7
    // to 27, behind the 7 header bytes.
    EXPECT_EQ(Bytes(p[5].begin() + 7, p[5].begin() + 28), Bytes(f.begin() + 285, f.begin() + 306));
    EXPECT_TRUE(std::all_of(p[5].begin() + 28, p[5].end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(kb.slotColors(102), Bytes(f.begin(), f.begin() + 306));
    EXPECT_EQ(kb.badReports(), 0);
    // Every frame goes out, also an unchanged one.
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(pages(kb).size(), 12u);
    l->release();
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(Fly75Test, FirstGenerationIsRefusedForGood) {
    for (const char* proto : {"V0.01", "", "V0."}) {
        SimFly75 kb(*hid, {.protocol = proto});
        auto l = link();
        EXPECT_FALSE(l->send(Frame(kFrameBytes, 1))) << proto;
        EXPECT_TRUE(l->offForGood()) << proto;
        clock.advance(2);
        // Counted after the refusal, so the requests that led to it are included and only a
        // further write would change n.
        const size_t n = kb.device()->outputs().size();
        EXPECT_FALSE(l->send(Frame(kFrameBytes, 1)));
        EXPECT_EQ(kb.device()->outputs().size(), n);
        kb.device()->unplug();
    }
    EXPECT_EQ(log.count("一代灯光还没有不存盘的实时写法,不接管"), 3);
}

TEST_F(Fly75Test, TwoLedMasksAndMissingLayouts) {
    SimFly75 kb(*hid, {.mask = 0x06});
    auto l = link();
    Frame f(kFrameBytes, 0);
    f[0] = 77;
    ASSERT_TRUE(l->send(f));
    ASSERT_GE(l->order().size(), 2u);
    EXPECT_EQ(l->order()[0], 0);
    EXPECT_EQ(l->order()[1], 0);
    // Both LEDs under slot 0 get its colour: the first starts at byte 7, the second three bytes
    // later.
    EXPECT_EQ(pages(kb)[0][7], 77);
    EXPECT_EQ(pages(kb)[0][10], 77);
    SimFly75 quiet(*hid, {.pid = 0x51DA, .answersLayout = false});
    Fly75Link l2(Fly75::models()[0], KeySlots{}, {}, time);
    ASSERT_TRUE(l2.send(f));
    // One line for each of the 6 rows of the quiet keyboard; the first keyboard answered its
    // layouts and adds none.
    EXPECT_EQ(log.count("行灯珠布局,按每键一颗(底部)算"), 6);
    EXPECT_EQ(l2.order().size(), 102u);
}

// Three bytes per slot put slots 16, 15 and 14 at bytes 48, 45 and 42. Only the first borrows:
// slot 15 already has a colour, and slot 14's owner, 500, does not exist in the grid.
TEST_F(Fly75Test, ExtraLedsBorrowOnlyWhenDark) {
    SimFly75 kb(*hid);
    auto l = link({{16, 0}, {15, 1}, {14, 500}});
    Frame f(kFrameBytes, 0);
    f[0] = 10;
    f[3] = 20;
    f[45] = 99;  // slot 15 is lit by the frame itself
    ASSERT_TRUE(l->send(f));
    const Bytes shown = kb.slotColors(17);
    EXPECT_EQ(shown[48], 10);
    EXPECT_EQ(shown[45], 99);
    EXPECT_EQ(shown[42], 0);
}

// Counting goes from 254 straight to 1, so a start within 1 to 254 reaches neither 255 nor 0.
TEST_F(Fly75Test, SequenceNumbersWrapAndSkipZero) {
    EXPECT_EQ(Fly75Link::next(1), 2);
    EXPECT_EQ(Fly75Link::next(253), 254);
    EXPECT_EQ(Fly75Link::next(254), 1);
}

// Silence is not a final refusal, unlike a first-generation protocol: offForGood() stays false.
// The failed attempt must still leave the device closed.
TEST_F(Fly75Test, NoDeviceInformationNoTakeover) {
    SimFly75 kb(*hid);
    kb.device()->setMuted(true);
    auto l = link();
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 1)));
    EXPECT_TRUE(log.has("[fly75] 读不到设备信息,不接管"));
    EXPECT_FALSE(l->offForGood());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Fly75Test, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    platform::WillTerminate::resetForTesting();
    SimFly75 kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 7)));
    EXPECT_EQ(pages(kb).size(), 6u);
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(l->connected());
    clock.advance(5);
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 8)));
    EXPECT_EQ(pages(kb).size(), 6u);
    // Still the one open of the first send(): the attempt after the quit must not reach for the
    // keyboard again.
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

TEST(Fly75Catalogue, OneBoardPerModel) {
    const auto& boards = catalog::fly75();
    ASSERT_EQ(boards.size(), 7u);
    const char* ids[] = {"fly75tm", "fly75", "bk75", "fly75b", "fly75v2", "bk75c", "fly75v2b"};
    for (size_t i = 0; i < boards.size(); ++i) {
        // Boards and models run in parallel, so a model added to one list needs its board, and its
        // id above, at the same index.
        const auto& b = boards[i];
        EXPECT_EQ(b->id, ids[i]);
        EXPECT_EQ(b->vid, Fly75::models()[i].vid);
        EXPECT_EQ(b->pid, Fly75::models()[i].pid);
        EXPECT_EQ(b->prefix, "lights." + std::string(ids[i]) + ".");
        EXPECT_EQ(b->leds, 102);
        ASSERT_EQ(b->baseKeys.size(), 83u);
        for (const auto& k : b->baseKeys) EXPECT_LT(k.slot, 102);
        EXPECT_TRUE(dynamic_cast<Fly75Link*>(b->makeLink().get()));
    }
    EXPECT_EQ(Fly75::ledCount("no_such_map"), 102);
    std::vector<std::string> all;
    for (const auto& x : lightBoards()) all.push_back(x->id);
    const auto at = [&all](const char* id) {
        return std::find(all.begin(), all.end(), id) - all.begin();
    };
    EXPECT_LT(at("fly75v2b"), at("rk98"));
    EXPECT_LT(at("hp-gt06-24g"), at("fly75tm"));
}

}  // namespace
}  // namespace ovik
