// The Eweadn link driven through its whole life against the simulated
// keyboard: probe and direct drive, the colour-table takeover, decoration
// zones, extra LEDs, unchanged frames, settings refresh, hand-back on release
// and at quit, unplugging, a keyboard that never answers and the whitelist.
#include "drivers/eweadn/eweadn_link.h"

#include <gtest/gtest.h>

#include <set>

#include "drivers/aula_fixture.h"
#include "drivers/eweadn/sim/sim_eweadn.h"
#include "drivers/held_exchange.h"
#include "platform/session/will_terminate.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using aulatest::Bytes;
using aulatest::ramp;
using Rgb = std::array<uint8_t, 3>;

// Expected packets are written short here, but the link's short packets reach the keyboard filled
// up to 64 bytes with zeros, so they must be padded before they are compared. A list longer than
// 64 would be cut.
Bytes pad64(Bytes b) {
    b.resize(64, 0);
    return b;
}

// The colour packet of page p of the key LEDs as the protocol's table lays it
// out: head, then blue, green, red, 0xFF for LEDs 15p .. 15p + 14, zeros past
// LED 125.
Bytes keyPacket(uint8_t cmd, uint8_t page, const Frame& f) {
    // Four head bytes and fifteen LEDs of four bytes make exactly 64, so the result needs no
    // pad64.
    Bytes b = {0x05, cmd, 0x00, page};
    for (size_t k = 0; k < 15; ++k) {
        const size_t n = 15 * page + k;
        // On page 8, n runs from 120 to 134: k = 0 to 5 are real LEDs and the other nine positions
        // become 36 zero bytes, their 0xFF byte included.
        if (n >= 126) {
            b.insert(b.end(), {0, 0, 0, 0});
        } else {
            // The frame holds red, green, blue, while the packet wants blue first, so the three
            // bytes are taken in reverse.
            b.insert(b.end(), {f[3 * n + 2], f[3 * n + 1], f[3 * n], 0xFF});
        }
    }
    return b;
}

// Reads a frame's colour in the order directLed and zoneLed return it. The frame must reach byte
// 3s + 2; nothing is checked here.
Rgb slot(const Frame& f, size_t s) {
    return {f[3 * s], f[3 * s + 1], f[3 * s + 2]};
}

// Each case builds a simulated keyboard on the base's hid, makes a link with linkFor and moves the
// base's fake clock by hand, so no real time passes. What was sent is read from the device, and
// what was reported from the log.
class EweadnLinkTest : public aulatest::AulaWorld {
  protected:
    // What a hand-back owes is kept in the settings: none left by another test.
    EweadnLinkTest() { platform::installSettings(platform::makeMemorySettings()); }
    // The quit notification and the keyboard note are reached through static calls and outlive a
    // link, so they are reset here or the next case would start with this one's state.
    ~EweadnLinkTest() override {
        platform::WillTerminate::resetForTesting();
        Eweadn::resetNote();
    }

    // Builds the link as the catalogue describes the board: product id, key map and extra LEDs all
    // come from the model's row. The id must be in Eweadn::models(), because m stays null
    // otherwise and is used straight away.
    std::unique_ptr<EweadnLink> linkFor(const std::string& id) {
        const Eweadn::Model* m = nullptr;
        for (const auto& row : Eweadn::models()) {
            if (row.id == id) m = &row;
        }
        auto [keys, extra] = Eweadn::load(m->map);
        return std::make_unique<EweadnLink>(m->pid, keys, extra, id, time);
    }

    // Callers note the output count as a mark before a step and pass it as from, which leaves just
    // what that step wrote. A mark beyond the end is clamped and gives an empty list.
    std::vector<Bytes> sent(const sim::SimEweadn& kb, size_t from = 0) {
        const auto all = outputs(*kb.device());
        return std::vector<Bytes>(all.begin() + std::ptrdiff_t(std::min(from, all.size())),
                                  all.end());
    }
    static std::vector<Bytes> requests(std::initializer_list<Bytes> list) {
        std::vector<Bytes> out;
        for (const auto& b : list) out.push_back(pad64(b));
        return out;
    }
};

