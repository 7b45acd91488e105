// The 0xDD link against its simulated keyboard, for its whole life: opening
// and probing, the LED order from the key table, frames byte for byte,
// unchanged-frame skips and delta packets, missing acknowledgements, the
// whitelist, unplugging mid-frame, a keyboard that is not there, release.
#include "drivers/flalpha/flalpha_link.h"

#include <gtest/gtest.h>

#include "drivers/driver_log.h"
#include "drivers/flalpha/sim/sim_flalpha.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using platform::SimReport;
using Bytes = std::vector<uint8_t>;

// Every slot its own colour; `seed` moves every channel.
Frame distinct(int seed) {
    // Red and blue move with the seed, by 7 and 13 a step, while green follows the slot alone:
    // slot 10 at seed 2 is 34, 235, 136. Two nearby seeds differ in the red of every slot, hence
    // in every packet, so the second frame goes out whole and not as a delta.
    Frame f(kFrameBytes);
    for (size_t i = 0; i < kFrameSlots; ++i) {
        f[3 * i] = uint8_t(i * 2 + size_t(seed) * 7);
        f[3 * i + 1] = uint8_t(255 - i * 2);
        f[3 * i + 2] = uint8_t(i + 100 + size_t(seed) * 13);
    }
    return f;
}

// The 0xDD packets among the reports, as (offset, length).
std::vector<std::pair<int, int>> ddRuns(const std::vector<SimReport>& out) {
    std::vector<std::pair<int, int>> r;
    for (const SimReport& s : out) {
        // Byte 4 is the length, bytes 5 and 6 the offset, low byte first: 336 arrives as 0x50,
        // 0x01. The size check comes first so that a shorter report is never indexed.
        if (s.bytes.size() == 64 && s.bytes[1] == 0xDD)
            r.emplace_back(s.bytes[5] | (s.bytes[6] << 8), s.bytes[4]);
    }
    return r;
}

std::vector<uint8_t> commands(const std::vector<SimReport>& out) {
    std::vector<uint8_t> c;
    // A report too short to hold a command counts as 0, which keeps this list as long as the list
    // of reports.
    for (const SimReport& s : out) c.push_back(s.bytes.size() > 1 ? s.bytes[1] : 0);
    return c;
}

// Member order matters: the service and the link time are both built on clock, and use needs hid;
// destruction runs in reverse. Because link and keyboard share one fake clock, a test decides with
// advance() when a repeat, a retry or a statistics line is due.
class FlAlphaLinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    // The FL Alpha75 HE: probes, 384 bytes, its own LED order.
    std::unique_ptr<sim::SimFlAlpha> alpha() {
        // The profile's defaults already describe this keyboard, its own LED numbering included,
        // so the key table is all that has to be filled in.
        sim::SimFlAlphaProfile s;
        for (const KeySlot& k : FlAlpha::map().keys) s.keys.emplace_back(k.slot, k.code);
        return std::make_unique<sim::SimFlAlpha>(*hid, s);
    }
    // The VGN Flash68: no probe, 219 bytes, the key map's order.
    std::unique_ptr<sim::SimFlAlpha> flash68() {
        sim::SimFlAlphaProfile s;
        s.vid = 0x391D;
        s.pid = 0x2007;
        s.product = "VGN Flash68";
        // 73 LEDs at three bytes make the link's 219. With scrambled off, a slot number is also
        // the LED number.
        s.leds = 73;
        s.scrambled = false;
        for (const KeySlot& k : VgnFlash68::map().keys) s.keys.emplace_back(k.slot, k.code);
        return std::make_unique<sim::SimFlAlpha>(*hid, s);
    }
    // Hands over the fixture's link time, so that waits for acknowledgements pass on the fake
    // clock and not in real time.
    std::unique_ptr<FlAlphaLink> link(FlAlphaLinkConfig c) {
        return std::make_unique<FlAlphaLink>(std::move(c), time);
    }
};

