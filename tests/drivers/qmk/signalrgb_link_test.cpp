// The Raw-HID streaming link driven through its whole life against the
// simulated QMK keyboard: firmware check, take-over, the LED order with
// keyless LEDs and the strip, changed-packet streaming and the full resend,
// slow mode through the receiver, the power cap, hand-back at release and at
// quit, unplugging, write failures, a silent keyboard and the whitelist.
#include "drivers/qmk/signalrgb_link.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drivers/aula_fixture.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/qmk/sim/sim_signalrgb.h"
#include "platform/threads/run_loop.h"
#include "platform/session/will_terminate.h"

namespace ovik::aulatest {
namespace {

using sim::SimSignalRGB;
using sim::SimSignalRGBProfile;

// A 32-byte report: the given bytes, then zeros.
Bytes report(std::initializer_list<uint8_t> head) {
    Bytes b(head);
    b.resize(32, 0);
    return b;
}

// A colour packet as the protocol's table lays it out.
Bytes colour(uint8_t first, const Bytes& rgb) {
    Bytes b(32, 0);
    b[0] = 0x24;
    b[1] = first;
    b[2] = uint8_t(rgb.size() / 3);
    std::copy_n(rgb.begin(), std::min<size_t>(rgb.size(), 29), b.begin() + 3);
    return b;
}

KeySlot key(int64_t slot, double centreX) {
    return KeySlot{slot, "K" + std::to_string(slot), 4 + slot, Rect{centreX - 1, 0, 2, 2}};
}

// Four keys with centres 0, 10, 20 and 30.
KeySlots fourKeys() {
    return {key(0, 0), key(1, 10), key(2, 20), key(3, 30)};
}

// Slot s shows (10 s + 1, 10 s + 2, 10 s + 3).
Frame tens() {
    Frame f(kFrameBytes, 0);
    for (size_t s = 0; s < kFrameSlots; ++s) {
        f[3 * s] = uint8_t(10 * s + 1);
        f[3 * s + 1] = uint8_t(10 * s + 2);
        f[3 * s + 2] = uint8_t(10 * s + 3);
    }
    return f;
}

class SignalRGBLinkTest : public AulaWorld {
  protected:
    // What a hand-back owes is kept in the settings: none left by another test.
    SignalRGBLinkTest() { platform::installSettings(platform::makeMemorySettings()); }
    // A strict board with a strip: four keys, LEDs 4 and 5 without a key,
    // strip LEDs 6 to 11 in two groups.
    SignalRGBLink::Options stripBoard() {
        return {.vid = 0x342D,
                .pid = 0xE554,
                .keys = fourKeys(),
                .ledCount = 12,
                .tag = "t",
                .strict = true,
                .slow =
                    [](const platform::HidDeviceRef& d) {
                        return d->info().product.find("Wireless") != std::string::npos;
                    },
                .side = true,
                .stripStart = 6,
                .sideGroups = 2};
    }
    // A plain board: keys on slots 0 to 19, one per LED.
    static SignalRGBLink::Options plainBoard(std::string tag = "p") {
        SignalRGBLink::Options o{.vid = 0x19F5, .pid = 0x3302, .ledCount = 20, .tag = tag};
        for (int64_t s = 0; s < 20; ++s) o.keys.push_back(key(s, double(s)));
        return o;
    }

    SimSignalRGB kb{*hid, SimSignalRGBProfile{.ledCount = 12}};
};

TEST_F(SignalRGBLinkTest, TakesOverAndSendsTheLedOrderByteForByte) {
    SignalRGBLink link(stripBoard(), time);
    ASSERT_TRUE(link.send(tens()));
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.state(), SignalRGBLink::State::streaming);

    // LEDs 0-3: the keys; 4-5: the keys' average (16, 17, 18); strip LEDs
    // 6-11 average the keys within half a group (7.5) of their place along
    // the keys (0, 6, 12, 18, 24, 30).
    const Bytes leds = {1,  2,  3,  11, 12, 13, 21, 22, 23, 31, 32, 33,  // keys
                        16, 17, 18, 16, 17, 18,                          // no key
                        1,  2,  3,  6,  7,  8,  11, 12, 13,              // strip 0-2
                        21, 22, 23, 26, 27, 28, 31, 32, 33};             // strip 3-5
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], report({0x22}));
    EXPECT_EQ(out[1], report({0x27}));
    EXPECT_EQ(out[2], report({0x25}));
    EXPECT_EQ(out[3], colour(0, Bytes(leds.begin(), leds.begin() + 27)));
    EXPECT_EQ(out[4], colour(9, Bytes(leds.begin() + 27, leds.end())));
    EXPECT_EQ(kb.leds(12), leds);
    EXPECT_TRUE(kb.streaming());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.badReports(), 0);

    EXPECT_EQ(log.count("[t] SignalRGB 协议 1.0.2"), 1u);
    EXPECT_EQ(log.count("[t] 固件报告灯数 12"), 1u);
    EXPECT_EQ(log.count("[t] 进入 SignalRGB 模式"), 1u);
}

