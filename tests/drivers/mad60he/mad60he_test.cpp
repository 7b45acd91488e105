// The MAD 60 HE and ATK RS7: model rows, the interface test, the effect and
// whitelist rules, and the link against its simulated keyboard for its whole
// life: reading what it overwrites, refusing when that fails, switching to
// the custom effect, echoed per-key frames, skipping, missing echoes,
// release with the session kept, the write-back at stop and at quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/common/owed_reports.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/files/settings.h"
#include "drivers/driver_log.h"
#include "drivers/mad60he/mad60he_catalog.h"
#include "drivers/mad60he/mad60he_link.h"
#include "drivers/mad60he/mad60he_proto.h"
#include "drivers/mad60he/sim/sim_mad60he.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::SimHid;
using platform::SimReport;
using sim::SimMad60He;
using Bytes = std::vector<uint8_t>;

// Drives the keyboard link against a simulated keyboard and a fake clock, comparing the exact
// 32-byte packets it writes. A first frame makes the link query the keyboard, back up its colour
// table and effect, switch to the custom effect and stream rows that the keyboard echoes. The
// backup forms a session that is kept per product id outside the link, so it outlives a release, a
// lost connection or the link itself, until a stop or quit writes it back. It is also stored in
// the settings as a debt, which a later run pays first. Because sessions, quit state and settings
// are shared by the process, tests reset them.
Bytes padded(Bytes b) {
    b.resize(32, 0);
    return b;
}

// Gives frames that differ in every byte for any two seeds less than 256 apart, since 29 is odd
// and no smaller multiple of it wraps to zero in a byte. Seed 1 starts 34, 37, 40 and seed 2
// starts 63, 66, 69. A frame with a new seed can therefore never be taken for an unchanged one.
Frame distinct(int seed, size_t n = kFrameBytes) {
    Frame f(n);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3 + size_t(seed) * 29 + 5);
    return f;
}