TEST_F(FlAlphaLinkTest, ProbesThenLightsEveryKeyByTheKeyboardsOwnTable) {
    auto kb = alpha();
    auto l = link(FlAlphaLinkConfig::alpha75(0xFB84));
    const Frame f = distinct(1);
    ASSERT_TRUE(l->send(f));
    EXPECT_TRUE(l->connected());
    const auto out = kb->device()->outputs();
    // One firmware request, seven key-table requests, then the frame's seven packets: six of 56
    // bytes and a last one of 48 at offset 336. The probe has to come first, because its answer
    // decides where each colour goes in the frame.
    const std::vector<uint8_t> want = {0x03, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
                                       0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD};
    EXPECT_EQ(commands(out), want);
    EXPECT_EQ(ddRuns(out),
              (std::vector<std::pair<int, int>>{
                  {0, 56}, {56, 56}, {112, 56}, {168, 56}, {224, 56}, {280, 56}, {336, 48}}));
    EXPECT_EQ(kb->strange(), 0);
    // The keyboard numbers its LEDs otherwise than the key map: every key
    // still shows its own colour.
    const auto shown = kb->slotColors(128);
    int moved = 0;
    for (const KeySlot& k : l->config().keys) {
        // Without enough keys whose LED differs from their slot, the colour check below would also
        // pass for a link that ignored the keyboard's table.
        if (kb->ledOf(k.slot) != int(k.slot)) ++moved;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(shown[size_t(3 * k.slot + c)], f[size_t(3 * k.slot + c)]) << k.name;
    }
    EXPECT_GT(moved, 40) << "the keyboard's LED order is not the key map's";
    // The log wording is part of what is tested, so rewording a line in the link needs the same
    // change here. Part of a line is enough, as with the Esc line, whose LED number is left open.
    EXPECT_EQ(log.count("[alpha75he-fb84] 灯光接口已连上「FL Alpha75 HE」(测试版:0xDD 一帧 7 包,"
                        "每包等 AA DD 回包;只发 03 / 07 / DD)"),
              1);
    EXPECT_EQ(log.count("[alpha75he-fb84] 03 固件信息:aa 03 00"), 1);
    EXPECT_EQ(log.count("[alpha75he-fb84] 07 默认键表(缺 0 包):"), 1);
    EXPECT_EQ(log.count("[alpha75he-fb84] 按 07 键表配灯号:Esc = "), 1);
    EXPECT_EQ(log.count(",对上 83 / 83 键"), 0) << "Fn has no usage of its own";
    EXPECT_EQ(log.count(",没对上(用后备灯号):Fn"), 1);
}

TEST_F(FlAlphaLinkTest, PacketsMatchTheProtocolTableByteForByte) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    const Frame f = distinct(2);
    ASSERT_TRUE(l->send(f));
    const auto out = kb->device()->outputs();
    ASSERT_EQ(out.size(), 4u) << "no probe: only 0xDD";
    const int offs[] = {0, 56, 112, 168}, lens[] = {56, 56, 56, 51};
    for (size_t i = 0; i < 4; ++i) {
        // Built by hand and not with FlAlpha::pkt, so that a mistake there cannot hide itself. The
        // eight header bytes are 0x55, command, 0, sum, length, offset low, offset high, 0. These
        // offsets stay below 256, so byte 6 remains 0.
        Bytes want(64, 0);
        want[0] = 0x55;
        want[1] = 0xDD;
        want[4] = uint8_t(lens[i]);
        want[5] = uint8_t(offs[i]);
        std::copy_n(f.begin() + offs[i], lens[i], want.begin() + 8);
        unsigned sum = 0;
        // The sum runs over bytes 4 to 63 modulo 256, so it has to come after length, offset and
        // data are in place. Unused tail bytes are 0 and add nothing: the last packet's 51 bytes
        // end at byte 58.
        for (size_t b = 4; b < 64; ++b) sum += want[b];
        want[3] = uint8_t(sum);
        EXPECT_EQ(out[i].bytes, want) << i;
        EXPECT_EQ(out[i].reportId, 0);
    }
    // Without a probe there is no key table to reorder by, so slot 5 stays LED 5.
    EXPECT_EQ(l->perm()[5], std::vector<int>{5});
}

