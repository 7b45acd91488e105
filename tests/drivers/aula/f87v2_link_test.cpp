// The AULA-chip wired link driven through its whole life against the
// simulated keyboard: open and information query, whole and partial frames,
// keep-alive, reply waits and the switch to fixed gaps, the NOVA98 strip,
// release, unplugging and the whitelist.
#include "drivers/aula/f87v2_link.h"

#include <gtest/gtest.h>

#include "boards/strip_bright.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/aula/nova98_link.h"
#include "drivers/aula/sim/sim_aula_wired.h"
#include "drivers/aula_fixture.h"
#include "drivers/common/quit_hand_back.h"

namespace ovik::aulatest {
namespace {

using Rgb = sim::SimAulaWired::Rgb;

// A frame is a flat run of red, green and blue bytes, so slot 20 sits at bytes 60 to 62. The
// caller must keep 3 * s + 2 inside the frame.
Rgb slot(const Frame& f, size_t s) {
    return {f[3 * s], f[3 * s + 1], f[3 * s + 2]};
}

class F87V2LinkTest : public AulaWorld {
  protected:
    // A NUT87: 9 key packets, whole frames, 60 ms reply wait.
    sim::SimAulaWired kb{*hid, {.vid = 0x0C45, .pid = 0x880C, .product = "NUT87"}};
    // Counts the lookups, so tests can tell an attempt to open from a send that gave up without
    // looking.
    int finds = 0;
    // The find callback captures the fixture. That holds because each link is a local of the test
    // body and is gone before the fixture is.
    F87V2Link::Params params{.tag = "nut87",
                             .vid = 0x0C45,
                             .pid = 0x880C,
                             .packets = 9,
                             .alwaysFull = true,
                             .replyWait = 0.06,
                             .amp = 0,
                             .find = [this] {
                                 ++finds;
                                 return NUT87::iface();
                             }};

    // Lists the colour packets among the outputs. The argument is an index into all outputs, as
    // noted earlier from outputs().size(), not a count of colour packets.
    std::vector<platform::SimReport> colourReports(size_t from = 0) {
        std::vector<platform::SimReport> out;
        const auto all = kb.device()->outputs();
        for (size_t i = from; i < all.size(); ++i) {
            // Byte 1 is the command. 0x32 marks a colour packet, so the information query is left
            // out.
            if (all[i].bytes[1] == 0x32) out.push_back(all[i]);
        }
        return out;
    }
};

TEST_F(F87V2LinkTest, OpensQueriesOnceAndSendsTheWholeFrame) {
    F87V2Link link(params, time);
    const Frame f = ramp(3);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    const auto out = outputs(*kb.device());
    // One information query and nine colour packets, all caused by the first send; the constructor
    // writes nothing.
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], Bytes(AA32::info.begin(), AA32::info.end()));
    for (size_t u = 0; u < 9; ++u) {
        // The header holds the data length 0x38 = 56, then the data offset with its low byte
        // first. Packet 8 starts at 8 * 56 = 448 = 0x01C0, sent as C0 01. Byte 6 is 1 on the last
        // packet, which ends the frame.
        Bytes want = {0xAA,
                      0x32,
                      0x38,
                      uint8_t((u * 56) & 0xFF),
                      uint8_t((u * 56) >> 8),
                      0x00,
                      uint8_t(u == 8 ? 1 : 0),
                      0x00};
        // Each LED takes four bytes, its number and its colour, so 14 of them fill the 56 data
        // bytes and the packet reaches 64.
        for (size_t k = 0; k < 14; ++k) {
            const size_t led = u * 14 + k;
            want.insert(want.end(), {uint8_t(led), f[3 * led], f[3 * led + 1], f[3 * led + 2]});
        }
        want.resize(64, 0);
        EXPECT_EQ(out[1 + u], want) << "packet " << u;
    }
    // Frame slots 0 to 125 light LEDs 0 to 125; slots 126 and 127 go nowhere.
    for (size_t led = 0; led < 126; ++led) EXPECT_EQ(kb.led(led), slot(f, led)) << led;
    EXPECT_EQ(kb.led(126), (Rgb{0, 0, 0}));
    EXPECT_EQ(kb.framesEnded(), 1);

    EXPECT_EQ(log.count("[nut87] 打开灯光接口 0C45:880C 「NUT87」 输出 64 字节"), 1u);
    EXPECT_EQ(log.count("[nut87] 设备信息回包(64 字节):55 10 38 00"), 1u);
    EXPECT_EQ(log.count("[nut87] 收到回包:AA 32 38 00 00 00 00 00 00 00 00 00"), 1u);
}

