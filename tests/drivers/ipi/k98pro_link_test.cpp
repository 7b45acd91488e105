// The IPI-chip link against its simulated keyboards for its whole life: the
// report id and the four questions of the check, the colour messages byte for
// byte, unchanged frames, refusals for 30 s, silent and lost devices.
#include "drivers/ipi/k98pro_link.h"

#include <gtest/gtest.h>

#include <map>

#include "drivers/driver_log.h"
#include "drivers/ipi/ipi_link.h"
#include "drivers/ipi/sim/sim_ipi.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimIpi;
using Bytes = std::vector<uint8_t>;

// The 64-byte packets of one message, written out from the packet table.
std::vector<Bytes> message(uint8_t rid, uint8_t cmd, uint8_t param, const Bytes& data) {
    // Rounds up to whole blocks of 56 data bytes, but never below one, since a question without
    // data still goes out as a packet: 0 and 56 bytes give 1, 57 give 2.
    const size_t count = std::max<size_t>(1, (data.size() + 55) / 56);
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * 56;
        // The inner min keeps the unsigned subtraction from wrapping. The last block takes what is
        // left, so 520 bytes end in a tenth packet with 16.
        const size_t len = std::min<size_t>(56, data.size() - std::min(from, data.size()));
        Bytes p(64, 0);
        const uint8_t head[] = {rid, cmd, param, 0, uint8_t(count), uint8_t(i), uint8_t(len)};
        std::copy(std::begin(head), std::end(head), p.begin());
        // Seven header bytes and 56 data bytes fill 0 to 62, which leaves byte 63 for the
        // checksum. Data bytes that are not used stay zero.
        std::copy_n(data.begin() + long(from), len, p.begin() + 7);
        unsigned sum = 0;
        for (size_t b = 0; b < 63; ++b) sum += p[b];
        // Makes all 64 bytes add up to 0xFF modulo 256. For 82 01 with six zero bytes the sum is
        // 0x09 + 0x82 + 0x01 + 0x01 + 0x06 = 0x93, and 0xFF - 0x93 = 0x6C.
        p[63] = uint8_t(0xFF - sum % 256);
        out.push_back(p);
    }
    return out;
}

// Passes the slots on as given, duplicates and numbers out of range included, so a test can hand
// the link a list it has to tidy.
KeySlots keysFor(std::initializer_list<int> slots) {
    KeySlots k;
    for (int s : slots) k.push_back({s, "k" + std::to_string(s), 0, {}});
    return k;
}

// Starts at 1 because the link drops slot 0, as the first test shows.
KeySlots keysFrom1(int count) {
    KeySlots k;
    for (int i = 1; i <= count; ++i) k.push_back({i, "k" + std::to_string(i), 0, {}});
    return k;
}