// A quit that comes while the first of a frame's four packets is in the
// keyboard's write leaves out the other three and their answer waits.
TEST_F(FlAlphaLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    // The quit state is shared by the whole process, so it is cleared before and after: a quit
    // left over would keep the links of later tests from sending.
    platform::WillTerminate::resetForTesting();
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    ASSERT_TRUE(l->send(distinct(2)));
    ASSERT_EQ(kb->device()->outputs().size(), 4u);
    // A new seed changes all four packets, so a frame that was not cut short would bring the
    // report count to eight.
    const Frame f = distinct(3);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "vgn-flash68", [&] { return l->send(f); },
        [&] { return kb->device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "vgn-flash68");

    const auto out = kb->device()->outputs();
    ASSERT_EQ(out.size(), 5u) << "only the packet on its way went out";
    Bytes want(64, 0);
    want[0] = 0x55;
    want[1] = 0xDD;
    // The offset is 0, so bytes 5 and 6 stay 0 and the sum covers just this length and the data.
    want[4] = 56;
    std::copy_n(f.begin(), 56, want.begin() + 8);
    unsigned sum = 0;
    for (size_t b = 4; b < 64; ++b) sum += want[b];
    want[3] = uint8_t(sum);
    EXPECT_EQ(out[4].bytes, want);
    EXPECT_EQ(kb->device()->openCount(), 0);
    platform::WillTerminate::resetForTesting();
}

TEST_F(FlAlphaLinkTest, RkK99SendsSixFullPackets) {
    sim::SimFlAlphaProfile s;
    s.pid = 0xA049;
    // 112 LEDs are 336 bytes, exactly six times 56, so no short packet is left at the end.
    s.leds = 112;
    for (const KeySlot& k : RkK99::map().keys) s.keys.emplace_back(k.slot, k.code);
    sim::SimFlAlpha kb(*hid, s);
    auto l = link(FlAlphaLinkConfig::rk(0xA049));
    ASSERT_TRUE(l->send(distinct(3)));
    const auto runs = ddRuns(kb.device()->outputs());
    ASSERT_EQ(runs.size(), 6u);
    for (const auto& [off, len] : runs) EXPECT_EQ(len, 56);
    // Every captured line has to carry this link's tag, the probe's lines included.
    EXPECT_EQ(log.count("[rk-k99-a049] "), int(log.lines().size()));
}

TEST_F(FlAlphaLinkTest, UnchangedFramesWaitAndChangesGoAsTheirPacketsOnly) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    Frame f = distinct(4);
    ASSERT_TRUE(l->send(f));
    kb->device()->clearReports();
    clock.advance(0.1);
    // A skipped frame still returns true: the keyboard already shows it, so nothing has failed.
    EXPECT_TRUE(l->send(f));
    EXPECT_TRUE(kb->device()->outputs().empty()) << "unchanged within 0.3 s";

    f[3 * 40] ^= 0xFF;  // slot 40: bytes 120..122, packet 112
    EXPECT_TRUE(l->send(f));
    // One changed slot resends its whole packet, bytes 112 to 167, and leaves the other three
    // alone.
    EXPECT_EQ(ddRuns(kb->device()->outputs()), (std::vector<std::pair<int, int>>{{112, 56}}));
    kb->device()->clearReports();

    f[3 * 18] ^= 0xFF;  // slot 18: bytes 54..56 straddle packets 0 and 56
    // Bytes 54 and 56 change while 55 stays, which puts one changed byte on either side of the
    // packet boundary at 56.
    f[3 * 18 + 2] ^= 0xFF;
    EXPECT_TRUE(l->send(f));
    EXPECT_EQ(ddRuns(kb->device()->outputs()),
              (std::vector<std::pair<int, int>>{{0, 56}, {56, 56}}));
    kb->device()->clearReports();

    clock.advance(0.31);
    EXPECT_TRUE(l->send(f));
    EXPECT_EQ(ddRuns(kb->device()->outputs()).size(), 4u) << "the same frame again, in full";
    EXPECT_EQ(kb->slotColors(68), Bytes(f.begin(), f.begin() + 3 * 68));
}

TEST_F(FlAlphaLinkTest, SlotsOutsideTheFrameOrThePermutationLightNothing) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    Frame shortFrame(3 * 10, 0x77);  // slots 0..9 only
    ASSERT_TRUE(l->send(shortFrame));
    const auto w = kb->wire();
    // Ten slots cover bytes 0 to 29. The LEDs beyond them have to be dark and not filled with
    // stray data.
    for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i], i < 30 ? 0x77 : 0) << i;
}

