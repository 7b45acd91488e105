// The Nuvoton link driven through its whole life against the simulated
// keyboard: take-over, colour blocks and the black bank-1 packets byte for
// byte, unchanged frames and blocks, the keep-alive and the full rewrite,
// acknowledgement waits, hand-back at release, at quit and when the link is
// dropped, unplugging, write failures, the interface lookup and the
// whitelist.
#include "drivers/nuvoton/cmk87_link.h"

#include <gtest/gtest.h>

#include "drivers/aula_fixture.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/sim/sim_nuvoton.h"
#include "platform/session/will_terminate.h"

namespace ovik::aulatest {
namespace {

using sim::SimNuvoton;
using sim::SimNuvotonProfile;

// A report as the protocol's table lays it out.
Bytes cmd(uint8_t command, uint8_t bank, uint8_t index, const Bytes& data) {
    Bytes b(64, 0);
    b[0] = 0x01;
    b[1] = command;
    b[2] = bank;
    b[4] = index;
    b[5] = uint8_t(data.size());
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 58), b.begin() + 6);
    return b;
}

const Bytes kOn = cmd(0x17, 0, 0, {0x01});
const Bytes kOff = cmd(0x17, 0, 0, {0x00});
const Bytes kBlack0 = cmd(0x0F, 1, 0, Bytes(54, 0));
const Bytes kBlack1 = cmd(0x0F, 1, 1, Bytes(45, 0));

class CMK87LinkTest : public AulaWorld {
  protected:
    CMK87LinkTest() {
        platform::WillTerminate::resetForTesting();
        CMK87::resetQuitHookForTesting();
        // Nothing a test before left owed in the settings.
        platform::installSettings(platform::makeMemorySettings());
    }
    ~CMK87LinkTest() override {
        platform::WillTerminate::resetForTesting();
        CMK87::resetQuitHookForTesting();
    }

    static CMK87Link::Options mac(ExtraLeds extra = {}) {
        return {.vid = 0x05AC, .pid = 0x024F, .tag = "cmk87", .extra = std::move(extra)};
    }
    // The LED buffer a frame makes: slot n on LED n, zeros beyond the frame.
    static Bytes ledsOf(const Frame& f) {
        Bytes b(396, 0);
        std::copy_n(f.begin(), std::min<size_t>(f.size(), 396), b.begin());
        return b;
    }
    static Bytes block(const Bytes& leds, size_t j) {
        const size_t n = j == 7 ? 18 : 54;
        return cmd(0x0F, 0, uint8_t(j), Bytes(leds.begin() + 54 * j, leds.begin() + 54 * j + n));
    }

    SimNuvoton kb{*hid, SimNuvotonProfile{}};
};

TEST_F(CMK87LinkTest, TakesOverAndWritesEveryBlockThenTheBlackPackets) {
    // LED 131 shows slot 5; LED 132 is past the buffer; slot 200 past the frame.
    CMK87Link link(mac({{131, 5}, {132, 5}, {7, 200}}), time);
    const Frame f = ramp(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.state(), CMK87Link::State::realTime);

    Bytes leds = ledsOf(f);
    std::copy_n(f.begin() + 15, 3, leds.begin() + 393);
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[0], kOn);
    for (size_t j = 0; j < 8; ++j) EXPECT_EQ(out[1 + j], block(leds, j)) << "block " << j;
    EXPECT_EQ(out[9], kBlack0);
    EXPECT_EQ(out[10], kBlack1);
    for (const auto& r : kb.device()->outputs()) EXPECT_EQ(r.reportId, 1);
    EXPECT_EQ(kb.leds(), leds);
    EXPECT_TRUE(kb.realTime());
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.badReports(), 0);
    EXPECT_EQ(link.acks(), 11);
    EXPECT_EQ(log.count("[cmk87] 灯光接口已连上"), 1u);
    EXPECT_EQ(log.count("[cmk87] 进入实时灯效模式"), 1u);
}