TEST_F(SignalRGBLinkTest, AFrameShorterThanAKeyLeavesItBlackAndOutOfTheAverage) {
    SignalRGBLink link(stripBoard(), time);
    Frame f = tens();
    f.resize(9);  // slots 0 to 2
    ASSERT_TRUE(link.send(f));
    const Bytes got = kb.leds(12);
    EXPECT_EQ(Bytes(got.begin() + 9, got.begin() + 12), (Bytes{0, 0, 0}));
    EXPECT_EQ(Bytes(got.begin() + 12, got.begin() + 15), (Bytes{11, 12, 13}));  // (1+11+21)/3
    // Strip LED 10 averages slots 2 and 3; slot 3 adds nothing.
    EXPECT_EQ(Bytes(got.begin() + 30, got.begin() + 33), (Bytes{10, 11, 11}));
}

TEST_F(SignalRGBLinkTest, OnlyChangedPacketsGoOutAndEverythingOnceASecond) {
    SimSignalRGB halo(*hid, {.vid = 0x19F5, .pid = 0x3302, .product = "Halo96 V2", .ledCount = 20});
    SignalRGBLink link(plainBoard(), time);
    Frame f = tens();
    ASSERT_TRUE(link.send(f));
    size_t mark = halo.device()->outputs().size();
    EXPECT_EQ(halo.colourPackets(), 3);  // LEDs 0-8, 9-17, 18-19

    clock.advance(0.3);
    EXPECT_TRUE(link.send(f));  // nothing changed
    EXPECT_EQ(halo.device()->outputs().size(), mark);

    clock.advance(0.3);
    f[3 * 12 + 1] = 0xEE;  // slot 12: the packet of LEDs 9 to 17 only
    ASSERT_TRUE(link.send(f));
    auto out = outputs(*halo.device());
    ASSERT_EQ(out.size(), mark + 1);
    EXPECT_EQ(out.back(), colour(9, Bytes(f.begin() + 27, f.begin() + 54)));
    EXPECT_EQ(halo.leds(20), Bytes(f.begin(), f.begin() + 60));
    mark = out.size();

    clock.advance(0.5);  // more than a second since the first frame
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(halo.device()->outputs().size(), mark + 3);
}

struct Refusal {
    const char* what;
    std::optional<std::array<uint8_t, 3>> version;
    std::optional<int> count;
    const char* versionLine;
};

class SignalRGBRefusal : public SignalRGBLinkTest, public testing::WithParamInterface<Refusal> {};

TEST_P(SignalRGBRefusal, AStrictBoardRefusesOtherFirmwareFor30Seconds) {
    const Refusal& p = GetParam();
    SimSignalRGB other(*hid, {.vid = 0x342D,
                              .pid = 0xE51A,
                              .product = "NUT65",
                              .version = p.version,
                              .ledCount = p.count});
    SignalRGBLink::Options o = stripBoard();
    o.pid = 0xE51A;
    SignalRGBLink link(o, time);
    EXPECT_FALSE(link.send(tens()));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.state(), SignalRGBLink::State::refused);
    EXPECT_EQ(other.enters(), 0);
    EXPECT_EQ(other.colourPackets(), 0);
    EXPECT_EQ(other.device()->openCount(), 0);
    EXPECT_EQ(log.count("[t] 不是 Ovik 的 SignalRGB 固件(原厂固件),不发颜色"), 1u);
    EXPECT_EQ(log.count(p.versionLine), 1u);

    clock.advance(29);
    EXPECT_FALSE(link.send(tens()));
    EXPECT_EQ(other.device()->opensEver(), 1);
    clock.advance(1.5);
    EXPECT_FALSE(link.send(tens()));
    EXPECT_EQ(other.device()->opensEver(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, SignalRGBRefusal,
    testing::Values(Refusal{"protocol2", std::array<uint8_t, 3>{2, 0, 0}, 12,
                            "[t] SignalRGB 协议 2.0.0"},
                    Refusal{"count11", std::array<uint8_t, 3>{1, 0, 5}, 11, "[t] 固件报告灯数 11"},
                    Refusal{"silent", std::nullopt, std::nullopt,
                            "[t] 键盘没有回应 SignalRGB 版本查询,固件可能不支持实时灯效"}),
    [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.what); });