TEST_F(FlAlphaLinkTest, AFrameAfterReopeningGoesInFull) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    const Frame f = distinct(5);
    ASSERT_TRUE(l->send(f));
    l->release();
    EXPECT_TRUE(kb->handedBack());
    EXPECT_FALSE(l->connected());
    // The link tries to open again only when more than a second has passed, so the clock has to
    // move first.
    clock.advance(1.1);
    kb->device()->clearReports();
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(ddRuns(kb->device()->outputs()).size(), 4u);
    EXPECT_FALSE(kb->handedBack());
}

TEST_F(FlAlphaLinkTest, ASilentKeyboardDropsTheWaitToFiveMillisecondsOnce) {
    auto kb = alpha();
    kb->setAcking(false);
    auto l = link(FlAlphaLinkConfig::alpha75(0xFB84));
    const Frame f = distinct(6);
    ASSERT_TRUE(l->send(f));
    // Seven packets waiting 0.05 s each take 0.35 s of the fake clock, past the 0.3 s for which an
    // unchanged frame is held back. That is why the same f goes out again below without any
    // advance().
    EXPECT_DOUBLE_EQ(l->ackSec(), 0.05);
    ASSERT_TRUE(l->send(f));  // 0.35 s later: in full again
    EXPECT_DOUBLE_EQ(l->ackSec(), 0.05);
    ASSERT_TRUE(l->send(f));
    EXPECT_DOUBLE_EQ(l->ackSec(), 0.005) << "21 acknowledgements missed";
    for (int i = 0; i < 20; ++i) {
        // At 5 ms a packet a silent frame takes just 0.035 s, so the clock has to be moved by hand
        // to make the next repeat due.
        clock.advance(0.3);
        ASSERT_TRUE(l->send(f));
    }
    EXPECT_EQ(log.count("连发 3 帧都没收到 AA DD 回包,改成每包只等 5ms"), 1);
    // Three frames before the loop and 20 in it, at seven packets, make 161: a missing
    // acknowledgement causes no retry.
    EXPECT_EQ(ddRuns(kb->device()->outputs()).size(), 23u * 7u) << "nothing resent";
}

TEST_F(FlAlphaLinkTest, StatisticsEveryThirtySeconds) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    ASSERT_TRUE(l->send(distinct(7)));
    clock.advance(10);
    ASSERT_TRUE(l->send(distinct(8)));
    clock.advance(20.5);
    // This send comes 30.5 s after the first and closes the window. The line counts it too: 3
    // frames of 4 packets give 12 acknowledgements.
    ASSERT_TRUE(l->send(distinct(9)));
    ASSERT_EQ(log.count("[vgn-flash68] 30 秒 3 帧("), 1);
    EXPECT_EQ(log.count("),回包 12 / 没等到 0"), 1);
}

TEST_F(FlAlphaLinkTest, TheStatisticsLineIsWordedInFullAndEachWindowCountsAfresh) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    // 3 frames of 4 acknowledged packets each, the last 30.5 s after the open.
    ASSERT_TRUE(l->send(distinct(7)));
    clock.advance(10);
    ASSERT_TRUE(l->send(distinct(8)));
    clock.advance(20.5);
    ASSERT_TRUE(l->send(distinct(9)));
    // Then 10 frames every 3 s: the window that began with the line's frame
    // ends with the tenth, 30 s later; the keyboard answers none of them.
    kb->setAcking(false);
    for (int i = 0; i < 10; ++i) {
        clock.advance(3);
        ASSERT_TRUE(l->send(distinct(10 + i)));
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find(" 30 秒 ") != std::string::npos) stats.push_back(line);
    // Comparing the whole list also rules out a third line. Ten unanswered frames of four packets
    // give 40, with none of the first window's 12 carried over.
    EXPECT_EQ(stats, (std::vector<std::string>{
                         "[vgn-flash68] 30 秒 3 帧(0.1 帧/秒),回包 12 / 没等到 0",
                         "[vgn-flash68] 30 秒 10 帧(0.3 帧/秒),回包 0 / 没等到 40",
                     }));
}

