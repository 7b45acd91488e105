// A hand-back of the Aurora 80 / PMO P75 cut short: what it owes is kept
// from the entry into sync mode, stays when the quit cannot write it, and is
// written first by the next run, at its take-over or at its launch; a stored
// text the family would never write is set aside unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/aurora80/aurora80_link.h"
#include "drivers/aurora80/sim/sim_aurora80.h"
#include "drivers/driver_log.h"
#include "drivers/common/owed_hand_back.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidResult;
using sim::SimAurora80;
using sim::SimAurora80Profile;

// The two requests that leave sync mode, as the wire table lays them out:
// AA, the command, argument 00 00, length 38, zeros to 64 bytes.
const std::string kEndData = "o 00 AA2F000038" + std::string(118, '0');
const std::string kLeaveSync = "o 00 AA11000038" + std::string(118, '0');
const std::string kOwed = kEndData + "\n" + kLeaveSync;

Bytes request(uint8_t cmd) {
    Bytes b(64, 0);
    b[0] = 0xAA;
    b[1] = cmd;
    b[4] = 0x38;
    return b;
}

class Aurora80OwedTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        Aurora80Link::resetRewriteForTesting();
    }

    std::unique_ptr<Aurora80Link> link(const SimAurora80& kb, bool rewrite, std::string tag) {
        Aurora80Link::Options o;
        o.tag = std::move(tag);
        auto dev = kb.device();
        o.find = [dev] { return dev->ref(); };
        o.leds = 20;
        o.rewrite = rewrite;
        o.time = time;
        o.quitHook = false;
        return std::make_unique<Aurora80Link>(o);
    }
    static std::vector<uint8_t> cmds(const SimAurora80& kb) {
        std::vector<uint8_t> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes[1]);
        return out;
    }
    static Frame red() {
        Frame f(kFrameBytes, 0);
        for (size_t i = 0; i < 60; i += 3) f[i] = 0xFF;
        return f;
    }
    static SimAurora80Profile p75() {
        SimAurora80Profile p;
        p.pid = 0x302B;
        p.product = "PMO P75";
        p.leds = 20;
        p.ownAfterRecord = true;
        return p;
    }

    platform::FakeClock clock{1000.0};
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Aurora80OwedTest, AHandBackCutShortIsFinishedByTheNextTakeOverBeforeItEntersSyncMode) {
    SimAurora80 kb(*hid, {.leds = 20});
    {
        auto l = link(kb, false, "aurora80");
        ASSERT_TRUE(l->send(red()));
        EXPECT_EQ(platform::settings().text("aurora80.pendingBack"), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        l->quit();
        EXPECT_TRUE(log.has("[aurora80] 退出 Ovik:没交还完,下次启动时再交还"));
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_TRUE(kb.inSync());
    EXPECT_EQ(platform::settings().text("aurora80.pendingBack"), kOwed) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    auto next = link(kb, false, "aurora80");
    ASSERT_TRUE(next->send(red()));
    const auto out = kb.device()->outputs();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, request(0x2F));
    EXPECT_EQ(out[1].bytes, request(0x11));
    EXPECT_EQ(out[2].bytes, request(0x10)) << "only then sync mode again";
    EXPECT_TRUE(log.has("[aurora80] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(platform::settings().text("aurora80.pendingBack"), kOwed) << "owed by this run now";

    next->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("aurora80.pendingBack")) << "nothing owed any more";
}

// The P75's hand-back ends with its record written back: the launch does
// both, and a record the keyboard does not give keeps the debt.
TEST_F(Aurora80OwedTest, TheLaunchLeavesSyncModeAndRewritesTheRecordOfTheP75) {
    SimAurora80 kb(*hid, p75());
    const Bytes own = kb.record();
    {
        auto l = link(kb, true, "pmo-p75");
        ASSERT_TRUE(l->send(red()));
        EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed);
        // The requests go out, the record does not come back.
        kb.dropRecordReads(100);
        l->quit();
    }
    EXPECT_FALSE(kb.handedBack()) << "left sync mode, the record not rewritten";
    EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed);

    kb.dropRecordReads(0);
    kb.device()->clearReports();
    clock.advance(30);
    const auto dev = kb.device();
    Aurora80Link::finishOwedAtLaunch(
        "pmo-p75", [dev] { return dev->ref(); }, true, *time);
    // The two requests, then the rewrite: two reads, the write, a read back.
    EXPECT_EQ(cmds(kb),
              (std::vector<uint8_t>{0x2F, 0x11, 0x10, 0x14, 0x14, 0x11, 0x10, 0x14, 0x14, 0x11,
                                    0x10, 0x15, 0x15, 0x11, 0x10, 0x14, 0x14, 0x11}));
    EXPECT_EQ(kb.device()->outputs()[0].bytes, request(0x2F));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.record(), own);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(platform::settings().contains("pmo-p75.pendingBack"));
    EXPECT_TRUE(
        log.has("[pmo-p75] 上次退出没交还完:已原样写回功能信息(灯效 5、亮度 100),读回一致"));
}