// The order of the members matters: the hub and the link time both take the clock, and the scoped
// service takes the hub. The links are locals of the tests, so they are gone before any of these
// members is destroyed.
class K98ProLinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    // With no flag set the link sends colours straight away, without asking the keyboard anything.
    std::unique_ptr<K98ProLink> k98(const KeySlots& keys) {
        return std::make_unique<K98ProLink>(keys, "k98pro", false, false, false, false, time);
    }
    // The first flag brings the four questions before the first colour, and payloads padded to
    // whole blocks of 56 bytes.
    std::unique_ptr<K98ProLink> aurora65(const KeySlots& keys) {
        return std::make_unique<K98ProLink>(keys, "aurora65", true, false, false, false, time);
    }
    // The second flag brings the same four questions, but a colour payload here may not exceed 255
    // bytes; the last test works at that limit.
    std::unique_ptr<K98ProLink> hero68(const KeySlots& keys) {
        return std::make_unique<K98ProLink>(keys, "hero68he", false, true, false, false, time);
    }
    // The bytes keep the report id in front, so they compare directly with what message() builds.
    static std::vector<Bytes> bodies(const SimIpi& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(K98ProLinkTest, TheK98ProWritesColourTablesWithoutAnyCheck) {
    SimIpi kb(*hid, SimIpi::k98pro());
    // Slots 0 and 300 are dropped and the second 12 adds nothing, which leaves four ids.
    auto link = k98(keysFor({0, 1, 2, 3, 12, 12, 300}));
    EXPECT_EQ(link->ids(), (std::vector<int>{1, 2, 3, 12}));
    EXPECT_FALSE(link->ipi());
    Frame f(kFrameBytes, 0);
    const uint8_t red[3] = {255, 128, 7}, blue[3] = {0, 0, 200};
    // A frame holds three bytes per LED at id * 3, so LED 12 starts at byte 36.
    for (int id : {1, 3}) std::copy_n(red, 3, f.begin() + id * 3);
    std::copy_n(blue, 3, f.begin() + 12 * 3);
    ASSERT_TRUE(link->send(f));
    EXPECT_TRUE(link->connected());

    // Step 3: 255, 128, 7 become 255, 131, 0; 200 becomes 205. LED 2 is black.
    const Bytes payload = {255, 131, 0, 2, 1, 3, 0, 0, 0, 1, 2, 0, 0, 205, 1, 12};
    // A group is its colour, a count and that many ids, and the groups follow their first LED: red
    // on 1 and 3, black on 2, blue on 12. An unlit LED is written too. The 16 bytes fit in one
    // packet.
    EXPECT_EQ(bodies(kb), message(9, 0x08, 0x01, payload));
    for (const auto& r : kb.device()->outputs()) EXPECT_EQ(r.reportId, 9);
    EXPECT_EQ(kb.queries(0x01) + kb.queries(0x02) + kb.queries(0x0F) + kb.queries(0x09), 0);
    const Bytes shown = kb.slotColors(13);
    EXPECT_EQ(Bytes(shown.begin() + 36, shown.begin() + 39), (Bytes{0, 0, 205}));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.badPackets(), 0);
    EXPECT_TRUE(log.has("[k98pro] 灯光接口已连上"));
}

// A group with a single LED costs 4 + 1 bytes, so 104 different colours take 520 bytes, and those
// need ten packets of 56.
TEST_F(K98ProLinkTest, A104ColourK98ProFrameGoesOutWhole) {
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(104));
    Frame f(kFrameBytes, 0);
    // The id is split into two digits, id % 32 in red and id / 32 in green, so id 33 gives 8 and
    // 64.
    for (int id = 1; id <= 104; ++id) {
        // 104 colours that stay apart at step 3.
        f[size_t(id) * 3] = uint8_t(id % 32 * 8);
        f[size_t(id) * 3 + 1] = uint8_t(id / 32 * 64);
    }
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(kb.lastPayload().size(), 520u);
    EXPECT_EQ(kb.device()->outputs().size(), 10u);
    EXPECT_EQ(kb.litIds().size(), 104u);
}

// send() returns true for a skipped frame as well, so only frames() tells whether anything was
// written. The same frame is skipped 0.1 s after the first write and repeated after 0.35 s.
TEST_F(K98ProLinkTest, UnchangedFramesWaitThreeTenthsOfASecond) {
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(20));
    const Frame f(kFrameBytes, 0x40);
    ASSERT_TRUE(link->send(f));
    clock.advance(0.1);
    EXPECT_TRUE(link->send(f));
    EXPECT_EQ(kb.frames(), 1);
    clock.advance(0.25);
    EXPECT_TRUE(link->send(f));
    EXPECT_EQ(kb.frames(), 2);
    // A frame that quantises to the same table counts as unchanged too.
    clock.advance(0.03);
    // Without their low three bits 0x40 and 0x41 are both 8, so the table is the same. 0x80 gives
    // another table and goes out at once, although the last write was only 0.03 s ago.
    EXPECT_TRUE(link->send(Frame(kFrameBytes, 0x41)));
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_TRUE(link->send(Frame(kFrameBytes, 0x80)));
    EXPECT_EQ(kb.frames(), 3);
}