TEST_F(FlAlphaLinkTest, AProbeWithoutAnswersFallsBackToTheKeyMapOrder) {
    auto kb = alpha();
    kb->setAnsweringProbe(false);
    auto l = link(FlAlphaLinkConfig::alpha75(0xFB84));
    // An unanswered probe does not stop the link from opening: the frame still goes out.
    ASSERT_TRUE(l->send(distinct(1)));
    EXPECT_EQ(kb->packets(0x03), 3) << "three attempts";
    // Seven requests cover the 384-byte table, and they too are tried three times.
    EXPECT_EQ(kb->packets(0x07), 21);
    EXPECT_EQ(log.count("[alpha75he-fb84] 03 固件信息:没回包"), 1);
    EXPECT_EQ(log.count("[alpha75he-fb84] 07 默认键表(缺 7 包):"), 1);
    EXPECT_EQ(log.count("07 键表读不到 / 不像,用键位表里的后备灯号(大多借 ACE 75,没实测;"
                        "可以在灯效窗口做灯位校准)"),
              1);
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(l->perm()[i], std::vector<int>{int(i)});
}

TEST_F(FlAlphaLinkTest, TheWhitelistRefusesAndLogs) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    // Opens the link first, so that the refusals below come from the whitelist and not from a
    // closed interface.
    ASSERT_TRUE(l->send(distinct(1)));
    kb->device()->clearReports();
    const auto info = FlAlpha::pkt(0x03, 0, 0, std::nullopt, 384);
    EXPECT_EQ(l->put(*info), platform::HidResult::notPermitted) << "no probe on this link";
    Bytes odd(64, 0);
    odd[0] = 0x55;
    odd[1] = 0x42;
    EXPECT_EQ(l->put(odd), platform::HidResult::notPermitted);
    // Too short to hold a command byte, so the log names it as 00.
    Bytes shortOne = {0x55};
    EXPECT_EQ(l->put(shortOne), platform::HidResult::notPermitted);
    Bytes data(56, 1);
    // pkt accepts this under a limit of 384, but 168 + 56 = 224 lies past this board's 219, so the
    // link has to check the bound itself.
    const auto past = FlAlpha::pkt(0xDD, 56, 168, std::span<const uint8_t>(data), 384);
    EXPECT_EQ(l->put(*past), platform::HidResult::notPermitted) << "beyond 219 bytes";
    EXPECT_TRUE(kb->device()->outputs().empty());
    EXPECT_EQ(log.count("[vgn-flash68] 拦下不许发的包 03"), 1);
    EXPECT_EQ(log.count("[vgn-flash68] 拦下不许发的包 42"), 1);
    EXPECT_EQ(log.count("[vgn-flash68] 拦下不许发的包 00"), 1);
    EXPECT_EQ(log.count("[vgn-flash68] 拦下越界的 DD 包"), 1);
}

TEST_F(FlAlphaLinkTest, UnpluggedMidFrameClosesAndReopensWithAProbe) {
    auto kb = alpha();
    auto l = link(FlAlphaLinkConfig::alpha75(0xFB84));
    ASSERT_TRUE(l->send(distinct(1)));
    // Lets three more reports through, so the next frame breaks off at the fourth of its seven
    // packets.
    kb->unplugAfter(3);
    clock.advance(0.4);
    EXPECT_FALSE(l->send(distinct(2)));
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(log.count("[alpha75he-fb84] 发送失败 ENODEV(设备不在了)"), 1);
    EXPECT_EQ(ddRuns(kb->device()->outputs()).size(), 7u + 3u)
        << "the rest of that frame is dropped";

    kb->device()->plug();
    EXPECT_FALSE(l->send(distinct(3))) << "not within a second of the last attempt";
    clock.advance(1.1);
    ASSERT_TRUE(l->send(distinct(3)));
    EXPECT_TRUE(l->connected());
    EXPECT_EQ(kb->packets(0x03), 2) << "probed again";
    const auto shown = kb->slotColors(128);
    const Frame f = distinct(3);
    for (const KeySlot& k : l->config().keys)
        EXPECT_EQ(shown[size_t(3 * k.slot)], f[size_t(3 * k.slot)]) << k.name;
}

