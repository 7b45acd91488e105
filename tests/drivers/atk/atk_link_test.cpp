// The ATK raw-HID link against its simulated keyboard, for its whole life:
// version read, take-over, colour packets byte for byte, hand-back, the
// refusals of old firmware, lost and silent devices, and the quit hand-back.
#include <gtest/gtest.h>

#include "drivers/atk/atk_catalog.h"
#include "drivers/atk/edge63_link.h"
#include "drivers/atk/sim/sim_atk.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidProperty;
using platform::ScopedHidService;
using platform::SimHid;
using platform::WillTerminate;
using sim::SimAtk;
using Bytes = std::vector<uint8_t>;

// A frame whose bytes differ from slot to slot and from seed to seed, never 0.
Frame pattern(int seed, size_t size = kFrameBytes) {
    Frame f(size);
    // The value runs from 1 to 255: seed 1 gives byte 0 the value 30 and byte 1 the value 37.
    // Since 7 and 255 share no factor, a value comes back only after 255 bytes, so the 210 bytes
    // that the Edge 63 tests compare are all different and a shifted or swapped LED shows.
    for (size_t i = 0; i < size; ++i) f[i] = uint8_t((i * 7 + size_t(seed) * 29) % 255 + 1);
    return f;
}

// A report body as the keyboard must receive it: the packet, then zeros.
Bytes padded(Bytes packet, size_t length = 64) {
    packet.resize(length, 0);
    return packet;
}

// The colour packet of the four-byte head, written out from the packet table.
Bytes colour1D(int row, int start, int n, const Bytes& leds, int cols) {
    Bytes p = {0x1D, uint8_t(row), uint8_t(start), uint8_t(n)};
    // leds holds three bytes per slot, row after row, with cols slots to a row: row 1, start 9 and
    // 14 columns begin at slot 23, byte 69.
    for (int i = 0; i < n * 3; ++i) p.push_back(leds[size_t((row * cols + start) * 3 + i)]);
    return p;
}

// Each test puts its own simulated keyboard on hid and then makes a link that finds it there. Time
// is the fake clock's, moved by a test's advance or by the link's own waits, so pauses and reply
// windows can be checked as numbers. clock is declared first because hid and time are built on it.
class AtkLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        // What a hand-back owes is kept in the settings: each test its own.
        platform::installSettings(platform::makeMemorySettings());
        WillTerminate::resetForTesting();
    }
    void TearDown() override { WillTerminate::resetForTesting(); }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    // With no pid the link is not tied to one product id; with one it opens that id only, which
    // AnotherProductIdIsNotOpened relies on.
    std::unique_ptr<Edge63Link> link(const AtkModel& m = Atk::edge63(),
                                     std::optional<int> pid = std::nullopt) {
        return std::make_unique<Edge63Link>(m, pid, true, time);
    }
    static std::vector<Bytes> bodies(const SimAtk& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(AtkLinkTest, TakesOverAndSendsEveryRowOfTheFrame) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    EXPECT_FALSE(l->connected());
    const Frame f = pattern(1);
    ASSERT_TRUE(l->send(f));
    EXPECT_TRUE(l->connected());
    EXPECT_EQ(l->state(), Edge63Link::State::switched);

    const auto out = bodies(kb);
    // Three packets prepare the keyboard: version query, mode read and switch to host colour. The
    // five rows follow with one packet each, since a row of 14 LEDs fits into one packet.
    ASSERT_EQ(out.size(), 3u + 5u);
    EXPECT_EQ(out[0], padded({0x02, 0x96}));
    EXPECT_EQ(out[1], padded({0x08, 0x41, 0x2E}));
    EXPECT_EQ(out[2], padded({0x07, 0x41, 0x2E, 0x00, 0x7F, 0xFF, 0x00, 0xFF, 0x64}));
    const Bytes leds(f.begin(), f.begin() + 70 * 3);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(out[size_t(3 + row)], padded(colour1D(row, 0, 14, leds, 14))) << "row " << row;
    }
    for (const auto& r : kb.device()->outputs()) EXPECT_EQ(r.reportId, 0);
    EXPECT_EQ(kb.slotColors(70), leds);
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.badReports(), 0);
    EXPECT_EQ(l->version(), 110);
    // A 64-byte body less the 4-byte head leaves 60 bytes, which at 3 per LED hold 20 LEDs.
    EXPECT_EQ(l->perPacket(), 20);

    EXPECT_TRUE(
        log.has("[edge63] 版本回包:02 96 00 00 00 01 10 00 00 00 00 00 00 00 00 00 00 "
                "00 00 00 00 00 00 00"));
    EXPECT_TRUE(log.has("[edge63] 原灯效值:08 41 2E 03 11 80 02 40 05 00 00 00 00 00 00 00"));
    EXPECT_TRUE(
        log.has("[edge63] 打开灯光接口 373B:113B 「Edge 63HE」 输出 65 字节(含 ID)·输入 64 "
                "字节,固件 110,每包 20 灯"));
}

