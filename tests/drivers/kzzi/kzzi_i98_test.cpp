// The KZZI i98: its reports byte for byte, the identity check, the frame
// clock, the link against the simulated keyboard, and its catalogue entry.
#include "drivers/kzzi/kzzi_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/board_list.h"
#include "boards/key_activity.h"
#include "drivers/common/iface_gate.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/driver_log.h"
#include "drivers/kzzi/kzzi_catalog.h"
#include "drivers/kzzi/sim/sim_kzzi.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimKzzi;

TEST(KzziI98Codec, ReportsByteForByte) {
    const Bytes q82 = KzziI98::query(0x82);
    ASSERT_EQ(q82.size(), 520u);
    EXPECT_EQ(Bytes(q82.begin(), q82.begin() + 8), (Bytes{6, 0x82, 1, 0, 1, 0, 0x0A, 0}));
    const Bytes q83 = KzziI98::query(0x83);
    EXPECT_EQ(Bytes(q83.begin(), q83.begin() + 8), (Bytes{6, 0x83, 0, 0, 1, 0, 0xF8, 0x01}));
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i + 1);
    const Bytes c = KzziI98::pack(f);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 8), (Bytes{6, 0x08, 0, 0, 1, 0, 0x7A, 0x01}));
    EXPECT_EQ(Bytes(c.begin() + 8, c.begin() + 386), Bytes(f.begin(), f.begin() + 378));
    EXPECT_TRUE(std::all_of(c.begin() + 386, c.end(), [](uint8_t v) { return v == 0; }));
    Bytes r82(18, 0);
    std::copy_n(q82.begin(), 8, r82.begin());
    r82[16] = 0x10;
    r82[17] = 0x09;
    Bytes r83(512, 0);
    std::copy_n(q83.begin(), 8, r83.begin());
    r83[11] = 0x29;
    EXPECT_TRUE(KzziI98::identity(r82, r83));
    EXPECT_FALSE(KzziI98::identity(Bytes(r82.begin(), r82.begin() + 17), r83));
    Bytes r83b = r83;
    r83b[11] = 0x28;
    EXPECT_FALSE(KzziI98::identity(r82, r83b));
    EXPECT_TRUE(KzziI98::nameOK(" kzzi-I98\n"));
    EXPECT_FALSE(KzziI98::nameOK("kzzi-i98 pro"));
}

class KzziLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        ByGate::clearForTesting();
        KzziI98::resetForTesting();
        // The last key long ago: nobody types.
        activity.touch(KzziI98::tag);
        keysClock.advance(100);
    }
    void TearDown() override {
        ByGate::clearForTesting();
        platform::WillTerminate::resetForTesting();
    }

    std::unique_ptr<I98Link> link() {
        return std::make_unique<I98Link>(time, &activity);
    }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
    // The keys' own clock, apart from the link's: only touches and these
    // steps move the idle time.
    FakeClock keysClock{1000};
    KeyActivity activity{keysClock};
};

// The i98 shares its interface with the other keyboards of its ids: while
// another user (a model read) is in the middle of an exchange with it, the
// link neither waits nor faults. A take-over then writes nothing and tries
// again at the next frame; a frame is left out and the next one goes.
TEST_F(KzziLinkTest, AnotherUsersExchangeLeavesTheTakeOverAndAFrameForLaterWithoutWaiting) {
    SimKzzi kb(*hid);
    auto l = link();
    Frame f(kFrameBytes, 0x11);
    {
        const auto turn = ByGate::exchanges().tryTake(kb.device()->ref());
        ASSERT_TRUE(turn);
        EXPECT_FALSE(l->send(f));
        EXPECT_EQ(kb.queries(), 0) << "no identity query during the other exchange";
        EXPECT_EQ(kb.frames(), 0);
        EXPECT_FALSE(l->faulted());
    }
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.queries(), 2);
    EXPECT_EQ(kb.frames(), 1);
    clock.advance(0.1);
    Frame g(kFrameBytes, 0x22);
    {
        const auto turn = ByGate::exchanges().tryTake(kb.device()->ref());
        ASSERT_TRUE(turn);
        EXPECT_TRUE(l->send(g));
        EXPECT_EQ(kb.frames(), 1) << "nothing written during the other exchange";
    }
    clock.advance(0.1);
    ASSERT_TRUE(l->send(g));
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_EQ(kb.slotColors(126), Bytes(378, 0x22));
    EXPECT_FALSE(l->faulted());
    l->release();
}