// The order matters here: the thirteen probe requests must all come before the first colour page,
// since the link learns from the answers whether the keyboard listens and which settings it owes
// back.
TEST_F(EweadnLinkTest, DirectDriveProbesThenStreamsNinePagesByteForByte) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    const Frame f = ramp(3);
    ASSERT_TRUE(link->send(f));
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(link->state(), EweadnLink::State::ready);

    const auto out = sent(kb);
    const auto probe = requests({{0x01, 0x01},
                                 {0x01, 0x02},
                                 {0x01, 0x03},
                                 {0x02, 0x08, 0x00},
                                 {0x02, 0x0A, 0x00},
                                 {0x02, 0x0B, 0x00},
                                 {0x05, 0x01, 0x00, 0x00},
                                 {0x03, 0x01, 0x00, 0x00},
                                 {0x03, 0x01, 0x00, 0x01},
                                 {0x03, 0x01, 0x00, 0x02},
                                 {0x03, 0x01, 0x00, 0x03},
                                 {0x03, 0x01, 0x00, 0x04},
                                 {0x03, 0x01, 0x00, 0x05}});
    // 13 requests and 9 pages make 22 packets. The size is asserted first because the loops below
    // index into out without a check.
    ASSERT_EQ(out.size(), probe.size() + 9);
    for (size_t i = 0; i < probe.size(); ++i) EXPECT_EQ(out[i], probe[i]) << "request " << i;
    for (uint8_t p = 0; p < 9; ++p)
        EXPECT_EQ(out[probe.size() + p], keyPacket(0x05, p, f)) << int(p);
    // The last page carries LEDs 120 to 125, then nine unused positions.
    EXPECT_EQ(Bytes(out.back().begin() + 28, out.back().end()), Bytes(36, 0));

    // The packets were compared with a layout built in this file; this asks the simulated keyboard
    // what it decoded, so a mistake shared by link and keyPacket would still show.
    for (size_t n = 0; n < 126; ++n) EXPECT_EQ(kb.directLed(n), slot(f, n)) << n;
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.strangePackets(), 0);
    // Nothing stored on the keyboard was touched.
    EXPECT_TRUE(kb.settingsWrites().empty());
    // Direct drive leaves the stored colour table alone, which is why such a board is owed only
    // its settings record on release and no table.
    EXPECT_EQ(kb.table(), sim::SimEweadn::factoryTable());

    // The log is matched by pieces of text, so one long handshake line can be checked by its start
    // and by its "base" part separately.
    EXPECT_EQ(log.count("[meta60] 灯光接口已连上"), 1u);
    EXPECT_EQ(log.count("[meta60] 握手 proto 01 01 00 10 20 30 00 00 00 00 00 00 / info"), 1u);
    EXPECT_EQ(log.count(" / base 05 01 00 00 03 04 64 00 02 01 00 00"), 1u);
    EXPECT_EQ(log.count("[meta60] 双灯位 0、空格灯珠 5、Esc 灯号 21;键码表 1024,1025,"), 1u);
    EXPECT_EQ(log.count("[meta60] 原模式 4(开关 3、亮度 100),停止时写回"), 1u);
    EXPECT_EQ(log.count("[meta60] 05 05 直驱开始(不切模式、不写颜色表)"), 1u);
    // The saved base is the first ten bytes of the 05 01 answer: a four-byte head, then the record
    // with switch 3, mode 4 and brightness 0x64 = 100. The write-back sends the same six record
    // bytes under the head 05 02 00 00.
    EXPECT_EQ(link->directBase(),
              (Bytes{0x05, 0x01, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
}

TEST_F(EweadnLinkTest, AShortFrameLeavesTheMissingLedsBlack) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("ae61pro"));
    auto link = linkFor("ae61pro");
    // 30 bytes are ten LEDs, 0 to 9, so LED 10 is the first one missing. The link has to fill up
    // the rest itself instead of reading past the end of the frame.
    ASSERT_TRUE(link->send(Frame(30, 200)));
    EXPECT_EQ(kb.directLed(9), (Rgb{200, 200, 200}));
    EXPECT_EQ(kb.directLed(10), (Rgb{0, 0, 0}));
    EXPECT_EQ(kb.directLed(125), (Rgb{0, 0, 0}));
}

TEST_F(EweadnLinkTest, AnEscElsewhereIsReportedForCalibration) {
    auto profile = *sim::simEweadnProfile("meta60");
    // Moving Esc to LED 0 makes the keyboard's key-code table start with 41 where the usual one
    // starts with 1024. The link reports the place it found, and the frame still goes out.
    profile.escLed = 0;
    sim::SimEweadn kb(*hid, profile);
    ASSERT_TRUE(linkFor("meta60")->send(ramp()));
    EXPECT_EQ(log.count("Esc 灯号 0(键码表和默认不一样,灯位不对请校准);键码表 41,1025"), 1u);
}

// Each pair names an LED and the LED it copies. The pairs are worked through in list order, which
// lets 114 copy from 113 after 113 has itself been filled from 111. The pair for 200 lies past LED
// 125, the last one the key pages carry.
TEST_F(EweadnLinkTest, ExtraLedsTakeTheirOwnersColourOnlyWhenLeftBlack) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    // The map lets LEDs 109, 110, 112 and 113 under the space bar show Space (111).
    auto link =
        std::make_unique<EweadnLink>(0x4405, Eweadn::load("meta60_map").keys,
                                     ExtraLeds{{113, 111}, {114, 113}, {200, 111}}, "meta60", time);
    Frame f(kFrameBytes, 0);
    f[3 * 111] = 255;  // Space red
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(kb.directLed(113), (Rgb{255, 0, 0}));
    EXPECT_EQ(kb.directLed(114), (Rgb{255, 0, 0}));  // copied from the copy before it
    clock.advance(0.2);
    // One non-zero byte is enough to count as lit: 113 is now (0, 0, 9) and keeps it, though its
    // owner is still red. LED 114 is black in the frame, so it follows 113 and turns blue too.
    f[3 * 113 + 2] = 9;  // LED 113 lit blue by the effect: left as it is
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(kb.directLed(113), (Rgb{0, 0, 9}));
    EXPECT_EQ(kb.directLed(114), (Rgb{0, 0, 9}));
}

// The repeat keeps the colours alive on the keyboard without filling the line with equal frames. A
// skipped frame still returns true, so the caller can't tell it from one that was written.
TEST_F(EweadnLinkTest, AnUnchangedFrameIsRepeatedOnlyAfter150Ms) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("su66"));
    auto link = linkFor("su66");
    const Frame f = ramp(1);
    ASSERT_TRUE(link->send(f));
    size_t mark = kb.device()->outputs().size();
    clock.advance(0.1);
    EXPECT_TRUE(link->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    // Now 0.2 s have passed since the last written frame, over the 150 ms limit. The skipped call
    // at 0.1 s must not have restarted the count, or nothing would go out here.
    clock.advance(0.1);
    EXPECT_TRUE(link->send(f));
    EXPECT_EQ(sent(kb, mark).size(), 9u);
    mark = kb.device()->outputs().size();
    EXPECT_TRUE(link->send(ramp(2)));  // a changed frame goes out at once
    EXPECT_EQ(sent(kb, mark).size(), 9u);
    // First frame, repeat and changed frame make three; the skipped one is not among them.
    EXPECT_EQ(kb.frames(), 3);
}