TEST(Mad60HeModels, TagsStartEffectsAndEffectReplies) {
    EXPECT_EQ(Mad60He::mad60().tag(0x105D), "mad60he-105d");
    EXPECT_EQ(Mad60He::rs7v1().tag(0x1044), "atk-rs7v1");
    EXPECT_EQ(Mad60He::rs7v1().tag(0x1054), "atk-rs7v1");
    // The custom effect is the user's own seven bytes with the first replaced by 0x01. The last
    // byte is kept unless it is zero, in which case 0x7D takes its place, as the two cases show.
    EXPECT_EQ(Mad60He::startOf({0x05, 0x03, 0x20, 0, 0, 0, 0}),
              (Bytes{0x01, 0x03, 0x20, 0, 0, 0, 0x7D}));
    EXPECT_EQ(Mad60He::startOf({0x05, 0x03, 0x20, 1, 2, 3, 0x50}),
              (Bytes{0x01, 0x03, 0x20, 1, 2, 3, 0x50}));
    const auto reply = [](uint8_t b2, uint8_t b3, uint8_t b8) {
        return Bytes{0x08, 0x41, b2, b3, 0, 0, 0, 0, b8};
    };
    // The reply holds the seven effect bytes from index 2. The highest accepted values are 39, 15
    // and 210 for the three bytes tested here, and the next cases go one past each limit. A reply
    // of eight bytes lacks the last effect byte and is refused, as is one to another command.
    EXPECT_TRUE(Mad60He::fxOk(reply(39, 15, 210)));
    EXPECT_FALSE(Mad60He::fxOk(reply(40, 0, 0)));
    EXPECT_FALSE(Mad60He::fxOk(reply(0, 16, 0)));
    EXPECT_FALSE(Mad60He::fxOk(reply(0, 0, 211)));
    EXPECT_FALSE(Mad60He::fxOk(Bytes{0x08, 0x41, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(Mad60He::fxOk(Bytes{0x08, 0x42, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Mad60HeModels, WhitelistForms) {
    // The session holds the keyboard's own effect, the custom effect made from it and an empty
    // table backup. Its two effects are the only ones that may be set, which is why each test of
    // an effect packet below needs the session.
    const Mad60He::Session s{{0x05, 3, 0x20, 0, 0, 0, 0}, {0x01, 3, 0x20, 0, 0, 0, 0x7D}, {}};
    const auto ok = [&](Bytes b) { return Mad60He::allowed(padded(std::move(b)), s, 5); };
    EXPECT_TRUE(ok({0x01, 0x00}));
    EXPECT_TRUE(ok({0x08, 0x41}));
    EXPECT_TRUE(ok({0x08, 0x45, 4, 8, 8}));
    EXPECT_TRUE(ok({0x07, 0x41, 0x01, 3, 0x20, 0, 0, 0, 0x7D}));
    EXPECT_TRUE(ok({0x07, 0x41, 0x05, 3, 0x20, 0, 0, 0, 0}));
    // A table write names row, column and a count of 8, followed by 8 times 3 colour bytes. The
    // header of 5 and the 24 colours fill bytes 0 to 28.
    Bytes write = {0x07, 0x42, 4, 0, 8};
    for (int i = 0; i < 24; ++i) write.push_back(0xFF);
    EXPECT_TRUE(ok(write));

    Bytes trailing = padded(write);
    // Byte 29 is the first one after the colours, and the packet must be zero from there to its
    // end. This puts a single stray byte at that boundary.
    trailing[29] = 1;
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"an effect that is neither", padded({0x07, 0x41, 0x02, 3, 0x20, 0, 0, 0, 0x7D})},
        {"read row 5", padded({0x08, 0x45, 5, 0, 8})},
        {"read column 4", padded({0x08, 0x45, 0, 4, 8})},
        {"read 7 LEDs", padded({0x08, 0x45, 0, 0, 7})},
        {"write row 5", padded({0x07, 0x42, 5, 0, 8})},
        {"write column 16", padded({0x07, 0x42, 0, 16, 8})},
        {"write with a byte after the colours", trailing},
        {"version with data", padded({0x01, 0x00, 1})},
        {"query with data", padded({0x08, 0x41, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"unknown command", padded({0x07, 0x43})},
        {"33 bytes",
         [] {
             Bytes b = padded({0x01, 0x00});
             b.push_back(0);
             return b;
         }()},
    };
    // The 5 is the board's row count, so rows 0 to 4 are valid and row 5 is the first refused.
    // Columns may only be 0 or 8, the starts of the two halves of a row.
    for (const auto& [what, p] : refused) EXPECT_FALSE(Mad60He::allowed(p, s, 5)) << what;
    // This is the same packet that was accepted above. Without a session there is no record of the
    // user's effect to return to, so the switch is refused.
    EXPECT_FALSE(
        Mad60He::allowed(padded({0x07, 0x41, 0x01, 3, 0x20, 0, 0, 0, 0x7D}), std::nullopt, 5))
        << "no effect is set without a session";
}

TEST(Mad60HeModels, RestorePacketsAreTheTableThenTheEffect) {
    Mad60He::Session s{
        {0x05, 3, 0x20, 0, 0, 0, 0}, {}, {{0, 0, Bytes(24, 1)}, {0, 8, Bytes(24, 2)}}};
    s.start = Mad60He::startOf(s.orig);
    // Each backup block becomes one write in its stored order, and the user's own effect comes
    // last. Two blocks therefore give three packets, and the custom effect appears in none of
    // them.
    const auto p = Mad60He::restorePackets(s);
    ASSERT_EQ(p.size(), 3u);
    Bytes first = {0x07, 0x42, 0, 0, 8};
    first.insert(first.end(), 24, 1);
    EXPECT_EQ(p[0], padded(first));
    EXPECT_EQ(p[1][3], 8);
    EXPECT_EQ(p[2], padded({0x07, 0x41, 0x05, 3, 0x20, 0, 0, 0, 0}));
    // The write-back goes through the same whitelist as everything else, so a packet that the
    // builder makes and the whitelist refuses would leave the keyboard unrestored.
    for (const Bytes& b : p) EXPECT_TRUE(Mad60He::allowed(b, s, 5));
}

TEST(Mad60HeModels, InterfaceTest) {
    auto hid = SimHid::create();
    platform::ScopedHidService use(hid);
    // The simulated devices stay plugged in until the test ends, so later checks must also skip
    // the unsuitable ones added before them.
    SimMad60He other(*hid, {.maxOutput = 64});
    EXPECT_FALSE(Mad60He::isPresent(0x1054, Mad60He::mad60())) << "another interface";
    SimMad60He nameless(*hid, {.product = ""});
    EXPECT_FALSE(Mad60He::isPresent(0x1054, Mad60He::mad60())) << "no product name";
    SimMad60He first(*hid, {.product = "Mad 60 he"});
    SimMad60He second(*hid, {.product = "MAD60 HE"});
    // The name matches in another letter case too, and with two suitable keyboards the one plugged
    // in first is chosen.
    EXPECT_EQ(Mad60He::iface(0x1054, Mad60He::mad60()), first.device()->ref());
    EXPECT_FALSE(Mad60He::isPresent(0x1055, Mad60He::mad60()));
    SimMad60He rs7(*hid, {.pid = 0x1044, .product = "Whatever", .rows = 6, .cols = 16});
    EXPECT_TRUE(Mad60He::isPresent(0x1044, Mad60He::rs7v1())) << "the RS7 has no name test";
    EXPECT_FALSE(Mad60He::isPresent(0x1044, Mad60He::mad60()));
}

class Mad60HeLinkTest : public testing::Test {
  protected:
    // Clears sessions, quit state and stored debts both before and after each test. A session or
    // debt left over would make the next take-over skip its backup or write old packets first, and
    // a quit state left set would keep its frames from being sent.
    void SetUp() override {
        Mad60He::resetForTesting();
        platform::WillTerminate::resetForTesting();
        forgetDebts();
    }
    void TearDown() override {
        Mad60He::resetForTesting();
        platform::WillTerminate::resetForTesting();
        forgetDebts();
    }
    // What earlier tests left owed in the settings every test shares.
    static void forgetDebts() {
        for (const Mad60Model* m : Mad60He::models()) {
            // A debt is stored per product id, and one that could not be understood is kept beside
            // it under a second key, so both have to go.
            for (const int pid : m->pids) {
                platform::settings().remove(Mad60He::owedKey(*m, pid));
                platform::settings().remove(Mad60He::owedKey(*m, pid) + ".damaged");
            }
        }
    }

    // The clock comes first because the simulated HID and the link's time both refer to it;
    // members are destroyed in reverse order, so it also outlives them.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    std::unique_ptr<Mad60HeLink> link(int pid = 0x1054) {
        return std::make_unique<Mad60HeLink>(Mad60He::mad60(), pid, time);
    }
    // Copies the packets written so far, starting at an index a test noted earlier. An index past
    // the end is brought back to the end and gives an empty list instead of an invalid range.
    static std::vector<Bytes> outputs(const SimMad60He& kb, size_t from = 0) {
        std::vector<Bytes> out;
        for (const SimReport& r : kb.device()->outputs()) out.push_back(r.bytes);
        return {out.begin() + std::ptrdiff_t(std::min(from, out.size())), out.end()};
    }
};

TEST_F(Mad60HeLinkTest, ReadsWhatItOverwritesThenSwitchesAndSendsEchoedRows) {
    SimMad60He kb(*hid);
    auto l = link();
    const Bytes ownTable = kb.ownTable();
    const Frame f = distinct(1);
    ASSERT_TRUE(l->send(f));
    const auto out = outputs(kb);
    // Two queries, ten table reads (five rows in two halves), one effect switch and ten table
    // writes, 23 in all. The order matters: everything that will be overwritten has been read
    // before the first packet that changes anything.
    ASSERT_EQ(out.size(), 2u + 10u + 1u + 10u);
    EXPECT_EQ(out[0], padded({0x01, 0x00}));
    EXPECT_EQ(out[1], padded({0x08, 0x41}));
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(out[2 + i], padded({0x08, 0x45, uint8_t(i / 2), uint8_t(i % 2 ? 8 : 0), 8}));
    EXPECT_EQ(out[12], padded({0x07, 0x41, 0x01, 0x03, 0x20, 0, 0, 0, 0x7D}));
    // Row 1, second half: LEDs 22 to 27 of the frame, then two black ones.
    Bytes row1b = {0x07, 0x42, 1, 8, 8};
    // A frame packs 14 LEDs per row, so row 1, column 8 is LED 14 + 8 = 22. The half row has room
    // for eight, but the row ends after LED 27, which leaves two places to fill with black.
    for (size_t led = 22; led < 28; ++led)
        for (size_t k = 0; k < 3; ++k) row1b.push_back(f[3 * led + k]);
    row1b.insert(row1b.end(), 6, 0);
    EXPECT_EQ(out[13 + 3], padded(row1b));
    EXPECT_TRUE(log.has("[mad60he-1054] VIA 版本:01 00 00 0C"));
    EXPECT_TRUE(log.has("[mad60he-1054] 原效果 05 03 20 00 00 00 00,已备份逐键表 10 包"));
    EXPECT_TRUE(log.has("[mad60he-1054] 灯光接口已连上(373B:1054「MAD 60 HE」)"));
    EXPECT_TRUE(log.has("[mad60he-1054] 切到自定义(07 41 01 03 20 00 00 00 7D)"));
    ASSERT_TRUE(l->session());
    EXPECT_EQ(l->session()->backup.size(), 10u);
    // The keyboard's own table leaves 16 places per row, not 14, so the same half row starts at
    // (16 + 8) * 3 = byte 72. Mixing up the two strides would restore colours to the wrong keys
    // from row 1 on.
    EXPECT_EQ(l->session()->backup[3].rgb,
              Bytes(ownTable.begin() + (16 + 8) * 3, ownTable.begin() + (16 + 8) * 3 + 24));
    EXPECT_EQ(Mad60He::pending(0x1054), l->session()) << "pending from the switch on";

    // The keyboard shows the frame on its 70 LEDs; those under the space bar
    // show the space bar's colour.
    const auto shown = kb.slotColors(70);
    Bytes want(f.begin(), f.begin() + 210);
    // Each pair names an LED and the LED whose colour it repeats, so the expected picture is the
    // frame with those copies made.
    for (const auto& [led, owner] : Mad60He::mad60().extra)
        std::copy_n(want.begin() + owner * 3, 3, want.begin() + led * 3);
    EXPECT_EQ(shown, want);
    // Without at least one such pair the copying loop above would do nothing, and the comparison
    // would not test it.
    ASSERT_FALSE(Mad60He::mad60().extra.empty());
    EXPECT_EQ(kb.strange(), 0);
}

TEST_F(Mad60HeLinkTest, SkipsAnUnchangedFrameForASecondAndPacesThirtyThreeMilliseconds) {
    SimMad60He kb(*hid);
    auto l = link();
    const Frame f = distinct(1);
    ASSERT_TRUE(l->send(f));
    const size_t n = kb.device()->outputs().size();
    Frame longer = f;
    longer.resize(500, 0xAB);
    // Only the first 210 bytes, 70 LEDs of three, reach the keyboard, so a change beyond them must
    // not cause a new send.
    ASSERT_TRUE(l->send(longer)) << "bytes past the 70 LEDs do not count";
    EXPECT_EQ(kb.device()->outputs().size(), n);
    clock.advance(1.0);
    // Waits recorded by the earlier frames are dropped, so the checks below see only those of the
    // next two sends.
    time->sleeps.clear();
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), n + 10) << "sent again after a second";
    EXPECT_TRUE(time->sleeps.empty());
    // No time is added before this frame, so it comes within 33 ms of the last one and the link
    // has to sleep for what remains. The frame before it came a full second later and needed no
    // wait.
    ASSERT_TRUE(l->send(distinct(2)));
    ASSERT_EQ(time->sleeps.size(), 1u) << "the next frame waits out the 33 ms";
    EXPECT_GT(time->sleeps[0], 0.0);
    EXPECT_LE(time->sleeps[0], 0.033);
    // 60 bytes cover 20 LEDs. The other 50 must be written black, or they would keep the colours
    // of the frame before.
    const Frame shortFrame = distinct(3, 60);
    clock.advance(0.1);
    ASSERT_TRUE(l->send(shortFrame));
    Bytes want(210, 0);
    std::copy(shortFrame.begin(), shortFrame.end(), want.begin());
    EXPECT_EQ(kb.slotColors(70), want) << "LEDs past a short frame are black";
}

TEST_F(Mad60HeLinkTest, ReleaseKeepsTheSessionAndStopWritesBack) {
    SimMad60He kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(1)));
    // Release is a pause, not an end: the custom effect stays on and the session stays recorded.
    // That makes the next start cheap and leaves the write-back to a stop or a quit.
    l->release();
    EXPECT_TRUE(log.has("[mad60he-1054] 暂停发送(留在自定义,原效果还记着,真正停了才写回)"));
    EXPECT_EQ(kb.effect()[0], 0x01) << "left in the custom effect";
    EXPECT_TRUE(Mad60He::pending(0x1054));
    const size_t n = kb.device()->outputs().size();
    clock.advance(1.1);
    ASSERT_TRUE(l->send(distinct(2)));
    EXPECT_TRUE(log.has("[mad60he-1054] 键盘还在 Ovik 切的自定义,沿用上次记下的原效果和逐键表"));
    const auto again = outputs(kb, n);
    // The version and effect are asked for again, because only the effect's answer tells whether
    // the session still fits. The table must not be read again: it now holds the link's own
    // colours, and backing those up would lose the user's.
    ASSERT_EQ(again.size(), 2u + 10u) << "no table read, no effect switch";
    EXPECT_EQ(again[2][1], 0x42);

    // The stop has no open connection after a release in general, yet it has to restore the table
    // first and the effect after it, read the effect back, and leave the interface closed.
    l->stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.table(), kb.ownTable());
    EXPECT_EQ(kb.effect(), (Bytes{0x05, 0x03, 0x20, 0, 0, 0, 0}));
    EXPECT_FALSE(Mad60He::pending(0x1054));
    EXPECT_TRUE(log.has("[mad60he-1054] 已写回逐键表(10 包都有回显)和原效果,08 41 读回一致"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    const size_t m = kb.device()->outputs().size();
    // The first stop cleared the session, so a second one has nothing to write and must not touch
    // the keyboard.
    l->stopped();
    EXPECT_EQ(kb.device()->outputs().size(), m) << "nothing pending: nothing written";
}

TEST_F(Mad60HeLinkTest, AChangedEffectDropsTheStaleSession) {
    SimMad60He kb(*hid);
    {
        auto l = link();
        ASSERT_TRUE(l->send(distinct(1)));
        // The link is destroyed after this release without a stop, but the session remains under
        // the product id, and the next link finds it.
        l->release();
    }
    // An effect that is not the one the link switched to means the old backup no longer describes
    // the keyboard. The new take-over must drop it and read everything again.
    kb.setEffect({0x03, 0, 0, 0, 0, 0, 0x10});
    auto l = link();
    ASSERT_TRUE(l->send(distinct(2)));
    EXPECT_TRUE(log.has(
        "[mad60he-1054] 键盘效果已经不是 Ovik 切的那个(拔插过 / 换过效果),丢掉上次的备份重新读"));
    ASSERT_TRUE(l->session());
    EXPECT_EQ(l->session()->orig, (Bytes{0x03, 0, 0, 0, 0, 0, 0x10}));
    // The last byte was 0x10 and not zero, so it is carried over, and only the first byte changes.
    EXPECT_EQ(l->session()->start, (Bytes{0x01, 0, 0, 0, 0, 0, 0x10}));

    // The user changes the effect again while the link is let go: stopping
    // confirms first and writes nothing back.
    l->release();
    kb.setEffect({0x07, 0, 0, 0, 0, 0, 0});
    const size_t n = kb.device()->outputs().size();
    l->stopped();
    const auto out = outputs(kb, n);
    // The single packet is the effect query. Its answer shows the user's new choice, so writing
    // the old table and effect back would undo it; the session is dropped instead.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], padded({0x08, 0x41}));
    EXPECT_TRUE(log.has("[mad60he-1054] 停止:键盘已经不在 Ovik 切的自定义,不写回"));
    EXPECT_FALSE(Mad60He::pending(0x1054));
}

TEST_F(Mad60HeLinkTest, NoTakeOverWhenTheReadsFailAndTenSecondsUntilTheNextTry) {
    SimMad60He kb(*hid);
    auto l = link();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string line;
    };
    // The cases run in order on one keyboard and one link, so each first undoes the fault of the
    // case before and then sets its own.
    const Case cases[] = {
        {"no effect answer", [&] { kb.setEffectAnswers(false); },
         "[mad60he-1054] 08 41 没回包(FGG HUB 网页驱动可能还开着),不接管"},
        {"effect 40",
         [&] {
             kb.setEffectAnswers(true);
             // Makes the reply carry 0x28, which is 40 and one past the highest accepted effect,
             // so a reply did arrive but cannot be trusted as a backup.
             kb.setBadEffectReply(true);
         },
         "[mad60he-1054] 08 41 回包格式对不上(08 41 28 03 20 00 00 00 00 00),不接管"},
        {"no table answer",
         [&] {
             kb.setBadEffectReply(false);
             kb.setReadAnswers(false);
         },
         "[mad60he-1054] 备份逐键表 行 0 列 0 没回包,不接管(没法保证写回)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Eleven seconds pass the ten-second pause after a failed try, so each case really reaches
        // the keyboard again.
        clock.advance(11.0);
        EXPECT_FALSE(l->send(distinct(1)));
        EXPECT_TRUE(log.has(c.line));
        EXPECT_EQ(kb.device()->openCount(), 0);
        EXPECT_FALSE(l->connected());
        // Packets that change something, effect and table writes alike, start with 0x07. None may
        // appear, since a keyboard that could not be backed up completely could not be restored
        // either.
        for (const Bytes& p : outputs(kb)) EXPECT_NE(p[0], 0x07) << "nothing but queries";
        const size_t n = kb.device()->outputs().size();
        clock.advance(5.0);
        EXPECT_FALSE(l->send(distinct(1)));
        EXPECT_EQ(kb.device()->outputs().size(), n) << "no try within 10 s";
    }
    kb.setReadAnswers(true);
    // With the faults gone and the pause over, the same link takes the keyboard over, so a refusal
    // is not final.
    clock.advance(11.0);
    EXPECT_TRUE(l->send(distinct(1)));
}

TEST_F(Mad60HeLinkTest, MissedEchoesAddUpAndThirtyCloseTheDevice) {
    SimMad60He kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(1)));
    kb.setWriteEchoes(false);
    clock.advance(0.1);
    // Missing echoes alone do not make a send fail. The ten packets of this frame are all counted
    // as missed, and the frame still returns true.
    ASSERT_TRUE(l->send(distinct(2)));
    EXPECT_EQ(l->missRun(), 10);
    EXPECT_TRUE(log.has("[mad60he-1054] 这帧 10 包没回显"));
    const size_t n = kb.device()->outputs().size();
    // The link may skip an unchanged frame only when it knows the keyboard has it. After misses it
    // does not, so the same picture goes out again and the run grows to 20.
    ASSERT_TRUE(l->send(distinct(2))) << "a frame with misses is sent again in full";
    EXPECT_EQ(kb.device()->outputs().size(), n + 10);
    EXPECT_EQ(l->missRun(), 20);
    // The third frame without echoes brings the run to 30, the limit at which the device is closed
    // and the send fails.
    EXPECT_FALSE(l->send(distinct(3)));
    EXPECT_TRUE(log.has("[mad60he-1054] 连续 30 包没回显,断开重连"));
    EXPECT_EQ(log.count("包没回显"), 3);
    EXPECT_FALSE(l->connected());
    // Losing the connection must not end the session, because nothing has been written back yet.
    EXPECT_TRUE(Mad60He::pending(0x1054)) << "the keyboard is still in the custom effect";
    kb.setWriteEchoes(true);
    clock.advance(1.1);
    ASSERT_TRUE(l->send(distinct(4)));
    EXPECT_EQ(l->missRun(), 0);
}