// A stop whose rewrite the keyboard did not answer keeps the debt, and so
// does the quit that follows within 20 s and skips the rewrite; one that
// went through owes nothing, but a session after it does: the skip at the
// quit then left the keyboard in the session's colours.
TEST_F(Aurora80OwedTest, ARewriteSkippedWithinTwentySecondsAnswersAsTheOneBefore) {
    SimAurora80 kb(*hid, p75());
    auto l = link(kb, true, "pmo-p75");
    ASSERT_TRUE(l->send(red()));
    kb.dropRecordReads(100);
    l->stopped();
    EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed);
    kb.dropRecordReads(0);
    clock.advance(1);
    ASSERT_TRUE(l->send(red()));
    l->quit();
    EXPECT_EQ(log.count("[pmo-p75] 退出 Ovik:20 秒内刚写回过功能信息,这次不写"), 1);
    EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed)
        << "the record is still owed";
    EXPECT_FALSE(kb.handedBack());

    clock.advance(30);
    auto next = link(kb, true, "pmo-p75");
    ASSERT_TRUE(next->send(red()));
    next->stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("pmo-p75.pendingBack"));
    clock.advance(1);
    ASSERT_TRUE(next->send(red()));
    next->quit();
    EXPECT_EQ(log.count("[pmo-p75] 退出 Ovik:20 秒内刚写回过功能信息,这次不写"), 2);
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed)
        << "the record is owed again after the session";
    EXPECT_EQ(log.count("[pmo-p75] 退出 Ovik:没交还完,下次启动时再交还"), 2);
}

TEST_F(Aurora80OwedTest, TheLaunchKeepsTheDebtWhileTheKeyboardIsAwayOrDoesNotAnswer) {
    SimAurora80 kb(*hid, p75());
    ASSERT_TRUE(kb.leaveTakenOver());
    ASSERT_FALSE(kb.handedBack());
    platform::settings().set("pmo-p75.pendingBack", kOwed);
    const auto dev = kb.device();
    const auto find = [dev] { return dev->ref(); };

    kb.device()->unplug();
    Aurora80Link::finishOwedAtLaunch("pmo-p75", find, true, *time);
    EXPECT_TRUE(log.has("[pmo-p75] 上次退出没交还完,键盘不在,等连上后再交还"));
    EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed);

    kb.device()->plug();
    kb.device()->failWrites(HidResult::timeout);
    Aurora80Link::finishOwedAtLaunch("pmo-p75", find, true, *time);
    EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed);
    EXPECT_FALSE(kb.handedBack());

    // Both requests taken, the record never answered: still owed.
    kb.device()->failWrites(HidResult::ok);
    kb.dropRecordReads(100);
    Aurora80Link::finishOwedAtLaunch("pmo-p75", find, true, *time);
    EXPECT_FALSE(kb.inSync());
    EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack"), kOwed);
}

