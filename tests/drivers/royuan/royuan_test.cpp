// The Royuan single-colour boards: packets byte for byte, the saved setting
// read at open and written back at release and quit, the lookup, and the
// catalogue entry.
#include "drivers/royuan/royuan_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/royuan/royuan_catalog.h"
#include "drivers/royuan/sim/sim_royuan.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using platform::WillTerminate;
using sim::SimRoyuan;

// Each test gets its own fake clock, simulated HID bus and log, so time moves only when a test
// advances it and no real device is asked.
class RoyuanTest : public testing::Test {
  protected:
    void SetUp() override {
        // The quit notice is posted through static calls and so is not tied to one fixture;
        // resetting it here and in TearDown keeps one test's quit out of the next.
        WillTerminate::resetForTesting();
        // What a hand-back owes is kept in the settings: none left by another test.
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { WillTerminate::resetForTesting(); }

    // The lookup goes in as a callable, so it runs when the link calls it and not while the link
    // is built.
    std::unique_ptr<RoyuanMonoLink> link() {
        return std::make_unique<RoyuanMonoLink>([] { return RoyuanMono::iface(); }, "royuan", time);
    }
    // Copies the reports in the order sent, so index 0 is the oldest and back() the latest.
    static std::vector<Bytes> features(const SimRoyuan& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->features()) out.push_back(r.bytes);
        return out;
    }

    // Declaration order matters: hid and time are built from clock, and use from hid, so clock
    // must come first and is destroyed last.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

Bytes padded(Bytes b) {
    b.resize(64, 0);
    return b;
}

TEST_F(RoyuanTest, ReadSwitchColourAndRestoreByteForByte) {
    SimRoyuan kb(*hid);
    auto l = link();
    Frame f(kFrameBytes, 0);
    f[0] = 0x12;
    f[1] = 0x34;
    f[2] = 0x56;
    f[3] = 0x99;  // slot 1 is not shown
    ASSERT_TRUE(l->send(f));
    const auto out = features(kb);
    ASSERT_EQ(out.size(), 3u);
    // The check byte is the inverted low byte of the sum before it: ~87 = 78. It sits at byte 7
    // here and in the colour packet, but at byte 8 in the 07 packet, where 07+15+04+04+07 = 2B
    // gives D4.
    EXPECT_EQ(out[0], padded({0x87, 0, 0, 0, 0, 0, 0, 0x78}));
    EXPECT_EQ(out[1], padded({0x07, 0x15, 0x04, 0x04, 0x07, 0, 0, 0, 0xD4}));
    EXPECT_EQ(out[2], padded({0x0E, 0x12, 0x34, 0x56, 0, 0, 0, 0x55}));
    EXPECT_TRUE(log.has("[royuan] 原灯效 模式 3 速度 2 亮度 4"));
    EXPECT_EQ(kb.slotColors(1), (Bytes{0x12, 0x34, 0x56}));
    // The same colour again within 0.5 s is not written; after it, it is.
    clock.advance(0.3);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(features(kb).size(), 3u);
    // 0.6 s after the first write, past the 0.5 s limit. Just one report is added, so the repeat
    // neither asks for the setting nor switches mode again.
    clock.advance(0.3);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(features(kb).size(), 4u);
    l->release();
    // The setting read at open returns behind 07: 07+03+02+04+01 = 11, inverted EE.
    EXPECT_EQ(features(kb).back(), padded({0x07, 0x03, 0x02, 0x04, 0x01, 0, 0, 0, 0xEE}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.direct());
    EXPECT_EQ(kb.badPackets(), 0);
}

TEST_F(RoyuanTest, WithoutItsOwnSettingNothingIsWrittenBack) {
    SimRoyuan kb(*hid, {.answersRead = false});
    auto l = link();
    // An unanswered setting question does not stop the colours; it only leaves release() with
    // nothing to write.
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 9)));
    EXPECT_TRUE(log.has("[royuan] 读不到原灯效(停止后可能要手动切回)"));
    EXPECT_TRUE(kb.direct());
    const size_t n = features(kb).size();
    l->release();
    EXPECT_EQ(features(kb).size(), n);
}