TEST_F(Mad60HeLinkTest, UnpluggedMidFrameAndStoppedWhileAwayLeaveItToTheQuitHook) {
    SimMad60He kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(1)));
    int seen = 0;
    kb.device()->onOutput([&seen](platform::SimDevice& d, const SimReport&) {
        // Pulls the keyboard while the fourth packet of the next frame is being handled. The count
        // can then also show that no fifth write followed.
        if (++seen == 4) d.unplug();
    });
    clock.advance(0.1);
    EXPECT_FALSE(l->send(distinct(2)));
    EXPECT_EQ(log.count("[mad60he-1054] 发送失败:E"), 1);
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(seen, 4) << "nothing written after the keyboard went";
    // The stop cannot open the interface any more, so it must keep the session; dropping it would
    // lose the only record of the user's lighting in this process.
    l->stopped();
    EXPECT_TRUE(log.has("[mad60he-1054] 停止:打不开接口,没写回(拔插一次 USB 线即可)"));
    ASSERT_TRUE(Mad60He::pending(0x1054));

    // Back before quitting: the hook writes the table and the effect back
    // without waiting for echoes, and no frame follows.
    SimMad60He back(*hid);
    time->sleeps.clear();
    platform::WillTerminate::post();
    EXPECT_TRUE(log.has("[mad60he-1054] 退出 Ovik:已写回逐键表和原效果"));
    EXPECT_FALSE(Mad60He::pending(0x1054));
    const auto out = outputs(back);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out.back(), padded({0x07, 0x41, 0x05, 0x03, 0x20, 0, 0, 0, 0}));
    // At quit there is no time to wait for ten echoes, so the eleven packets are simply spaced 3
    // ms apart.
    EXPECT_EQ(time->sleeps, std::vector<double>(11, 0.003));
    EXPECT_EQ(back.device()->openCount(), 0);
    clock.advance(2.0);
    // Once the quit has handed the keyboard back, a late frame would switch it over again with
    // nobody left to restore it, so sending stays refused.
    EXPECT_FALSE(l->send(distinct(3)));
    EXPECT_EQ(back.device()->outputs().size(), 11u) << "the gate keeps frames off";
}