TEST_F(F87V2LinkTest, AShortFrameIsSentBlackBeyondItsEnd) {
    F87V2Link link(params, time);
    // Thirty bytes of value 200, which is ten slots of the same grey.
    Frame f(30, 200);  // slots 0 to 9
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.led(9), (Rgb{200, 200, 200}));
    EXPECT_EQ(kb.led(10), (Rgb{0, 0, 0}));
    // The frame is filled up to the model's full size, so the number of packets doesn't depend on
    // the length given.
    EXPECT_EQ(colourReports().size(), 9u);
}

TEST_F(F87V2LinkTest, AnUnchangedFrameWritesNothingFor200Ms) {
    F87V2Link link(params, time);
    const Frame f = ramp(1);
    ASSERT_TRUE(link.send(f));
    // Everything after this index was written later, which is how these tests tell one send's
    // output from another's.
    const size_t mark = kb.device()->outputs().size();
    clock.advance(0.05);
    // Returns true although nothing goes out: an unchanged frame is a success, not a failure.
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    // Now 0.25 s have passed since the first frame, beyond the 0.2 s limit, so the same colours
    // are sent again to keep the keyboard lit by the link.
    clock.advance(0.2);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(colourReports(mark).size(), 9u);
}

TEST_F(F87V2LinkTest, TheF87ProV2SendsOnlyTheGroupsThatChanged) {
    // Joins the fixture's NUT87 in the same world. The ids differ, so each link finds its own
    // keyboard.
    sim::SimAulaWired v2(*hid, {.vid = 0x38A6, .pid = 0x2748, .product = "F87 Pro V2"});
    F87V2Link link(F87V2Link::f87v2(0x2748), time);
    Frame f = ramp(2);
    ASSERT_TRUE(link.send(f));
    auto all = v2.device()->outputs();
    size_t mark = all.size();
    EXPECT_EQ(mark, 9u);  // query and 8 key packets

    // Places the clock 0.1 s after the last packet, however long the replies took, so the
    // keep-alive isn't due yet.
    clock.advance(0.1 - (clock.now() - all.back().time));
    // Flipping all bits changes the value whatever it was. LED 20 lies in packet 1, which covers
    // 14 to 27 and has the offset 56 = 0x38.
    f[3 * 20] ^= 0xFF;  // LED 20 only
    ASSERT_TRUE(link.send(f));
    all = v2.device()->outputs();
    ASSERT_EQ(all.size(), mark + 1);
    const Bytes& p = all.back().bytes;
    EXPECT_EQ(p[3], 0x38);  // packet 1
    EXPECT_EQ(p[4], 0x00);
    EXPECT_EQ(p[6], 1);  // the last (only) packet of this frame
    EXPECT_EQ(v2.led(20), slot(f, 20));

    // Nothing changed and less than 0.2 s: nothing goes out.
    clock.advance(0.05);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(v2.device()->outputs().size(), mark + 1);
    // More than 0.2 s since the last whole frame: whole again.
    clock.advance(0.2);
    ASSERT_TRUE(link.send(f));
    // Eight key packets and no new query, since the keyboard was never closed.
    EXPECT_EQ(v2.device()->outputs().size(), mark + 1 + 8);
}

TEST_F(F87V2LinkTest, AKeyboardThatNeverAnswersGetsFixedGapsAfterSixTimeOuts) {
    // Silences the replies to colour packets; the information query still gets its answer, which
    // must not count as proof that colours are acknowledged.
    kb.setAnswering(false);
    F87V2Link link(params, time);
    const double t0 = clock.now();
    ASSERT_TRUE(link.send(ramp(1)));
    EXPECT_TRUE(link.noReply());
    // The query was answered (0.002 s); then 6 packets waited 60 ms each and
    // 3 more were followed by 5 ms gaps.
    // (A wait may take one slice more where the fake clock rounds.)
    EXPECT_NEAR(clock.now() - t0, AA32::replySlice + 6 * 0.06 + 3 * AA32::noReplyGap,
                7 * AA32::replySlice);
    // Only the last three of the nine packets sleep. The six before them wait for replies, which
    // doesn't go through this list of sleeps.
    EXPECT_EQ(time->sleeps, (std::vector<double>{0.005, 0.005, 0.005}));
    EXPECT_EQ(log.count("[nut87] 键盘不回包,改为每包间隔 5ms 不等应答"), 1u);

    // The mode stays for the life of the link, across a release.
    link.release();
    // Longer than the one second that has to lie between two attempts to open.
    clock.advance(1.1);
    time->sleeps.clear();
    ASSERT_TRUE(link.send(ramp(2)));
    // All nine packets use the fixed gap now, so the link doesn't spend another six time-outs on a
    // keyboard known to be silent.
    EXPECT_EQ(time->sleeps.size(), 9u);
    EXPECT_EQ(log.count("键盘不回包"), 1u);
}