TEST_F(AtkLinkTest, LaterFramesAreColourOnlyAndNeverSkippedWhenUnchanged) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    kb.device()->clearReports();
    // Three frames of five rows make the 15 reports expected below; skipping the repeated seed 3
    // would leave 10. The keyboard's own frame count is not cleared with the reports, so it ends
    // at 4.
    for (int seed : {2, 3, 3}) {
        clock.advance(0.025);
        const Frame f = pattern(seed);
        ASSERT_TRUE(l->send(f));
        EXPECT_EQ(kb.slotColors(70), Bytes(f.begin(), f.begin() + 210));
    }
    // Every frame goes out whole, also the repeated one.
    EXPECT_EQ(kb.device()->outputs().size(), 15u);
    for (const auto& r : kb.device()->outputs()) EXPECT_EQ(r.bytes[0], 0x1D);
    EXPECT_EQ(kb.frames(), 4);
}

TEST_F(AtkLinkTest, ReleaseWritesTheSavedModeBackAndTheNextSendTakesOverAgain) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    EXPECT_TRUE(kb.hostColour());
    kb.device()->clearReports();

    // release makes a single write, the head 07 41 2E with the six mode bytes read at the
    // take-over, and then closes the interface.
    l->release();
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    ASSERT_EQ(kb.device()->outputs().size(), 1u);
    EXPECT_EQ(kb.device()->outputs()[0].bytes,
              padded({0x07, 0x41, 0x2E, 0x03, 0x11, 0x80, 0x02, 0x40, 0x05}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.mode(), SimAtk::edge63().mode);
    EXPECT_EQ(log.count("[edge63] 已写回原灯效值"), 1);

    // A second release has nothing to give back.
    l->release();
    EXPECT_EQ(kb.device()->outputs().size(), 1u);

    clock.advance(1.1);
    ASSERT_TRUE(l->send(pattern(2)));
    const auto out = bodies(kb);
    // The version is known: mode read and switch again, then the rows.
    ASSERT_EQ(out.size(), 1u + 2u + 5u);
    // Index 1, because the list was not cleared after the release and still begins with its
    // restore.
    EXPECT_EQ(out[1], padded({0x08, 0x41, 0x2E}));
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(log.count("打开灯光接口"), 1);
}

TEST_F(AtkLinkTest, FuzzyRowsUseTheFiveByteHeadTheirOwnLengthsAndTheBoostTable) {
    SimAtk kb(*hid, SimAtk::fuzzy60v2());
    auto l = link(Atk::fuzzy60v2());
    Frame f(kFrameBytes, 0);
    // Slots 84 to 95 are row 6, since 6 x 14 = 84: each row starts at a multiple of 14 even where
    // it has fewer LEDs.
    for (size_t slot = 84; slot < 96; ++slot) {
        f[slot * 3] = 16;
        f[slot * 3 + 1] = 64;
        f[slot * 3 + 2] = 200;
    }
    f[0] = 128;  // Esc, whose second LED sits right below it (slot 14)
    ASSERT_TRUE(l->send(f));
    // The head is one byte longer here: 64 - 5 = 59 bytes hold 19 whole LEDs, and two bytes stay
    // unused.
    EXPECT_EQ(l->perPacket(), 19);

    std::vector<Bytes> colour;
    for (const auto& b : bodies(kb)) {
        if (b[0] == 0x20) colour.push_back(b);
    }
    ASSERT_EQ(colour.size(), 10u);
    const int lens[] = {14, 14, 14, 14, 13, 13, 12, 12, 14, 14};
    for (int row = 0; row < 10; ++row) {
        const Bytes& p = colour[size_t(row)];
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 5),
                  (Bytes{0x20, 0x01, uint8_t(row), 0x00, uint8_t(lens[row])}))
            << "row " << row;
    }
    // Row 6: 20 01 06 00 0C and slots 84 to 95, lifted by the boost table.
    Bytes row6 = {0x20, 0x01, 0x06, 0x00, 0x0C};
    // The table lifts 16 to 37, 64 to 97 and 200 to 215; further down 128 comes out as 157, while
    // 0 stays 0, so a dark LED stays dark.
    for (int i = 0; i < 12; ++i) row6.insert(row6.end(), {37, 97, 215});
    EXPECT_EQ(colour[6], padded(row6));
    const Bytes shown = kb.slotColors(140);
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 3), (Bytes{157, 0, 0}));
    // Byte 42 is slot 14, black in the frame. It takes the colour of slot 0 and ends at the
    // boosted 157 as its owner does.
    EXPECT_EQ(Bytes(shown.begin() + 42, shown.begin() + 45), (Bytes{157, 0, 0}));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.badReports(), 0);
}