TEST_F(Aurora80OwedTest, AStoredTextTheFamilyWouldNeverWriteIsSetAsideUnwritten) {
    SimAurora80 kb(*hid, {.leds = 20});
    ASSERT_TRUE(kb.leaveTakenOver());
    const auto dev = kb.device();
    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"the entry into sync mode", "o 00 AA10000038" + std::string(118, '0')},
        {"a leave with a payload byte",
         kEndData + "\no 00 AA11000038" + std::string(116, '0') + "01"},
        {"a feature report", "f 00 AA2F000038" + std::string(118, '0')},
        {"a report id", "o 01 AA2F000038" + std::string(118, '0')},
        {"not a debt at all", "1,zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        kb.device()->clearReports();
        platform::settings().set("aurora80.pendingBack", c.text);
        Aurora80Link::finishOwedAtLaunch(
            "aurora80", [dev] { return dev->ref(); }, false, *time);
        EXPECT_TRUE(kb.device()->outputs().empty());
        EXPECT_EQ(platform::settings().text("aurora80.pendingBack.damaged"), c.text);
        EXPECT_FALSE(platform::settings().contains("aurora80.pendingBack"));
    }
    // A take-over finds it set aside as well, and enters sync mode at once.
    kb.device()->clearReports();
    platform::settings().set("aurora80.pendingBack", "o 00 AA10");
    auto l = link(kb, false, "aurora80");
    ASSERT_TRUE(l->send(red()));
    ASSERT_FALSE(kb.device()->outputs().empty());
    EXPECT_EQ(kb.device()->outputs()[0].bytes, request(0x10));
    EXPECT_EQ(platform::settings().text("aurora80.pendingBack.damaged"), "o 00 AA10");
}

// The launch pays a P75's debt on a thread of its own while the player
// takes the keyboard over: the take-over waits until the launch let go of
// the keyboard, record and all, so the launch's sync bracket never ends the
// player's session; and the quit right after hands the keyboard back.
TEST_F(Aurora80OwedTest, ATakeOverDuringTheLaunchsPaymentWaitsForItAndTheQuitAfterHandsBack) {
    SimAurora80 kb(*hid, p75());
    ASSERT_TRUE(kb.leaveTakenOver());
    platform::settings().set("pmo-p75.pendingBack", kOwed);
    const auto dev = kb.device();

    // The launch stops at its third write (the rewrite's own sync start,
    // after 2F and 11) until the player tried its take-over.
    std::mutex mu;
    std::condition_variable cv;
    bool reached = false, go = false;
    int launchWrites = 0;
    std::thread::id launchThread;
    dev->setWriteGate([&] {
        std::unique_lock lock(mu);
        if (std::this_thread::get_id() != launchThread || ++launchWrites != 3) return HidResult::ok;
        reached = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return go; });
        return HidResult::ok;
    });
    sim::FakeLinkTime launchTime(clock);
    std::thread launch;
    {
        std::lock_guard lock(mu);
        launch = std::thread([&] {
            Aurora80Link::finishOwedAtLaunch(
                "pmo-p75", [dev] { return dev->ref(); }, true, launchTime);
        });
        launchThread = launch.get_id();
    }
    bool inTime = false;
    {
        std::unique_lock lock(mu);
        inTime = cv.wait_for(lock, std::chrono::seconds(10), [&] { return reached; });
    }
    auto l = link(kb, true, "pmo-p75");
    const bool tookOver = inTime && l->send(red());
    {
        std::lock_guard lock(mu);
        go = true;
    }
    cv.notify_all();
    launch.join();
    dev->setWriteGate({});
    ASSERT_TRUE(inTime) << "the launch never got to its rewrite";
    EXPECT_FALSE(tookOver) << "the launch still held the keyboard";
    EXPECT_FALSE(platform::settings().contains("pmo-p75.pendingBack"));

    ASSERT_TRUE(l->send(red()));
    ASSERT_TRUE(l->send(red()));
    clock.advance(1);
    l->quit();

    const auto out = dev->outputs();
    ASSERT_FALSE(out.empty());
    const int launchHandle = out[0].handle;
    const auto linkStart = std::find_if(out.begin(), out.end(),
                                        [&](const auto& r) { return r.handle != launchHandle; });
    ASSERT_NE(linkStart, out.end());
    EXPECT_EQ(linkStart->bytes, request(0x10)) << "the session starts with its own sync start";
    EXPECT_EQ(std::count_if(linkStart, out.end(),
                            [&](const auto& r) { return r.handle == launchHandle; }),
              0)
        << "no launch write between the session's start and its hand-back";
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_EQ(log.count("0F"), 0);
    EXPECT_EQ(log.count("20 秒内刚写回过功能信息"), 0);
    EXPECT_TRUE(log.has("[pmo-p75] 退出 Ovik:已原样写回功能信息(灯效 5、亮度 100),读回一致"));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("pmo-p75.pendingBack"));
}

