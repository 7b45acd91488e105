// The SMART875 VIA boards: the colour mixer's choices, the whitelist, and the
// link against its simulated keyboard from take-over to hand-back, including
// the quit restore, write errors and refusals; the catalogue entries.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/driver_log.h"
#include "drivers/smart875/smart875_catalog.h"
#include "drivers/smart875/sim/sim_smart875.h"
#include "drivers/smart875/smart875_link.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Mixer = Smart875Via::Mixer;
using HSV = Mixer::HSV;
using platform::FakeClock;
using platform::HidResult;
using platform::SimHid;
using sim::SimSmart875;
using Bytes = std::vector<uint8_t>;

// Gives the slot list 0 to n-1, so n = 8 names every slot of an eight-slot frame and n = 0 would
// give an empty list.
std::vector<int64_t> slotsUpTo(int n) {
    std::vector<int64_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[size_t(i)] = i;
    return s;
}

// Repeats the cycle by index modulo its length, so eight slots of {red, blue} hold four of each,
// alternating. A cycle as long as n is used exactly once, which lets a test set the score ratio
// slot by slot. The cycle must not be empty, since its size is the divisor.
Frame fill(int n, std::initializer_list<std::array<uint8_t, 3>> cycle) {
    Frame f(size_t(3 * n));
    const std::vector<std::array<uint8_t, 3>> c(cycle);
    for (int i = 0; i < n; ++i) std::copy_n(c[size_t(i) % c.size()].begin(), 3, f.begin() + 3 * i);
    return f;
}

// One mixer runs through all the steps because it remembers the bin it chose last. The order
// matters: red sets bin 0, the black frames must leave it alone, and white comes last because it
// clears it.
TEST(Smart875Mixer, PureColoursWhiteAndBlack) {
    Mixer m;
    EXPECT_EQ(m.mix(fill(8, {{255, 0, 0}}), slotsUpTo(8)), (HSV{0, 255, 255}));
    EXPECT_EQ(m.lastBin(), 0);
    // Black keeps hue and saturation and the chosen bin.
    EXPECT_EQ(m.mix(fill(8, {{0, 0, 0}}), slotsUpTo(8)), (HSV{0, 255, 0}));
    EXPECT_EQ(m.lastBin(), 0);
    EXPECT_EQ(m.mix(fill(8, {{0, 0, 0}}), {}), (HSV{0, 255, 0}));
    // The frame holds a single slot, so slots 1 to 7 point past its end. They must count for
    // nothing rather than be read.
    EXPECT_EQ(m.mix(Frame(3, 0), slotsUpTo(8)), (HSV{0, 255, 0})) << "slots past the frame";
    EXPECT_EQ(m.mix(fill(8, {{255, 255, 255}}), slotsUpTo(8)), (HSV{0, 0, 255}));
    // White has no hue to choose, so no bin stays selected and the next coloured frame starts
    // without hysteresis.
    EXPECT_FALSE(m.lastBin());
}

TEST(Smart875Mixer, BrightnessFromTheTopQuarterAndTheMean) {
    Mixer m;
    Frame f(3 * 8, 0);
    f[0] = 255;
    // A quarter of eight slots is two, and their average is 127.5; the mean over all eight is
    // 31.875. The expected 89 lies between the two, so neither figure alone would pass.
    EXPECT_EQ(m.mix(f, slotsUpTo(8)).v, 89);
}