TEST_F(Mad60HeLinkTest, TheQuitWritesEachBoardBackOnItsOpenInterfaceAfterItsLastFrame) {
    // Two boards playing: each link writes its own keyboard back through the
    // handle it has open, and nothing follows the write-back.
    SimMad60He first(*hid);
    SimMad60He second(*hid, {.pid = 0x1055, .effect = {0x02, 0x01, 0x40, 0, 0, 0, 0x33}});
    auto a = link(0x1054);
    // The quit hands the two back on threads of their own: each link keeps
    // its own record of waits.
    auto b = std::make_unique<Mad60HeLink>(Mad60He::mad60(), 0x1055,
                                           std::make_shared<sim::FakeLinkTime>(clock));
    ASSERT_TRUE(a->send(distinct(1)));
    ASSERT_TRUE(b->send(distinct(2)));
    ASSERT_EQ(first.effect()[0], 0x01);
    ASSERT_EQ(second.effect()[0], 0x01);
    // The counts are taken after both first frames, so what follows them in each record belongs to
    // the quit alone.
    const size_t na = first.device()->outputs().size();
    const size_t nb = second.device()->outputs().size();
    time->sleeps.clear();
    platform::WillTerminate::post();

    const auto outA = outputs(first, na);
    ASSERT_EQ(outA.size(), 11u) << "ten table writes, then the effect";
    Bytes row0 = {0x07, 0x42, 0, 0, 8};
    const Bytes own = first.ownTable();
    row0.insert(row0.end(), own.begin(), own.begin() + 24);
    EXPECT_EQ(outA[0], padded(row0));
    EXPECT_EQ(outA[10], padded({0x07, 0x41, 0x05, 0x03, 0x20, 0, 0, 0, 0}));
    const auto outB = outputs(second, nb);
    ASSERT_EQ(outB.size(), 11u);
    // The second keyboard had another effect of its own, so this shows that the two sessions are
    // kept apart by product id.
    EXPECT_EQ(outB[10], padded({0x07, 0x41, 0x02, 0x01, 0x40, 0, 0, 0, 0x33}));
    for (const SimMad60He* kb : {&first, &second}) {
        EXPECT_TRUE(kb->handedBack());
        EXPECT_EQ(kb->table(), kb->ownTable());
        EXPECT_EQ(kb->device()->openCount(), 0);
        // The open count over the device's whole life stays at one: the quit used the link's
        // handle and did not open a second one beside it.
        EXPECT_EQ(kb->device()->opensEver(), 1) << "written back on the interface it had open";
    }
    EXPECT_TRUE(log.has("[mad60he-1054] 退出 Ovik:已写回逐键表和原效果"));
    EXPECT_TRUE(log.has("[mad60he-1055] 退出 Ovik:已写回逐键表和原效果"));
    EXPECT_FALSE(Mad60He::pending(0x1054));
    EXPECT_FALSE(Mad60He::pending(0x1055));
    EXPECT_FALSE(a->connected());

    clock.advance(2.0);
    // After the quit all three calls must leave the keyboard alone, the stop included, since its
    // session has been written back.
    EXPECT_FALSE(a->send(distinct(3)));
    a->release();
    a->stopped();
    EXPECT_EQ(first.device()->outputs().size(), na + 11) << "nothing after the write-back";
    EXPECT_EQ(first.device()->opensEver(), 1);
}