// A stored text the P75 set aside is no debt of its keyboard: no rewrite
// follows it, and no fresh debt takes its place.
TEST_F(Aurora80OwedTest, TheP75WritesNothingForATextItSetAside) {
    SimAurora80 kb(*hid, p75());
    ASSERT_TRUE(kb.leaveTakenOver());
    const auto dev = kb.device();
    const std::string one = "o 00 AA2F000038" + std::string(118, '0');
    std::string longest = one;
    for (int i = 1; i < 256; ++i) longest += "\n" + one;
    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"the take-over's own entry into sync mode", "o 00 AA10000038" + std::string(118, '0')},
        {"the requests one byte short",
         "o 00 AA2F000038" + std::string(116, '0') + "\no 00 AA11000038" + std::string(116, '0')},
        {"the requests one byte long",
         kEndData + "00\n" + kLeaveSync + "00"},
        {"the requests the other way round", kLeaveSync + "\n" + kEndData},
        {"the longest list", longest},
        {"not a debt at all", "1,zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dev->clearReports();
        Aurora80Link::resetRewriteForTesting();
        platform::settings().remove("pmo-p75.pendingBack.damaged");
        platform::settings().set("pmo-p75.pendingBack", c.text);
        // The rewrite would fail: a text set aside must not get that far.
        kb.dropRecordReads(100);
        Aurora80Link::finishOwedAtLaunch(
            "pmo-p75", [dev] { return dev->ref(); }, true, *time);
        EXPECT_TRUE(dev->outputs().empty());
        EXPECT_EQ(platform::settings().text("pmo-p75.pendingBack.damaged"), c.text);
        EXPECT_FALSE(platform::settings().contains("pmo-p75.pendingBack"));
        EXPECT_EQ(log.count("[pmo-p75] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                            "pmo-p75.pendingBack.damaged)"),
                  int(&c - cases) + 1);
    }
    kb.dropRecordReads(0);
}

// What the settings file holds under the key may be no text at all: it is
// set aside as it is, once, and the take-over then enters sync mode.
TEST_F(Aurora80OwedTest, AValueThatIsNoTextIsSetAsideAsItIs) {
    SimAurora80 kb(*hid, {.leds = 20});
    const QByteArray raw("\xAA\x2F\x00\x00\x38", 5);
    platform::settings().setValue("aurora80.pendingBack", QVariant(raw));
    auto l = link(kb, false, "aurora80");
    ASSERT_TRUE(l->send(red()));
    ASSERT_FALSE(kb.device()->outputs().empty());
    EXPECT_EQ(kb.device()->outputs()[0].bytes, request(0x10));
    EXPECT_EQ(platform::settings().value("aurora80.pendingBack.damaged").toByteArray(), raw);
    EXPECT_EQ(log.count("[aurora80] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                        "aurora80.pendingBack.damaged)"),
              1);
    EXPECT_EQ(platform::settings().text("aurora80.pendingBack"), kOwed) << "this run's own";
}

}  // namespace
}  // namespace ovik