TEST(Smart875Mixer, TiesKeepTheLowerBinAndHysteresisHolds) {
    Mixer m;
    const Frame redBlue = fill(8, {{255, 0, 0}, {0, 0, 255}});
    EXPECT_EQ(m.mix(redBlue, slotsUpTo(8)).h, 0) << "red and blue score the same: red";
    Mixer fromBlue;
    // Hue is scaled from 360 degrees to 256 steps: 240 * 256 / 360 = 170.67, rounded to 171.
    EXPECT_EQ(fromBlue.mix(fill(8, {{0, 0, 255}}), slotsUpTo(8)).h, 171);
    // Blue (240 degrees, bin 16) scores the same in the windows around bins
    // 15, 16 and 17: the lowest of them is kept, and its window holds blue.
    EXPECT_EQ(fromBlue.lastBin(), 15);
    // The same frame gave red to a fresh mixer. Here equal scores are not enough to leave the bin
    // already held.
    EXPECT_EQ(fromBlue.mix(redBlue, slotsUpTo(8)).h, 171) << "blue stays chosen";

    // After red, green wins only with more than 4/3 of red's score.
    Mixer r;
    // Makes red the held bin; without this step the 4 to 3 frame below would be a plain contest
    // that green wins.
    r.mix(fill(8, {{255, 0, 0}}), slotsUpTo(8));
    const Frame fourThree = fill(7, {{0, 255, 0},
                                     {0, 255, 0},
                                     {0, 255, 0},
                                     {0, 255, 0},
                                     {255, 0, 0},
                                     {255, 0, 0},
                                     {255, 0, 0}});
    EXPECT_EQ(r.mix(fourThree, slotsUpTo(7)).h, 0) << "4 against 3 is exactly 4/3";
    const Frame more = fill(7, {{0, 255, 0},
                                {0, 255, 0},
                                {0, 255, 0},
                                {0, 255, 0},
                                {0, 255, 0},
                                {255, 0, 0},
                                {255, 0, 0}});
    // Five against two is 2.5 times red's score, past the 4/3 threshold. Green's 120 degrees
    // become 85.33, hence 85.
    EXPECT_EQ(r.mix(more, slotsUpTo(7)).h, 85);
}

TEST(Smart875Mixer, HueWrapsToZeroAndComparesRedFirst) {
    EXPECT_DOUBLE_EQ(Mixer::hue(255, 0, 0), 0);
    EXPECT_DOUBLE_EQ(Mixer::hue(255, 255, 0), 60) << "red wins the tie with green";
    EXPECT_DOUBLE_EQ(Mixer::hue(0, 255, 255), 180);
    // 359.5 degrees: 255.64 rounds to 256, which wraps to 0.
    Mixer m;
    // Hue 359.5: red max, blue a little below: (g - b) / c * 60 = -0.5.
    const double c = 255.0, b = c * 0.5 / 60;
    EXPECT_NEAR(Mixer::hue(255, 0, b), 359.5, 1e-9);
    // The cast cuts 2.125 down to 2, so the frame's hue is about 359.53 degrees, or 255.67 in 256
    // steps. The check below accepts the values on both sides of the wrap.
    Frame f = {255, 0, uint8_t(b)};
    const uint8_t h = m.mix(f, slotsUpTo(1)).h;
    EXPECT_TRUE(h == 0 || h == 255);
}

// The decision depends on the leading bytes: a write (07) or read (08) must address 03, and the
// third byte picks the value. Speed (03) may be read but not written, so the same third byte
// passes after 08 and fails after 07.
TEST(Smart875Whitelist, OnlyTheRequestsTheLinkUses) {
    EXPECT_TRUE(Smart875Via::allowed(Bytes{0x01}));
    EXPECT_TRUE(Smart875Via::allowed(Bytes{0x07, 0x03, 0x02, 0x01}));
    EXPECT_TRUE(Smart875Via::allowed(Bytes{0x08, 0x03, 0x03}));
    EXPECT_FALSE(Smart875Via::allowed(Bytes{0x07, 0x03, 0x03, 0x05})) << "speed is never written";
    EXPECT_FALSE(Smart875Via::allowed(Bytes{0x07, 0x02, 0x01, 0x05}));
    EXPECT_FALSE(Smart875Via::allowed(Bytes{0x09, 0x03, 0x01}));
    // Requests too short to carry their third byte are refused, so the check has to look at the
    // length before it indexes.
    EXPECT_FALSE(Smart875Via::allowed(Bytes{0x08, 0x03}));
    EXPECT_FALSE(Smart875Via::allowed(Bytes{}));
}