// The first send() runs the whole check before any colour leaves, so the four questions must be
// the first four reports and the colour message all the rest.
TEST_F(K98ProLinkTest, TheAurora65IsAskedFourQuestionsThenGetsAlignedGroups) {
    SimIpi kb(*hid, SimIpi::aurora65());
    const KeySlots& keys = Aurora65::keys();
    ASSERT_FALSE(keys.empty());
    auto link = aurora65(keys);
    Frame f(kFrameBytes, 0);
    // The slots take the greys 0, 100 and 200 in turn. Step 3 would turn 100 into 98 (12 * 255 /
    // 31), so the exact comparison below also shows that nothing is quantised on this path.
    for (size_t i = 0; i < kFrameBytes; ++i) f[i] = uint8_t(i / 3 % 3 * 100);
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(link->rid(), 9);

    const auto out = bodies(kb);
    ASSERT_GE(out.size(), 5u);
    // The first two questions carry zero bytes that still count in the length byte, 6 and 2. The
    // other two have length 0.
    EXPECT_EQ(out[0], message(9, 0x82, 0x01, Bytes(6, 0))[0]);
    EXPECT_EQ(out[1], message(9, 0x82, 0x02, Bytes(2, 0))[0]);
    EXPECT_EQ(out[2], message(9, 0x82, 0x0F, {})[0]);
    EXPECT_EQ(out[3], message(9, 0x82, 0x09, {})[0]);
    EXPECT_EQ(out[0][63], 0x6C);
    const Bytes payload = kb.lastPayload();
    EXPECT_EQ(payload.size() % 56, 0u);
    EXPECT_EQ(std::vector<Bytes>(out.begin() + 4, out.end()), message(9, 0x08, 0x01, payload));

    // Three exact colours on every key.
    const Bytes shown = kb.slotColors(104);
    for (const KeySlot& k : keys) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(shown[size_t(k.slot * 3 + c)], f[size_t(k.slot * 3 + c)]) << k.name;
        }
    }
    // The tenth byte after the 82 0F length, data[9], is 01. Its bit 0 leads to the decision in
    // the next log line.
    EXPECT_TRUE(
        log.has("[aurora65] uuid 0x110000000010(极光65)、固件 0x0105;82 0F len 10 00 00 00 "
                "00 00 00 00 00 00 01 00 00 00 00 00 00;82 09 len 18 00 00 00 00 00 00 00 "
                "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(log.has("[aurora65] 82 0F bit0 = 支持 08 01"));
    EXPECT_TRUE(log.has("[aurora65] 灯光接口已连上(report 9)"));
    EXPECT_EQ(kb.badPackets(), 0);
}

TEST_F(K98ProLinkTest, RepliesWithoutTheReportIdAreUnderstoodToo) {
    auto profile = SimIpi::hero68he();
    // Without the id in front every field of a reply sits one byte earlier, and the link has to
    // find the same model, firmware and capability bytes there.
    profile.replyWithId = false;
    SimIpi kb(*hid, profile);
    auto link = hero68(Hero68::keys());
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 90)));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_TRUE(
        log.has("[hero68he] uuid 0x220000000031、固件 0x0105;82 0F len 10 00 00 00 00 00 "
                "00 00 00 00 01 00 00 00 00 00 00;82 09 len 18 00 00 00 00 00 00 00 00 00 00 "
                "00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST_F(K98ProLinkTest, AForeignModelIdOnTheAurora65IsRefusedFor30Seconds) {
    auto profile = SimIpi::aurora65();
    profile.uuid = 0x110000000020ull;
    SimIpi kb(*hid, profile);
    auto link = aurora65(Aurora65::keys());
    const std::string line =
        "[aurora65] uuid 0x110000000020 不是极光65(0x110000000010),这把 IPI 键盘还没适配,不发颜色;"
        "30 秒后再试";
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 1)));
    EXPECT_EQ(log.count(line), 1);
    // A wrong model id ends the check at the first question, so 82 02 is not asked. The device is
    // closed again and not held open during the wait.
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.queries(0x02), 0);

    clock.advance(29);
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 1)));
    EXPECT_EQ(kb.queries(0x01), 1);  // not asked again within 30 s
    // 29 + 1.5 s passes the 30 s, so the model is asked a second time.
    clock.advance(1.5);
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 1)));
    EXPECT_EQ(kb.queries(0x01), 2);
    EXPECT_EQ(log.count(line), 1);  // the same reason is not logged again
    EXPECT_EQ(kb.frames(), 0);
}

