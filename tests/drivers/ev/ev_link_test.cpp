// The EV links against the simulated EV keyboard for their whole life: the
// software-mode takeover with its backup, acknowledged and timed frames
// byte for byte, effect checks, yielding, the write-back at stop and quit,
// unplugging, silent keyboards and the strict whitelist.
#include "drivers/ev/ev_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "drivers/common/hid_helpers.h"
#include "drivers/driver_log.h"
#include "drivers/ev/ev_mode_link.h"
#include "drivers/ev/sim/sim_ev.h"
#include "drivers/ev/vgn98_link.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"
#include "support/deadline.h"
#include "support/held_latch.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using platform::WillTerminate;
using sim::SimEv;
using sim::SimEvProfile;
using Bytes = std::vector<uint8_t>;

// Builds a test frame whose bytes run from 1 to 251 and are never 0, so a slot the keyboard was
// not sent cannot pass for a drawn one. The seed shifts the values: with seed 1, byte 0 is 29 + 1
// = 30 and byte 56 is (392 + 29) % 251 + 1 = 171, so a packet with a wrong offset or from another
// frame shows up.
Frame pattern(int seed, size_t size = kFrameBytes) {
    Frame f(size);
    for (size_t i = 0; i < size; ++i) f[i] = uint8_t((i * 7 + size_t(seed) * 29) % 251 + 1);
    return f;
}

// The defaults, profile 3 and effect 05, are what the backup text "3,5,64" in the tests stands
// for. Profile 3 rather than 0 also makes a wrong record offset visible, since profile 0 starts at
// offset 0 whatever the stride is.
SimEvProfile lioProfile(int profile = 3, uint8_t effect = 0x05) {
    SimEvProfile s = SimEv::profile("geekelite-lio87");
    s.profile = profile;
    s.effect = effect;
    return s;
}