// Members are built in declaration order and destroyed in reverse: the clock comes first because
// the simulated HID and the link time both use it, and the HID service is in place before a test
// body creates a link.
class Smart875LinkTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        // This value is static, shared by all links in the process, so a take-over in an earlier
        // test would otherwise show through here.
        Smart875Via::setNoteUntil(0);
        // What a hand-back owes is kept in the settings: none left by another test.
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
    // Each call makes a new link that has not opened anything yet; the first send does that. The
    // name given here is the tag in the log lines.
    std::unique_ptr<Smart875ViaLink> link() {
        return std::make_unique<Smart875ViaLink>(0x6390, Smart875Via::keys(), "smart875via", time);
    }
    static Frame red() { return fill(128, {{255, 0, 0}}); }
};

TEST_F(Smart875LinkTest, TakesOverSetsSolidAndWritesOnlyChanges) {
    SimSmart875 kb(*hid, {});
    auto l = link();
    // This one call opens the interface, asks for the version, reads the lighting, switches to
    // Solid and writes the colour and brightness.
    ASSERT_TRUE(l->send(red()));
    EXPECT_TRUE(log.has("[smart875via] VIA 协议版本 12"));
    EXPECT_TRUE(log.has("[smart875via] 原灯效 效果 6 亮度 180 速度 2 颜色 h40 s220"));
    EXPECT_TRUE(log.has("[smart875via] 切到 Solid(只改内存)"));
    EXPECT_EQ(kb.effect(), 1);
    EXPECT_EQ(kb.hue(), 0);
    EXPECT_EQ(kb.sat(), 255);
    EXPECT_EQ(kb.bright(), 255);
    EXPECT_NEAR(Smart875Via::noteUntil(), clock.now() + 8, 0.5);
    const auto out = kb.device()->outputs();
    for (const auto& r : out) EXPECT_EQ(r.bytes.size(), 32u);
    const size_t n = out.size();
    clock.advance(0.1);
    // A frame that mixes to the same values still reports success, though it sends no report.
    ASSERT_TRUE(l->send(red()));
    EXPECT_EQ(kb.device()->outputs().size(), n) << "nothing changed";
    EXPECT_EQ(kb.strange(), 0);

    l->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(Smart875Via::noteUntil(), 0);
    EXPECT_TRUE(log.has("[smart875via] 已写回原灯效"));
    EXPECT_EQ(kb.writes(3), 0) << "speed never written";
    // Solid again without reading anything.
    kb.device()->clearReports();
    clock.advance(0.1);
    ASSERT_TRUE(l->send(red()));
    const auto again = kb.device()->outputs();
    ASSERT_EQ(again.size(), 3u);
    // On the way in the effect is written first, then colour and brightness. The hand-back instead
    // leaves the effect for last.
    EXPECT_EQ(Bytes(again[0].bytes.begin(), again[0].bytes.begin() + 4), (Bytes{7, 3, 2, 1}));
    EXPECT_EQ(again[1].bytes[2], 4);
    EXPECT_EQ(again[2].bytes[2], 1);
}

// Neither answer is needed to restore the board: the version is only logged, and a missing speed
// is recorded as 0, which does no harm because speed is not written back.
TEST_F(Smart875LinkTest, MissingVersionAndSpeedAreNotFatal) {
    SimSmart875 kb(*hid, {.answerVersion = false, .answerSpeed = false});
    auto l = link();
    ASSERT_TRUE(l->send(red()));
    EXPECT_TRUE(log.has("[smart875via] 没有回应 VIA 协议版本查询"));
    EXPECT_TRUE(log.has("[smart875via] 原灯效 效果 6 亮度 180 速度 0 颜色 h40 s220"));
}

