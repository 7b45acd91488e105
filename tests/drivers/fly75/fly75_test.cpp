// The Fly75 family: device information and row layouts, the refusal of
// first-generation lighting, frame pages byte for byte, sequence numbers, and
// the catalogue entries.
#include "drivers/fly75/fly75_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/fly75/fly75_catalog.h"
#include "drivers/fly75/fly75_proto.h"
#include "drivers/fly75/sim/sim_fly75.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimFly75;

// Runs a Fly75Link against a simulated keyboard on a simulated HID service, with a fake clock in
// place of real waiting. A test typically plugs in a SimFly75, sends a Frame through link() and
// reads back what reached the device, as raw pages or as slot colours.
class Fly75Test : public testing::Test {
  protected:
    std::unique_ptr<Fly75Link> link(ExtraLeds extra = {}) {
        return std::make_unique<Fly75Link>(Fly75::models()[1], KeySlots{}, std::move(extra), time);
    }
    // Byte 0 of a report is its sequence number, so the command sits at index 1. Keeping only 0x31
    // drops the information and layout requests of the takeover, which would otherwise upset the
    // page counts.
    static std::vector<Bytes> pages(const SimFly75& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) {
            if (r.bytes[1] == 0x31) out.push_back(r.bytes);
        }
        return out;
    }

    // Declaration order matters: hid and time are built from clock, and use from hid. Destruction
    // runs the other way round, so clock outlives them.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

// The first send() also does the takeover: it reads the device information and the row layouts,
// then splits 6 x 17 = 102 LEDs into pages of 19. Five pages hold 95 LEDs and the sixth the last
// 7.
TEST_F(Fly75Test, LayoutThenSixPagesOfNineteenLeds) {
    SimFly75 kb(*hid);
    auto l = link();
    Frame f(kFrameBytes);
    // Values run from 1 to 251 and repeat, so no colour byte can pass for zero padding, and the
    // period does not line up with the 57 colour bytes of a page.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i % 251 + 1);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(l->order().size(), 102u);
    EXPECT_EQ(l->pages(), 6);
    EXPECT_TRUE(log.has("[fly75] 设备信息:协议 V1.00(二代灯光),6 行 17 列,固件 1.2.3"));
    EXPECT_TRUE(log.has("[fly75] 区域颜色:102 颗灯,6 页一帧"));
    const auto p = pages(kb);
    ASSERT_EQ(p.size(), 6u);
    // Byte 0 is left out because it is the running sequence number. The last two bytes are the
    // page count and the page number, which counts from 1.
    EXPECT_EQ(Bytes(p[5].begin() + 1, p[5].begin() + 7), (Bytes{0x31, 0, 1, 6, 6, 6}));
    // Page 6 starts at LED 5 x 19 = 95, frame byte 285, and carries 7 x 3 = 21 bytes.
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
        const size_t n = kb.device()->outputs().size();
        EXPECT_FALSE(l->send(Frame(kFrameBytes, 1)));
        EXPECT_EQ(kb.device()->outputs().size(), n);
        // The next round plugs in a keyboard with the same ids, and its link must not find this
        // refused one.
        kb.device()->unplug();
    }
    EXPECT_EQ(log.count("一代灯光还没有不存盘的实时写法,不接管"), 3);
}

// A layout mask has one bit per LED under a key. 0x06 has two bits set, so each position comes
// twice in a row and its colour is sent twice. Without layout answers the link still works and
// assumes one LED per key.
TEST_F(Fly75Test, TwoLedMasksAndMissingLayouts) {
    SimFly75 kb(*hid, {.mask = 0x06});
    auto l = link();
    Frame f(kFrameBytes, 0);
    f[0] = 77;
    ASSERT_TRUE(l->send(f));
    ASSERT_GE(l->order().size(), 2u);
    EXPECT_EQ(l->order()[0], 0);
    EXPECT_EQ(l->order()[1], 0);
    EXPECT_EQ(pages(kb)[0][7], 77);
    EXPECT_EQ(pages(kb)[0][10], 77);
    SimFly75 quiet(*hid, {.pid = 0x51DA, .answersLayout = false});
    Fly75Link l2(Fly75::models()[0], KeySlots{}, {}, time);
    ASSERT_TRUE(l2.send(f));
    EXPECT_EQ(log.count("行灯珠布局,按每键一颗(底部)算"), 6);
    EXPECT_EQ(l2.order().size(), 102u);
}