// The fixture gives a test its own clock, HID service, settings and log. A keyboard is created on
// hid inside the test; links and modes share time, so waits for replies and the pacing pass on the
// fake clock. The fields are built in order: hid and time take the clock and use takes hid, so the
// clock has to stay first and goes last.
class EvLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        WillTerminate::resetForTesting();
        // Backups live in the settings, so a text left by an earlier test would be adopted or
        // written back by the next one. Fresh settings in memory prevent that.
        platform::installSettings(platform::makeMemorySettings());
        EvRegistry::setPrograms([] { return std::vector<std::string>{}; });
        // ModelsAreToldApartByName counts a line that is logged once per refused name, so what was
        // refused before must be forgotten first.
        Vgn98::resetUnknownForTesting();
    }
    void TearDown() override {
        // A mode that ran startup() leaves a quit hook behind in process-wide state; without the
        // reset a later post() could reach a mode of a finished test.
        WillTerminate::resetForTesting();
        EvRegistry::setPrograms({});
    }

    std::shared_ptr<EvSoftModeImpl> mode(const EvLayout& L, const EvStream& s, const char* key,
                                         EvSoftModeImpl::Finder find) {
        return std::make_shared<EvSoftModeImpl>(L, s, key, "test", std::move(find), time);
    }
    // Each call makes a new mode that shares nothing with an earlier one but the settings and the
    // keyboard. That is how a test plays the next process: only the text under lio87.pendingMode
    // carries over.
    std::shared_ptr<EvSoftModeImpl> lioMode() {
        return mode(EvLayout::lio87(), EvStream::lio87(), "lio87.pendingMode",
                    [] { return Lio87::iface(); });
    }
    static std::vector<Bytes> outputs(const SimEv& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
    // A missing key reads as "", so an expected "" means that the backup was cleared or was never
    // made.
    static std::string stored(const std::string& key) { return platform::settings().text(key, ""); }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

// Two channels listen on one open handle. Input reaches both queues, and emptying, asking on or
// finishing one must not disturb the other.
TEST_F(EvLinkTest, ChannelQueuesShortReportsWithTheirIdAndFeedsEveryChannel) {
    SimEv kb(*hid, lioProfile());
    auto h = platform::hidOpen(kb.device()->ref());
    ASSERT_TRUE(h);
    EvIO a(h, {}, time);
    EvIO b(h, {}, time);
    kb.device()->pushInput(Bytes(64, 0x04));
    Bytes shortReport(63, 0x12);
    kb.device()->pushInput(shortReport);
    // The pushed reports are handed to the channels when the run loop turns, so it has to run
    // before the queues are looked at.
    time->runLoop(0);
    ASSERT_TRUE(a.first());
    EXPECT_EQ(a.first()->size(), 64u);
    a.clear();
    ASSERT_TRUE(b.first());
    b.drain();
    EXPECT_FALSE(b.first());
    // A question on one channel leaves the other's queue alone.
    const auto reply = a.q(Lio87Proto::readPkt(1, 0), "读当前配置号", 0.6, true);
    ASSERT_TRUE(reply);
    // The data follows the eight header bytes, so [8] is the first byte read: the current profile,
    // 3 from lioProfile.
    EXPECT_EQ((*reply)[8], 3);
    // The answer to the question on a was fed to b as well, which drained its queue just before.
    EXPECT_TRUE(b.first());
    b.finish();
    kb.device()->pushInput(Bytes(64, 0x04));
    time->runLoop(0);
    // Removes whatever was still queued, so that the check after the next push tells only whether
    // a finished channel is fed.
    b.clear();
    kb.device()->pushInput(Bytes(64, 0x04));
    time->runLoop(0);
    EXPECT_FALSE(b.first());
    a.finish();
}

// Follows one whole life of the acknowledged stream: the first send reads the record, stores the
// backup, writes FE and then streams; release only lets go of the mode, and endNow writes the old
// effect back and clears the backup.
TEST_F(EvLinkTest, TakeoverBacksUpFirstWritesSoftwareModeAndStreamsAcknowledged) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    Vgn98Link link(m, time);
    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    // The text is profile, effect in decimal and record length. The length ties the backup to the
    // layout it was made with.
    EXPECT_EQ(stored("lio87.pendingMode"), "3,5,64");
    EXPECT_EQ(kb.effect(), 0xFE);
    EXPECT_TRUE(m->held);
    EXPECT_EQ(m->fe(), 3);
    EXPECT_EQ(kb.begins(), 1);
    // The first record byte names the profile and must survive the write, as only the effect byte
    // [1] may change.
    EXPECT_EQ(kb.record(3)[0], 3);
    EXPECT_TRUE(log.has("[lio87] 切软件模式:配置 3,原灯效 05 → 新灯效 FE"));
    EXPECT_TRUE(log.has("[lio87] 读回核对一致"));
    EXPECT_TRUE(log.has("[lio87] 软件模式已开(配置 3,原灯效 05)"));

    // The first frame went out as five 0x12 packets of the 261-byte frame.
    std::vector<Bytes> stream;
    for (const auto& o : outputs(kb)) {
        // Byte [3] is the command. The takeover's own reads and writes are among the outputs too
        // and are left out here.
        if (o[3] == 0x12) stream.push_back(o);
    }
    ASSERT_EQ(stream.size(), 5u);
    for (size_t i = 0; i < stream.size(); ++i) {
        // The offset is stored low byte first: 0, 56, 112, 168 and 224 for the five packets.
        EXPECT_EQ(stream[i][5] | (stream[i][6] << 8), int(i * 56));
        // A packet has room for 56 data bytes behind its 8 header bytes. The 87 LEDs need 261
        // bytes: four full packets make 224, and 37 remain for the last.
        EXPECT_EQ(stream[i][4], i < 4 ? 56 : 37);
        EXPECT_EQ(stream[i][8], f[i * 56]);
    }
    // Only the first 87 * 3 bytes of the larger frame are sent; the rest has no LED on this board.
    EXPECT_EQ(kb.slotColors(87), Bytes(f.begin(), f.begin() + 261));
    EXPECT_EQ(kb.badPackets(), 0);

    // Unchanged frames are written too.
    kb.device()->clearReports();
    ASSERT_TRUE(link.send(f));
    // Exactly the five stream packets: the mode is already held and the next effect check is not
    // due, so no read or write is mixed in.
    EXPECT_EQ(kb.device()->outputs().size(), 5u);

    // Release keeps software mode; the stop writes the effect back.
    link.release();
    EXPECT_TRUE(log.has("[lio87] 停止发送(保持 0xFE,原灯效 05 还存着,真正停了才写回)"));
    EXPECT_FALSE(m->held);
    EXPECT_EQ(kb.effect(), 0xFE);
    // Has to come after release(): while a link still holds the mode, endNow writes nothing.
    m->endNow("停止灯效");
    EXPECT_EQ(kb.effect(), 0x05);
    EXPECT_EQ(stored("lio87.pendingMode"), "");
    EXPECT_TRUE(log.has("[lio87] 停止灯效:写回原灯效 05"));
    EXPECT_TRUE(kb.handedBack());
}