TEST_F(SignalRGBLinkTest, ALenientBoardStreamsToAKeyboardThatNeverAnswers) {
    SimSignalRGB halo(*hid, {.vid = 0x19F5,
                             .pid = 0x3302,
                             .product = "Halo96 V2",
                             .version = std::nullopt,
                             .ledCount = std::nullopt});
    halo.device()->setMuted(true);
    SignalRGBLink link(plainBoard(), time);
    const double t0 = clock.now();
    ASSERT_TRUE(link.send(tens()));
    // The version query waited its whole 0.25 s; no count query followed.
    EXPECT_GE(clock.now() - t0, SignalRGBLink::kReplyWait);
    EXPECT_LT(clock.now() - t0, SignalRGBLink::kReplyWait + 0.02);
    const auto out = outputs(*halo.device());
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], report({0x22}));
    EXPECT_EQ(out[1], report({0x25}));
    EXPECT_EQ(log.count("[p] 键盘没有回应 SignalRGB 版本查询"), 1u);
    EXPECT_EQ(log.count("固件报告灯数"), 0u);
}

TEST_F(SignalRGBLinkTest, TheWiredInterfaceWinsOverTheReceiver) {
    kb.device()->unplug();
    SimSignalRGB rx(*hid, {.product = "NUT108 Wireless", .ledCount = 12});
    SimSignalRGB wired(*hid, {.product = "NUT108", .ledCount = 12});
    SignalRGBLink link(stripBoard(), time);
    ASSERT_TRUE(link.send(tens()));
    EXPECT_FALSE(link.isSlow());
    EXPECT_EQ(rx.device()->outputs().size(), 0u);
    EXPECT_EQ(wired.colourPackets(), 2);
}

TEST_F(SignalRGBLinkTest, ThroughTheReceiverKeysOnlyTenFramesASecondWithPauses) {
    kb.device()->unplug();
    SimSignalRGB rx(*hid, {.product = "NUT108 Wireless", .ledCount = 12});
    SignalRGBLink link(stripBoard(), time);
    Frame f = tens();
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.isSlow());
    EXPECT_EQ(log.count("[t] 走 2.4G 接收器:每秒最多 10 帧"), 1u);
    // Key LEDs only: slots 0 to 3, one packet, then the pause.
    auto out = outputs(*rx.device());
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3], colour(0, Bytes(f.begin(), f.begin() + 12)));
    EXPECT_EQ(time->sleeps, (std::vector<double>{0.006}));

    clock.advance(0.05);
    f[0] = 99;
    EXPECT_TRUE(link.send(f));  // inside the 0.1 s gate: nothing written
    EXPECT_EQ(rx.device()->outputs().size(), 4u);
    clock.advance(0.06);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(rx.device()->outputs().size(), 5u);
    EXPECT_EQ(rx.leds(1), (Bytes{99, 2, 3}));
}

// Through the receiver a frame of twenty key LEDs is three packets with a
// pause after each. A quit that begins during the first pause (its fence
// closed, the quit waiting for the frame) leaves the other two out, so the
// hand-back follows the packet on its way instead of a whole slow frame.
TEST_F(SignalRGBLinkTest, AQuitDuringAFrameLeavesTheRestOfItOut) {
    kb.device()->unplug();
    SimSignalRGB rx(*hid, {.product = "NUT108 Wireless", .ledCount = 20});
    SignalRGBLink::Options o = plainBoard("q");
    o.vid = 0x342D;
    o.pid = 0xE554;
    o.slow = [](const platform::HidDeviceRef&) { return true; };
    SignalRGBLink link(std::move(o), time);
    ASSERT_TRUE(link.send(tens()));
    ASSERT_EQ(rx.colourPackets(), 3) << "a whole frame: 9 + 9 + 2 LEDs";

    // The quit starts in the pause after the next frame's first packet.
    bool quitRan = false;
    platform::RunLoop::current()->post([&] {
        (void)QuitHandBack::run(clock, 1.0);
        quitRan = true;
    });
    clock.advance(1.1);  // past the full resend: every packet is due again
    EXPECT_FALSE(link.send(tens()));
    EXPECT_TRUE(quitRan);
    EXPECT_EQ(rx.colourPackets(), 4) << "one more packet, then nothing";
}