// Each pair is an LED's own slot and the slot it borrows from. Slot 16 is dark and takes slot 0's
// 10; slot 15 keeps its own 99 instead of slot 1's 20; slot 14 names slot 500, outside the grid,
// and stays dark.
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

TEST_F(Fly75Test, SequenceNumbersWrapAndSkipZero) {
    EXPECT_EQ(Fly75Link::next(1), 2);
    EXPECT_EQ(Fly75Link::next(253), 254);
    EXPECT_EQ(Fly75Link::next(254), 1);
}

TEST_F(Fly75Test, NoDeviceInformationNoTakeover) {
    SimFly75 kb(*hid);
    kb.device()->setMuted(true);
    auto l = link();
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 1)));
    EXPECT_TRUE(log.has("[fly75] 读不到设备信息,不接管"));
    EXPECT_FALSE(l->offForGood());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// A quit that comes while the first of a frame's six pages is in the
// keyboard's write leaves out the other five.
TEST_F(Fly75Test, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    // The quit state is reached through static calls and outlives a test, so it is cleared here
    // and again at the end.
    platform::WillTerminate::resetForTesting();
    SimFly75 kb(*hid);
    auto l = link();
    const Frame first(kFrameBytes, 7);
    // One full frame first gets the takeover requests out of the way, so the write held below is a
    // page.
    ASSERT_TRUE(l->send(first));
    ASSERT_EQ(pages(kb).size(), 6u);
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i % 251 + 1);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "fly75", [&] { return l->send(f); }, [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "fly75");

    const auto p = pages(kb);
    ASSERT_EQ(p.size(), 7u) << "only the page on its way went out";
    EXPECT_EQ(Bytes(p[6].begin() + 1, p[6].begin() + 7), (Bytes{0x31, 0, 1, 6, 6, 1}));
    EXPECT_EQ(Bytes(p[6].begin() + 7, p[6].end()), Bytes(f.begin(), f.begin() + 57));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.badReports(), 0);
    platform::WillTerminate::resetForTesting();
}

// The device must be closed by the time post() returns. opensEver() is checked as well as
// openCount(), since a reopen followed by a close would leave the latter at 0.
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
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// The requests and replies on their own, byte for byte.
TEST(Fly75Proto, RequestsCarryTheirSequenceNumberAndAtMost63BodyBytes) {
    Bytes layout(64, 0);
    layout[0] = 9;
    layout[1] = 0x30;
    layout[2] = 0x01;
    layout[4] = 0x02;
    EXPECT_EQ(Fly75::request(9, {0x30, 0x01, 0x00, 0x02}), layout);
    Bytes info(64, 0);
    info[0] = 254;
    info[1] = 0x01;
    EXPECT_EQ(Fly75::request(254, {0x01}), info);
    const Bytes big(70, 0xAB);
    Bytes cut(64, 0xAB);
    cut[0] = 1;
    EXPECT_EQ(Fly75::request(1, big), cut);
}