TEST_F(K98ProLinkTest, TheOutputReportIdComesFromTheDescriptor) {
    struct Case {
        std::vector<uint8_t> ids;
        std::optional<uint8_t> rid;
    };
    // Id 0 does not count, so {0, 5} gives 5. Two other ids leave the choice open and 0 alone
    // leaves none; in both cases not even a question is sent.
    const Case cases[] = {{{0, 5}, 5}, {{7}, 7}, {{4, 5}, std::nullopt}, {{0}, std::nullopt}};
    for (const Case& c : cases) {
        auto profile = SimIpi::aurora65();
        profile.outputIds = c.ids;
        // The simulated board needs some id even in the refused cases; 9 is never used there
        // because nothing reaches it.
        profile.rid = c.rid.value_or(9);
        SimIpi kb(*hid, profile);
        EXPECT_EQ(Aurora65::rid(kb.device()->info()), c.rid);
        // A log for each round, so a line from an earlier round cannot satisfy the check.
        testing_support::DriverLog caseLog;
        auto link = aurora65(Aurora65::keys());
        if (c.rid) {
            ASSERT_TRUE(link->send(Frame(kFrameBytes, 3)));
            for (const auto& r : kb.device()->outputs()) {
                EXPECT_EQ(r.reportId, *c.rid);
                EXPECT_EQ(r.bytes[0], *c.rid);
            }
            EXPECT_EQ(kb.badPackets(), 0);
        } else {
            EXPECT_FALSE(link->send(Frame(kFrameBytes, 3)));
            EXPECT_TRUE(kb.device()->outputs().empty());
            EXPECT_TRUE(
                caseLog.has("[aurora65] 描述符里读不到唯一的 Output report ID,不发;30 秒后再试"));
        }
        // The link goes first and then its board leaves the hub, so the link of the next round can
        // only find its own board.
        link.reset();
        kb.device()->unplug();
    }
}

TEST_F(K98ProLinkTest, HeroBoardsLightOnTheRhythmSwitchAndAreRefusedWithoutIt) {
    for (uint8_t rhythm : {1, 0}) {
        auto profile = SimIpi::hero68he();
        // data[9] is zero in both rounds, so the decision falls to data[17] of the 82 09 reply.
        profile.cap = Bytes(10, 0);
        profile.light = Bytes(18, 0);
        profile.light[17] = rhythm;
        SimIpi kb(*hid, profile);
        testing_support::DriverLog caseLog;
        auto link = hero68(Hero68::keys());
        EXPECT_EQ(link->send(Frame(kFrameBytes, 50)), rhythm == 1);
        if (rhythm == 1) {
            EXPECT_EQ(caseLog.count(
                          "[hero68he] 82 0F 没有 bit0,82 09 data[17] ≥ 1(官方律动开关),推 08 01"),
                      1);
            EXPECT_EQ(kb.frames(), 1);
        } else {
            EXPECT_TRUE(
                caseLog.has("[hero68he] 固件说不支持实时灯光(82 0F data[9] = 0,82 09 "
                            "data[17] = 0),不发颜色;30 秒后再试"));
            EXPECT_EQ(kb.frames(), 0);
        }
        link.reset();
        kb.device()->unplug();
    }
}

TEST_F(K98ProLinkTest, AnEmptyCapabilityReplyIsTried) {
    auto profile = SimIpi::aurora75pp();
    // Length 0 with nothing but zeros counts as no statement, so the link tries. Zeros with length
    // 10 are a real answer and lead to the refusal in the test above when data[17] is 0 too.
    profile.capN = 0;
    profile.cap = Bytes(56, 0);
    SimIpi kb(*hid, profile);
    K98ProLink link(Aurora75pp::keys(), "aurora75pp", false, false, true, false, time);
    ASSERT_TRUE(link.send(Frame(kFrameBytes, 200)));
    EXPECT_TRUE(log.has("[aurora75pp] 82 0F 回包长度 0 且全 0,试推 08 01"));
    EXPECT_EQ(kb.frames(), 1);
}

TEST_F(K98ProLinkTest, AKeyboardThatNeverAnswersIsRefusedAfterHalfASecond) {
    auto profile = SimIpi::aurora65();
    profile.answers = false;
    SimIpi kb(*hid, profile);
    auto link = aurora65(Aurora65::keys());
    const double start = clock.now();
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 1)));
    // The wait passes on the fake clock. It is one reply window and not four, because silence
    // after the first question ends the check.
    EXPECT_NEAR(clock.now() - start, K98ProLink::kReplyWindow, 0.01);
    EXPECT_TRUE(log.has("[aurora65] 82 01 读型号没回包(官方驱动开着?),不发颜色;30 秒后再试"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link->connected());
}