// endNow without a release before it: the link is still streaming, so writing 05 back would pull
// the keyboard out of software mode under it. The backup stays for a later stop.
TEST_F(EvLinkTest, EndWhileHeldWritesNothingAndTheBackupWaits) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    m->endNow("停止灯效");
    EXPECT_EQ(kb.effect(), 0xFE);
    EXPECT_EQ(stored("lio87.pendingMode"), "3,5,64");
}

// Effect FE at the first look means that the real effect can't be read from the keyboard any more.
// Without a backup the link streams but does not hold the mode, as there is nothing to give back;
// with a backup for the same profile it adopts the stored effect.
TEST_F(EvLinkTest, AKeyboardAlreadyInSoftwareModeIsAdoptedOnlyWithItsBackup) {
    SimEv kb(*hid, lioProfile(3, 0xFE));
    {
        auto m = lioMode();
        Vgn98Link link(m, time);
        ASSERT_TRUE(link.send(pattern(1)));
        // No write in either half: the record already says FE, so streaming can start at once.
        EXPECT_EQ(kb.writes(), 0);
        EXPECT_EQ(m->fe(), 3);
        EXPECT_FALSE(m->held);
        EXPECT_TRUE(log.has("[lio87] 键盘已是 0xFE,照推"));
        link.release();
    }
    platform::settings().set("lio87.pendingMode", "3,5,64");
    auto m = lioMode();
    Vgn98Link link(m, time);
    clock.advance(2);
    ASSERT_TRUE(link.send(pattern(2)));
    EXPECT_EQ(kb.writes(), 0);
    EXPECT_TRUE(m->held);
    EXPECT_TRUE(log.has("[lio87] 键盘已经是 0xFE(上次没写回),原灯效按存下的 05"));
    link.release();
    m->endNow("停止灯效");
    // The 05 comes from the stored text alone; this keyboard never reported it.
    EXPECT_EQ(kb.effect(), 0x05);
}

// The keyboard shows 07 and not FE, so it left software mode after the backup was made and 05 is
// out of date. The takeover stores 07 instead; keeping 05 would give back the wrong effect at
// stop.
TEST_F(EvLinkTest, ANewEffectReplacesAnOldBackup) {
    SimEv kb(*hid, lioProfile(3, 0x07));
    platform::settings().set("lio87.pendingMode", "3,5,64");
    auto m = lioMode();
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(stored("lio87.pendingMode"), "3,7,64");
    EXPECT_EQ(log.count("存过的原灯效 05(配置 3)作废"), 1);
}

// A text that does not parse must not be used for a write-back, but it may be the only trace of
// the old effect. So it is moved to another key, unchanged, and the normal key is free for a new
// backup.
TEST_F(EvLinkTest, ADamagedBackupIsKeptAsideNotLost) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    platform::settings().set("lio87.pendingMode", "3,5,6x");
    auto m = lioMode();
    EXPECT_FALSE(m->pending());
    EXPECT_EQ(stored("lio87.pendingMode"), "");
    bool aside = false;
    for (const auto& k : platform::settings().keys()) {
        // rfind with position 0 tests for the prefix only; the rest of the key is not fixed, so
        // the test searches the keys for it.
        if (k.rfind("lio87.pendingMode.damaged.", 0) == 0) {
            aside = true;
            EXPECT_EQ(stored(k), "3,5,6x");
        }
    }
    EXPECT_TRUE(aside);
}

// The periodic check finds 03 where the takeover had written FE, so someone chose an effect at the
// keyboard. The link then yields: it drops the backup, since 05 is no longer what the user wants,
// and sends nothing more.
TEST_F(EvLinkTest, TheUserPickingAnEffectWinsOverTheStream) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    kb.setEffect(0x03);
    clock.advance(6);  // past the check interval
    ASSERT_TRUE(link.send(pattern(2)));
    EXPECT_TRUE(m->yielded);
    EXPECT_EQ(stored("lio87.pendingMode"), "");
    kb.device()->clearReports();
    // send still returns true while yielded, so the caller doesn't take it for a lost device.
    // Nothing goes out, and the log line comes once, not per frame.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(link.send(pattern(3 + i)));
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_EQ(log.count("[lio87] 已让给键盘自己的灯效,不推"), 1);
    link.release();
    m->endNow("停止灯效");
    // With no backup left, endNow has nothing to write and 03 stays. It does clear yielded.
    EXPECT_EQ(kb.effect(), 0x03);
    EXPECT_FALSE(m->yielded);
}

