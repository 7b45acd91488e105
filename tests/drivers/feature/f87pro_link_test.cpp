// The whole-frame feature-report link against a simulated 258A keyboard.
#include "drivers/feature/f87pro_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "drivers/common/iface_gate.h"
#include "drivers/feature/feature_proto.h"
#include "drivers/feature/sim/sim_feature_kb.h"
#include "drivers/held_exchange.h"
#include "drivers/feature_fixture.h"
#include "platform/session/will_terminate.h"
#include "support/deadline.h"
#include "support/held_latch.h"

namespace ovik {
namespace {

using platform::HidResult;
using test::rampFrame;

Frame firstCells(const Frame& f) {
    return Frame(f.begin(), f.begin() + 378);
}

class F87ProLinkTest : public test::FeatureFixture {
  protected:
    std::unique_ptr<F87ProLink> make(F87ProLink::Params p = {}) {
        return std::make_unique<F87ProLink>(std::move(p), clock_);
    }
    size_t writes() const { return kb_.device()->features().size(); }

    sim::SimFeatureKb kb_{*hid_, {}};
};

TEST_F(F87ProLinkTest, StreamsSkipsReleasesAndComesBack) {
    auto link = make();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(link->state(), F87ProLink::State::closed);

    const Frame a = rampFrame(1);
    ASSERT_TRUE(link->send(a));
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(link->state(), F87ProLink::State::streaming);
    const auto w = kb_.device()->features();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reportId, 0x06);
    ASSERT_EQ(w[0].bytes.size(), 520u);
    EXPECT_TRUE(
        std::equal(FeatureTable::head.begin(), FeatureTable::head.end(), w[0].bytes.begin()));
    EXPECT_EQ(std::count(w[0].bytes.begin() + 386, w[0].bytes.end(), 0), 520 - 386);
    EXPECT_EQ(kb_.leds(), firstCells(a));
    EXPECT_EQ(ByGate::owner(kb_.ref()), "f87pro");
    EXPECT_TRUE(log_.has("[f87pro] 灯光接口已连上"));
    EXPECT_TRUE(log_.has("[f87pro] 跳帧:相同 / 差 ≤2 不发,静止 3 秒补一帧"));

    // The same picture again is not written until the keep-alive is due.
    clock_.advance(0.1);
    EXPECT_TRUE(link->send(a));
    EXPECT_EQ(writes(), 1u);
    clock_.advance(2.95);
    EXPECT_TRUE(link->send(a));
    EXPECT_EQ(writes(), 2u);

    const Frame b = rampFrame(40);
    clock_.advance(0.04);
    EXPECT_TRUE(link->send(b));
    EXPECT_EQ(writes(), 3u);
    EXPECT_EQ(kb_.leds(), firstCells(b));

    // Giving the keyboard back writes nothing and lets go of the interface.
    link->release();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_EQ(ByGate::owner(kb_.ref()), std::nullopt);
    EXPECT_EQ(writes(), 3u);