TEST_F(F87V2LinkTest, AKeyboardThatAnsweredOnceIsAlwaysWaitedFor) {
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    kb.setAnswering(false);
    // Three frames of nine packets make 27 time-outs, far more than the six that switch a
    // never-answering keyboard to gaps. One early reply rules that switch out.
    for (int i = 2; i < 5; ++i) {
        clock.advance(0.3);
        const double t0 = clock.now();
        ASSERT_TRUE(link.send(ramp(uint8_t(i))));
        // Nine full waits come to 0.54 s a frame, give or take one slice per packet.
        EXPECT_NEAR(clock.now() - t0, 9 * 0.06, 9 * AA32::replySlice);
    }
    EXPECT_FALSE(link.noReply());
    EXPECT_TRUE(time->sleeps.empty());
}

TEST_F(F87V2LinkTest, ReleaseWritesNothingAndReopeningDoesNotAskAgain) {
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t mark = kb.device()->outputs().size();
    link.release();
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    // Closing leaves the last colours alone: no black frame and no other farewell is sent.
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    clock.advance(1.1);
    ASSERT_TRUE(link.send(ramp(1)));  // the same frame goes out whole after an open
    EXPECT_EQ(colourReports(mark).size(), 9u);
    // Asked once in the life of the link, not once per open.
    EXPECT_EQ(kb.infoQueries(), 1);
    // The log line is likewise written for the first open only, although the keyboard was opened
    // twice.
    EXPECT_EQ(log.count("打开灯光接口"), 1u);
}

TEST_F(F87V2LinkTest, OpenAttemptsAreAtLeastASecondApart) {
    // Missing from the start, so every send has to look for the keyboard and fail.
    kb.device()->unplug();
    F87V2Link link(params, time);
    EXPECT_FALSE(link.send(ramp(1)));
    clock.advance(0.5);
    EXPECT_FALSE(link.send(ramp(1)));
    // The second send failed without a lookup, because only half a second had passed.
    EXPECT_EQ(finds, 1);
    clock.advance(0.6);
    EXPECT_FALSE(link.send(ramp(1)));
    EXPECT_EQ(finds, 2);
    // Two failed lookups give one line, so a keyboard left unplugged doesn't fill the log.
    EXPECT_EQ(log.count("[nut87] 找不到 / 打不开灯光接口(要用有线连接)"), 1u);
}

TEST_F(F87V2LinkTest, UnpluggedInTheMiddleOfAFrame) {
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    // Counts from now: four more colour packets get through, then the device disappears.
    kb.unplugAfterColourPackets(4);
    clock.advance(0.3);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.colourPackets(), 9 + 4);
    // The failure line of the lost connection, then a reopen once it is back.
    clock.advance(1.1);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_EQ(log.count("[nut87] 找不到 / 打不开灯光接口(要用有线连接)"), 1u);
    kb.device()->plug();
    // The failed attempt above started a new one-second wait, so plugging in alone isn't enough.
    clock.advance(1.1);
    ASSERT_TRUE(link.send(ramp(3)));
    // LED 125 is in the last packet, so its colour shows that the whole frame arrived after the
    // reopen.
    EXPECT_EQ(kb.led(125), slot(ramp(3), 125));
}

TEST_F(F87V2LinkTest, AFailedWriteDropsTheRestOfTheFrameAndReopens) {
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    // Two more packets succeed, then a write reports an error while the keyboard stays plugged in.
    kb.failAfterColourPackets(2, platform::HidResult::error);
    clock.advance(0.3);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    // The third packet failed and the six after it were never tried.
    EXPECT_EQ(kb.colourPackets(), 9 + 2);
    EXPECT_EQ(log.count("[nut87] 发送失败 EIO(输入输出错误)"), 1u);
    clock.advance(1.1);
    // Sends the frame whole, with the packets that had already arrived before the error, as the
    // link can't rely on what the keyboard kept.
    ASSERT_TRUE(link.send(ramp(2)));
    EXPECT_EQ(kb.colourPackets(), 9 + 2 + 9);
}