// Through a slow hub a write takes longer than the wait for its answer, and
// the keyboard's answer is there when the write returns: it still counts.
// Both models, writes on both sides of the 0.15 s and 0.1 s waits: every one
// is taken over, streams with every packet echoed, and is written back at
// stop with every echo seen.
TEST_F(Mad60HeLinkTest, AnAnswerThatCameWhileTheWriteOutlastedItsWaitStillCounts) {
    struct Case {
        const char* what;
        const Mad60Model& model;
        sim::SimMad60HeProfile profile;
        const char* tag;
        // Two packets per row: 10 for the five rows of one model and 12 for the six rows of the
        // other.
        int packets;  // per frame and in the table backup
    };
    const Case cases[] = {
        {"MAD 60 HE, 0.09 s", Mad60He::mad60(), {.clock = &clock, .writeDelay = 0.09},
         "mad60he-1054", 10},
        {"MAD 60 HE, 0.2 s", Mad60He::mad60(), {.clock = &clock, .writeDelay = 0.2},
         "mad60he-1054", 10},
        {"MAD 60 HE, 1 s", Mad60He::mad60(), {.clock = &clock, .writeDelay = 1.0},
         "mad60he-1054", 10},
        {"ATK RS7, 0.2 s", Mad60He::rs7v1(),
         {.pid = 0x1044, .product = "ATK RS7", .rows = 6, .cols = 16, .clock = &clock,
          .writeDelay = 0.2},
         "atk-rs7v1", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three cases use the same product id, so a session left from one would let the next skip
        // its backup. The log inside the loop is new for the same reason: the counts of zero below
        // must cover this case alone.
        Mad60He::resetForTesting();
        testing_support::DriverLog log;
        auto h = SimHid::create(clock);
        platform::ScopedHidService useThis(h);
        SimMad60He kb(*h, c.profile);
        Mad60HeLink l(c.model, int(c.profile.pid), time);
        const std::string tag = std::string("[") + c.tag + "] ";
        const size_t leds = size_t(c.profile.rows * c.profile.cols);
        // The two frames differ, so the second is really written and not skipped as unchanged. The
        // first also includes the whole take-over, so both the queries and the echoes pass through
        // the slow writes.
        for (int i = 1; i <= 2; ++i) {
            const Frame f = distinct(i);
            ASSERT_TRUE(l.send(f)) << "frame " << i;
            EXPECT_EQ(l.missRun(), 0) << "frame " << i;
            Bytes want(f.begin(), f.begin() + std::ptrdiff_t(3 * leds));
            for (const auto& [led, owner] : c.model.extra)
                std::copy_n(want.begin() + owner * 3, 3, want.begin() + led * 3);
            EXPECT_EQ(kb.slotColors(leds), want) << "frame " << i;
            clock.advance(0.1);
        }
        EXPECT_TRUE(log.has(tag + "VIA 版本:01 00 00 0C"));
        EXPECT_TRUE(log.has(tag + "原效果 05 03 20 00 00 00 00,已备份逐键表 " +
                            std::to_string(c.packets) + " 包"));
        EXPECT_TRUE(log.has(tag + "切到自定义(07 41 01 03 20 00 00 00 7D)"));
        // Neither kind of missing answer may be logged, since each answer had arrived by the time
        // the slow write returned, even with a write of 1 s.
        EXPECT_EQ(log.count("没回包"), 0);
        EXPECT_EQ(log.count("没回显"), 0);

        l.stopped();
        EXPECT_TRUE(log.has(tag + "已写回逐键表(" + std::to_string(c.packets) +
                            " 包都有回显)和原效果,08 41 读回一致"));
        EXPECT_TRUE(kb.handedBack());
        EXPECT_EQ(kb.strange(), 0);
    }
}

// A quit that comes while the first of a frame's ten echoed writes is in the
// keyboard's write leaves out the other nine: the table and the effect go
// back right after that write.
TEST_F(Mad60HeLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimMad60He kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(1)));
    // The first frame must be complete before this count, so the take-over is over and the quit
    // falls into an ordinary frame.
    const size_t n = kb.device()->outputs().size();
    clock.advance(0.1);
    const Frame f = distinct(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "mad60he-1054", [&] { return l->send(f); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "mad60he-1054");

    const auto out = outputs(kb, n);
    ASSERT_EQ(out.size(), 1u + 11u) << "the write on its way, then the table and the effect";
    // The expected first packet below is built from the raw frame bytes. That holds only if none
    // of the LEDs that repeat another's colour lie among the first eight.
    for (const auto& [led, owner] : Mad60He::mad60().extra) ASSERT_GE(led, 8) << "row 0, col 0-7";
    Bytes row0 = {0x07, 0x42, 0, 0, 8};
    row0.insert(row0.end(), f.begin(), f.begin() + 24);
    EXPECT_EQ(out[0], padded(row0));
    Bytes back0 = {0x07, 0x42, 0, 0, 8};
    const Bytes own = kb.ownTable();
    back0.insert(back0.end(), own.begin(), own.begin() + 24);
    EXPECT_EQ(out[1], padded(back0));
    EXPECT_EQ(out[11], padded({0x07, 0x41, 0x05, 0x03, 0x20, 0, 0, 0, 0}));
    // The packet of the cut frame changed the first eight LEDs, so the table has to be written
    // after it and not before; out[1] covers the same places as out[0] with the user's own
    // colours.
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[mad60he-1054] 退出 Ovik:已写回逐键表和原效果"));
    EXPECT_EQ(log.count("发送失败"), 0) << "a frame cut by the quit is no failure";
    EXPECT_FALSE(Mad60He::pending(0x1054));
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// A quit that begins while the take-over's first query is in the keyboard's
// write leaves out the other queries: nothing was switched, so nothing is
// written, and the keyboard keeps its own effect.
TEST_F(Mad60HeLinkTest, AQuitDuringTheTakeOverLeavesOutItsOtherQueries) {
    SimMad60He kb(*hid);
    auto l = link();
    testing_support::HeldQuitClock quitClock("mad60he-1054");
    QuitHandBack::Outcome outcome;
    std::thread quit;
    bool quitWaited = false;
    // The keyboard's part, in place of its own: the quit begins while the
    // version query is on its way, which is then answered.
    kb.device()->onOutput([&](platform::SimDevice& d, const SimReport&) {
        // Only the first write starts the quit. The handler runs again for any later packet, and
        // assigning to a thread that is still joinable would end the program.
        if (quit.joinable()) return;
        quit = std::thread([&] {
            outcome = QuitHandBack::run(quitClock, QuitHandBack::kCap,
                                        quitClock.onDone());
        });
        // Holds the query's write until the quit is under way. Only then is the answer pushed, so
        // the link gets a good reply and must stop because of the quit, not because of a missing
        // answer.
        quitWaited = quitClock.waitForQuit();
        d.pushInput(padded({0x01, 0x00, 0x00, 0x0C}));
    });
    EXPECT_FALSE(l->send(distinct(1)));
    quitClock.writeEnded();
    ASSERT_TRUE(quit.joinable()) << "the take-over never wrote its first query";
    // The outcome is filled in by the other thread, so it may be read only after this join. The
    // check above comes first, because joining a thread that never started throws.
    quit.join();
    EXPECT_TRUE(quitWaited) << "the quit closed the fence and waits for the take-over";
    EXPECT_EQ(outcome.done, std::vector<std::string>{"mad60he-1054"});
    EXPECT_TRUE(outcome.busy.empty());
    EXPECT_TRUE(outcome.unfinished.empty());

    const auto out = outputs(kb);
    ASSERT_EQ(out.size(), 1u) << "the version query on its way, nothing after it";
    EXPECT_EQ(out[0], padded({0x01, 0x00}));
    EXPECT_EQ(kb.effect(), (Bytes{0x05, 0x03, 0x20, 0, 0, 0, 0}));
    EXPECT_FALSE(Mad60He::pending(0x1054));
    // Giving up for a quit is not a refusal by the keyboard, so the usual line about not taking
    // over must not appear.
    EXPECT_EQ(log.count("不接管"), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// A quit during the write-back at stop leaves the rest of it to the quit's
// own hand-back, which writes the whole session back after the write on its
// way.
TEST_F(Mad60HeLinkTest, AQuitDuringTheStopsWriteBackWritesTheWholeSessionBack) {
    SimMad60He kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(1)));
    const size_t n = kb.device()->outputs().size();
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "mad60he-1054",
        [&] {
            l->stopped();
            // The helper expects a send that reports success; a stop has no result, so this
            // returns false in its place, the value of a send that was cut off.
            return false;
        },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "mad60he-1054");

    const auto out = outputs(kb, n);
    ASSERT_EQ(out.size(), 1u + 11u) << "the stop's first write, then the quit's whole write-back";
    const Bytes own = kb.ownTable();
    for (size_t i = 0; i < 10; ++i) {
        Bytes p = {0x07, 0x42, uint8_t(i / 2), uint8_t(i % 2 ? 8 : 0), 8};
        // The offset uses the table's 16 places per row: packet 3 is row 1, column 8, so it starts
        // at (16 + 8) * 3 = 72.
        const size_t at = ((i / 2) * 16 + (i % 2 ? 8 : 0)) * 3;
        p.insert(p.end(), own.begin() + std::ptrdiff_t(at), own.begin() + std::ptrdiff_t(at + 24));
        EXPECT_EQ(out[1 + i], padded(p)) << "write-back " << i;
    }
    // The quit does not continue where the stop was interrupted but starts over, so the first
    // block is written twice. That is harmless, since both writes carry the same bytes.
    EXPECT_EQ(out[0], out[1]) << "the stop's write on its way was the first of them";
    EXPECT_EQ(out[11], padded({0x07, 0x41, 0x05, 0x03, 0x20, 0, 0, 0, 0}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[mad60he-1054] 退出 Ovik:已写回逐键表和原效果"));
    EXPECT_EQ(log.count("已写回逐键表("), 0) << "the stop did not finish";
    EXPECT_FALSE(Mad60He::pending(0x1054));
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// The write-back as the keyboard's own table read at take-over, row by row
// (07 42 row col 08 and 24 bytes), then its own effect (07 41 and 7 bytes).
std::vector<Bytes> ownWriteBack(const SimMad60He& kb, int rows, const Bytes& effect) {
    std::vector<Bytes> out;
    const Bytes own = kb.ownTable();
    for (int row = 0; row < rows; ++row) {
        for (const int col : {0, 8}) {
            Bytes p = {0x07, 0x42, uint8_t(row), uint8_t(col), 8};
            // With 16 places per row, row 4 and column 8 start at (64 + 8) * 3 = byte 216, and the
            // 24 bytes from there end exactly with a table of five rows.
            const auto at = own.begin() + std::ptrdiff_t((row * 16 + col) * 3);
            p.insert(p.end(), at, at + 24);
            out.push_back(padded(p));
        }
    }
    Bytes fx = {0x07, 0x41};
    fx.insert(fx.end(), effect.begin(), effect.end());
    out.push_back(padded(fx));
    return out;
}

// From the switch on, the write-back is kept in the settings. A quit whose
// write-back the keyboard no longer takes leaves it there and says so; the
// next run's first take-over writes it before it reads the keyboard, so what
// it backs up is the keyboard's own table and effect again, not the last
// run's colours.
TEST_F(Mad60HeLinkTest, AWriteBackCutShortAtQuitIsWrittenByTheNextRunsTakeOverBeforeItReads) {
    const std::string key = "mad60he-1054.pendingBack";
    const Bytes ownEffect = {0x05, 0x03, 0x20, 0, 0, 0, 0};
    // Reads the debt back as plain packets. Nothing stored gives an empty list, while text that
    // cannot be parsed gives a made-up two-byte packet, so damage fails the comparison and is not
    // taken for an empty debt.
    const auto keptReports = [&]() -> std::vector<Bytes> {
        const auto kept = platform::settings().text(key);
        if (!kept) return {};
        const auto reports = OwedReports::parse(*kept);
        if (!reports) return {{0xBA, 0xD0}};
        std::vector<Bytes> out;
        for (const OwedReport& r : *reports) {
            EXPECT_EQ(r.type, platform::HidReportType::output);
            EXPECT_EQ(r.id, 0);
            out.push_back(r.bytes);
        }
        return out;
    };
    {
        SimMad60He kb(*hid);
        const auto want = ownWriteBack(kb, 5, ownEffect);
        auto l = link();
        ASSERT_TRUE(l->send(distinct(1)));
        EXPECT_EQ(keptReports(), want) << "kept from the switch on";
        // The keyboard takes no write any more once the quit began.
        kb.device()->failWrites(platform::HidResult::timeout);
        const size_t n = kb.device()->outputs().size();
        platform::WillTerminate::post();
        EXPECT_EQ(kb.device()->outputs().size(), n) << "nothing more after the failed write";
        EXPECT_EQ(
            log.count(
                "[mad60he-1054] 退出 Ovik:写回失败 ETIMEDOUT(超时),下次启动再写回逐键表和原效果"),
            1);
        EXPECT_FALSE(log.has("[mad60he-1054] 退出 Ovik:已写回逐键表和原效果"));
        EXPECT_FALSE(kb.handedBack());
        // The debt must be the full list and not only what was left, since the next run has no
        // record of how far the hand-back came.
        EXPECT_EQ(keptReports(), want) << "still owed";
        kb.device()->unplug();
    }

    // A new run: this process's sessions are gone, the keyboard is as the cut
    // left it (in the custom effect, showing the link's colours), the debt is
    // in the settings.
    Mad60He::resetForTesting();
    platform::WillTerminate::resetForTesting();
    SimMad60He kb(*hid);
    // The new simulated keyboard would start with its own lighting, so it is first put into the
    // state the cut left behind. The check after it makes sure there is something to repair.
    ASSERT_TRUE(kb.leaveTakenOver());
    ASSERT_FALSE(kb.handedBack());
    const auto want = ownWriteBack(kb, 5, ownEffect);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(2)));
    const auto out = outputs(kb);
    ASSERT_GE(out.size(), want.size() + 2);
    // All eleven owed packets come first and in order, and the queries only after them. Were the
    // keyboard read first, the custom effect and the old run's colours would be saved as the
    // user's own.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[i], want[i]) << "owed report " << i;
    EXPECT_EQ(out[want.size()], padded({0x01, 0x00})) << "then the take-over's queries";
    EXPECT_EQ(out[want.size() + 1], padded({0x08, 0x41}));
    EXPECT_TRUE(log.has("[mad60he-1054] 上次退出没交还完:已写回键盘自己的灯光"));
    ASSERT_TRUE(l->session());
    EXPECT_EQ(l->session()->orig, ownEffect) << "its own effect, read after the debt was paid";
    EXPECT_EQ(Mad60He::restorePackets(*l->session()), want) << "its own table backed up";
    // Paying the debt clears it, but this run has switched the keyboard again, so an equal debt
    // must be stored for the new session until the stop below.
    EXPECT_EQ(keptReports(), want) << "owed again from this run's switch";

    l->stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains(key)) << "written back: nothing owed";
}

