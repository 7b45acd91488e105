// The ikbc 108S: its interface and whitelist, and the link against its
// simulated keyboard: the mode query at open and every 2 s, the one
// automatic switch to "音乐律动" with its 30 s limit, the problem text that
// the main thread reads while the player thread writes it, and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/driver_log.h"
#include "drivers/ikbc/ikbc_catalog.h"
#include "drivers/ikbc/ikbc_link.h"
#include "drivers/ikbc/sim/sim_ikbc.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::SimHid;
using sim::SimIkbc;
using Bytes = std::vector<uint8_t>;

// Neighbouring bytes differ by 3 and wrap at 256, so a shifted or swapped colour channel shows up
// in a comparison. Seed 1 starts 19, 22, 25 and seed 2 starts 36, which also tells one frame from
// the next.
Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3 + size_t(seed) * 17 + 2);
    return f;
}

TEST(IkbcCodec, TheModeReplyCarriesTheEffectInByte14) {
    Bytes reply(64, 0);
    const uint8_t head[5] = {0xAA, 0x55, 0xCC, 0x33, 0x0E};
    std::copy(head, head + 5, reply.begin());
    reply[14] = 0x05;
    Bytes withId = reply;
    withId.insert(withId.begin(), 0x00);
    // The shortest report that still reaches index 14. One byte less must give no mode, and with
    // the leading id the same limit moves to 16 bytes.
    Bytes fifteen(reply.begin(), reply.begin() + 15);
    Bytes otherCommand = reply;
    otherCommand[4] = 0x0F;
    Bytes otherHead = reply;
    otherHead[2] = 0xCD;
    struct Case {
        Bytes report;
        std::optional<int> mode;
    };
    // Each refused report breaks one condition: length, command byte or header. The last one has
    // an id and a correct header but ends before the command byte, so the length has to be checked
    // before any indexing.
    const std::vector<Case> cases = {
        {reply, 0x05},
        {withId, 0x05},   // a leading report id 00 is dropped
        {fifteen, 0x05},  // 15 bytes are enough
        {Bytes(reply.begin(), reply.begin() + 14), std::nullopt},
        {Bytes(withId.begin(), withId.begin() + 15), std::nullopt},  // 14 after the id
        {otherCommand, std::nullopt},
        {otherHead, std::nullopt},
        {Bytes{0x00, 0xAA, 0x55, 0xCC, 0x33}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Ikbc108::modeOf(cases[i].report), cases[i].mode) << i;
    }
    // AA has its top bit set. The mode is an int, so it must come out as 170 and not as a
    // sign-extended negative number.
    reply[14] = 0xAA;
    EXPECT_EQ(Ikbc108::modeOf(reply), 0xAA);
}

TEST(IkbcCodec, InterfaceNamesAndWhitelist) {
    auto hid = SimHid::create();
    platform::ScopedHidService use(hid);
    // Devices pile up in the same simulated service: the two that must not match stay listed while
    // the third is added. The last check therefore also shows that they don't hide the matching
    // one.
    platform::SimDeviceProfile d{.vendorId = 0x1A2C,
                                 .productId = 0xA126,
                                 .product = "ikbc USB1",
                                 .usagePage = 0xFF02,
                                 .usage = 2};
    hid->add(d);
    EXPECT_FALSE(Ikbc108::isPresent()) << "one character more";
    d.product = "108s-usb";
    d.maxOutputReportSize = 32;
    hid->add(d);
    EXPECT_FALSE(Ikbc108::isPresent()) << "32-byte output";
    d.maxOutputReportSize = 64;
    // The product name matches although its case differs and it has blanks and a line ending
    // around it.
    d.product = "  108S-usb\r\n";
    hid->add(d);
    EXPECT_TRUE(Ikbc108::isPresent());

    EXPECT_FALSE(Ikbc108::allowed(Hola87::report(0x09)));
    // The whole report counts, not just the command and its argument: a single 1 in the zero
    // padding at byte 9 is enough to have it refused. The 0E query below is held to the same rule
    // at byte 7.
    Bytes m = Ikbc108::music07();
    EXPECT_TRUE(Ikbc108::allowed(m));
    m[9] = 1;
    EXPECT_FALSE(Ikbc108::allowed(m));
    EXPECT_FALSE(Ikbc108::allowed(Ikbc108::effect07(0x03)))
        << "only the link that switched may name another effect";
    Bytes q = Hola87::report(0x0E);
    EXPECT_TRUE(Ikbc108::allowed(q));
    q[7] = 1;
    EXPECT_FALSE(Ikbc108::allowed(q));
    Bytes t = Hola87::report(0x12);
    t[5] = 0xF3;
    EXPECT_TRUE(Ikbc108::allowed(t));
}