TEST_F(CMK87LinkTest, UnchangedFramesAndBlocksAreSkipped) {
    CMK87Link link(mac(), time);
    Frame f = ramp(2);
    ASSERT_TRUE(link.send(f));
    size_t mark = kb.device()->outputs().size();

    clock.advance(0.1);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), mark) << "same picture within 0.3 s";

    clock.advance(0.4);  // 0.5 s: only the black packets
    ASSERT_TRUE(link.send(f));
    auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 2);
    EXPECT_EQ(out[mark], kBlack0);
    EXPECT_EQ(out[mark + 1], kBlack1);
    mark = out.size();

    clock.advance(0.1);
    f[61] ^= 0x55;  // LED 20: block 1 only
    ASSERT_TRUE(link.send(f));
    out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 3);
    EXPECT_EQ(out[mark], block(ledsOf(f), 1));
    EXPECT_EQ(out[mark + 2], kBlack1);
    EXPECT_EQ(kb.leds(), ledsOf(f));
}

TEST_F(CMK87LinkTest, AChangeInTheLastBlockWritesItsEighteenBytes) {
    CMK87Link link(mac(), time);
    Frame f(396, 9);  // the calibration window hands whole LED buffers
    ASSERT_TRUE(link.send(f));
    const size_t mark = kb.device()->outputs().size();
    clock.advance(0.1);
    f[390] = 77;
    ASSERT_TRUE(link.send(f));
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 3);
    EXPECT_EQ(out[mark], block(ledsOf(f), 7));
    EXPECT_EQ(out[mark][5], 18);
    EXPECT_EQ(kb.leds()[390], 77);
}

TEST_F(CMK87LinkTest, FlowingFramesKeepTheModeAliveAndAreRewrittenWholeOnceASecond) {
    CMK87Link link(mac(), time);
    Frame f = ramp(3);
    ASSERT_TRUE(link.send(f));
    size_t mark = kb.device()->outputs().size();
    for (int i = 0; i < 3; ++i) {
        clock.advance(0.3);
        f[0] = uint8_t(i);  // block 0 changes
        ASSERT_TRUE(link.send(f));
    }
    // 0.9 s: block 0 and the black packets, three times.
    EXPECT_EQ(kb.device()->outputs().size(), mark + 9);
    mark = kb.device()->outputs().size();
    clock.advance(0.3);  // 1.2 s since the mode command and the full write
    f[0] = 99;
    ASSERT_TRUE(link.send(f));
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 11);
    EXPECT_EQ(out[mark], kOn);
    EXPECT_EQ(out[mark + 8], block(ledsOf(f), 7));
    EXPECT_EQ(log.count("进入实时灯效模式"), 1u);
}

TEST_F(CMK87LinkTest, AKeyboardThatNeverAcknowledgesCostsThirtyMsAPacket) {
    kb.setAcks(false);
    CMK87Link link(mac(), time);
    const double t0 = clock.now();
    ASSERT_TRUE(link.send(ramp(4)));
    // (A wait may take one slice more where the fake clock rounds.)
    EXPECT_NEAR(clock.now() - t0, 11 * CMK87Link::kAckWait, 11 * 1.5 * CMK87Link::kAckSlice);
    EXPECT_EQ(link.acks(), 0);
    EXPECT_EQ(kb.frames(), 1);

    kb.setAcks(true);
    clock.advance(0.1);
    const double t1 = clock.now();
    Frame f = ramp(5);
    ASSERT_TRUE(link.send(f));
    EXPECT_LT(clock.now() - t1, 11 * 2 * CMK87Link::kAckSlice);
}