// A debt the settings hold that the family's write-back could not have
// written (another command, a row past the board's) is set aside unwritten,
// named in the log, and the take-over goes on.
TEST_F(Mad60HeLinkTest, ADebtHoldingAnotherReportIsSetAsideUnwritten) {
    const std::string key = "mad60he-1054.pendingBack";
    const struct {
        const char* what;
        Bytes report;
    } cases[] = {
        {"a per-key read", padded({0x08, 0x45, 0, 0, 8})},
        {"row 5 of five", padded({0x07, 0x42, 5, 0, 8})},
        {"column 4", padded({0x07, 0x42, 0, 4, 8})},
        {"an effect past 39", padded({0x07, 0x41, 40, 0, 0, 0, 0, 0, 0})},
        {"31 bytes", [] {
             Bytes b = padded({0x07, 0x41, 5});
             b.pop_back();
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mad60He::resetForTesting();
        forgetDebts();
        SimMad60He kb(*hid);
        // A valid packet is put in front of the bad one. One report out of bounds must condemn the
        // whole debt, so even the valid packet may not be written.
        const Bytes fine = ownWriteBack(kb, 5, {0x05, 0x03, 0x20, 0, 0, 0, 0}).back();
        const auto text = OwedReports::text({{.bytes = fine}, {.bytes = c.report}});
        ASSERT_TRUE(text.has_value());
        platform::settings().set(key, *text);
        auto l = link();
        ASSERT_TRUE(l->send(distinct(1)));
        const auto out = outputs(kb);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], padded({0x01, 0x00})) << "nothing of the debt written";
        // The text is kept unchanged under the second key, so nothing is lost, and the first key
        // is free for the debt of the new session.
        EXPECT_EQ(platform::settings().text(key + ".damaged"), text);
        EXPECT_TRUE(log.has("[mad60he-1054] 上次没交还完的灯光设置看不懂,不写(原文另存为 " + key +
                            ".damaged)"));
        l->stopped();
        // The keyboard is pulled at the end of each case, so the next case finds only its own.
        kb.device()->unplug();
    }
}