TEST_F(KzziLinkTest, IdentityThenOneReportPerFrameAndUnchangedSkips) {
    SimKzzi kb(*hid);
    auto l = link();
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3);
    ASSERT_TRUE(l->send(f));
    EXPECT_TRUE(l->connected());
    EXPECT_EQ(kb.queries(), 2);
    EXPECT_EQ(kb.slotColors(126), Bytes(f.begin(), f.begin() + 378));
    EXPECT_EQ(ByGate::owner(kb.device()->ref()), std::string("kzzi-i98"));
    clock.advance(0.1);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.frames(), 1);
    clock.advance(0.25);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.frames(), 2);
    l->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(ByGate::owner(kb.device()->ref()));
    EXPECT_EQ(kb.badReports(), 0);
}

TEST_F(KzziLinkTest, AnotherBuildIsRefusedForTheWholeRun) {
    sim::SimKzziProfile profile;
    profile.build[1] = 0x08;
    SimKzzi kb(*hid, profile);
    auto l = link();
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 5)));
    EXPECT_TRUE(log.has("[kzzi-i98] B10.09/126槽身份不匹配，停止，未发颜色"));
    EXPECT_FALSE(l->connected());
    kb.device()->unplug();
    kb.device()->plug();
    clock.advance(5);
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 5)));
    EXPECT_EQ(kb.queries(), 2);
    EXPECT_EQ(kb.frames(), 0);
}

TEST_F(KzziLinkTest, AFailedWriteStopsForGood) {
    SimKzzi kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 5)));
    kb.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 6)));
    EXPECT_EQ(log.count("[kzzi-i98] 异常停发 rc=EIO(输入输出错误)"), 1);
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 7)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

// Every frame is different, so every one is written.
Frame numbered(int n) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + size_t(n) * 29);
    return f;
}

TEST_F(KzziLinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    SimKzzi kb(*hid);
    auto l = link();
    const Frame f = numbered(1);
    ASSERT_TRUE(l->send(f));
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(l->connected());
    EXPECT_FALSE(ByGate::owner(kb.device()->ref())) << "the claim goes with it";
    clock.advance(5);
    EXPECT_FALSE(l->send(numbered(2)));
    l->release();
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_EQ(kb.slotColors(126), Bytes(f.begin(), f.begin() + 378));
}

// A frame held in the keyboard's write keeps nobody else waiting: the link
// answers every other caller at once.
TEST_F(KzziLinkTest, AHeldFrameKeepsNoOtherCallerWaiting) {
    SimKzzi kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(numbered(1)));
    bool connected = false, faulted = true, present = false;
    const auto seen = testing_support::askDuringAHeldFrame(
        *hid, [&] { return l->send(numbered(2)); },
        [&] {
            connected = l->connected();
            faulted = l->faulted();
            present = KzziI98::isPresent(*time);
        });
    EXPECT_TRUE(seen.returned) << "asking the link waited for the held frame";
    EXPECT_EQ(seen.waiting, 1u) << "only the frame was held";
    EXPECT_TRUE(connected);
    EXPECT_FALSE(faulted);
    EXPECT_TRUE(present) << "the link holds the keyboard";
    EXPECT_TRUE(seen.sent);
    EXPECT_EQ(kb.frames(), 2);
}

// A quit that comes while a frame is held in the keyboard's write stops
// every further frame at once, waits for the one on its way (on no lock),
// and then closes the keyboard.
TEST_F(KzziLinkTest, AQuitDuringAHeldFrameClosesTheKeyboardRightAfterIt) {
    SimKzzi kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(numbered(1)));
    const Frame last = numbered(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, KzziI98::tag, [&] { return l->send(last); },
        [&] { return kb.device()->openCount(); });
    EXPECT_TRUE(quit.quitWaited) << "the quit closed the fence and waits for the frame";
    EXPECT_EQ(quit.opensDuring, 1) << "the quit left the keyboard to the frame on its way";
    EXPECT_TRUE(quit.sent) << "the frame on its way went out whole";
    EXPECT_EQ(quit.out.done, std::vector<std::string>{"kzzi-i98"});
    EXPECT_TRUE(quit.out.busy.empty());
    EXPECT_TRUE(quit.out.unfinished.empty());
    EXPECT_EQ(kb.device()->openCount(), 0) << "closed after the frame";
    EXPECT_FALSE(ByGate::owner(kb.device()->ref()));
    EXPECT_EQ(kb.slotColors(126), Bytes(last.begin(), last.begin() + 378));
    clock.advance(1);
    EXPECT_FALSE(l->send(numbered(3)));
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