// Each of the first five frames waits 300 ms for the answer to its first packet and is given up.
// After the fifth miss the link stops waiting and paces the packets by time, 1 ms apart.
TEST_F(EvLinkTest, AKeyboardThatNeverAcknowledgesFallsBackToTimedPackets) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    kb.setAcks(false);
    auto m = lioMode();
    Vgn98Link link(m, time);
    // An abandoned frame still counts as sent: send returns true, because the device is there and
    // the next frame may get through.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(link.send(pattern(i)));
    EXPECT_FALSE(link.acking());
    EXPECT_EQ(log.count("这一帧放弃:第 1 包 300ms 没等到回包,下一帧照常"), 5);
    EXPECT_EQ(log.count("改回不等回包、包间 1ms 的发法"), 1);
    kb.device()->clearReports();
    const Frame f = pattern(9);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.slotColors(87), Bytes(f.begin(), f.begin() + 261));
}

TEST_F(EvLinkTest, AnswersWithoutTheOffsetNeverCountAndTheStreamGoesOnUnacknowledged) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    kb.setAckWithoutOffset(true);
    auto m = lioMode();
    Vgn98Link link(m, time);
    // Each frame ends at its first packet, whose answer lacks the offset:
    // one miss a frame, so the five-frame fallback comes before the eighth.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(link.send(pattern(i)));
    EXPECT_FALSE(link.acking());
    // The misses do not loosen the matching: an answer whose offset differs stays refused, and the
    // link gives up waiting instead.
    EXPECT_TRUE(link.strictOffsets());
    EXPECT_EQ(log.count("没等到回包,下一帧照常"), 5);
    const Frame f = pattern(7);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.slotColors(87), Bytes(f.begin(), f.begin() + 261));
}

// An error status differs from a missing answer: the frame ends at the packet concerned and the
// stream pauses for 200 ms, but the link goes on asking for answers afterwards.
TEST_F(EvLinkTest, AnErrorAnswerAbandonsTheFrameAndBacksOff) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    // The packet index counts from 0 and the log counts from 1, so index 2 is the third packet in
    // the message. Index -1 below turns the error off.
    kb.setAckStatus(2, 0xFF);
    ASSERT_TRUE(link.send(pattern(2)));
    EXPECT_TRUE(log.has("[lio87] 这一帧放弃:第 3 包回包状态 FF,停 200ms 再推"));
    kb.setAckStatus(-1, 0);
    kb.device()->clearReports();
    // The next frame falls inside the back-off: nothing goes out.
    ASSERT_TRUE(link.send(pattern(3)));
    EXPECT_TRUE(kb.device()->outputs().empty());
    // 0.3 s is past the 200 ms pause, so the next frame goes out whole.
    clock.advance(0.3);
    const Frame f = pattern(4);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.slotColors(87), Bytes(f.begin(), f.begin() + 261));
}

// The quit comes while the link still holds the mode. Unlike a plain stop, it writes the effect
// back all the same, as no later release can be counted on.
TEST_F(EvLinkTest, QuitGivesTheEffectBackAndStopsFrames) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    m->startup();
    m->startup();  // one quit hook only
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    WillTerminate::post();
    EXPECT_EQ(kb.effect(), 0x05);
    EXPECT_EQ(log.count("[lio87] 退出 Ovik:写回原灯效 05"), 1);
    kb.device()->clearReports();
    // Refused after the quit; a frame let through here would take the keyboard over again just
    // after its effect was given back.
    EXPECT_FALSE(link.send(pattern(2)));
    EXPECT_TRUE(kb.device()->outputs().empty());
}