TEST_F(SignalRGBLinkTest, TheNut108PowerCapScalesOnlyAFrameAboveIt) {
    SignalRGBLink::Options o = plainBoard("nut108");
    o.keys.resize(4);
    o.ledCount = 4;
    SimSignalRGB halo(*hid, {.vid = 0x19F5, .pid = 0x3302, .ledCount = 4});

    // Absent: 0.35 of 4 x 765 = 1071; a white frame sums 3060 and is scaled
    // by 0.35, each byte truncated (89.25 -> 89).
    {
        SignalRGBLink link(o, time);
        ASSERT_TRUE(link.send(Frame(kFrameBytes, 255)));
        EXPECT_EQ(halo.leds(4), Bytes(12, 89));
        EXPECT_EQ(log.count("[nut108] 总功率上限 0.35:整帧超了就等比例压暗(防电流音),这次压到 35%"),
                  1u);
        clock.advance(1.1);
        ASSERT_TRUE(link.send(Frame(kFrameBytes, 254)));
        EXPECT_EQ(log.count("总功率上限"), 1u) << "logged once per link";
    }
    // A sum exactly at the cap is left alone.
    platform::settings().set(SignalRGBLink::kPowerCapKey, 0.5);
    {
        clock.advance(1.1);
        SignalRGBLink link(o, time);
        Frame f(kFrameBytes, 0);
        std::fill(f.begin(), f.begin() + 6, 255);  // 1530 = 4 x 765 x 0.5
        ASSERT_TRUE(link.send(f));
        EXPECT_EQ(halo.leds(4), Bytes(f.begin(), f.begin() + 12));
    }
    // A cap above 1 counts as 1: nothing is scaled.
    platform::settings().set(SignalRGBLink::kPowerCapKey, 7.0);
    {
        clock.advance(1.1);
        SignalRGBLink link(o, time);
        ASSERT_TRUE(link.send(Frame(kFrameBytes, 255)));
        EXPECT_EQ(halo.leds(4), Bytes(12, 255));
    }
    platform::settings().remove(SignalRGBLink::kPowerCapKey);
}

TEST_F(SignalRGBLinkTest, ReleaseHandsBackOnceAndTheNextFrameTakesOverAgain) {
    SignalRGBLink link(stripBoard(), time);
    link.release();  // not streaming: nothing
    EXPECT_EQ(kb.device()->outputs().size(), 0u);

    ASSERT_TRUE(link.send(tens()));
    const size_t mark = kb.device()->outputs().size();
    link.stopped();
    link.release();
    auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 1);
    EXPECT_EQ(out.back(), report({0x26}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.streaming());
    EXPECT_TRUE(link.connected()) << "the interface stays open";
    EXPECT_EQ(log.count("[t] 已切回键盘自带灯效"), 1u);

    clock.advance(0.1);
    ASSERT_TRUE(link.send(tens()));
    EXPECT_EQ(kb.enters(), 2);
    EXPECT_TRUE(kb.streaming());
    EXPECT_FALSE(kb.handedBack());
}

TEST_F(SignalRGBLinkTest, AQuitHandsTheKeyboardBackOnItsOwnHandle) {
    platform::WillTerminate::resetForTesting();
    {
        SignalRGBLink link(stripBoard(), time);  // never streamed
        platform::WillTerminate::post();
    }
    platform::WillTerminate::resetForTesting();
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], report({0x26}));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(SignalRGBLinkTest, AQuitWithoutItsKeyboardOpensNothingAndSaysNothing) {
    // A link of a board that is not plugged in (another board's keyboard is).
    platform::WillTerminate::resetForTesting();
    {
        SignalRGBLink link(plainBoard(), time);
        platform::WillTerminate::post();
    }
    platform::WillTerminate::resetForTesting();
    EXPECT_EQ(log.count("[p] "), 0u);
    EXPECT_EQ(kb.device()->opensEver(), 0);
    EXPECT_TRUE(kb.device()->outputs().empty());
}

TEST_F(SignalRGBLinkTest, NoFrameFollowsTheQuitHandBack) {
    platform::WillTerminate::resetForTesting();
    {
        SignalRGBLink link(stripBoard(), time);
        ASSERT_TRUE(link.send(tens()));
        platform::WillTerminate::post();
        const size_t mark = kb.device()->outputs().size();
        EXPECT_EQ(outputs(*kb.device()).back(), report({0x26}));
        clock.advance(1.1);
        EXPECT_FALSE(link.send(tens()));
        link.release();
        EXPECT_EQ(kb.device()->outputs().size(), mark);
    }
    platform::WillTerminate::resetForTesting();
    EXPECT_EQ(kb.leaves(), 1) << "the dropped link does not hand back twice";
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(SignalRGBLinkTest, ALinkDroppedWhileStreamingHandsBack) {
    {
        SignalRGBLink link(stripBoard(), time);
        ASSERT_TRUE(link.send(tens()));
    }
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.leaves(), 1);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(SignalRGBLinkTest, UnpluggedMidFrameTheNextFrameReopensAndGoesOutWhole) {
    kb.unplugAfterPackets(1);
    SignalRGBLink link(stripBoard(), time);
    EXPECT_FALSE(link.send(tens()));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.state(), SignalRGBLink::State::closed);

    kb.device()->plug();
    clock.advance(1.1);
    kb.device()->clearReports();
    ASSERT_TRUE(link.send(tens()));
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], report({0x22}));
    EXPECT_EQ(out[4][0], 0x24);
    EXPECT_EQ(kb.colourPackets(), 3);
}