TEST_F(EweadnLinkTest, ReleaseWritesTheSavedSettingsBackAndClosesTheKeyboard) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp()));
    const size_t mark = kb.device()->outputs().size();
    // An orderly release asks for the settings once more before it writes, so a change made on the
    // keyboard since the last reading can still be taken into account. The hand-back at quit
    // leaves this reading out.
    link->release();
    EXPECT_EQ(sent(kb, mark),
              requests({{0x05, 0x01, 0x00, 0x00},
                        {0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    // The base is dropped once it has been written. It stands for a debt to the keyboard, and
    // keeping it would make a later hand-back write old settings again.
    EXPECT_FALSE(link->directBase());
    EXPECT_EQ(log.count("[meta60] 已写回原模式 4(亮度 100)"), 1u);

    // The next frame opens and probes again.
    clock.advance(1.5);
    ASSERT_TRUE(link->send(ramp(4)));
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(log.count("[meta60] 05 05 直驱开始"), 2u);
    // stopped() is the same hand-back.
    link->stopped();
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(EweadnLinkTest, ABrightnessChangeWithFnIsKeptAndWrittenBack) {
    auto profile = *sim::simEweadnProfile("meta60");
    // 0x14 is 20, below the limit of 80 named in the log line, so the link raises the note for the
    // user. It doesn't raise the brightness itself.
    profile.bright = 0x14;
    sim::SimEweadn kb(*hid, profile);
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    EXPECT_EQ(Eweadn::noteBoard(), "meta60");
    EXPECT_GT(Eweadn::noteUntil(), clock.now());
    EXPECT_EQ(
        log.count(
            "[meta60] 键盘亮度 20 < 80,直驱颜色会被压暗:提示用 Fn + 亮度键调高(不发 05 02 改亮度)"),
        1u);

    kb.setSettings(3, 4, 100);  // the user pressed Fn and the brightness key
    // After 3.5 s a settings reading is due again. It is tied to sending a frame, so the change is
    // noticed with the next send and not by the clock alone.
    clock.advance(3.5);
    const size_t mark = kb.device()->outputs().size();
    ASSERT_TRUE(link->send(ramp(2)));
    const auto out = sent(kb, mark);
    // Nine colour pages and one settings request: the reading comes after the frame, so the
    // colours are not held up by waiting for an answer.
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out.back(), pad64({0x05, 0x01, 0x00, 0x00}));
    EXPECT_EQ(
        log.count("[meta60] 键盘灯光设置变了(Fn 调过?):亮度 20 → 100、模式 4 → 4,停止时按新值写回"),
        1u);
    EXPECT_EQ(Eweadn::noteUntil(), 0);  // the banner goes at once

    link->release();
    // The list is asserted to hold something before back() is called, which is undefined on an
    // empty vector.
    ASSERT_FALSE(kb.settingsWrites().empty());
    // The third byte is 0x64, the user's new brightness, and not the 0x14 read at the probe.
    // Switch and mode were unchanged, which is what lets the new reading replace the saved one.
    EXPECT_EQ(kb.settingsWrites().back(), (Bytes{0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
}

TEST_F(EweadnLinkTest, AnOddModeReadingIsLoggedOnceAndTheOriginalGoesBack) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    // Here the mode differs, 5 where 4 was saved. Unlike a mere brightness change, such a reading
    // is not adopted as the user's own setting.
    kb.setSettings(3, 5, 100);
    for (int i = 0; i < 3; ++i) {
        // Each pass waits long enough for another settings reading, so the link sees the odd mode
        // three times and must still log it once.
        clock.advance(3.5);
        ASSERT_TRUE(link->send(ramp(uint8_t(2 + i))));
    }
    EXPECT_EQ(log.count("[meta60] 直驱中读到的开关 / 模式和原来不一样(3 / 5),停止时仍按原值写回"),
              1u);
    link->release();
    EXPECT_EQ(kb.settingsWrites().back(), (Bytes{0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
    EXPECT_EQ(kb.settings()[5], 4);
}

// The takeover overwrites what the keyboard stores, so its order is fixed: read the settings, read
// the nine table pages, switch the mode, and only then write colours. Were the colours written
// earlier, the backup would hold our own table.
TEST_F(EweadnLinkTest, ColourTableBoardIsTakenOverAndGivenBackItsTable) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("dk68"));
    auto link = linkFor("dk68");
    EXPECT_FALSE(link->direct());
    const Frame f = ramp(5);
    ASSERT_TRUE(link->send(f));

    const auto out = sent(kb);
    // 1 settings reading, 9 table readings, 1 mode write and 9 colour pages make 20 packets; the
    // indexes 0, 1, 10 and 11 below are the starts of these groups.
    ASSERT_EQ(out.size(), 1 + 9 + 1 + 9u);
    EXPECT_EQ(out[0], pad64({0x05, 0x01, 0x00, 0x00}));
    for (uint8_t p = 0; p < 9; ++p) EXPECT_EQ(out[1 + p], pad64({0x05, 0x03, 0x00, p}));
    // Only switch and mode change, from 03 04 to 01 14. Brightness 0x64 and the last three bytes
    // are carried over from the record just read.
    EXPECT_EQ(out[10], pad64({0x05, 0x02, 0x00, 0x00, 0x01, 0x14, 0x64, 0x00, 0x02, 0x01}));
    for (uint8_t p = 0; p < 9; ++p) EXPECT_EQ(out[11 + p], keyPacket(0x04, p, f)) << int(p);
    EXPECT_EQ(kb.settings()[5], 0x14);
    const auto shown = kb.slotColors(126);
    // 126 LEDs of three bytes are 378; the frame may be longer, so only this part is compared.
    EXPECT_EQ(shown, Bytes(f.begin(), f.begin() + 378));
    EXPECT_EQ(log.count("[dk68] 接管灯光:原模式 4,已存颜色表"), 1u);

    // Unchanged: nothing for a second, then the table again.
    size_t mark = kb.device()->outputs().size();
    clock.advance(0.5);
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    // 0.5 and 0.6 s add up to 1.1 s since the table was last written. A table board is refreshed
    // far less often than a directly driven one, which repeats after 150 ms.
    clock.advance(0.6);
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(sent(kb, mark).size(), 9u);

    mark = kb.device()->outputs().size();
    link->release();
    const auto back = sent(kb, mark);
    const auto factory = sim::SimEweadn::factoryTable();
    // The nine table pages go back first and the mode last, so the keyboard returns to its old
    // mode with its old colours already in place.
    ASSERT_EQ(back.size(), 10u);
    for (uint8_t p = 0; p < 9; ++p) {
        Bytes want = {0x05, 0x04, 0x00, p};
        // A stored page is 60 bytes and fills the packet behind the four-byte head, so no padding
        // is needed.
        want.insert(want.end(), factory[p].begin(), factory[p].end());
        EXPECT_EQ(back[p], want) << int(p);
    }
    EXPECT_EQ(back[9], pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
    EXPECT_EQ(kb.table(), factory);
    EXPECT_EQ(kb.settings()[5], 4);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(log.count("[dk68] 已写回颜色表和原模式 4"), 1u);
    EXPECT_FALSE(link->base());
}

TEST_F(EweadnLinkTest, AColourTableBoardThatDoesNotAnswerIsNotTakenOver) {
    auto profile = *sim::simEweadnProfile("dk63");
    // Without a settings answer there would be no record to give back later. The link therefore
    // stops after this one request: no table is read and the mode stays 4.
    profile.answersSettings = false;
    sim::SimEweadn kb(*hid, profile);
    auto link = linkFor("dk63");
    EXPECT_FALSE(link->send(ramp()));
    EXPECT_EQ(sent(kb), requests({{0x05, 0x01, 0x00, 0x00}}));
    EXPECT_EQ(log.count("[dk63] 读不到灯光设置,不接管"), 1u);
    EXPECT_EQ(kb.settings()[5], 4);
    // A frame later (the device stays open) the takeover is tried again.
    EXPECT_FALSE(link->send(ramp()));
    EXPECT_EQ(sent(kb).size(), 2u);
    link->release();  // nothing was saved: nothing is written
    EXPECT_EQ(sent(kb).size(), 2u);
}

TEST_F(EweadnLinkTest, AKeyboardThatNeverAnswersGetsNoColours) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    // The muted keyboard still takes the writes but gives no answer, so each request runs into its
    // time limit on the fake clock.
    kb.device()->setMuted(true);
    auto link = linkFor("meta60");
    const double start = clock.now();
    EXPECT_FALSE(link->send(ramp()));
    // Thirteen requests, each given up after its 0.3 s.
    EXPECT_GE(clock.now() - start, 13 * 0.3 - 1e-6);
    EXPECT_LT(clock.now() - start, 13 * 0.3 + 0.5);
    EXPECT_EQ(sent(kb).size(), 13u);
    EXPECT_EQ(log.count("[meta60] 01 01 / 05 01 都没回包(官方驱动开着?),不发颜色"), 1u);
    EXPECT_EQ(log.count("proto 无回包 / info 无回包"), 1u);
    EXPECT_FALSE(link->connected());
    // The handle is closed as well, so another program that may be using the keyboard isn't kept
    // from it.
    EXPECT_EQ(kb.device()->openCount(), 0);

    // Every new opening probes again; once the keyboard answers, it is driven.
    EXPECT_FALSE(link->send(ramp()));
    // 26 is twice 13: the failed probe leaves no result behind that would shorten the next one.
    EXPECT_EQ(sent(kb).size(), 26u);
    EXPECT_EQ(log.count("都没回包"), 2u);
    kb.device()->setMuted(false);
    clock.advance(1.1);
    EXPECT_TRUE(link->send(ramp()));
    EXPECT_EQ(kb.frames(), 1);
}

TEST_F(EweadnLinkTest, AMissingKeyboardIsLoggedOnceAndLookedForOnceASecond) {
    auto link = linkFor("meta60");
    EXPECT_FALSE(link->send(ramp()));
    // The keyboard appears only after the first search has failed. At 0.5 s the link must not even
    // have opened it, and at 1.1 s it looks again and finds it.
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    clock.advance(0.5);
    EXPECT_FALSE(link->send(ramp()));
    EXPECT_EQ(kb.device()->opensEver(), 0);
    clock.advance(0.6);
    EXPECT_TRUE(link->send(ramp()));
    EXPECT_EQ(log.count("[meta60] 找不到 / 打不开灯光接口(要用有线连接)"), 1u);
    EXPECT_EQ(kb.frames(), 1);
}

TEST_F(EweadnLinkTest, OnlyTheHandshakeMissingStillDrives) {
    auto profile = *sim::simEweadnProfile("meta60");
    // The link gives up only when both the handshake and the settings reading go unanswered. Here
    // 05 01 still answers, so there is a base to give back and driving can start.
    profile.answersHandshake = false;
    sim::SimEweadn kb(*hid, profile);
    ASSERT_TRUE(linkFor("meta60")->send(ramp()));
    EXPECT_EQ(kb.frames(), 1);
}

TEST_F(EweadnLinkTest, UnpluggedMidFrameTheFrameFailsAndNothingIsWrittenBack) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    // Pages 0, 1 and 2 arrive and the fourth write fails. The whole frame then counts as failed
    // and the link closes, with no further page tried.
    kb.unplugAfter(3);  // gone after the third page of the next frame
    clock.advance(0.02);
    EXPECT_FALSE(link->send(ramp(2)));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(log.count("[meta60] 发送失败 ENODEV(设备不在了),断开重连"), 1u);
    // The mark is taken after the failure, so it shows that release sends nothing at all to a
    // keyboard that is gone.
    const size_t mark = kb.device()->outputs().size();
    link->release();
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("已写回原模式"), 0u);

    // Plugged in again: a new probe after the 1 s gap.
    kb.device()->plug();
    clock.advance(1.1);
    ASSERT_TRUE(link->send(ramp(3)));
    EXPECT_EQ(log.count("[meta60] 05 05 直驱开始"), 2u);
}

// The packets that give the dk boards' factory table and settings back, as
// the protocol's table lays them out.
std::vector<Bytes> factoryBack() {
    std::vector<Bytes> out;
    const auto factory = sim::SimEweadn::factoryTable();
    // Ten packets in the order of a hand-back: nine table pages, then the settings record with
    // mode 4.
    for (uint8_t p = 0; p < 9; ++p) {
        Bytes want = {0x05, 0x04, 0x00, p};
        want.insert(want.end(), factory[p].begin(), factory[p].end());
        out.push_back(want);
    }
    out.push_back(pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
    return out;
}

// Unplugged while taken over, the keyboard keeps our mode and table: the
// backup stays until the keyboard is back and has been given it.
TEST_F(EweadnLinkTest, UnpluggedDuringTakeoverTheBackupGoesBackOnItsReturn) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("dk68"));
    auto link = linkFor("dk68");
    ASSERT_TRUE(link->send(ramp(1)));
    ASSERT_EQ(kb.settings()[5], 0x14);
    // Unplugging only queues the removal. Until the run loop has run, the link still believes it
    // is connected.
    kb.device()->unplug();
    platform::RunLoop::current()->runPending();  // the removal reaches the link
    EXPECT_FALSE(link->connected());
    EXPECT_TRUE(link->base()) << "kept while the keyboard is away";
    clock.advance(1.1);
    // The gap has passed, so the link does look for the keyboard. The failed attempt must leave
    // the backup untouched.
    EXPECT_FALSE(link->send(ramp(2)));

    kb.device()->plug();
    clock.advance(1.1);
    const size_t mark = kb.device()->outputs().size();
    const Frame f = ramp(3);
    ASSERT_TRUE(link->send(f));
    const auto out = sent(kb, mark);
    // 10 packets give the old state back, then a fresh takeover follows: 1 settings reading, 9
    // table readings, 1 mode write and 9 colour pages, 30 in all. Reading before giving back would
    // save our mode 0x14 as if it were the user's.
    ASSERT_EQ(out.size(), 10 + 1 + 9 + 1 + 9u);
    const auto back = factoryBack();
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(out[i], back[i]) << i;
    EXPECT_EQ(log.count("[dk68] 重新插上:已写回颜色表和原模式 4"), 1u);
    // Then taken over afresh: the settings read now are the user's own.
    EXPECT_EQ(out[10], pad64({0x05, 0x01, 0x00, 0x00}));
    // Index 20 is the mode write: ten packets of hand-back, the settings reading at 10 and the
    // table readings at 11 to 19 come before it.
    EXPECT_EQ(out[20], pad64({0x05, 0x02, 0x00, 0x00, 0x01, 0x14, 0x64, 0x00, 0x02, 0x01}));
    EXPECT_EQ(out.back(), keyPacket(0x04, 8, f));
    EXPECT_EQ(log.count("[dk68] 接管灯光:原模式 4,已存颜色表"), 2u);

    link->release();
    EXPECT_EQ(kb.table(), sim::SimEweadn::factoryTable());
    EXPECT_EQ(kb.settings()[5], 4);
    EXPECT_TRUE(kb.handedBack());
}

// Let go while unplugged: nothing can be written, so the backup waits; the
// quit gives it back once the keyboard is there again.
TEST_F(EweadnLinkTest, ReleasedWhileUnpluggedTheBackupWaitsForTheKeyboard) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("dk68"));
    auto link = linkFor("dk68");
    ASSERT_TRUE(link->send(ramp(1)));
    kb.device()->unplug();
    platform::RunLoop::current()->runPending();
    const size_t mark = kb.device()->outputs().size();
    link->release();
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[dk68] 键盘不在,存着的灯光设置等它插回来再写回"), 1u);
    // Release normally clears the base. It is kept here because nothing could be written, and the
    // quit below needs it.
    EXPECT_TRUE(link->base());

    kb.device()->plug();
    // No frame is sent after plugging in, so the quit itself has to open the keyboard before it
    // can write the ten packets.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.table(), sim::SimEweadn::factoryTable());
    EXPECT_EQ(kb.settings()[5], 4);
    EXPECT_EQ(sent(kb, mark), factoryBack());
}

// The same for a direct-drive board: its settings record goes back when it
// returns, before the new probe.
TEST_F(EweadnLinkTest, UnpluggedWhileDrivenTheSettingsGoBackOnItsReturn) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    kb.device()->unplug();
    platform::RunLoop::current()->runPending();
    EXPECT_TRUE(link->directBase()) << "kept while the keyboard is away";
    kb.device()->plug();
    clock.advance(1.1);
    ASSERT_TRUE(link->send(ramp(2)));
    EXPECT_EQ(log.count("[meta60] 重新插上:已写回原模式 4(亮度 100)"), 1u);
    // The whole list is compared, which shows a single settings write: the debt is paid once on
    // return and is not repeated by the new probe.
    EXPECT_EQ(kb.settingsWrites(), (std::vector<Bytes>{{0x03, 0x04, 0x64, 0x00, 0x02, 0x01}}));
    EXPECT_EQ(log.count("[meta60] 05 05 直驱开始"), 2u);
    EXPECT_EQ(kb.frames(), 2);
}