// A write-back held in the middle of its exchange keeps neither a take-over
// nor the quit waiting: the take-over comes back at once without asking the
// keyboard and takes it once the write-back ended; the quit leaves the
// write-back to the one on its way.
TEST_F(EvLinkTest, AHeldWriteBackKeepsTheTakeoverAndTheQuitFree) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    link.release();
    ASSERT_EQ(kb.effect(), 0xFE);
    clock.advance(1.5);  // the link may open again

    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    // The first function lets the latch go, the second is the thread's work. The thread is
    // declared after the latch and so is destroyed before it; without the release, a failed
    // assertion would leave the join waiting for a held write-back.
    testing_support::JoinedThread stop([&] { latch->release(); }, [&] { m->endNow("停止灯效"); });
    // The write-back must be inside its exchange before the others start, or the take-over could
    // get to the keyboard first and nothing would be contended.
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the write-back waits on the latch";

    // Starts as true so that the false checked below can only come from send.
    bool sent = true;
    testing_support::HeldAsker player(*latch, [&] { sent = link.send(pattern(2)); });
    // Noted while the latch is still closed. After the release everything returns, and the answer
    // would prove nothing.
    const bool playerReturned = player.returned();
    testing_support::HeldAsker quit(*latch, [&] { m->endNow("退出 Ovik"); });
    const bool quitReturned = quit.returned();
    const size_t waiting = latch->waiting();
    latch->release();
    // sent is written on the player's thread, so the threads are joined before it is read.
    stop.join();
    player.join();
    quit.join();
    // The second takeover and its write-back below run on this thread, where nobody would open a
    // latch.
    hid->setLatch(nullptr);
    EXPECT_TRUE(playerReturned) << "the take-over waited for the write-back";
    EXPECT_TRUE(quitReturned) << "the quit waited for the write-back";
    EXPECT_EQ(waiting, 1u) << "only the write-back was held";
    EXPECT_FALSE(sent) << "no frame before the keyboard is taken over";
    EXPECT_TRUE(log.has("[lio87] 正在和键盘通信,稍后再切软件模式"));
    EXPECT_TRUE(log.has("[lio87] 退出 Ovik:正在和键盘通信,这次不写回(原灯效还存着)"));
    EXPECT_EQ(kb.effect(), 0x05) << "the write-back on its way ended";
    EXPECT_EQ(stored("lio87.pendingMode"), "");

    clock.advance(1.5);
    ASSERT_TRUE(link.send(pattern(3)));
    EXPECT_EQ(kb.effect(), 0xFE) << "taken over once the write-back ended";
    EXPECT_EQ(stored("lio87.pendingMode"), "3,5,64");
    link.release();
    m->endNow("停止灯效");
    EXPECT_EQ(kb.effect(), 0x05);
}

// The link has been released and a backup exists, so only keepForRestart stops the write-back
// here. The backup must stay with FE, or the next process could not adopt the keyboard.
TEST_F(EvLinkTest, KeepForRestartLeavesSoftwareModeAndTheBackup) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    m->keepForRestart = true;
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    link.release();
    m->endNow("退出 Ovik");
    EXPECT_EQ(kb.effect(), 0xFE);
    EXPECT_EQ(stored("lio87.pendingMode"), "3,5,64");
}

// A write-back that can't reach the keyboard keeps its backup. The next launch then writes the
// effect from the stored text, without a link or a frame.
TEST_F(EvLinkTest, UnpluggedAtStopTheBackupStaysForTheNextLaunch) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    {
        Vgn98Link link(m, time);
        ASSERT_TRUE(link.send(pattern(1)));
        link.release();
    }
    kb.device()->unplug();
    m->endNow("停止灯效");
    EXPECT_TRUE(log.has("[lio87] 停止灯效:存着原灯效 05 没写回,键盘没插(有线),下次再写"));
    EXPECT_EQ(stored("lio87.pendingMode"), "3,5,64");
    kb.device()->plug();
    // Made only after the keyboard is plugged in again; it knows the old effect from the settings,
    // not from the first mode.
    auto next = lioMode();  // the next process
    next->restoreAtLaunch();
    EXPECT_EQ(kb.effect(), 0x05);
    EXPECT_EQ(stored("lio87.pendingMode"), "");
}