TEST_F(SignalRGBLinkTest, AFailedWriteClosesAndTheLinkReopensASecondLater) {
    SignalRGBLink link(stripBoard(), time);
    ASSERT_TRUE(link.send(tens()));
    kb.device()->failWrites(platform::HidResult::error, 1);
    clock.advance(1.1);  // a full refresh is due
    EXPECT_FALSE(link.send(tens()));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(log.count("[t] 发送失败 EIO(输入输出错误),断开重连"), 1u);
    EXPECT_EQ(kb.device()->openCount(), 0);

    // More than a second since the last open: the next frame reopens.
    ASSERT_TRUE(link.send(tens()));
    EXPECT_EQ(kb.enters(), 2);
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

TEST_F(SignalRGBLinkTest, AnErrorStatusIsLoggedAndTheFrameStillCounts) {
    SignalRGBLink link(stripBoard(), time);
    kb.setColourStatus(0xFE);
    EXPECT_TRUE(link.send(tens()));
    EXPECT_EQ(log.count("[t] 键盘报错 254(灯号越界或个数太多)"), 1u);
    kb.setColourStatus(0xFC);
    clock.advance(1.1);
    EXPECT_TRUE(link.send(tens()));
    EXPECT_EQ(log.count("键盘报错"), 1u);
}

TEST_F(SignalRGBLinkTest, TheWhitelistRefusesAnythingButTheProtocolsCommands) {
    SignalRGBLink link(stripBoard(), time);
    ASSERT_TRUE(link.send(tens()));
    const size_t mark = kb.device()->outputs().size();
    EXPECT_FALSE(link.write(Bytes{0x30}));              // not a command
    EXPECT_FALSE(link.write(Bytes{0x25, 0x01}));        // stray bytes
    EXPECT_FALSE(link.write(colour(0, Bytes(30, 1))));  // ten LEDs
    EXPECT_FALSE(link.write(Bytes{0x24, 254, 9}));      // colours missing
    Bytes tooLong(33, 0);
    tooLong[0] = 0x22;
    EXPECT_FALSE(link.write(tooLong));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[t] 白名单拦下一条命令,不发:"), 5u);
    EXPECT_TRUE(link.write(colour(3, Bytes(3, 7))));
}

TEST_F(SignalRGBLinkTest, AMissingInterfaceIsLoggedOnceAndLookedForOnceASecond) {
    kb.device()->unplug();
    SignalRGBLink link(stripBoard(), time);
    EXPECT_FALSE(link.send(tens()));
    clock.advance(0.5);
    EXPECT_FALSE(link.send(tens()));
    clock.advance(0.6);
    EXPECT_FALSE(link.send(tens()));
    EXPECT_EQ(log.count("[t] 找不到 / 打不开 Raw HID 接口(要用有线连接)"), 1u);

    kb.device()->plug();
    clock.advance(1.1);
    ASSERT_TRUE(link.send(tens()));
    kb.device()->unplug();
    platform::RunLoop::current()->runPending();  // the removal arrives
    EXPECT_FALSE(link.connected());
    clock.advance(1.1);
    EXPECT_FALSE(link.send(tens()));
    EXPECT_EQ(log.count("找不到 / 打不开 Raw HID 接口"), 2u) << "again after a lost connection";
}

TEST_F(SignalRGBLinkTest, MoreLedsThanTheProtocolAddressesAreRefused) {
    SignalRGBLink::Options o = plainBoard();
    o.ledCount = 262;
    SimSignalRGB halo(*hid, {.vid = 0x19F5, .pid = 0x3302});
    SignalRGBLink link(o, time);
    EXPECT_FALSE(link.send(tens()));
    EXPECT_EQ(halo.device()->opensEver(), 0);
    EXPECT_EQ(log.count("[p] 灯数 262 超出协议能寻址的 261 颗,不发颜色"), 1u);
}

}  // namespace
}  // namespace ovik::aulatest