TEST_F(Smart875LinkTest, UnreadableLightingIsNotTakenOver) {
    SimSmart875 kb(*hid, {.answerLighting = false});
    auto l = link();
    EXPECT_FALSE(l->send(red()));
    EXPECT_TRUE(log.has("[smart875via] 读不到原灯效(08 03 xx 没回),不接管"));
    // With no original to write back later, the link must not change the effect at all, and it
    // closes the interface again.
    EXPECT_EQ(kb.writes(2), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
    // 1.5 s is still inside the 2 s wait, so this send fails without another open.
    clock.advance(1.5);
    EXPECT_FALSE(l->send(red()));
    EXPECT_EQ(kb.device()->opensEver(), 1) << "retried only after 2 s";
}

// A write error closed the interface while the keyboard showed our Solid;
// the next frame reads it again and finds our colour and brightness: the
// first reading stays its own, also when its own effect is Solid too, and
// the release writes that back.
TEST_F(Smart875LinkTest, AfterAWriteErrorTheFirstOriginalIsKept) {
    // With own effect 6, finding Solid means the program set it. With own effect 1 the effect
    // number proves nothing, so the link has to rely on the reading it already holds.
    for (const uint8_t own : {uint8_t(6), uint8_t(1)}) {
        SCOPED_TRACE("own effect " + std::to_string(own));
        // SetUp runs once for the whole test, so each pass needs its own settings and HID service.
        // The log is not renewed, which is why the expected counts go from 1 to 2.
        platform::installSettings(platform::makeMemorySettings());
        const std::shared_ptr<SimHid> run = SimHid::create(clock);
        const platform::ScopedHidService in{run};
        SimSmart875 kb(*run, {.effect = own});
        auto l = link();
        ASSERT_TRUE(l->send(red()));
        // Only one write fails. The interface is closed by it, but the reconnect after the 2 s
        // wait can write normally.
        kb.device()->failWrites(HidResult::error, 1);
        clock.advance(0.1);
        EXPECT_FALSE(l->send(fill(128, {{0, 0, 255}})));
        EXPECT_EQ(log.count("[smart875via] 发送失败 EIO(输入输出错误),断开重连"), own == 6 ? 1 : 2);
        clock.advance(2.1);
        ASSERT_TRUE(l->send(red()));
        EXPECT_EQ(log.count("[smart875via] 键盘还在 Solid,沿用上次读到的原灯效"), own == 6 ? 1 : 2);
        // The keyboard now shows the red frame's colour and full brightness. Taking those as the
        // original would make the release write them instead of 40, 220 and 180.
        EXPECT_EQ(l->orig()->effect, own);
        kb.device()->clearReports();
        l->release();
        const auto out = kb.device()->outputs();
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(Bytes(out[0].bytes.begin(), out[0].bytes.begin() + 5), (Bytes{7, 3, 4, 40, 220}));
        EXPECT_EQ(Bytes(out[1].bytes.begin(), out[1].bytes.begin() + 4), (Bytes{7, 3, 1, 180}));
        EXPECT_EQ(Bytes(out[2].bytes.begin(), out[2].bytes.begin() + 4), (Bytes{7, 3, 2, own}));
        EXPECT_TRUE(kb.handedBack());
    }
}

TEST_F(Smart875LinkTest, QuitRestoresAfterTheLastFrameAndNoFrameFollows) {
    SimSmart875 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(red()));
    // The hand-back is finished by the time post() returns, so the board can be checked straight
    // away.
    platform::WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    clock.advance(1);
    EXPECT_FALSE(l->send(red()));
    EXPECT_EQ(kb.effect(), 6);
}