TEST_F(EweadnLinkTest, AfterAWriteErrorReleaseReopensToGiveTheKeyboardBack) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    // One write fails while the keyboard stays plugged in. The link drops its handle as after an
    // unplugging, but the keyboard can still be reached, so release can open it again and pay the
    // debt at once.
    kb.device()->failWrites(platform::HidResult::error, 1);
    clock.advance(0.02);
    EXPECT_FALSE(link->send(ramp(2)));
    EXPECT_EQ(log.count("[meta60] 发送失败 EIO(输入输出错误),断开重连"), 1u);
    EXPECT_FALSE(link->connected());
    link->release();
    ASSERT_FALSE(kb.settingsWrites().empty());
    EXPECT_EQ(kb.settingsWrites().back(), (Bytes{0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(EweadnLinkTest, TheWhitelistRefusesWithALogLineAndSendsNothing) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    const size_t mark = kb.device()->outputs().size();
    // Settings writes are checked against the saved record as a whole: 0x14 in place of 0x64 is
    // refused, and so is the right record with one byte too many.
    const std::vector<Bytes> refused = {
        {0x02, 0x02, 0x00, 0x00},  // save
        {0x02, 0x01, 0x00, 0x00},  // factory reset
        {0x05, 0x06, 0x00, 0x00},
        {0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x14, 0x00, 0x02, 0x01},        // brightness 20
        {0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01, 0x07},  // a tail
        {0x05, 0x05, 0x06, 0x00},
    };
    for (const Bytes& p : refused) EXPECT_FALSE(link->request(p, 0.3)) << testing::PrintToString(p);
    // Refused packets must be stopped before the device; a false result alone would not prove
    // that.
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[meta60] 白名单外的包不发:02 02 00 00"), 1u);
    // Two of the refused packets start with these six bytes, the one with brightness 20 and the
    // one with the tail, hence two lines.
    EXPECT_EQ(log.count("[meta60] 白名单外的包不发:05 02 00 00 03 04"), 2u);
    // The exact write-back of the saved record passes.
    const auto ok =
        link->request(Bytes{0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}, 0.3);
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[1], 0x02);
}

TEST_F(EweadnLinkTest, DecorationZonesShowTheAverageOfTheKeysAboveThem) {
    auto profile = *sim::simEweadnProfile("ae64pro");
    // Zone number, rows, columns and switch: zone 1 has 2 x 16 = 32 LEDs and is on, zone 2 has a
    // single LED and is off. Being off doesn't stop the link from sending colours to it.
    profile.zones = {{1, 2, 16, 1}, {2, 1, 1, 0}};
    sim::SimEweadn kb(*hid, profile);
    auto link = linkFor("ae64pro");
    Frame f(kFrameBytes, 0);
    // Red differs from LED to LED, so a wrong choice of keys changes the average. Green is 40
    // throughout, so any average of keys must give exactly 40, which is what the check of zone 1
    // relies on.
    for (size_t s = 0; s < 126; ++s) {
        f[3 * s] = uint8_t(s);
        f[3 * s + 1] = 40;
        f[3 * s + 2] = uint8_t(s % 7);
    }
    ASSERT_TRUE(link->send(f));

    ASSERT_EQ(link->decos().size(), 2u);
    EXPECT_EQ(link->decos()[0].leds.size(), 32u);
    const auto out = sent(kb);
    // After the nine key pages: zone 1 in three pages, zone 2 in one.
    ASSERT_GE(out.size(), 13u);
    // With 15 LEDs to a packet, 32 LEDs take three and one LED takes one, so the last four packets
    // belong to the zones.
    const std::vector<Bytes> tail(out.end() - 4, out.end());
    EXPECT_EQ(Bytes(tail[0].begin(), tail[0].begin() + 4), (Bytes{0x05, 0x05, 0x01, 0x00}));
    EXPECT_EQ(Bytes(tail[1].begin(), tail[1].begin() + 4), (Bytes{0x05, 0x05, 0x01, 0x01}));
    EXPECT_EQ(Bytes(tail[2].begin(), tail[2].begin() + 4), (Bytes{0x05, 0x05, 0x01, 0x02}));
    // The third page starts at LED 30, so LEDs 30 and 31 fill bytes 4 to 11 and the remaining 52
    // bytes are zero.
    EXPECT_EQ(Bytes(tail[2].begin() + 12, tail[2].end()), Bytes(52, 0));  // LEDs 32.. unused
    EXPECT_EQ(Bytes(tail[3].begin(), tail[3].begin() + 4), (Bytes{0x05, 0x05, 0x02, 0x00}));
    EXPECT_EQ(Bytes(tail[3].begin() + 8, tail[3].end()), Bytes(56, 0));

    // The 1 x 1 zone: the average of every key below the function row.
    std::set<int64_t> below;
    for (const KeySlot& k : Eweadn::load("ae64pro_map").keys) {
        // A set counts an LED once even if several keys name the same slot; otherwise that LED
        // would weigh more in the average.
        if (k.slot >= 21 && k.slot < 126) below.insert(k.slot);
    }
    // The sums are kept wider than a byte, since a few bright keys already pass 255. The division
    // below drops the fraction, as the link's own average must do to match.
    unsigned r = 0, g = 0, b = 0;
    for (int64_t s : below) {
        r += f[3 * s];
        g += f[3 * s + 1];
        b += f[3 * s + 2];
    }
    const auto n = unsigned(below.size());
    EXPECT_EQ(kb.zoneLed(2, 0), (Rgb{uint8_t(r / n), uint8_t(g / n), uint8_t(b / n)}));
    EXPECT_EQ(kb.zoneAlpha(2, 0), 0xFF);
    // Every LED of zone 1 is lit and shows a colour of the keys' range.
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(kb.zoneAlpha(1, i), 0xFF) << i;
        EXPECT_EQ(kb.zoneLed(1, i)[1], 40) << i;
    }

    EXPECT_EQ(log.count("[ae64pro] 底灯区 1:2×16 = 32 颗,05 05 01 补发 3 包;设置 05 01 01 00 01 02 "
                        "64 00 00 00 00 00"),
              1u);
    EXPECT_EQ(log.count("[ae64pro] 底灯区 2:1×1 = 1 颗,05 05 02 补发 1 包;设置 05 01 02 00 00 02 "
                        "64 00 00 00 00 00(开关 0:底灯在键盘里是关的)"),
              1u);
    EXPECT_EQ(log.count("[ae64pro] 提示:键盘的底灯是关着的，底灯不会跟 Ovik "
                        "变。在官方驱动里把底灯（背面灯）打开(Ovik 不发 05 02 改开关)"),
              1u);
    // The switched-off zone raises the note shown to the user, because its colours are sent but
    // can't be seen.
    EXPECT_EQ(Eweadn::noteBoard(), "ae64pro");
    EXPECT_EQ(Eweadn::note().first, "键盘的底灯是关着的，底灯不会跟 Ovik 变");
    // ae64pro reads no key codes.
    for (const Bytes& p : out) EXPECT_NE(p[0], 0x03);
}