TEST_F(CMK87LinkTest, ReleaseHandsBackOnceAndTheNextFrameStartsWhole) {
    CMK87Link link(mac(), time);
    link.release();
    EXPECT_EQ(kb.device()->outputs().size(), 0u) << "not in real-time mode: nothing";
    const Frame f = ramp(6);
    ASSERT_TRUE(link.send(f));
    const size_t mark = kb.device()->outputs().size();
    link.stopped();
    link.release();
    auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 1);
    EXPECT_EQ(out.back(), kOff);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.realTime());
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(log.count("[cmk87] 已切回键盘自带灯效"), 1u);

    clock.advance(0.1);
    ASSERT_TRUE(link.send(f));
    out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 1 + 11) << "the same picture goes out whole";
    EXPECT_EQ(out[mark + 1], kOn);
    EXPECT_FALSE(kb.handedBack());
}

TEST_F(CMK87LinkTest, ADroppedLinkHandsBack) {
    {
        CMK87Link link(mac(), time);
        ASSERT_TRUE(link.send(ramp(7)));
    }
    EXPECT_EQ(outputs(*kb.device()).back(), kOff);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(CMK87LinkTest, TheQuitObserverHandsBackEveryNuvotonKeyboardOnce) {
    SimNuvoton win(*hid, {.vid = 0x0416, .pid = 0xC345});
    SimNuvoton fl(*hid, {.vid = 0x0416, .pid = 0xB23C});
    // An FL980 in Mac mode beside the CMK87: the same ids, handed back too.
    SimNuvoton twin(*hid, {.model = "NUVOTON,KB,1.05,2024,K220"});
    SimNuvoton stranger(*hid, {.vid = 0x05AC, .pid = 0x024F, .product = "Magic Keyboard"});
    SimNuvoton generic(*hid, {.vid = 0x0416, .pid = 0x7372, .product = "USB Keyboard"});
    SimNuvoton unlinked(*hid, {.vid = 0x0416, .pid = 0x7373, .product = "USB Keyboard"});
    {
        CMK87Link a(mac(), time);
        CMK87Link b({.vid = 0x0416, .pid = 0x7372, .tag = "nuvoton-7372", .anyProduct = true},
                    time);
        ASSERT_TRUE(a.send(ramp(1)));
        const size_t streamed = kb.device()->outputs().size();
        platform::WillTerminate::post();
        ASSERT_EQ(kb.device()->outputs().size(), streamed + 1);
        EXPECT_EQ(outputs(*kb.device()).back(), kOff);
        EXPECT_TRUE(kb.handedBack());
        // No frame follows the hand-back, and the dropped links add nothing.
        clock.advance(1.1);
        EXPECT_FALSE(a.send(ramp(2)));
        EXPECT_FALSE(b.send(ramp(2)));
        a.release();
        EXPECT_EQ(kb.device()->outputs().size(), streamed + 1);
    }
    EXPECT_EQ(outputs(*kb.device()).back(), kOff);
    EXPECT_EQ(kb.device()->openCount(), 0);
    for (SimNuvoton* k : {&win, &fl, &twin, &generic}) {
        const auto out = outputs(*k->device());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], kOff);
        EXPECT_EQ(k->device()->openCount(), 0);
    }
    EXPECT_TRUE(stranger.device()->outputs().empty());
    EXPECT_TRUE(unlinked.device()->outputs().empty());
}

// A changed frame is eight colour blocks and the two black packets, each
// followed by a wait for its acknowledgement. A quit that begins in the
// first of those waits (the family's fence closed, the quit waiting for the
// frame) leaves the other blocks out, so the family's hand-back follows the
// block on its way instead of a whole slow frame.
TEST_F(CMK87LinkTest, AQuitDuringAFrameLeavesTheRestOfItOut) {
    CMK87Link link(mac(), time);
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t mark = kb.device()->outputs().size();
    ASSERT_EQ(mark, 11u) << "take-over, eight blocks, two black packets";

    bool quitRan = false;
    platform::RunLoop::current()->post([&] {
        (void)QuitHandBack::run(clock, 1.0);
        quitRan = true;
    });
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_TRUE(quitRan);
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), mark + 1) << "one more block, then nothing";
    EXPECT_EQ(out.back(), block(ledsOf(ramp(2)), 0));
}