// One failed write is enough to drop the open device and make send return false. Later sends look
// for the interface again and must not fill the log while it is gone.
TEST_F(EvLinkTest, AWriteFailureDropsTheDeviceAndAMissingOneIsLoggedOnce) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    kb.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(link.send(pattern(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(log.count("[lio87] 发送失败 E"), 1);
    kb.device()->unplug();
    // A hundred sends spread over a second, as a running stream would make them, against a single
    // log line.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(link.send(pattern(3)));
        clock.advance(0.01);
    }
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口(要用有线连接)"), 1);
}

// This layout reads and writes a 56-byte record, hence "0,4,56", and sends no begin packet even
// for the takeover. The frame covers 128 LEDs, so all of its 384 bytes must arrive.
TEST_F(EvLinkTest, ZeroEightySevenStreamsTimedPacketsWithoutBeginOrEnd) {
    SimEv kb(*hid, SimEv::profile("atk-z87"));
    auto m = mode(EvLayout::z87(), EvStream::z87(), "z87.pendingMode",
                  [] { return AtkZ87::iface(false); });
    Vgn98Link link(m, time);
    const Frame f = pattern(5);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.begins(), 0);
    EXPECT_EQ(stored("z87.pendingMode"), "0,4,56");
    EXPECT_EQ(kb.slotColors(128), Bytes(f.begin(), f.end()));
    link.release();
    m->endNow("停止灯效");
    EXPECT_EQ(kb.effect(), 0x04);
}

// The plain stream's statistics: one line for each of the first three
// windows of 10 s, with the time per frame, the gaps and the pacing's wait.
TEST_F(EvLinkTest, RainySeventyFiveLogsItsFirstThreeWindowsOfTenSeconds) {
    SimEv kb(*hid, SimEv::profile("wobkey-rainy75"));
    auto link = Vgn98Link::rainy75(time);
    // Frame 0 opens the first window and frame 10 closes it; frames 20 and 30 close the next two.
    // The fourth ends at frame 40, within the 45 frames, and must not be logged.
    for (int i = 0; i < 45; ++i) {
        ASSERT_TRUE(link->send(pattern(i))) << i;
        clock.advance(1.0);
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("10 秒统计") != std::string::npos)
            stats.push_back(line.substr(0, line.find(";Ovik CPU")));
    // Each line without its tail (the program's CPU share). The first window counts the frame at its start too, whose gap
    // from no frame before is none.
    const std::string head = "[rainy75] 10 秒统计:发了 ";
    // 384 bytes make seven packets at 1 ms each, so a frame takes 7 ms, and with the second
    // between sends the gap is 1007 ms.
    const std::string sent = ",每帧发送平均 7.0ms、最长 7.0ms;帧间隔平均 ";
    const std::string wait = ";卡节奏平均等 0.0ms";
    // The first average counts the missing gap as 0: ten gaps of 1007 ms over eleven frames give
    // 10070 / 11 = 915.5 ms. The later windows have ten frames and ten gaps.
    EXPECT_EQ(stats, (std::vector<std::string>{
                         head + "11 帧(1.1 帧/秒)" + sent + "915.5ms、最长 1007.0ms" + wait,
                         head + "10 帧(1.0 帧/秒)" + sent + "1007.0ms、最长 1007.0ms" + wait,
                         head + "10 帧(1.0 帧/秒)" + sent + "1007.0ms、最长 1007.0ms" + wait,
                     }));
}