TEST_F(K98ProLinkTest, AWriteErrorClosesAndNothingIsTriedWithinASecond) {
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(10));
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 1)));
    // Only one write fails; the device works again afterwards. The frame of 200 differs from the
    // frame of 1 at step 3, so it is not skipped as unchanged and does meet the failing write.
    kb.device()->failWrites(HidResult::error, 1);
    clock.advance(0.03);
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 200)));
    EXPECT_FALSE(link->connected());
    EXPECT_TRUE(log.has("[k98pro] 发送失败 EIO(输入输出错误),断开重连"));
    const size_t written = kb.device()->reports().size();
    // The clock has not moved since the failure, so this call must return false without touching
    // the device.
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 200)));
    EXPECT_EQ(kb.device()->reports().size(), written);
    clock.advance(1.1);
    EXPECT_TRUE(link->send(Frame(kFrameBytes, 200)));
    EXPECT_EQ(kb.frames(), 2);
}

TEST_F(K98ProLinkTest, UnplugMidFrameFailsTheFrame) {
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(104));
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < kFrameBytes; ++i) f[i] = uint8_t(i * 11);
    // The 104 ids alone need more than 56 bytes, so the message has at least two packets and the
    // board is gone after the first. A message cut short does not count as a frame.
    kb.unplugAfterColour(1);
    EXPECT_FALSE(link->send(f));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.frames(), 0);
    EXPECT_EQ(log.count("[k98pro] 发送失败 ENODEV(设备不在了),断开重连"), 1);
}

TEST_F(K98ProLinkTest, ReleaseOnlyClosesTheInterface) {
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(10));
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 1)));
    // The count must not change over release(): closing alone hands the lighting back, and no
    // farewell packet is sent.
    const size_t written = kb.device()->outputs().size();
    link->release();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.device()->outputs().size(), written);
    EXPECT_TRUE(kb.handedBack());
    // The next connection writes its first frame whatever it holds.
    clock.advance(1.1);
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 1)));
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_FALSE(kb.handedBack());
}

TEST_F(K98ProLinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    // The quit state belongs to the process and not to the fixture. It is reset at both ends so
    // that a quit neither comes in from an earlier test nor leaks into a later one.
    platform::WillTerminate::resetForTesting();
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(10));
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 1)));
    const size_t written = kb.device()->outputs().size();
    // The link has to close inside post(), since the run loop is not turned before the checks.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link->connected());
    EXPECT_TRUE(kb.handedBack());
    // Five seconds are well past the one-second pause after a failure, so the refusal below comes
    // from the quit, and the device is not opened a second time.
    clock.advance(5);
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 2)));
    link->release();
    EXPECT_EQ(kb.device()->outputs().size(), written);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// A quit that comes while a frame of ten packets is on its way leaves out
// the rest of the message after the packet in the keyboard's write, so a
// slow hub keeps the quit waiting one packet, not ten.
TEST_F(K98ProLinkTest, AQuitDuringAFrameLeavesOutTheRestOfItsMessage) {
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(104));
    Frame f(kFrameBytes, 0);
    for (int id = 1; id <= 104; ++id) {
        // 104 colours that stay apart at step 3: ten packets.
        f[size_t(id) * 3] = uint8_t(id % 32 * 8);
        f[size_t(id) * 3 + 1] = uint8_t(id / 32 * 64);
    }
    ASSERT_TRUE(link->send(f));
    // Taken from the complete first frame, as the repeat is cut off before it becomes a whole
    // payload.
    const Bytes payload = kb.lastPayload();
    ASSERT_EQ(kb.device()->outputs().size(), 10u);
    // The same frame again once the unchanged-frame pause is over.
    clock.advance(0.4);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "k98pro", [&] { return link->send(f); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "k98pro");
    EXPECT_TRUE(quit.out.unfinished.empty());

    const std::vector<Bytes> sent = bodies(kb);
    ASSERT_EQ(sent.size(), 11u) << "only the packet on its way went out";
    // Reports 0 to 9 are the first frame, so report 10 opens the repeat. The other nine packets
    // are left out, and frames() stays at 1.
    EXPECT_EQ(sent[10], message(9, 0x08, 0x01, payload)[0]);
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.device()->openCount(), 0) << "closed after the packet";
    EXPECT_EQ(kb.badPackets(), 0);
}