// The family's hand-back at quit looks for its keyboards under three id
// pairs with one listing of the interfaces: on a slow hub every listing is
// an exchange out of the quit's budget.
TEST_F(CMK87LinkTest, TheHandBackAtQuitListsTheInterfacesOnce) {
    CMK87Link link(mac(), time);
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t streamed = kb.device()->outputs().size();
    const int before = hid->listings();
    platform::WillTerminate::post();
    EXPECT_EQ(hid->listings(), before + 1);
    ASSERT_EQ(kb.device()->outputs().size(), streamed + 1);
    EXPECT_EQ(outputs(*kb.device()).back(), kOff);
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(CMK87LinkTest, UnpluggedMidFrameTheNextFrameReopensAndStartsWhole) {
    kb.unplugAfterBlocks(2);
    CMK87Link link(mac(), time);
    EXPECT_FALSE(link.send(ramp(8)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.state(), CMK87Link::State::closed);
    EXPECT_EQ(kb.blocks(), 2);

    kb.device()->plug();
    clock.advance(1.1);
    kb.device()->clearReports();
    ASSERT_TRUE(link.send(ramp(8)));
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[0], kOn);
    EXPECT_EQ(kb.leds(), ledsOf(ramp(8)));
}

TEST_F(CMK87LinkTest, AFailedWriteClosesTheInterface) {
    CMK87Link link(mac(), time);
    ASSERT_TRUE(link.send(ramp(1)));
    kb.device()->failWrites(platform::HidResult::timeout, 1);
    clock.advance(0.1);
    EXPECT_FALSE(link.send(ramp(2)));
    EXPECT_EQ(link.state(), CMK87Link::State::closed);
    EXPECT_EQ(log.count("[cmk87] 发送失败 ETIMEDOUT(超时),断开重连"), 1u);
    EXPECT_EQ(kb.device()->openCount(), 0);
    clock.advance(1.1);
    ASSERT_TRUE(link.send(ramp(2)));
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

TEST_F(CMK87LinkTest, TheInterfaceIsFoundByItsProductNameUnlessAnyWillDo) {
    kb.device()->unplug();
    SimNuvoton other(*hid, {.vid = 0x05AC, .pid = 0x024F, .product = "Other Keyboard"});
    CMK87Link named(mac(), time);
    EXPECT_FALSE(named.send(ramp(1)));
    clock.advance(0.5);
    EXPECT_FALSE(named.send(ramp(1)));
    clock.advance(0.6);
    EXPECT_FALSE(named.send(ramp(1)));
    EXPECT_EQ(log.count("[cmk87] 找不到 / 打不开灯光接口"), 1u);
    EXPECT_TRUE(other.device()->outputs().empty());

    CMK87Link any({.vid = 0x05AC, .pid = 0x024F, .tag = "any", .anyProduct = true}, time);
    ASSERT_TRUE(any.send(ramp(1)));
    EXPECT_EQ(other.frames(), 1);
}

TEST_F(CMK87LinkTest, TheWhitelistPassesOnlyTheProtocolsOwnForms) {
    CMK87Link link(mac(), time);
    ASSERT_TRUE(link.send(ramp(1)));
    const size_t mark = kb.device()->outputs().size();
    EXPECT_FALSE(link.write(0x30, 0, 0, {}));
    EXPECT_FALSE(link.write(0x17, 0, 0, Bytes{0x02}));
    EXPECT_FALSE(link.write(0x0F, 0, 0, Bytes(10, 1)));  // a block of the wrong length
    EXPECT_FALSE(link.write(0x0F, 0, 8, Bytes(54, 1)));  // no ninth block
    EXPECT_FALSE(link.write(0x0F, 1, 0, Bytes(54, 1)));  // bank 1 is black
    EXPECT_FALSE(link.write(0x0F, 0, 0, Bytes(59, 1)));  // does not fit
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_EQ(log.count("[cmk87] 白名单拦下一包,不发:"), 6u);
    EXPECT_TRUE(link.write(0x0D, 0, 0, {}));
}

}  // namespace
}  // namespace ovik::aulatest