TEST_F(RoyuanTest, QuitWritesTheSettingBackAndNoColourFollows) {
    SimRoyuan kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 9)));
    WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    const size_t n = features(kb).size();
    clock.advance(1);
    // The colour differs from the last one and a second has passed, so the refusal comes from the
    // quit and not from the repeat limit.
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 10)));
    EXPECT_EQ(features(kb).size(), n);
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(RoyuanTest, AFailedWriteClosesAndTheNextOpenSwitchesAgain) {
    SimRoyuan kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 9)));
    // Exactly one write fails. The colour changes from 9 to 10 so that the send really reaches a
    // write instead of being skipped as a repeat.
    kb.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 10)));
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(log.count("[royuan] 发送失败:E"), 1);
    clock.advance(1.1);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 10)));
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

// The keyboard usage (page 1, usage 6) is in the second collection, behind a consumer-control one,
// so a match on the first collection alone would miss it.
TEST_F(RoyuanTest, TheSecondLookupFindsADeviceUsage) {
    hid->add({.vendorId = 0x3151,
              .productId = 0x4002,
              .product = "K",
              .descriptor = platform::HidDescriptorBuilder()
                                .usagePage(0x0C)
                                .usage(1)
                                .collection()
                                .inputBytes(8)
                                .endCollection()
                                .usagePage(1)
                                .usage(6)
                                .collection()
                                .inputBytes(8)
                                .endCollection()});
    const auto d = RoyuanMono::iface();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->info().productId, 0x4002u);
}

// The keyboard's answer to the setting question holds its setting only when
// it has eight bytes and starts 87; the write-back is 07 and its seven bytes.
TEST(RoyuanProto, SettingOnlyFromAFullAnswer) {
    // Nine bytes: the trailing 55 must be dropped, while the leading 87 stays in the setting until
    // restore() replaces it with 07.
    const Bytes answer = {0x87, 0x03, 0x02, 0x04, 0x01, 0x00, 0x00, 0x00, 0x55};
    const Bytes setting = {0x87, 0x03, 0x02, 0x04, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(RoyuanMono::setting(answer), setting);
    EXPECT_EQ(RoyuanMono::setting(std::span(answer).first(8)), setting);
    // Seven bytes is one short of the minimum, even though the first byte is right.
    EXPECT_EQ(RoyuanMono::setting(std::span(answer).first(7)), std::nullopt);
    Bytes other = answer;
    other[0] = 0x07;
    EXPECT_EQ(RoyuanMono::setting(other), std::nullopt);
    EXPECT_EQ(RoyuanMono::restore(setting), (Bytes{0x07, 0x03, 0x02, 0x04, 0x01, 0, 0, 0}));
    EXPECT_EQ(RoyuanMono::packet(RoyuanMono::colour(0x12, 0x34, 0x56)),
              padded({0x0E, 0x12, 0x34, 0x56, 0, 0, 0, 0x55}));
}

TEST(RoyuanCatalogue, EntryAsTabled) {
    const auto& b = catalog::royuan();
    EXPECT_EQ(b->id, "royuan");
    EXPECT_EQ(b->title, "荣源键盘（单色）");
    EXPECT_EQ(b->prefix, "lights.royuan.");
    EXPECT_EQ(b->leds, 1);
    ASSERT_EQ(b->baseKeys.size(), 1u);
    EXPECT_EQ(b->baseKeys[0].slot, 0);
    EXPECT_GT(b->baseKeys[0].rect.w, 0);
    // The temporary owner lives until the end of this expression, so the raw pointer is tested
    // here and never kept.
    EXPECT_TRUE(dynamic_cast<RoyuanMonoLink*>(b->makeLink().get()));
    std::vector<std::string> ids;
    for (const auto& x : lightBoards()) ids.push_back(x->id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "royuan"), ids.end());
}

}  // namespace
}  // namespace ovik