TEST_F(EweadnLinkTest, ADecorationBoardWithoutZonesDrivesOnlyTheKeys) {
    auto profile = *sim::simEweadnProfile("ae64max");
    // With no zones reported, the probe still counts as a success and the frame goes out without
    // zone packets.
    profile.zones = {};
    sim::SimEweadn kb(*hid, profile);
    auto link = linkFor("ae64max");
    ASSERT_TRUE(link->send(ramp()));
    EXPECT_TRUE(link->decos().empty());
    EXPECT_EQ(log.count("[ae64max] 02 08 没读到装饰灯区,只推主键区"), 1u);
}

TEST_F(EweadnLinkTest, TheNexusBoardReadsItsCapabilitiesAndPacesItself) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("nexus61aura"));
    auto link = linkFor("nexus61aura");
    EXPECT_TRUE(link->selfPaced());
    EXPECT_DOUBLE_EQ(link->frameInterval(), 0.04);
    ASSERT_TRUE(link->send(ramp(1)));
    const auto out = sent(kb);
    int reads = 0;
    // Each comparison adds 0 or 1, so this counts the packets whose first byte is 0x0A.
    for (const Bytes& p : out) reads += p[0] == 0x0A;
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(log.count("[nexus61aura] Nexus 下灯:双灯异色 1、底灯同步 1;能力 0A 01 01 06 01 00 00 "
                        "03 01 01 00 00 01 00(版本 3 异色 1 底灯同步 1 音乐直驱 0 下灯跟随上灯 1)"),
              1u);
    EXPECT_EQ(log.count("[nexus61aura] Nexus25 测试已启用"), 1u);

    // A changed frame right after waits for the rest of its 40 ms slot; an
    // unchanged one within the keep-alive writes nothing.
    time->sleeps.clear();
    size_t mark = kb.device()->outputs().size();
    ASSERT_TRUE(link->send(ramp(2)));
    ASSERT_FALSE(time->sleeps.empty());
    EXPECT_GT(time->sleeps.back(), 0.0);
    EXPECT_LE(time->sleeps.back(), 0.04);
    EXPECT_GT(kb.device()->outputs().size(), mark);
    mark = kb.device()->outputs().size();
    // The same frame again is within the keep-alive time, so it succeeds without a packet.
    ASSERT_TRUE(link->send(ramp(2)));
    EXPECT_EQ(kb.device()->outputs().size(), mark);
}