TEST_F(FlAlphaLinkTest, AMissingKeyboardIsTriedOnceASecondAndLoggedOnce) {
    int finds = 0;
    // The finder runs once per attempt to open, so counting its calls counts the attempts. It
    // holds finds by reference, which works because the link is destroyed first.
    auto cfg = FlAlphaLinkConfig::other("agx60", Agx60::map().keys, [&] {
        ++finds;
        return Agx60::iface();
    });
    auto l = link(cfg);
    EXPECT_FALSE(l->send(distinct(1)));
    clock.advance(0.5);
    EXPECT_FALSE(l->send(distinct(1)));
    clock.advance(0.5);
    EXPECT_FALSE(l->send(distinct(1))) << "exactly 1 s is not more than 1 s";
    EXPECT_EQ(finds, 1);
    // Now 1.01 s after the first attempt: the sends turned away in between did not restart the
    // wait.
    clock.advance(0.01);
    EXPECT_FALSE(l->send(distinct(1)));
    EXPECT_EQ(finds, 2);
    EXPECT_EQ(log.count("[agx60] 找不到 / 打不开灯光接口(usagePage 1 / usage 0,要用 USB 线)"), 1);

    sim::SimFlAlphaProfile s;
    s.vid = 0xFEED;
    s.pid = 0x5EE4;
    s.product = "cnclvtt agx 60";
    s.scrambled = false;
    sim::SimFlAlpha kb(*hid, s);
    // The interface is now found but cannot be opened. Both cases share one message, so the streak
    // goes on without a second line.
    kb.device()->failOpen(true);
    clock.advance(1.1);
    EXPECT_FALSE(l->send(distinct(1)));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口"), 1) << "still the same failure streak";
    kb.device()->failOpen(false);
    clock.advance(1.1);
    EXPECT_TRUE(l->send(distinct(1)));
    // The connection just made ended the streak. The next send fails while writing, which is a
    // different message; the search that finds nothing comes with the attempt after it.
    kb.device()->unplug();
    clock.advance(0.4);
    EXPECT_FALSE(l->send(distinct(2)));
    clock.advance(1.1);
    EXPECT_FALSE(l->send(distinct(2)));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口"), 2) << "a new streak after a connection";
}

TEST_F(FlAlphaLinkTest, ReleaseLogsOnlyWhenOpenAndWritesNothing) {
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    // Nothing has been opened yet, so there is nothing to close and no line to log.
    l->release();
    EXPECT_EQ(log.count("停止发送"), 0);
    ASSERT_TRUE(l->send(distinct(1)));
    const size_t before = kb->device()->outputs().size();
    // stopped() followed by release() still leaves one line in the log.
    l->stopped();
    l->release();
    EXPECT_EQ(
        log.count(
            "[vgn-flash68] 停止发送(不写灯效;如果键盘停在最后一帧,按 Fn 切一下灯效或拔插 USB)"),
        1);
    // The keyboard gets no closing packet; the log line tells the user how to change a lighting
    // effect left on the last frame.
    EXPECT_EQ(kb->device()->outputs().size(), before);
    EXPECT_EQ(kb->device()->openCount(), 0);
    EXPECT_TRUE(kb->handedBack());
}

TEST_F(FlAlphaLinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    platform::WillTerminate::resetForTesting();
    auto kb = flash68();
    auto l = link(FlAlphaLinkConfig::flash68(0x2007));
    ASSERT_TRUE(l->send(distinct(1)));
    const size_t before = kb->device()->outputs().size();
    platform::WillTerminate::post();
    // The link has closed the keyboard by the time post() returns, with no send or release in
    // between.
    EXPECT_EQ(kb->device()->openCount(), 0);
    EXPECT_FALSE(l->connected());
    EXPECT_TRUE(kb->handedBack());
    // Well past the one-second limit on reopening, so what refuses the next send is the quit and
    // not the limit.
    clock.advance(5);
    EXPECT_FALSE(l->send(distinct(2)));
    l->release();
    EXPECT_EQ(kb->device()->outputs().size(), before);
    EXPECT_EQ(kb->device()->opensEver(), 1);
    EXPECT_EQ(log.count("停止发送"), 0) << "the quit closed it; a release after says nothing";
    platform::WillTerminate::resetForTesting();
}

}  // namespace
}  // namespace ovik