TEST_F(AtkLinkTest, ExtraLedsBorrowTheirOwnerOnlyWhileTheEffectLeftThemBlack) {
    const AtkModel& m = Atk::fuzzy60v2();
    ASSERT_FALSE(m.extra().empty());
    const auto [led, owner] = m.extra().front();
    for (bool ownLit : {false, true}) {
        SimAtk kb(*hid, SimAtk::fuzzy60v2());
        auto l = link(m);
        Frame f(kFrameBytes, 0);
        // The frame holds only 0 and 255, which the boost table leaves as they are, so the
        // expected colours can be written down directly.
        f[size_t(owner) * 3] = 255;
        // The owner is red and the extra LED blue, so the result tells which one won. The LED's
        // own colour wins whole: (0, 0, 255), not a mix.
        if (ownLit) f[size_t(led) * 3 + 2] = 255;
        ASSERT_TRUE(l->send(f));
        const Bytes shown = kb.slotColors(140);
        const Bytes expected = ownLit ? Bytes{0, 0, 255} : Bytes{255, 0, 0};
        EXPECT_EQ(Bytes(shown.begin() + led * 3, shown.begin() + led * 3 + 3), expected);
        l->release();
        // Unplugged so that the link of the second pass can find no keyboard but its own.
        kb.device()->unplug();
    }
}