TEST_F(EweadnLinkTest, FrameIntervalsFollowTheDriveMode) {
    EXPECT_DOUBLE_EQ(linkFor("meta60")->frameInterval(), 0.016);
    EXPECT_DOUBLE_EQ(linkFor("dk68")->frameInterval(), 0.032);
    EXPECT_FALSE(linkFor("meta60")->selfPaced());
    // A product id the table does not know is taken over through its colour table.
    EweadnLink unknown(0x7777, {}, {}, "x", time);
    EXPECT_FALSE(unknown.direct());
    EXPECT_DOUBLE_EQ(unknown.frameInterval(), 0.032);
}

TEST_F(EweadnLinkTest, QuitWritesTheSavedSettingsBackOnTheOpenHandleAfterTheLastFrame) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    const size_t mark = kb.device()->outputs().size();
    platform::WillTerminate::post();
    const auto all = kb.device()->outputs();
    // Just one packet: unlike release, the quit doesn't ask for the settings first, so it never
    // waits for an answer.
    ASSERT_EQ(all.size(), mark + 1);
    EXPECT_EQ(all.back().bytes,
              pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
    // The player wrote its last: the quit writes on the handle it left open
    // and closes it.
    EXPECT_EQ(all.back().handle, all.front().handle);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_EQ(log.count("[meta60] 退出 Ovik:已写回原模式 4"), 1u);
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);

    // Nothing the player still sends may undo the hand-back.
    clock.advance(0.2);
    EXPECT_FALSE(link->send(ramp(9)));
    link->release();
    EXPECT_EQ(kb.device()->outputs().size(), mark + 1);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// A quit that comes while the first of a frame's nine pages is in the