// A reply matches on two bytes: the sequence number and the first byte of the request's body. r[2]
// is 0 where the body has 0x01 and is still accepted, so later body bytes are not compared.
TEST(Fly75Proto, AReplyEchoesSequenceNumberAndCommand) {
    Bytes r(64, 0);
    r[0] = 5;
    r[1] = 0x30;
    r[5] = 0x02;
    struct Case {
        Bytes reply;
        uint8_t seq;
        Bytes body;
        bool answers;
    };
    Bytes withId = r;
    withId.insert(withId.begin(), 0x00);
    Bytes longer = r;
    longer.resize(70, 0x11);
    const std::vector<Case> cases = {
        {r, 5, {0x30, 0x01}, true},
        {withId, 5, {0x30, 0x01}, true},  // a leading report id is dropped
        {longer, 5, {0x30, 0x01}, true},  // cut to 64 bytes
        {r, 6, {0x30, 0x01}, false},      // another request's
        {r, 5, {0x01}, false},            // another command's
        {r, 5, {}, false},                // no command to echo
        {Bytes{5}, 5, {0x30}, false},     // too short to echo both
        {Bytes{5, 0x30}, 5, {0x30}, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto a = Fly75::answer(c.reply, c.seq, c.body);
        EXPECT_EQ(a.has_value(), c.answers) << i;
        if (a && c.reply.size() >= 64) {
            EXPECT_EQ(*a, r) << i;
        }
    }
}

// The firmware text starts at byte 43 and the protocol text at 50. Bytes 56 and 57 give rows and
// columns, and a zero in either keeps the caller's value. Byte 57 must exist, so 58 bytes is the
// shortest usable reply.
TEST(Fly75Proto, DeviceInformationGivesTextsSizesAndGeneration) {
    Bytes r(58, 0);
    const std::string fw = "1.2.3", proto = "V1.00";
    std::copy(fw.begin(), fw.end(), r.begin() + 43);
    std::copy(proto.begin(), proto.end(), r.begin() + 50);
    r[56] = 5;
    r[57] = 0;  // keeps the columns given
    auto in = Fly75::info(r, 6, 17);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->firmware, "1.2.3");
    EXPECT_EQ(in->protocol, "V1.00");
    EXPECT_EQ(in->rows, 5);
    EXPECT_EQ(in->usedCols, 17);
    EXPECT_TRUE(in->v2);
    r[56] = 0;
    r[57] = 15;
    in = Fly75::info(r, 4, 17);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->rows, 4);
    EXPECT_EQ(in->usedCols, 15);
    for (const char* first : {"V0.01", "V0.00", "V0."}) {
        Bytes g1(58, 0);
        std::copy_n(first, std::strlen(first), g1.begin() + 50);
        ASSERT_TRUE(Fly75::info(g1, 6, 17));
        EXPECT_FALSE(Fly75::info(g1, 6, 17)->v2) << first;
    }
    EXPECT_FALSE(Fly75::info(Bytes(57, 0), 6, 17));
}