TEST_F(Mad60HeLinkTest, AQuitWithNothingSwitchedWritesNothing) {
    // Stopped before the quit: the keyboard was written back already.
    SimMad60He kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(1)));
    l->stopped();
    ASSERT_FALSE(Mad60He::pending(0x1054));
    const size_t n = kb.device()->outputs().size();
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->outputs().size(), n);
    // The quit must not log a hand-back either, since the stop already did it and no session is
    // left.
    EXPECT_FALSE(log.has("退出 Ovik"));
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Mad60HeLinkTest, RefusedRequestsNeverReachTheKeyboard) {
    SimMad60He kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(distinct(1)));
    // Clears the record of the take-over and the first frame, so that an empty record below means
    // the refused request was never written.
    kb.device()->clearReports();
    // Effect 9 is neither the user's own nor the custom one of this session. The refusal comes
    // back as an error in the answer, at the same place as a failed write would.
    const auto a = l->q({0x07, 0x41, 0x09, 0, 0, 0, 0, 0, 0}, 0.15);
    ASSERT_TRUE(a.err);
    EXPECT_EQ(a.err->rc, platform::HidResult::notPermitted);
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_TRUE(log.has("[mad60he-1054] 白名单拦下 07 41 09 00 00"));
}

TEST_F(Mad60HeLinkTest, StatisticsEverySixtySeconds) {
    SimMad60He kb(*hid);
    auto l = link();
    // The sends run from second 0 to second 61, which is long enough for one full window and too
    // short for a second. All frames differ, so the count of skipped ones must be zero.
    for (int i = 0; i < 62; ++i) {
        ASSERT_TRUE(l->send(distinct(i)));
        clock.advance(1.0);
    }
    EXPECT_EQ(log.count("[mad60he-1054] 60 秒 "), 1);
    EXPECT_EQ(log.count(",没回显 0 包,"), 1);
    EXPECT_EQ(log.count("画面没变跳过 0 帧"), 1);
}