class IkbcLinkTest : public testing::Test {
  protected:
    // The issue text and the time of the last automatic switch are static, so they outlive a link
    // and would leak from test to test. Setting the time to the past lets the first send of each
    // test switch at once instead of running into the 30 s limit.
    void SetUp() override {
        Ikbc108::setIssue(std::nullopt);
        Ikbc108::setLastAuto(LinkTime::past);
        // Nothing a test before left owed in the settings.
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override {
        Ikbc108::setIssue(std::nullopt);
        Ikbc108::setLastAuto(LinkTime::past);
    }
    // Declared first because the simulated service and the link's time are both built on it. One
    // advance() then moves the keyboard and the link together.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(IkbcLinkTest, InMusicRhythmItLightsWithoutASwitch) {
    // The mode defaults to the music effect here, so the link finds AA at open and has nothing to
    // switch or to restore.
    SimIkbc kb(*hid, {.leadingZero = true});
    Ikbc108Link link(time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.switches(), 0);
    EXPECT_EQ(Ikbc108::issue(), std::nullopt);
    EXPECT_TRUE(log.has("[ikbc-108s] 键盘灯效 音乐律动(能控灯)"));
    EXPECT_EQ(log.count("[ikbc-108s] 灯光接口已连上(1A2C:A126,FF02 / 2),不发 09"), 1);
    // 108 slots of 3 colour bytes make the 324 bytes compared with the start of the frame.
    const auto shown = kb.slotColors(108);
    EXPECT_EQ(Bytes(shown.begin(), shown.end()), Bytes(f.begin(), f.begin() + 324));
    // Switched away with Fn: noticed by the check 2 s later, no switch.
    kb.setMode(0x03);
    // Exactly the check interval: the next send asks for the mode again before the link can know
    // of the change.
    clock.advance(2.0);
    ASSERT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(Ikbc108::issue(), std::string(Ikbc108::modeHint));
    EXPECT_TRUE(log.has("[ikbc-108s] 键盘灯效 0x03(不是音乐律动,推的帧不会显示)"));
    EXPECT_EQ(kb.switches(), 0);
    link.release();
    EXPECT_EQ(Ikbc108::issue(), std::nullopt);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.effectWrites(), Bytes{}) << "the effect was the user's own choice";
    EXPECT_EQ(kb.strange(), 0);
}

TEST_F(IkbcLinkTest, SwitchesOnceAndNotAgainWithinThirtySeconds) {
    SimIkbc kb(*hid, {.mode = 0x03});
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_EQ(kb.switches(), 1);
    EXPECT_EQ(kb.mode(), 0xAA);
    EXPECT_EQ(Ikbc108::issue(), std::nullopt);
    EXPECT_TRUE(log.has("[ikbc-108s] 已自动切到音乐律动(0E[14] = AA);停止时发 07 03 写回原灯效"));
    // The release writes the old effect back but leaves the time of the automatic switch standing,
    // which is what the second half relies on.
    link.release();
    EXPECT_EQ(kb.mode(), 0x03) << "the user's effect is back";

    kb.setMode(0x05);
    // 10 s after the switch is inside the 30 s limit, so the effect 05 stays. The send still
    // succeeds, and the user gets the hint instead.
    clock.advance(10);
    ASSERT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(kb.switches(), 1);
    EXPECT_EQ(Ikbc108::issue(), std::string(Ikbc108::modeHint));
    EXPECT_EQ(log.count("秒前刚自动切过(30 秒内最多 1 次),这次不发 07,请用户去官方驱动切"), 1);
    link.release();
}