TEST_F(AtkLinkTest, NewFirmwareIsNeverSwitchedNorGivenAModeBack) {
    auto profile = SimAtk::edge63();
    // 02 05 reads as 205. At this version the link sends colour without reading or switching the
    // mode, so it ends in the state open instead of switched and release has no mode to write.
    profile.version = {0x02, 0x05};
    SimAtk kb(*hid, profile);
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    EXPECT_EQ(l->version(), 205);
    EXPECT_EQ(l->state(), Edge63Link::State::open);
    l->release();
    for (const auto& b : bodies(kb)) {
        EXPECT_NE(b[0], 0x08);
        EXPECT_NE(b[0], 0x07);
    }
    EXPECT_TRUE(kb.modeWrites().empty());
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(AtkLinkTest, SmallReportsSplitEachRow) {
    auto profile = SimAtk::edge63();
    // A body of 32 bytes gives an outLen of 33 with the report id. After the 4-byte head 28 bytes
    // are left, enough for 9 LEDs, so each row of 14 goes out as 9 and 5, ten packets in all.
    profile.maxOutputReportSize = 32;
    SimAtk kb(*hid, profile);
    auto l = link();
    const Frame f = pattern(4);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(l->outLen(), 33);
    EXPECT_EQ(l->perPacket(), 9);
    std::vector<Bytes> colour;
    for (const auto& b : bodies(kb)) {
        ASSERT_EQ(b.size(), 32u);
        if (b[0] == 0x1D) colour.push_back(b);
    }
    ASSERT_EQ(colour.size(), 10u);
    const Bytes leds(f.begin(), f.begin() + 210);
    EXPECT_EQ(colour[0], padded(colour1D(0, 0, 9, leds, 14), 32));
    EXPECT_EQ(colour[1], padded(colour1D(0, 9, 5, leds, 14), 32));
    EXPECT_EQ(kb.slotColors(70), leds);
}

TEST_F(AtkLinkTest, MissingReportSizeMeans64ByteReports) {
    auto profile = SimAtk::edge63();
    profile.missing = {HidProperty::maxOutputReportSize};
    SimAtk kb(*hid, profile);
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    EXPECT_EQ(l->outLen(), 65);
    for (const auto& b : bodies(kb)) EXPECT_EQ(b.size(), 64u);
}

TEST_F(AtkLinkTest, OldFirmwareOnTheHex80IsRefusedOnceAndReadAgainOnEachOpen) {
    auto profile = SimAtk::hex80();
    profile.version = {0x01, 0x0A};  // "10a": not a number
    SimAtk kb(*hid, profile);
    auto l = link(Atk::hex80());
    // Each pass moves more than a second on, so all three sends open the interface, ask for the
    // version, refuse and close again. The version is not kept after a refusal, hence three
    // queries, but the refusal is logged once.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(l->send(pattern(i)));
        EXPECT_FALSE(l->connected());
        EXPECT_EQ(kb.device()->openCount(), 0);
        clock.advance(1.1);
    }
    EXPECT_EQ(log.count("[hex80] 固件 0 低于官方灯光秀要求的 110(0 = 没读到),不推灯"), 1);
    int versionQueries = 0;
    for (const auto& b : bodies(kb)) {
        EXPECT_EQ(b[0], 0x02) << "nothing but the version query";
        ++versionQueries;
    }
    EXPECT_EQ(versionQueries, 3);
    EXPECT_TRUE(kb.modeWrites().empty());
}

TEST_F(AtkLinkTest, Hex80WithoutItsModeNeitherSwitchesNorStreams) {
    auto profile = SimAtk::hex80();
    // The Hex 80 must have a mode to write back before the link will switch it, so without a reply
    // each send fails. The Edge 63 in the next test goes on without one.
    profile.answersMode = false;
    SimAtk kb(*hid, profile);
    auto l = link(Atk::hex80());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(l->send(pattern(i)));
        clock.advance(1.1);
    }
    EXPECT_TRUE(kb.modeWrites().empty());
    EXPECT_EQ(kb.colourPackets() + kb.ignoredColour(), 0);
    EXPECT_EQ(log.count("[hex80] 读不到原灯效值,为了停止后能写回,不切模式、不推灯"), 1);
    EXPECT_EQ(log.count("[hex80] 原灯效值:没有回包"), 1);
}

TEST_F(AtkLinkTest, Edge63WithoutItsModeStillStreamsButHasNothingToGiveBack) {
    auto profile = SimAtk::edge63();
    profile.answersMode = false;
    SimAtk kb(*hid, profile);
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_TRUE(log.has("[edge63] 原灯效值:没有回包"));
    kb.device()->clearReports();
    l->release();
    EXPECT_TRUE(kb.device()->outputs().empty());
}

TEST_F(AtkLinkTest, AKeyboardThatNeverAnswersCostsTwoBoundedWaits) {
    auto profile = SimAtk::edge63();
    profile.answersVersion = false;
    profile.answersMode = false;
    SimAtk kb(*hid, profile);
    auto l = link();
    const double start = clock.now();
    ASSERT_TRUE(l->send(pattern(1)));
    // Version 0 means that none could be read. The Edge 63 gets its colours even so, where the Hex
    // 80 is refused.
    EXPECT_EQ(l->version(), 0);
    EXPECT_NEAR(clock.now() - start, 2 * Edge63Link::kReplyWindow, 0.02);
    EXPECT_TRUE(log.has("[edge63] 版本回包:没有回包"));
    // The next frame waits for nothing.
    const double before = clock.now();
    ASSERT_TRUE(l->send(pattern(2)));
    EXPECT_DOUBLE_EQ(clock.now(), before);
}