TEST_F(F87V2LinkTest, TheQuitClosesTheKeyboardAfterTheLastFrameAndNothingFollows) {
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t sent = kb.device()->outputs().size();
    // The quit notice closes the keyboard within this call, before any further send.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    // Long enough to rule out the one-second limit as the reason for the refusal below.
    clock.advance(5);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_EQ(kb.device()->outputs().size(), sent);
    // Still the lookup from the first send: after the quit the link doesn't even search.
    EXPECT_EQ(finds, 1);
}

// A NUT87 frame is nine colour packets, each followed by a wait for the
// keyboard's reply. A quit that begins in the first wait (the fence closed,
// the quit waiting for the frame) leaves the other eight out, so the quit
// closes the keyboard after the packet on its way instead of a whole slow
// frame.
TEST_F(F87V2LinkTest, AQuitDuringAFrameLeavesTheRestOfItOut) {
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    ASSERT_EQ(kb.colourPackets(), 9);

    bool quitRan = false;
    // Queued now but run later, while the link waits for its first reply and lets the run loop
    // turn. That puts the start of the quit inside the frame.
    platform::RunLoop::current()->post([&] {
        (void)QuitHandBack::run(clock, 1.0);
        quitRan = true;
    });
    // False because the frame is incomplete, though no write failed.
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_TRUE(quitRan);
    EXPECT_EQ(kb.colourPackets(), 10) << "one more packet, then nothing";
    // Only the first frame was ended; the cut one never sent its last-packet mark.
    EXPECT_EQ(kb.framesEnded(), 1);
    // A frame cut short by the quit must not be logged as a device error.
    EXPECT_EQ(log.count("[nut87] 发送失败"), 0u);
}

TEST_F(F87V2LinkTest, ARefusedReportIsLoggedAndNotWritten) {
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t mark = kb.device()->outputs().size();
    // Calls write directly, since send builds only colour packets and would not reach the
    // whitelist with this command.
    EXPECT_FALSE(link.write(Bytes{0xAA, 0x21, 0x01}));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[nut87] 白名单拦下一包,不发:AA 21 01 00 00 00 00 00"), 1u);
}

TEST_F(AulaWorld, Dk108PacesItselfTo25FramesASecond) {
    sim::SimAulaWired kb(*hid, {.vid = 0x0C45, .pid = 0x8801, .product = "DK108"});
    F87V2Link link({.tag = "dk108",
                    .vid = 0x0C45,
                    .pid = 0x8801,
                    .packets = 9,
                    .alwaysFull = true,
                    .replyWait = 0.06,
                    .amp = 0,
                    .find = &DK108::iface},
                   time);
    EXPECT_TRUE(link.selfPaced());
    // One second over 25 frames. With selfPaced true the link itself sleeps for what is left of
    // that interval.
    EXPECT_DOUBLE_EQ(link.frameInterval(), 0.04);
    ASSERT_TRUE(link.send(ramp(1)));
    EXPECT_EQ(log.count("[dk108] 前行者DK108 107键独立图测试，25fps上限，媒体/小键盘待抽查"), 1u);
    const double slotStart = clock.now();
    // Drops what the first send recorded, so that the list holds the pacing sleep of the second
    // one alone.
    time->sleeps.clear();
    ASSERT_TRUE(link.send(ramp(2)));
    // The slot started after the first frame's open; answers cost 2 ms per packet.
    ASSERT_EQ(time->sleeps.size(), 1u);
    EXPECT_GT(time->sleeps[0], 0.0);
    EXPECT_LE(clock.now() - slotStart, 0.04 + 9 * AA32::replySlice + 1e-6);
}

class Nova98WiredTest : public AulaWorld {
  protected:
    // The settings outlive a test, so the keys are cleared before as well as after, and no test
    // depends on which ran first.
    Nova98WiredTest() {
        platform::settings().remove(Nova98::stripTestKey);
        platform::settings().remove(Nova98::stripFwSeenKey);
    }
    ~Nova98WiredTest() override {
        platform::settings().remove(Nova98::stripTestKey);
        platform::settings().remove(Nova98::stripFwSeenKey);
        // Back to full brightness, as one test halves it and the others expect unscaled strip
        // colours.
        StripBright::set("lights.aula-nova98.", 1.0);
    }
    F87V2Link::Params params{.tag = "aula-nova98",
                             .vid = 0x38A6,
                             .pid = 0x273B,
                             .packets = 8,
                             .alwaysFull = true,
                             .replyWait = 0.06,
                             .amp = 0,
                             .find = &Nova98::iface};
};