// keyboard's write leaves out the other eight: the saved settings go back
// right after that page.
TEST_F(EweadnLinkTest, AQuitDuringAFrameLeavesOutTheRestOfItsPages) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    const size_t mark = kb.device()->outputs().size();
    clock.advance(0.2);
    // The frame is kept under a name because its first page is compared below with what reached
    // the keyboard.
    const Frame cut = ramp(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "meta60", [&] { return link->send(cut); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "meta60");

    const auto after = sent(kb, mark);
    // Two packets instead of ten: the page already in the write can't be called back, but the link
    // has to notice the quit before it starts the next one.
    ASSERT_EQ(after.size(), 2u) << "the page on its way, then the settings";
    EXPECT_EQ(after[0], keyPacket(0x05, 0, cut));
    EXPECT_EQ(after[1], pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
    EXPECT_EQ(log.count("[meta60] 退出 Ovik:已写回原模式 4"), 1u);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.strangePackets(), 0);
}

TEST_F(EweadnLinkTest, QuitGivesAColourTableBoardItsTableBack) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("dk63v2"));
    auto link = linkFor("dk63v2");
    ASSERT_TRUE(link->send(ramp(1)));
    // The quit follows the release order for a table board too; writing only the mode would leave
    // our colours in the stored table.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.table(), sim::SimEweadn::factoryTable());
    EXPECT_EQ(kb.settings()[5], 4);
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(EweadnLinkTest, QuitAfterTheLinkIsGoneOrReleasedWritesNothing) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("meta60"));
    {
        auto gone = linkFor("meta60");
        // This link is destroyed while still driving and was never released. The quit further down
        // must not reach it any more.
        ASSERT_TRUE(gone->send(ramp(1)));
    }
    auto link = linkFor("meta60");
    clock.advance(1.5);
    ASSERT_TRUE(link->send(ramp(2)));
    link->release();
    // Taken after both links are done, so a single write by either of them at the quit would show.
    const size_t mark = kb.device()->outputs().size();
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->outputs().size(), mark);
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