TEST_F(K98ProLinkTest, UnpluggedBetweenFramesTheLinkIsDisconnectedAtOnce) {
    SimIpi kb(*hid, SimIpi::k98pro());
    auto link = k98(keysFrom1(10));
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 1)));
    kb.device()->unplug();
    // The removal reaches the link through the run loop and not through a failed write, which is
    // why no send failure is logged.
    platform::RunLoop::current()->runPending();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(link->state(), K98ProLink::State::closed);
    EXPECT_EQ(kb.device()->openCount(), 0);
    kb.device()->plug();
    clock.advance(1.1);
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 1)));
    EXPECT_EQ(kb.frames(), 2) << "the new connection writes its first frame whatever it holds";
    EXPECT_EQ(log.count("发送失败"), 0);
}

TEST_F(K98ProLinkTest, NoInterfaceNamesTheDriverToClose) {
    struct Case {
        const char* tag;
        bool ipi, hero;
        const char* line;
    };
    const Case cases[] = {
        {"k98pro", false, false,
         "[k98pro] 找不到 / 打不开灯光接口(要用有线连接,先关掉 GS HUB 网页驱动)"},
        {"aurora65", true, false,
         "[aurora65] 找不到 / 打不开灯光接口(要用有线连接,先关掉官方网页驱动)"},
        {"hero68he", false, true,
         "[hero68he] 找不到 / 打不开灯光接口(要用有线连接,先关掉狼蛛官方驱动)"},
    };
    for (const Case& c : cases) {
        // No keyboard is simulated here, so every attempt fails. The third comes after the
        // one-second pause, and the same reason still gives a single line.
        K98ProLink link(keysFrom1(5), c.tag, c.ipi, c.hero, false, false, time);
        EXPECT_FALSE(link.send(Frame(kFrameBytes, 1)));
        EXPECT_FALSE(link.send(Frame(kFrameBytes, 1)));
        clock.advance(1.1);
        EXPECT_FALSE(link.send(Frame(kFrameBytes, 1)));
        EXPECT_EQ(log.count(c.line), 1);
    }
}

TEST_F(K98ProLinkTest, AHeroFrameTooRichForTheCoarsestStepIsNotWritten) {
    SimIpi kb(*hid, SimIpi::hero68he());
    KeySlots keys = keysFrom1(255);
    auto link = hero68(keys);
    // LED 255 has its bytes at 765 to 767, so the frame needs 256 * 3.
    Frame f(256 * 3, 0);
    for (int id = 1; id <= 255; ++id) {
        // The low three bits of the id pick one of eight colours with channels of 0 or 255, which
        // even step 7 keeps apart. That makes 8 * 4 + 255 = 287 bytes; the ids alone already use
        // up the 255 allowed.
        f[size_t(id) * 3] = uint8_t(id % 2 * 255);
        f[size_t(id) * 3 + 1] = uint8_t(id / 2 % 2 * 255);
        f[size_t(id) * 3 + 2] = uint8_t(id / 4 % 2 * 255);
    }
    EXPECT_FALSE(link->send(f));
    EXPECT_EQ(kb.frames(), 0);
    EXPECT_TRUE(kb.device()->outputs().size() == 4u) << "only the four questions";

    // On fewer LEDs the same rich frame goes down the steps until it fits.
    link.reset();
    kb.device()->unplug();
    SimIpi small(*hid, SimIpi::hero68he());
    auto fits = hero68(keysFrom1(100));
    clock.advance(1.1);
    Frame rich(kFrameBytes, 0);
    for (int id = 1; id <= 100; ++id) {
        // 100 exact colours would take 500 bytes. Beside 100 ids there is room for 155 bytes of
        // group heads, at most 38 groups. At step 3 these colours fall into 26 groups, 204 bytes.
        rich[size_t(id) * 3] = uint8_t(id * 2);
        rich[size_t(id) * 3 + 1] = uint8_t(255 - id);
    }
    ASSERT_TRUE(fits->send(rich));
    EXPECT_LE(small.lastPayload().size(), 255u);
    EXPECT_EQ(small.litIds().size(), 100u);
    EXPECT_EQ(small.frames(), 1);
}

}  // namespace
}  // namespace ovik