TEST_F(Nova98WiredTest, StripFirmwareAddsFourCompensatedStripPackets) {
    sim::SimAulaWired kb(
        *hid, {.vid = 0x38A6, .pid = 0x273B, .product = "AULA NOVA98", .version = 0x4C05});
    F87V2Link link(params, time);
    // All black but for the slots set below, so the strip's average can be worked out by hand.
    Frame f(kFrameBytes, 0);
    f[3 * 0] = 100;      // LED 0: (100, 0, 0) -> (150, 0, 0)
    f[3 * 1 + 2] = 100;  // LED 1: (0, 0, 100) -> (0, 0, 150)
    f[3 * 120] = 250;    // slot 120 is past the 112 key LEDs and ignored
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.nova98Strip());
    // The default passed is false, so only a stored true can satisfy this.
    EXPECT_TRUE(platform::settings().boolean(Nova98::stripFwSeenKey, false));

    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 13u);  // query, 8 key and 4 strip packets
    // Byte 8 is the first LED number of the packet. The strip begins at 128, leaving a gap after
    // key LED 111.
    EXPECT_EQ(out[9][8], 128);
    // The last strip packet is short: 0x28 = 40 bytes hold 10 LEDs, and 3 * 14 + 10 = 52 covers
    // 128 to 179. Its offset 0x0268 = 616 = 11 * 56 counts on from the key packets, not from the
    // strip's start.
    EXPECT_EQ(out[12][2], 0x28);
    EXPECT_EQ(out[12][3], 0x68);
    EXPECT_EQ(out[12][4], 0x02);
    EXPECT_EQ(out[12][6], 1);
    EXPECT_EQ(kb.led(0), (Rgb{150, 0, 0}));
    EXPECT_EQ(kb.led(1), (Rgb{0, 0, 150}));
    // The strip shows the average of the two lit keys, (50, 0, 50), raised.
    for (size_t led = 128; led < 180; ++led) EXPECT_EQ(kb.led(led), (Rgb{75, 0, 75})) << led;
    // One past the end of the strip.
    EXPECT_EQ(kb.led(180), (Rgb{0, 0, 0}));
    EXPECT_EQ(log.count("[aula-nova98] NOVA98亮度补偿测试：1.5x，逐灯等比例限幅，未写板载亮度"),
              1u);
    EXPECT_EQ(log.count("[aula-nova98] bcdDevice 0x4C05 → Ovik 灯条版固件,灯条跟随(灯号 128~179)"),
              1u);
}

TEST_F(Nova98WiredTest, TheStripBrightnessScalesOnlyTheStrip) {
    sim::SimAulaWired kb(
        *hid, {.vid = 0x38A6, .pid = 0x273B, .product = "AULA NOVA98", .version = 0x4C05});
    // The brightness is stored under the keyboard's light prefix, the same one the fixture resets.
    StripBright::set("lights.aula-nova98.", 0.5);
    F87V2Link link(params, time);
    Frame f(kFrameBytes, 0);
    // A single lit key, so the strip's average is its own colour: 100 raised to 150, then halved
    // to 75. Black keys don't lower the average.
    f[0] = 100;
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.led(0), (Rgb{150, 0, 0}));
    EXPECT_EQ(kb.led(128), (Rgb{75, 0, 0}));  // 150 halved
}

TEST_F(Nova98WiredTest, StockFirmwareSendsTheKeysOnly) {
    sim::SimAulaWired kb(
        *hid, {.vid = 0x38A6, .pid = 0x273B, .product = "AULA NOVA98", .version = 0x0102});
    // Pretends that strip firmware was seen earlier, so the test can show that opening a stock
    // keyboard clears the mark.
    platform::settings().set(std::string(Nova98::stripFwSeenKey), true);
    F87V2Link link(params, time);
    ASSERT_TRUE(link.send(ramp(1)));
    EXPECT_FALSE(link.nova98Strip());
    // The default is true here, so the check passes only if false was really stored.
    EXPECT_FALSE(platform::settings().boolean(Nova98::stripFwSeenKey, true));
    // Eight key packets with no strip packets behind them.
    EXPECT_EQ(kb.colourPackets(), 8);
    EXPECT_EQ(log.count("[aula-nova98] bcdDevice 0x0102 → 原厂固件,只发按键 0~111"), 1u);
}

}  // namespace
}  // namespace ovik::aulatest