// The effect the keyboard had before the automatic switch comes back when
// the player lets the keyboard go, and when the program quits.
TEST_F(IkbcLinkTest, TheSwitchedEffectGoesBackAtRelease) {
    SimIkbc kb(*hid, {.mode = 0x03});
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    ASSERT_EQ(kb.mode(), 0xAA);
    // Well under the 2 s check interval, so this second send is an ordinary frame with the switch
    // already behind it.
    clock.advance(0.1);
    ASSERT_TRUE(link.send(distinct(2)));
    link.release();
    EXPECT_EQ(kb.mode(), 0x03);
    EXPECT_EQ(kb.effectWrites(), (Bytes{0xAA, 0x03}));
    const auto out = kb.device()->outputs();
    Bytes back(64, 0);
    // The temporary vector lives until the end of the full expression, so its iterator stays valid
    // for the whole copy.
    std::copy_n(Bytes{0xAA, 0x55, 0xCC, 0x33, 0x07, 0x03}.begin(), 6, back.begin());
    EXPECT_EQ(out.back().bytes, back) << "the last report is 07 03";
    EXPECT_TRUE(log.has("[ikbc-108s] 已发 07 03,写回自动切换前的灯效 0x03"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.strange(), 0);

    // Written back once: another release has nothing more to give.
    link.release();
    // The list is unchanged: the first release cleared the debt, so a repeated call writes no
    // second 07 03.
    EXPECT_EQ(kb.effectWrites(), (Bytes{0xAA, 0x03}));
}

TEST_F(IkbcLinkTest, TheSwitchedEffectGoesBackAtQuitAndNothingFollows) {
    // The quit state is shared by the whole process and this fixture doesn't reset it, so the test
    // does so at both ends. Left set, it would reach the links of later tests.
    platform::WillTerminate::resetForTesting();
    SimIkbc kb(*hid, {.mode = 0x11});
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    ASSERT_EQ(kb.mode(), 0xAA);
    // The hand-back runs inside post(): the effect is back and the handle closed by the time it
    // returns.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.mode(), 0x11);
    EXPECT_EQ(kb.effectWrites(), (Bytes{0xAA, 0x11}));
    EXPECT_TRUE(log.has("[ikbc-108s] 退出 Ovik:已发 07 11,写回自动切换前的灯效 0x11"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    const size_t n = kb.device()->outputs().size();
    // Longer than the 1.1 s after which a link reconnects in the tests below, so the refused send
    // comes from the quit and not from a retry delay.
    clock.advance(1.5);
    EXPECT_FALSE(link.send(distinct(2)));
    link.release();
    EXPECT_EQ(kb.device()->outputs().size(), n) << "silent after the hand-back";
    EXPECT_EQ(kb.mode(), 0x11);
    platform::WillTerminate::resetForTesting();
}

// A failed frame only reconnects: the keyboard stays in the music effect and
// the effect found first is the one that goes back at the end.
TEST_F(IkbcLinkTest, AFailedFrameReconnectsWithoutGivingTheEffectBack) {
    SimIkbc kb(*hid, {.mode = 0x03});
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    // Just one write fails, so the reconnect further down finds a working keyboard.
    kb.device()->failWrites(platform::HidResult::error, 1);
    clock.advance(0.1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_EQ(kb.mode(), 0xAA);
    EXPECT_EQ(kb.effectWrites(), Bytes{0xAA});
    clock.advance(1.1);
    ASSERT_TRUE(link.send(distinct(3)));
    // At the reconnect the keyboard reports AA, the link's own doing. Taking that as the effect to
    // restore would lose the user's 03, so the value found first must be kept.
    EXPECT_EQ(link.restoreTo(), 0x03);
    link.release();
    EXPECT_EQ(kb.mode(), 0x03);
    EXPECT_EQ(kb.effectWrites(), (Bytes{0xAA, 0x03}));
}

// Unplugged before the release: the effect waits for the keyboard's return
// and goes back at the release after it.
TEST_F(IkbcLinkTest, AnUnpluggedKeyboardGetsItsEffectBackAfterItReturns) {
    SimIkbc kb(*hid, {.mode = 0x03});
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    kb.device()->unplug();
    // Nothing can be written now, so the link must keep 03 beyond this release instead of dropping
    // it with the connection.
    link.release();
    EXPECT_TRUE(log.has("[ikbc-108s] 键盘不在,原灯效 0x03 等下次连上后停止时再写回"));
    kb.device()->plug();
    clock.advance(1.1);
    ASSERT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(kb.effectWrites(), Bytes{0xAA}) << "still in the music effect: no second switch";
    link.release();
    EXPECT_EQ(kb.mode(), 0x03);
    EXPECT_EQ(kb.effectWrites(), (Bytes{0xAA, 0x03}));
}

TEST_F(IkbcLinkTest, AnUnconfirmedSwitchAsksTheUser) {
    // The simulated keyboard receives 07 AA but stays in 03. The switch is counted all the same,
    // so the count below shows one attempt and no retry.
    SimIkbc kb(*hid, {.mode = 0x03, .obeysSwitch = false});
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_EQ(kb.switches(), 1);
    EXPECT_TRUE(log.has("[ikbc-108s] 切换后 0E 仍不是 AA(0x03),不再自动发,提示用户去官方驱动切"));
    EXPECT_EQ(Ikbc108::issue(), std::string(Ikbc108::modeHint));
    // The catalogue's hint is the fixed text followed by the current issue, so the problem reaches
    // the user through it.
    EXPECT_EQ(testing_support::hintOf("ikbc-108s"),
              std::string(Ikbc108::hint) + "。现在：" + Ikbc108::modeHint);
    link.release();
}

TEST_F(IkbcLinkTest, ASilentKeyboardStillGetsFramesAndNoIssue) {
    SimIkbc kb(*hid, {.answerMode = false});
    Ikbc108Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_EQ(kb.frames(), 1);
    // No reply means the mode is unknown, which is not the same as a wrong mode: no hint is shown
    // and frames keep going out.
    EXPECT_EQ(Ikbc108::issue(), std::nullopt);
    clock.advance(2.0);
    ASSERT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(log.count("键盘灯效 0E 没回包"), 1) << "once, at the first check";
    // One query at open and one after 2 s: silence doesn't stop the checks, it is just not logged
    // again.
    EXPECT_EQ(kb.queries(), 2);
    link.release();
}

// The problem text is written on the player thread and read on the main
// thread; under a sanitizer a plain string would be caught here.
TEST_F(IkbcLinkTest, TheIssueTextIsSafeToReadFromAnotherThread) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const auto text = Ikbc108::issue();
            if (text) {
                // The writer alternates between the hint and nothing, so a text that is present
                // but empty could only be a half-made one.
                EXPECT_FALSE(text->empty());
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Ikbc108::setIssue(i % 2 ? std::optional<std::string>(Ikbc108::modeHint) : std::nullopt);
    }
    stop.store(true);
    // The thread uses the local stop flag by reference, so it has to end before the test returns.
    reader.join();
}

TEST(IkbcCatalogue, EntryPlaceAndStandIn) {
    const auto b = catalog::ikbc108s();
    EXPECT_EQ(b->id, "ikbc-108s");
    EXPECT_EQ(b->title, "ikbc 108S");
    EXPECT_EQ(b->vid, 0x1A2C);
    EXPECT_EQ(b->pid, 0xA126);
    EXPECT_EQ(b->prefix, "lights.ikbc-108s.");
    EXPECT_EQ(b->leds, 108);
    EXPECT_EQ(b->baseKeys.size(), 104u);
    const auto boards = lightBoards();
    // Gives the position in the list, or the list's size for an id that isn't there. A missing
    // ikbc-108s would therefore fail the second comparison.
    const auto at = [&](const std::string& id) {
        return std::find_if(boards.begin(), boards.end(),
                            [&](const auto& x) { return x->id == id; }) -
               boards.begin();
    };
    EXPECT_GT(at("ikbc-108s"), at("valkyrie-vk75v1"));
    EXPECT_LT(at("ikbc-108s"), at("ganss-gs3108t-pro"));

    auto hid = SimHid::create();
    platform::ScopedHidService use(hid);
    const sim::SimFamily* family = nullptr;
    for (const auto& f : sim::simFamilies()) {
        if (std::count(f.boardIds.begin(), f.boardIds.end(), "ikbc-108s") > 0) family = &f;
    }
    ASSERT_NE(family, nullptr);
    const auto kb = family->make(*hid, "ikbc-108s");
    ASSERT_TRUE(b->isPresent());
    const auto link = b->makeLink();
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 3);
    ASSERT_TRUE(link->send(f));
    // More slots than the 108 LEDs, because the loop looks colours up by slot number, not by a
    // key's place in the list. Slot 10, for example, is read at bytes 30 to 32.
    const auto shown = kb->slotColors(128);
    for (const KeySlot& k : b->keys) {
        const size_t a = size_t(3 * k.slot);
        EXPECT_EQ(Bytes(shown.begin() + a, shown.begin() + a + 3),
                  Bytes(f.begin() + a, f.begin() + a + 3));
    }
    link->release();
    EXPECT_TRUE(kb->handedBack());
    // This test has no fixture to clear the static issue text, so it does it itself.
    Ikbc108::setIssue(std::nullopt);
}

}  // namespace
}  // namespace ovik