// A layout reply has 5 bytes ahead of its 17 column masks, so 22 bytes are whole and 21 are not.
// ledOrder() walks the masks row by row and lists a grid position once per LED.
TEST(Fly75Proto, LayoutMasksGiveTheLedOrder) {
    Bytes layout(22, 0);
    for (int c = 0; c < 17; ++c) layout[size_t(5 + c)] = 0x02;
    layout[5] = 0x06;   // two LEDs under column 0
    layout[21] = 0x00;  // none under column 16
    EXPECT_TRUE(Fly75::layoutWhole(layout, 17));
    EXPECT_FALSE(Fly75::layoutWhole(Bytes(21, 0), 17));
    const Bytes row0 = Fly75::rowMasks(layout, 17);
    ASSERT_EQ(row0.size(), 17u);
    EXPECT_EQ(row0[0], 0x06);
    EXPECT_EQ(row0[16], 0x00);
    // A short layout: one LED under each used column, none beyond them.
    const Bytes row1 = Fly75::rowMasks(Bytes(10, 0), 15);
    EXPECT_EQ(row1, (Bytes{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0}));
    Bytes masks = row0;
    masks.insert(masks.end(), row1.begin(), row1.end());
    const std::vector<int> order = Fly75::ledOrder(masks, 2, 17);
    // Row 0 gives 2 + 15 + 0 = 17 entries: two LEDs in column 0, one in each of columns 1 to 15,
    // none in 16. Row 1 gives one for each of its 15 used columns.
    ASSERT_EQ(order.size(), 17u + 15u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(order[16], 15);  // column 16 of row 0 has no LED
    EXPECT_EQ(order[17], 17);  // row 1 starts at grid position 17
    EXPECT_EQ(order.back(), 31);
    // Columns beyond the used ones are left out.
    EXPECT_EQ(Fly75::ledOrder(masks, 2, 1), (std::vector<int>{0, 0, 17}));
}

// Colours are looked up through the order, which runs backwards here so that a page filled in grid
// order would differ. Position p holds 3p + 1 to 3p + 3: entry 19 is position 14 and reads 43, 44,
// 45.
TEST(Fly75Proto, PagesCarryNineteenLedsOfTheOrder) {
    Bytes leds(2 * 17 * 3);
    for (size_t i = 0; i < leds.size(); ++i) leds[i] = uint8_t(i + 1);
    std::vector<int> order;
    for (int n = 0; n < 21; ++n) order.push_back(33 - n);
    const Bytes p2 = Fly75::page(200, 2, 2, leds, order);
    Bytes want(64, 0);
    want[0] = 200;
    want[1] = 0x31;
    want[3] = 0x01;
    want[4] = 0x06;
    want[5] = 2;
    want[6] = 2;
    // Entries 19 and 20 of the order: grid positions 14 and 13.
    want[7] = 43, want[8] = 44, want[9] = 45;
    want[10] = 40, want[11] = 41, want[12] = 42;
    EXPECT_EQ(p2, want);
    const Bytes p1 = Fly75::page(1, 2, 1, leds, order);
    EXPECT_EQ(Bytes(p1.begin() + 7, p1.begin() + 10), (Bytes{100, 101, 102}));  // position 33
    EXPECT_EQ(Bytes(p1.begin() + 61, p1.end()), (Bytes{46, 47, 48}));           // position 15
}

// Dark is judged over the whole slot: slot 2 has one byte set and stays 9, 0, 0 without mixing in
// slot 0. Slot 40 lies beyond the 34 positions and owner -1 names no slot, so those pairs change
// nothing.
TEST(Fly75Proto, ExtraLedsTakeTheirOwnersColourOnlyWhenDark) {
    Frame f(2 * 17 * 3 + 30, 0);
    f[0] = 1, f[1] = 2, f[2] = 3;  // slot 0
    f[6] = 9;                      // slot 2 is lit
    const Bytes c = Fly75::colours(f, 2, {{1, 0}, {2, 0}, {40, 0}, {3, -1}});
    ASSERT_EQ(c.size(), 102u);  // two rows of the grid, the rest of the frame cut
    EXPECT_EQ(Bytes(c.begin() + 3, c.begin() + 6), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(c.begin() + 6, c.begin() + 9), (Bytes{9, 0, 0}));
    EXPECT_EQ(Bytes(c.begin() + 9, c.begin() + 12), (Bytes{0, 0, 0}));
}

TEST(Fly75Catalogue, OneBoardPerModel) {
    const auto& boards = catalog::fly75();
    ASSERT_EQ(boards.size(), 7u);
    const char* ids[] = {"fly75tm", "fly75", "bk75", "fly75b", "fly75v2", "bk75c", "fly75v2b"};
    for (size_t i = 0; i < boards.size(); ++i) {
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
    // An id that is not in the list gives all.size(), so a missing id on the left of EXPECT_LT
    // fails the check.
    const auto at = [&all](const char* id) {
        return std::find(all.begin(), all.end(), id) - all.begin();
    };
    EXPECT_LT(at("fly75v2b"), at("rk98"));
    EXPECT_LT(at("hp-gt06-24g"), at("fly75tm"));
}

}  // namespace
}  // namespace ovik