TEST_F(AtkLinkTest, UnplugMidFrameFailsTheFrameAndReopensLater) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    // The keyboard goes away after two colour packets, so the five-row frame breaks off partway
    // and send has to report the whole frame as failed.
    kb.unplugAfterColour(2);
    clock.advance(0.025);
    EXPECT_FALSE(l->send(pattern(2)));
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(log.count("[edge63] 发送失败 ENODEV(设备不在了)"), 1);

    // Within a second nothing is tried; then the keyboard is back.
    kb.device()->plug();
    EXPECT_FALSE(l->send(pattern(3)));
    clock.advance(1.1);
    const Frame f = pattern(4);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.slotColors(70), Bytes(f.begin(), f.begin() + 210));
    // Two opens: the first take-over and the one after the pause. The send made too early did not
    // open the device although it was plugged in again.
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

TEST_F(AtkLinkTest, RemovalWhileIdleForgetsTheKeyboardWithoutWriting) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    kb.device()->clearReports();
    kb.device()->unplug();
    platform::RunLoop::current()->runPending();  // the removal callback
    EXPECT_FALSE(l->connected());
    l->release();
    EXPECT_TRUE(kb.device()->outputs().empty());
}

TEST_F(AtkLinkTest, NoInterfaceIsLoggedOncePerLossAndRetriedOncePerSecond) {
    auto profile = SimAtk::edge63();
    profile.rawHid = false;  // a keyboard collection only
    SimAtk kb(*hid, profile);
    EXPECT_FALSE(Atk::isPresent(0x113B));
    auto l = link();
    EXPECT_FALSE(l->send(pattern(1)));
    // The second send falls within the same second and the third comes after it, yet one line is
    // logged for all three, as the link was never connected in between.
    EXPECT_FALSE(l->send(pattern(1)));
    clock.advance(1.1);
    EXPECT_FALSE(l->send(pattern(1)));
    EXPECT_EQ(kb.device()->opensEver(), 0);
    EXPECT_EQ(log.count("[edge63] 找不到 / 打不开灯光接口(要用有线连接)"), 1);
}

TEST_F(AtkLinkTest, AnotherProductIdIsNotOpened) {
    SimAtk kb(*hid, SimAtk::edge63());  // 0x113B
    auto l = link(Atk::edge63(), 0x113C);
    EXPECT_FALSE(l->send(pattern(1)));
    EXPECT_EQ(kb.device()->opensEver(), 0);
}

// A quit that comes while the first of a frame's five rows is in the
// keyboard's write leaves out the other four: the saved mode goes back right
// after that row.
TEST_F(AtkLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    // Three packets of the take-over and five rows, so the row held during the quit becomes entry
    // 8 and the restore entry 9.
    ASSERT_EQ(bodies(kb).size(), 8u);
    clock.advance(0.025);
    const Frame f = pattern(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "edge63", [&] { return l->send(f); }, [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "edge63");

    const auto out = bodies(kb);
    ASSERT_EQ(out.size(), 10u) << "the row on its way, then the saved mode";
    const Bytes leds(f.begin(), f.begin() + 70 * 3);
    EXPECT_EQ(out[8], padded(colour1D(0, 0, 14, leds, 14)));
    EXPECT_EQ(out[9], padded({0x07, 0x41, 0x2E, 0x03, 0x11, 0x80, 0x02, 0x40, 0x05}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.mode(), SimAtk::edge63().mode);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.badReports(), 0);
}

TEST_F(AtkLinkTest, QuitGivesTheKeyboardBackAndNothingIsWrittenAfter) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    kb.device()->clearReports();
    // The hand-back is done by the time post returns: the checks below run no loop and move no
    // clock.
    WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    ASSERT_EQ(kb.device()->outputs().size(), 1u);
    EXPECT_EQ(kb.device()->outputs()[0].bytes[0], 0x07);
    // Two seconds are past the pause between opens, so the send below is refused because of the
    // quit and not because it comes too early.
    clock.advance(2);
    EXPECT_FALSE(l->send(pattern(2)));
    EXPECT_EQ(kb.device()->outputs().size(), 1u);
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(AtkLinkTest, DestroyingASwitchedLinkGivesTheKeyboardBack) {
    SimAtk kb(*hid, SimAtk::edge63());
    auto l = link();
    ASSERT_TRUE(l->send(pattern(1)));
    // Destroying the link does the work of release. kb is declared before l and so outlives it,
    // which this last write needs.
    l.reset();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

}  // namespace
}  // namespace ovik