TEST_F(KzziLinkTest, PacingFollowsTypingAndSlowWrites) {
    SimKzzi kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->beforeRender([] { return false; }));
    EXPECT_DOUBLE_EQ(l->clockGap(), 0.04);
    activity.touch(KzziI98::tag);
    keysClock.advance(0.2);
    ASSERT_TRUE(l->beforeRender([] { return false; }));
    EXPECT_DOUBLE_EQ(l->clockGap(), 1.0 / 15);
    keysClock.advance(100);
    l->setSendEmaForTesting(30);
    ASSERT_TRUE(l->beforeRender([] { return false; }));
    EXPECT_NEAR(l->clockGap(), 0.09, 1e-9);
    l->setSendEmaForTesting(60);
    ASSERT_TRUE(l->beforeRender([] { return false; }));
    EXPECT_DOUBLE_EQ(l->clockGap(), 0.15);
}

// Typing is a key less than 0.6 s ago. The link looks at every frame, but
// asks the key activity (its lock and its search by name) only at its first
// frame and after a key: between keys the last one it was told of answers.
TEST_F(KzziLinkTest, TheTypingPaceAsksTheKeyActivityOnlyAfterAKey) {
    SimKzzi kb(*hid);
    auto l = link();
    const auto frame = [&] {
        EXPECT_TRUE(l->beforeRender([] { return false; }));
        return l->clockGap();
    };
    const uint64_t asked = activity.asks();
    for (int i = 0; i < 40; ++i) {
        keysClock.advance(0.04);
        EXPECT_DOUBLE_EQ(frame(), 0.04) << i;
    }
    EXPECT_EQ(activity.asks() - asked, 1u) << "only the first frame asks while nobody types";

    const double keyAt = keysClock.now();
    activity.touch(KzziI98::tag);
    struct Case {
        double since;  // seconds since the key
        double gap;
    };
    // Both sides of 0.6 s.
    for (const Case c : {Case{0.0, 1.0 / 15}, Case{0.25, 1.0 / 15}, Case{0.59, 1.0 / 15},
                         Case{0.61, 0.04}, Case{3.0, 0.04}}) {
        keysClock.set(keyAt + c.since);
        EXPECT_DOUBLE_EQ(frame(), c.gap) << c.since;
    }
    EXPECT_EQ(activity.asks() - asked, 2u) << "one more ask, at the first frame after the key";

    // The next key is seen at the next frame.
    activity.touch(KzziI98::tag);
    EXPECT_DOUBLE_EQ(frame(), 1.0 / 15);
    EXPECT_EQ(activity.asks() - asked, 3u);
}

TEST_F(KzziLinkTest, LookupAndPresenceCache) {
    hid->add({.vendorId = 0x258A,
              .productId = 0x029B,
              .product = "Kzzi-i98",
              .usagePage = 0xFF00,
              .usage = 1,
              .maxFeatureReportSize = 522});
    EXPECT_FALSE(KzziI98::iface());
    SimKzzi kb(*hid, {.product = " kzzi-I98\n", .reportSize = 521});
    EXPECT_TRUE(KzziI98::iface());
    EXPECT_TRUE(KzziI98::isPresent(*time));
    EXPECT_TRUE(KzziI98::isPresent(*time));
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

TEST(KzziCatalogue, EntryAsTabled) {
    const auto& b = catalog::kzziI98();
    EXPECT_EQ(b->id, "kzzi-i98");
    EXPECT_EQ(b->title, "i98 · RAM实时测试");
    EXPECT_EQ(b->vid, 0x258A);
    EXPECT_EQ(b->pid, 0x029B);
    EXPECT_EQ(b->prefix, "lights.kzzi-i98.");
    EXPECT_EQ(b->leds, 126);
    ASSERT_EQ(b->baseKeys.size(), 98u);
    for (const auto& k : b->baseKeys) EXPECT_LT(k.slot, 126);
    EXPECT_TRUE(dynamic_cast<I98Link*>(b->makeLink().get()));
    std::vector<std::string> ids;
    for (const auto& x : lightBoards()) ids.push_back(x->id);
    const auto at = [&ids](const char* id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    EXPECT_LT(at("kzzi-i98"), at("hp-gt06"));
    EXPECT_LT(at("kzzi-i98"), long(ids.size()));
}

}  // namespace
}  // namespace ovik