// The acknowledged stream's statistics: a window of 10 s starts with the
// first frame after the open and ends with the first frame 10 s on; each of
// the first six windows gives a line, later ones only when a frame was
// abandoned in them.
TEST_F(EvLinkTest, TheAcknowledgedStreamLogsSixWindowsThenOnlyThoseThatAbandonedAFrame) {
    SimEv kb(*hid, lioProfile(3, 0x05));
    auto m = lioMode();
    Vgn98Link link(m, time);
    // The windows end at frames 10, 20 and so on. Frame 3 falls in the first, 61 to 70 form the
    // silent seventh, and frame 75 makes the eighth, 71 to 80, speak again. The ninth is still
    // open at frame 85.
    for (int i = 0; i < 86; ++i) {
        // An error answer to the third packet of frames 3 and 75.
        kb.setAckStatus(i == 3 || i == 75 ? 2 : -1, 0xFF);
        ASSERT_TRUE(link.send(pattern(i))) << i;
        clock.advance(1.0);
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("10 秒统计(一问一答)") != std::string::npos)
            stats.push_back(line.substr(0, line.find(";Ovik CPU")));
    // Each line without its tail (the program's CPU share). The first
    // window holds eleven frames: the one that began it too, whose gap from
    // no frame before is none. An abandoned frame's answers up to the error
    // count in the latencies. The seventh window, all complete, stays silent.
    const std::string head = "[lio87] 10 秒统计(一问一答):完整 ";
    const std::string latency = ";每包回包延迟 平均 2.00ms、p95 2.00ms、最长 2.00ms(";
    const std::string tail = "ms、最长 1017.0ms;按偏移配对";
    // Five answers of 2 ms make 10 ms a frame, so the usual gap is 1010 ms. Eight such gaps and
    // two of 1017 ms add up to 10114 ms, an average of 1011.4.
    const std::string whole = "10 帧(1.0 帧/秒)、放弃 0 帧(超时 0、回包出错 0)" + latency +
                              "50 包);每帧发送平均 10.0ms、最长 10.0ms;帧间隔平均 1011.4" + tail;
    // An abandoned frame has three answers and takes 6 ms. The first window so has 10 * 5 + 3 = 53
    // packets and (100 + 6) / 11 = 9.6 ms a frame; the last has 9 * 5 + 3 = 48 packets and 96 / 10
    // = 9.6 ms.
    EXPECT_EQ(stats, (std::vector<std::string>{
                         head + "10 帧(1.0 帧/秒)、放弃 1 帧(超时 0、回包出错 1)" + latency +
                             "53 包);每帧发送平均 9.6ms、最长 10.0ms;帧间隔平均 919.1" + tail,
                         head + whole,
                         head + whole,
                         head + whole,
                         head + whole,
                         head + whole,
                         head + "9 帧(0.9 帧/秒)、放弃 1 帧(超时 0、回包出错 1)" + latency +
                             "48 包);每帧发送平均 9.6ms、最长 10.0ms;帧间隔平均 1011.0" + tail,
                     }));
}

// This layout keeps the whole 39-byte record as hex next to the short backup text, and the
// write-back sends that record. Both texts have to agree before anything is written.
TEST_F(EvLinkTest, CrushEightyWritesOnlyItsStoredRecord) {
    SimEvProfile s = SimEv::profile("geekelite-lio87");
    s.product = "Telink Crush-80";
    s.recLen = 39;
    s.stride = 39;
    s.profile = 0;
    s.effect = 0x06;
    s.leds = 128;
    s.acks = false;
    SimEv kb(*hid, s);
    // Taken before the takeover, as the stored hex and the final write-back are both compared with
    // the untouched record.
    const Bytes before = kb.record(0);
    auto m = mode(EvLayout::crush80(), EvStream::crush80(), "crush80.pendingMode",
                  [] { return Crush80::iface(); });
    Vgn98Link link(m, time);
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(kb.effect(), 0xFE);
    EXPECT_EQ(stored("crush80.pendingRec"), Lio87Proto::hex(before));
    link.release();
    // A stored record that no longer matches its effect is never written.
    platform::settings().set("crush80.pendingRec",
                             Lio87Proto::hex(Lio87Proto::withMode(before, 9)));
    // The stored record now says effect 9 while the backup says 6. endNow writes neither, and the
    // backup stays, so the stop can be repeated once the texts agree.
    m->endNow("停止灯效");
    EXPECT_EQ(kb.effect(), 0xFE);
    EXPECT_EQ(stored("crush80.pendingMode"), "0,6,39");
    platform::settings().set("crush80.pendingRec", Lio87Proto::hex(before));
    m->endNow("停止灯效");
    EXPECT_EQ(kb.record(0), before);
    EXPECT_EQ(stored("crush80.pendingRec"), "");
}

// This link has no mode object. It skips a frame equal to the last one, but repeats it after a
// while, and it mixes the Caps Lock lamp in before it compares.
TEST_F(EvLinkTest, RainySkipsUnchangedFramesAndLightsCapsLock) {
    SimEv kb(*hid, SimEv::profile("wobkey-rainy75"));
    auto link = Vgn98Link::rainy75(time);
    bool caps = false;
    link->setCapsLock([&caps] { return caps; });
    const Frame f = pattern(1);
    ASSERT_TRUE(link->send(f));
    // 384 bytes split into six packets of 56 and one of 48.
    EXPECT_EQ(kb.device()->outputs().size(), 7u);
    EXPECT_EQ(kb.slotColors(128), Bytes(f.begin(), f.end()));
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), 7u);
    clock.advance(0.3);
    ASSERT_TRUE(link->send(f));
    // 0.3 s after the last transmission the same frame is sent again: seven more packets.
    EXPECT_EQ(kb.device()->outputs().size(), 14u);
    caps = true;
    // The frame is the same and no time has passed, yet it goes out, because the lamp changes what
    // the keyboard should show.
    ASSERT_TRUE(link->send(f));
    const Bytes shown = kb.slotColors(128);
    // Bytes 135 to 137 belong to LED 45 (45 * 3 = 135); the lamp sets its first and third colour
    // byte to full.
    EXPECT_EQ(shown[135], 255);
    EXPECT_EQ(shown[137], 255);
    link->release();
    EXPECT_TRUE(kb.handedBack());
}