// Every catalogue board against the simulated keyboard the simulated-device
// mode serves for its id: the keys' colours arrive where the key map puts
// them, and the keyboard gets its own lighting back on release.
TEST_F(EweadnLinkTest, EveryCatalogueBoardIsDrivenAndHandedBackThroughItsSimulatedKeyboard) {
    const sim::SimFamily* family = nullptr;
    for (const auto& f : sim::simFamilies()) {
        if (f.name == "eweadn") family = &f;
    }
    ASSERT_NE(family, nullptr);
    for (const Eweadn::Model& m : Eweadn::models()) {
        SCOPED_TRACE(m.id);
        ASSERT_NE(std::find(family->boardIds.begin(), family->boardIds.end(), m.id),
                  family->boardIds.end());
        // Every board gets its own clock, HID service and keyboard, so nothing carries over from
        // the board before. The link is declared last and so destroyed first, while all it uses
        // still exists.
        platform::FakeClock own;
        auto simHid = platform::SimHid::create(own);
        platform::ScopedHidService use(simHid);
        auto board = family->make(*simHid, m.id);
        ASSERT_NE(board, nullptr);
        auto [keys, extra] = Eweadn::load(m.map);
        EweadnLink link(m.pid, keys, extra, m.id, std::make_shared<sim::FakeLinkTime>(own));
        Frame f(kFrameBytes, 0);
        for (const KeySlot& k : keys) {
            // The added 1 keeps slot 0 from being black, and the fixed blue makes a swap of red
            // and blue show. LEDs without a key stay black, which leaves room for the extra LEDs.
            f[3 * size_t(k.slot)] = uint8_t(k.slot + 1);
            f[3 * size_t(k.slot) + 2] = 0x80;
        }
        ASSERT_TRUE(link.send(f));
        EXPECT_EQ(board->frames(), 1);
        // slotColors gives what the board shows under either drive, so the same check serves
        // direct and table boards.
        const auto shown = board->slotColors(kFrameSlots);
        for (const KeySlot& k : keys) {
            const size_t s = size_t(k.slot);
            EXPECT_EQ((Rgb{shown[3 * s], shown[3 * s + 1], shown[3 * s + 2]}), slot(f, s))
                << k.name;
        }
        EXPECT_FALSE(board->handedBack());
        link.release();
        EXPECT_TRUE(board->handedBack());
    }
    // An id the family doesn't serve yields no board rather than some default keyboard.
    EXPECT_EQ(family->make(*hid, "k99"), nullptr);
}

}  // namespace
}  // namespace ovik