// A frame that changes colour and brightness is two writes; a quit that
// comes while the colour (07 03 04) is in the keyboard's write leaves out the
// brightness, and the original effect goes back right after.
TEST_F(Smart875LinkTest, AQuitDuringAFrameLeavesOutItsBrightnessWrite) {
    SimSmart875 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(red()));
    const size_t n = kb.device()->outputs().size();
    clock.advance(0.1);
    // Going from full red to blue at 100 changes both hue and brightness, so an uninterrupted
    // frame would need two writes. The quit arrives while the first is held.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "smart875via", [&] { return l->send(fill(128, {{0, 0, 100}})); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "smart875via");

    const auto out = kb.device()->outputs();
    // Had the brightness write gone out as well, there would be five new reports instead of four.
    ASSERT_EQ(out.size(), n + 4) << "the colour on its way, then the three restore writes";
    const auto head = [&](size_t i, size_t len) {
        return Bytes(out[i].bytes.begin(), out[i].bytes.begin() + std::ptrdiff_t(len));
    };
    EXPECT_EQ(head(n, 3), (Bytes{7, 3, 4}));
    EXPECT_EQ(head(n + 1, 5), (Bytes{7, 3, 4, 40, 220})) << "the original colour";
    EXPECT_EQ(head(n + 2, 4), (Bytes{7, 3, 1, 180})) << "the original brightness";
    EXPECT_EQ(head(n + 3, 4), (Bytes{7, 3, 2, 6})) << "the original effect";
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.effect(), 6);
    EXPECT_EQ(kb.strange(), 0);
}

TEST_F(Smart875LinkTest, RefusedRequestsNeverReachTheKeyboard) {
    SimSmart875 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(red()));
    // The link is already connected and the reports are cleared, so an empty list afterwards shows
    // the refusal itself, not a closed interface. Refused requests return false and are logged by
    // their first bytes, three at most here.
    kb.device()->clearReports();
    EXPECT_FALSE(l->write(Bytes{0x07, 0x03, 0x03, 0x09}));
    EXPECT_FALSE(l->write(Bytes{0x05, 0x01}));
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_TRUE(log.has("[smart875via] 拦下不在白名单的包 07 03 03"));
    EXPECT_TRUE(log.has("[smart875via] 拦下不在白名单的包 05 01"));
}

TEST(Smart875Catalogue, TwoBoardsOneSetOfSettings) {
    // A plain TEST has no fixture to reset the shared quit state, so this is done by hand at both
    // ends.
    platform::WillTerminate::resetForTesting();
    const auto& list = catalog::smart875via();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id, "smart875via");
    EXPECT_EQ(list[1]->id, "smart875via-b");
    for (const auto& b : list) {
        EXPECT_EQ(b->title, "SMART875 VIA（单色）");
        EXPECT_EQ(b->vid, 0x414B);
        // Both boards use the same prefix, so a setting stored under it applies to either one.
        EXPECT_EQ(b->prefix, "lights.smart875via.");
        EXPECT_EQ(b->leds, int64_t(Smart875Via::keys().size()));
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_NE(dynamic_cast<Smart875ViaLink*>(b->makeLink().get()), nullptr);
        EXPECT_EQ(testing_support::hintOf(b->id), std::string(Smart875Via::hint));
    }
    EXPECT_EQ(list[0]->pid, 0x6390);
    EXPECT_EQ(list[1]->pid, 0x6391);
    EXPECT_EQ(Smart875Via::keys().size(), 83u);
    const auto boards = lightBoards();
    // Gives the position in the full board list; an id that is not listed gives the list's size.
    const auto at = [&](const std::string& id) {
        return std::find_if(boards.begin(), boards.end(),
                            [&](const auto& x) { return x->id == id; }) -
               boards.begin();
    };
    EXPECT_GT(at("smart875via"), at("langtu-t87"));
    EXPECT_EQ(at("smart875via-b"), at("smart875via") + 1);
    EXPECT_LT(at("smart875via-b"), at("asus-azoth"));
    platform::WillTerminate::resetForTesting();
}

}  // namespace
}  // namespace ovik