// The five interfaces have the same ids, page and usage, so only the product name can tell the
// models apart. The names vary in case and wording on purpose.
TEST_F(EvLinkTest, ModelsAreToldApartByName) {
    const auto names = [] {
        return std::vector<std::pair<std::string, uint32_t>>{{"VGN V98PRO V2", 0x5055},
                                                             {"V98Pro RECCAZR", 0x5055},
                                                             {"GeekElite Leo87", 0x5055},
                                                             {"rdr telink crush 80", 0x5055},
                                                             {"ATK V75X", 0x5055}};
    }();
    for (const auto& [n, pid] : names) {
        hid->add({.vendorId = 0x320F,
                  .productId = pid,
                  .product = n,
                  .usagePage = 0xFF1C,
                  .usage = 0x92});
    }
    ASSERT_TRUE(Vgn98::iface(true));
    EXPECT_EQ(HidHelpers::product(Vgn98::iface(true)), "VGN V98PRO V2");
    EXPECT_FALSE(Vgn98::iface(false));
    EXPECT_EQ(HidHelpers::product(Lio87::iface()), "GeekElite Leo87");
    EXPECT_EQ(HidHelpers::product(Crush80::iface()), "rdr telink crush 80");
    EXPECT_EQ(HidHelpers::product(AtkV75x::iface()), "ATK V75X");
    EXPECT_EQ(log.count("不是 VGN V98Pro"), 1);  // RECCAZR, once
    EXPECT_FALSE(AtkZ87::isWired("ATK Z87 2.4G Dongle", false));
    EXPECT_TRUE(AtkZ87::isWired("ATK Z87 Pro V2", true));
    EXPECT_FALSE(AtkZ87::isWired("ATK Z87 Pro V2", false));
    Bytes f(240, 0);
    // Each byte holds its own index, so a copied value tells which LED it came from: LED 78 must
    // show the bytes of LED 13, starting with 39, and LED 79 those of LED 14.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i);
    Vgn98::fillTwins(f);
    EXPECT_EQ(f[78 * 3], 13 * 3);
    EXPECT_EQ(f[79 * 3 + 2], 14 * 3 + 2);
    // The lamp needs bytes 135 to 137, and 137 bytes end one short of that. The frame must be left
    // as it is, not written past its end.
    Bytes g(137, 1);
    Rainy75::capsLamp(g, true);
    EXPECT_EQ(g[135], 1);
}

// Models driven through software mode have one shared controller, found by id; the Rainy 75 has
// none, as its link works without a mode.
TEST_F(EvLinkTest, RegistryHandsOutOneControllerPerModel) {
    EXPECT_EQ(EvRegistry::of("vgn98"), EvRegistry::all()[2]);
    EXPECT_FALSE(EvRegistry::of("vgn98v2"));
    EXPECT_FALSE(EvRegistry::of("wobkey-rainy75"));
    // The V2 has a tag of its own and so its own log lines, but it streams as many LEDs as the
    // Z87.
    EXPECT_EQ(EvRegistry::of("atk-z87v2")->L().tag, "z87v2");
    EXPECT_EQ(EvRegistry::of("atk-z87v2")->stream().leds, EvStream::z87().leds);
    EvRegistry::setPrograms([] {
        return std::vector<std::string>{"AudioRecord", "", "game-power-service", ""};
    });
    EvRegistry::officialRunning();
    // Empty names are skipped, and the hits are joined in one text with the .exe suffix, even
    // though the process list gave them without it.
    EXPECT_EQ(EvRegistry::officialSeen(), "AudioRecord.exe、game-power-service.exe");
    EvRegistry::setPrograms([] { return std::vector<std::string>{"bash", "bash"}; });
    EvRegistry::officialRunning();
    // A new look replaces the old result, so programs that have ended are not reported any longer.
    EXPECT_FALSE(EvRegistry::officialSeen());
}

}  // namespace
}  // namespace ovik