    clock_.advance(1.0);
    EXPECT_TRUE(link->send(a));
    EXPECT_EQ(kb_.device()->openCount(), 1);
    EXPECT_EQ(writes(), 4u);
    EXPECT_EQ(kb_.leds(), firstCells(a));
    EXPECT_EQ(kb_.strangeWrites(), 0);
    EXPECT_EQ(kb_.queries(), 0);
}

TEST_F(F87ProLinkTest, NearlyUnchangedPicturesWaitForTheKeepAlive) {
    auto link = make();
    Frame a(kFrameBytes, 100);
    ASSERT_TRUE(link->send(a));
    Frame near = a;
    for (size_t i = 0; i < near.size(); i += 2) near[i] = 102;
    clock_.advance(0.5);
    EXPECT_TRUE(link->send(near));
    EXPECT_EQ(writes(), 1u);

    Frame moved = a;
    moved[200] = 103;  // a difference of 3 is a change
    EXPECT_TRUE(link->send(moved));
    EXPECT_EQ(writes(), 2u);

    clock_.advance(1.0);
    Frame back = moved;
    back[200] = 101;
    EXPECT_TRUE(link->send(back));
    EXPECT_EQ(writes(), 2u);
    clock_.advance(2.0);  // 3 s since the last write
    EXPECT_TRUE(link->send(back));
    EXPECT_EQ(writes(), 3u);
    EXPECT_EQ(kb_.leds(), firstCells(back));
}

TEST_F(F87ProLinkTest, ChangedKeysForceTheNextWrittenFrame) {
    auto link = make();
    const Frame a = rampFrame(3);
    ASSERT_TRUE(link->send(a));
    link->hint(true);
    clock_.advance(0.01);  // too early: paced away, the hint stays
    EXPECT_TRUE(link->send(a));
    EXPECT_EQ(writes(), 1u);
    link->hint(false);  // does not clear it
    clock_.advance(0.04);
    EXPECT_TRUE(link->send(a));
    EXPECT_EQ(writes(), 2u);
    clock_.advance(0.04);
    EXPECT_TRUE(link->send(a));  // the write cleared it
    EXPECT_EQ(writes(), 2u);
}

struct PaceCase {
    const char* tag;
    bool startPaced;
    double gap;
    bool written;
};

TEST_F(F87ProLinkTest, PacingDropsFramesThatComeEarly) {
    const std::vector<PaceCase> cases = {
        {"f87pro", false, 0.031, false},  // 0.8 x 0.04 after the end of the last write
        {"f87pro", false, 0.033, true},
        {"rk-g98", true, 0.039, false},  // start-paced: the whole gap since the start
        {"rk-g98", true, 0.041, true},
    };
    for (const auto& c : cases) {
        F87ProLink::Params p;
        p.tag = c.tag;
        p.startPaced = c.startPaced;
        auto link = make(p);
        ASSERT_TRUE(link->send(rampFrame(1)));
        const size_t before = writes();
        clock_.advance(c.gap);
        EXPECT_TRUE(link->send(rampFrame(90)));
        EXPECT_EQ(writes(), before + (c.written ? 1 : 0)) << c.tag << " " << c.gap;
        link.reset();
        clock_.advance(2);
    }
}

TEST_F(F87ProLinkTest, UnplugMidStreamBacksOffThenDropsTheFirstSecond) {
    auto link = make();
    ASSERT_TRUE(link->send(rampFrame(1)));
    kb_.device()->unplug();
    clock_.advance(0.04);
    const double failedAt = clock_.now();
    EXPECT_FALSE(link->send(rampFrame(2)));
    EXPECT_TRUE(log_.has("[f87pro] 发送失败 ENODEV(设备不在了),停发 3 秒再重连"));
    EXPECT_EQ(link->state(), F87ProLink::State::failed);
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(ByGate::held("f87pro", 0x258A, 0x010C), nullptr);

    // No open while the back-off runs.
    const int opens = kb_.device()->opensEver();
    clock_.advance(1.5);
    EXPECT_FALSE(link->send(rampFrame(3)));
    EXPECT_EQ(kb_.device()->opensEver(), opens);

    // Still unplugged when it ends: one line, however often it tries.
    clock_.set(failedAt + 3.0);
    EXPECT_FALSE(link->send(rampFrame(3)));
    clock_.advance(1.1);
    EXPECT_FALSE(link->send(rampFrame(3)));
    EXPECT_EQ(log_.count("[f87pro] 找不到 / 打不开灯光接口"), 1);

    kb_.device()->plug();
    clock_.advance(1.1);
    const size_t before = writes();
    EXPECT_TRUE(link->send(rampFrame(4)));
    EXPECT_TRUE(link->connected());
    EXPECT_TRUE(log_.has("[f87pro] 掉线后重新连上,等 1 秒再发"));
    clock_.advance(0.5);
    EXPECT_TRUE(link->send(rampFrame(5)));
    EXPECT_EQ(writes(), before);
    clock_.advance(0.6);
    EXPECT_TRUE(link->send(rampFrame(6)));
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(kb_.leds(), firstCells(rampFrame(6)));
    EXPECT_EQ(ByGate::owner(kb_.ref()), "f87pro");
}

TEST_F(F87ProLinkTest, AKeyboardThatNeverTakesTheReportCostsNoWait) {
    auto link = make();
    ASSERT_TRUE(link->send(rampFrame(1)));
    kb_.device()->failWrites(HidResult::timeout);
    const double before = clock_.now();
    clock_.advance(0.04);
    EXPECT_FALSE(link->send(rampFrame(2)));
    EXPECT_DOUBLE_EQ(clock_.now(), before + 0.04);  // the link itself waited for nothing
    EXPECT_TRUE(log_.has("[f87pro] 发送失败 ETIMEDOUT(超时),停发 3 秒再重连"));
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_EQ(ByGate::held("f87pro", 0x258A, 0x010C), nullptr);
    EXPECT_EQ(kb_.leds(), firstCells(rampFrame(1)));
}

TEST_F(F87ProLinkTest, MissingInterfaceIsLoggedOnceAndTriedAtMostOnceASecond) {
    int asked = 0;
    F87ProLink::Params p;
    p.iface = [&asked]() -> platform::HidDeviceRef {
        ++asked;
        return nullptr;
    };
    auto link = make(p);
    EXPECT_FALSE(link->send(rampFrame()));
    clock_.advance(0.5);
    EXPECT_FALSE(link->send(rampFrame()));
    clock_.advance(0.6);
    EXPECT_FALSE(link->send(rampFrame()));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(log_.count("[f87pro] 找不到 / 打不开灯光接口"), 1);

    kb_.device()->failOpen(true);
    auto other = make();
    EXPECT_FALSE(other->send(rampFrame()));
    EXPECT_TRUE(log_.count("[f87pro] 找不到 / 打不开灯光接口") == 2);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(F87ProLinkTest, AHeadOutsideTheWhitelistIsRefused) {
    F87ProLink::Params p;
    p.head = {0x06, 0x04, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
    auto link = make(p);
    EXPECT_FALSE(link->send(rampFrame()));
    clock_.advance(1.1);
    EXPECT_FALSE(link->send(rampFrame()));
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_EQ(ByGate::owner(kb_.ref()), std::nullopt);
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(log_.count("[f87pro] 报文头 06 04 00 00 01 00 7A 01 不在白名单里,不发"), 1);
}

TEST_F(F87ProLinkTest, LedUseSetAndRawAll) {
    F87ProLink::Params p;
    const std::vector<int64_t> keys = {0, 1, 2};
    const std::vector<int64_t> none;
    p.used = F87Used::unite(keys, none, none);
    auto link = make(p);
    const Frame f = rampFrame(7);
    ASSERT_TRUE(link->send(f));
    Frame expected(378, 0);
    std::copy(f.begin(), f.begin() + 9, expected.begin());
    EXPECT_EQ(kb_.leds(), expected);
    EXPECT_TRUE(log_.has("[f87pro] 写的灯号 3 个(键 3 + 校准 0 + 副灯 0)"));
    link.reset();

    clock_.advance(2);
    auto raw = make(p);
    static_cast<RawLedLink&>(*raw).addressRawLeds();  // as the calibration window asks
    ASSERT_TRUE(raw->send(f));
    EXPECT_EQ(kb_.leds(), firstCells(f));
    EXPECT_TRUE(log_.has("[f87pro] 校准:0~125 号灯按界面原样发"));
}

TEST_F(F87ProLinkTest, LengthComesFromTheDeviceWhenNotGiven) {
    auto bare = hid_->add({.vendorId = 0x258A,
                           .productId = 0x0999,
                           .usagePage = 0xFF00,
                           .usage = 1,
                           .maxFeatureReportSize = 520,
                           .missing = {platform::HidProperty::maxFeatureReportSize}});
    F87ProLink::Params p;
    p.iface = [bare] { return bare->ref(); };
    p.length = std::nullopt;
    auto link = make(p);
    ASSERT_TRUE(link->send(rampFrame()));
    ASSERT_EQ(bare->features().size(), 1u);
    EXPECT_EQ(bare->features()[0].bytes.size(), 8u + 378u);

    link->release();
    clock_.advance(2);
    F87ProLink::Params q;
    q.length = std::nullopt;  // the simulated keyboard says 520
    auto sized = make(q);
    ASSERT_TRUE(sized->send(rampFrame()));
    EXPECT_EQ(kb_.device()->features().back().bytes.size(), 520u);
}

TEST_F(F87ProLinkTest, FindersThatRefuseTheDevice) {
    F87ProLink::Params silent;
    silent.lengthOf = [](const platform::HidDeviceRef&) { return std::optional<size_t>(); };
    auto a = make(silent);
    EXPECT_FALSE(a->send(rampFrame()));
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_TRUE(log_.lines().empty());

    F87ProLink::Params noRid;
    noRid.ridOf = [](const platform::HidDeviceRef&) { return std::optional<uint8_t>(); };
    auto b = make(noRid);
    EXPECT_FALSE(b->send(rampFrame()));
    clock_.advance(1.1);
    EXPECT_FALSE(b->send(rampFrame()));
    EXPECT_EQ(log_.count("[f87pro] 灯光接口上找不到推帧用的 Feature report"), 1);
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(F87ProLinkTest, StatisticsAtMostThreeLinesPerConnection) {
    auto link = make();
    for (int i = 0; i < 1000; ++i) {  // 40 s of changing frames
        ASSERT_TRUE(link->send(rampFrame(uint8_t(i))));
        clock_.advance(0.04);
    }
    EXPECT_EQ(log_.count("[f87pro] 10 秒统计:发了 "), 3);
    const auto lines = log_.lines();
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("10 秒统计") != std::string::npos;
    });
    ASSERT_NE(first, lines.end());
    EXPECT_NE(first->find("帧/秒),每帧发送平均 0.0ms、最长 0.0ms;跳过 相同 0 帧 / 差 ≤2 0 帧"),
              std::string::npos)
        << *first;

    // No pacing, no statistics.
    F87ProLink::Params p;
    p.minGap = 0;
    p.tag = "nostat";
    link.reset();
    clock_.advance(2);
    auto quiet = make(p);
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(quiet->send(rampFrame(uint8_t(i))));
        clock_.advance(0.04);
    }
    EXPECT_EQ(log_.count("[nostat] 10 秒统计"), 0);
}

TEST_F(F87ProLinkTest, RenderPacedModeWaitsBeforeRendering) {
    F87ProLink::Params p;
    p.tag = "leobog-hi75";
    p.startPaced = true;
    p.keepAlive = 0.2;
    auto link = make(p);
    EXPECT_TRUE(link->selfPaced());
    const double t0 = clock_.now();
    EXPECT_TRUE(link->beforeRender([] { return false; }));
    EXPECT_DOUBLE_EQ(clock_.now(), t0);  // nothing to wait for yet
    ASSERT_TRUE(link->send(rampFrame(1)));
    EXPECT_EQ(writes(), 1u);

    EXPECT_TRUE(link->beforeRender([] { return false; }));
    EXPECT_GE(clock_.now() - t0, 0.04 - 1e-6);
    EXPECT_LE(clock_.now() - t0, 0.044 + 1e-6);

    // A frame within the gap of the last write is not written.
    clock_.advance(0.002);  // rendering takes a moment
    ASSERT_TRUE(link->send(rampFrame(2)));
    EXPECT_EQ(writes(), 2u);
    clock_.advance(0.02);
    EXPECT_TRUE(link->send(rampFrame(3)));
    EXPECT_EQ(writes(), 2u);

    // Other links pace nothing themselves.
    F87ProLink::Params plain;
    plain.startPaced = true;
    plain.tag = "rk-g98";
    auto other = make(plain);
    const double t1 = clock_.now();
    EXPECT_FALSE(other->selfPaced());
    EXPECT_FALSE(other->beforeRender([] { return true; }));
    EXPECT_DOUBLE_EQ(clock_.now(), t1);
}

TEST_F(F87ProLinkTest, FrameIntervalIsTheGapButAtLeast25ms) {
    F87ProLink::Params p;
    EXPECT_DOUBLE_EQ(make(p)->frameInterval(), 0.04);
    p.minGap = 0.01;
    EXPECT_DOUBLE_EQ(make(p)->frameInterval(), 0.025);
    p.minGap = 0.05;
    EXPECT_DOUBLE_EQ(make(p)->frameInterval(), 0.05);
}

TEST_F(F87ProLinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    platform::WillTerminate::resetForTesting();
    auto link = make();
    ASSERT_TRUE(link->send(rampFrame(1)));
    ASSERT_EQ(writes(), 1u);
    platform::WillTerminate::post();
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(link->state(), F87ProLink::State::closed);
    EXPECT_EQ(ByGate::held("f87pro", 0x258A, 0x010C), nullptr) << "the claim goes with it";
    clock_.advance(5);
    EXPECT_FALSE(link->send(rampFrame(2)));
    link->release();
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(kb_.device()->opensEver(), 1);
    EXPECT_EQ(kb_.leds(), firstCells(rampFrame(1)));
    platform::WillTerminate::resetForTesting();
}

// One board's frame held in the middle of its write keeps another board's
// link on another interface free: its frames and its close go on.
TEST_F(F87ProLinkTest, AHeldFrameKeepsAnotherKeyboardsLinkFree) {
    auto a = make();
    ASSERT_TRUE(a->send(rampFrame(1)));
    sim::SimFeatureKb other(*hid_, {});
    F87ProLink::Params p;
    p.iface = [&] { return other.ref(); };
    p.tag = "f87pro-2";
    auto b = make(p);
    ASSERT_TRUE(b->send(rampFrame(2)));
    clock_.advance(0.1);

    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid_);
    bool aSent = false;
    testing_support::JoinedThread held([&] { latch->release(); },
                                       [&] { aSent = a->send(rampFrame(3)); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the frame waits on the latch";
    const Frame f = rampFrame(40);
    bool bSent = false;
    testing_support::HeldAsker frame(*latch, [&] { bSent = b->send(f); });
    const bool framed = frame.returned();
    const Frame shown = other.leds();
    testing_support::HeldAsker close(*latch, [&] { b->release(); });
    const bool closed = close.returned();
    const int openAfter = other.device()->openCount();
    latch->release();
    held.join();
    frame.join();
    close.join();
    hid_->setLatch(nullptr);
    EXPECT_TRUE(framed) << "the other board's frame waited for the held one";
    EXPECT_TRUE(closed) << "the other board's close waited for the held frame";
    EXPECT_TRUE(bSent);
    EXPECT_EQ(shown, firstCells(f));
    EXPECT_EQ(openAfter, 0);
    EXPECT_TRUE(aSent);
    EXPECT_EQ(kb_.leds(), firstCells(rampFrame(3)));
    a->release();
}

// A frame that finds another user in the middle of an exchange with its
// interface is left out at once, and the next one goes.
TEST_F(F87ProLinkTest, AFrameDuringAnotherUsersExchangeIsLeftOut) {
    auto link = make();
    ASSERT_TRUE(link->send(rampFrame(1)));
    clock_.advance(0.1);
    {
        const auto turn = ByGate::exchanges().tryTake(kb_.ref());
        ASSERT_TRUE(turn);
        EXPECT_TRUE(link->send(rampFrame(2)));
        EXPECT_EQ(writes(), 1u) << "nothing written during the other exchange";
    }
    clock_.advance(0.1);
    EXPECT_TRUE(link->send(rampFrame(3)));
    EXPECT_EQ(writes(), 2u);
    EXPECT_EQ(kb_.leds(), firstCells(rampFrame(3)));
    EXPECT_EQ(link->state(), F87ProLink::State::streaming);
    link->release();
}

TEST_F(F87ProLinkTest, DroppingTheLinkLetsGoOfTheInterface) {
    auto link = make();
    ASSERT_TRUE(link->send(rampFrame()));
    EXPECT_EQ(kb_.device()->openCount(), 1);
    link.reset();
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_EQ(ByGate::held("f87pro", 0x258A, 0x010C), nullptr);
}

}  // namespace
}  // namespace ovik