// Each window of 60 s from the link's start gives a line: the frames, the
// echoes' times and misses, the slowest frame and the unchanged ones.
TEST_F(Mad60HeLinkTest, EachSixtySecondsOfFramesGiveALine) {
    SimMad60He kb(*hid);
    auto l = link();
    for (int i = 0; i < 250; ++i) {
        // Every fifth frame the same picture as the one before.
        ASSERT_TRUE(l->send(distinct(i % 5 == 4 ? i - 1 : i))) << i;
        clock.advance(0.5);
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find(" 秒 ") != std::string::npos &&
            line.find("画面没变跳过") != std::string::npos)
            stats.push_back(line);
    const std::string rest =
        " 帧,回显平均 1.00 ms、最慢 0 ms,没回显 0 包,最慢一帧 9 ms,画面没变跳过 24 帧";
    // The first window covers sends 0 to 120, which are 121 with 24 repeats, so 97 frames were
    // written. The second covers sends 121 to 240, which are 120 with 24 repeats, so 96. The last
    // nine sends fall into a window that is not yet full and gives no line.
    EXPECT_EQ(stats, (std::vector<std::string>{
                         "[mad60he-1054] 60 秒 97" + rest,
                         "[mad60he-1054] 60 秒 96" + rest,
                     }));
}

TEST(Mad60HeCatalogue, NineEntriesInPlaceWithHintsAndStandIns) {
    Mad60He::resetForTesting();
    const auto& list = catalog::mad60he();
    const std::vector<std::string> ids = {"mad60he-1054", "mad60he-11c2", "mad60he-1202",
                                          "mad60he-1055", "mad60he-1056", "mad60he-105d",
                                          "mad60he-1121", "mad60he-1122", "atk-rs7v1"};
    ASSERT_EQ(list.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto& b = list[i];
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(b->id, ids[i]);
        EXPECT_EQ(b->vid, 0x373B);
        EXPECT_EQ(b->nkroID, -1);
        // The list ends with the one board of the other model, so index 8 selects every value that
        // differs: 6 rows of 16 give 96 LEDs, where 5 rows of 14 give 70.
        const bool rs7 = i == 8;
        EXPECT_EQ(b->title, rs7 ? "ATK RS7 · 测试" : "MAD 60 HE");
        EXPECT_EQ(b->prefix, rs7 ? "lights.atk-rs7v1." : "lights.mad60he.");
        EXPECT_EQ(b->leds, rs7 ? 96 : 70);
        EXPECT_EQ(b->baseKeys.size(), rs7 ? 83u : 61u);
        // Each key's slot indexes the LED colours, so it has to lie below the board's LED count.
        for (const KeySlot& k : b->baseKeys) EXPECT_LT(k.slot, b->leds) << k.name;
    }
    EXPECT_EQ(list[5]->pid, 0x105D);
    EXPECT_EQ(list[8]->pid, 0x1044);
    EXPECT_EQ(testing_support::hintOf("mad60he-1121"), Mad60He::hint());
    EXPECT_EQ(testing_support::hintOf("atk-rs7v1"), Mad60He::rs7v1().hint);
    EXPECT_NE(Mad60He::rs7v1().hint.find("网页驱动（"), std::string::npos);

    const auto boards = lightBoards();
    const auto at = [&](const std::string& id) {
        return std::find_if(boards.begin(), boards.end(),
                            [&](const auto& x) { return x->id == id; }) -
               boards.begin();
    };
    EXPECT_GT(at("mad60he-1054"), at("agx60"));
    EXPECT_LT(at("atk-rs7v1"), at("ausdom-hola87"));
    EXPECT_LT(at("mad60he-1122"), at("atk-rs7v1"));

    // One entry of each model is enough here, the first and the last, since the other entries
    // differ from the first by product id.
    for (const size_t i : {size_t(0), size_t(8)}) {
        const auto& b = list[i];
        SCOPED_TRACE(b->id);
        auto hid = SimHid::create();
        platform::ScopedHidService use(hid);
        EXPECT_FALSE(b->isPresent());
        const sim::SimFamily* family = nullptr;
        for (const auto& f : sim::simFamilies()) {
            if (std::count(f.boardIds.begin(), f.boardIds.end(), b->id) > 0) family = &f;
        }
        ASSERT_NE(family, nullptr);
        const auto kb = family->make(*hid, b->id);
        ASSERT_TRUE(b->isPresent());
        const auto link = b->makeLink();
        Frame f(kFrameBytes, 0);
        // Writes slot + 1 into the red byte, so that slot 0 is lit as well and each key has a
        // value of its own. With at most 96 LEDs the value fits a byte.
        for (const KeySlot& k : b->keys) f[size_t(3 * k.slot)] = uint8_t(k.slot + 1);
        ASSERT_TRUE(link->send(f));
        const auto shown = kb->slotColors(size_t(b->leds));
        for (const KeySlot& k : b->keys) EXPECT_EQ(shown[size_t(3 * k.slot)], k.slot + 1) << k.name;
        link->stopped();
        EXPECT_TRUE(kb->handedBack());
    }
    // This test has no fixture to clean up after it, so it clears the shared sessions itself, here
    // and at its start.
    Mad60He::resetForTesting();
}

}  // namespace
}  // namespace ovik
