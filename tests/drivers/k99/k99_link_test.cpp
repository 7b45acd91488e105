/*
 * Drives K99Link against a simulated keyboard that decodes the reports it gets, so tests can
 * compare both the bytes written and the lights shown. A send opens the device if needed, writes
 * the key reports and then those of the side bar; a failed write drops the device, and a later
 * send opens it again. Time moves only when a test advances the fake clock, which makes the link's
 * intervals exact. Settings and the quit signal are shared by the whole process, so tests that
 * touch them put them back.
 */
#include "drivers/k99/k99_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "boards/board.h"
#include "boards/game_eco.h"
#include "boards/key_map.h"
#include "boards/side_bar.h"
#include "boards/side_sampler.h"
#include "drivers/driver_log.h"
#include "drivers/k99/sim/sim_k99.h"
#include "drivers/k99/k99_rows.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimK99;
using Bytes = std::vector<uint8_t>;

// A frame whose bytes differ from slot to slot and from seed to seed.
Frame pattern(int seed, size_t size = kFrameBytes) {
    Frame f(size);
    // The sum wraps at 256. Seed 1 starts 30, 37, 44, and as 7 is odd no value repeats within 256
    // bytes, so a report written to the wrong offset shows up. The next seed moves each byte by
    // 29, which makes the frame count as changed.
    for (size_t i = 0; i < size; ++i) f[i] = uint8_t(i * 7 + size_t(seed) * 29 + 1);
    return f;
}

// Begins with no keyboard on the bus; each test plugs in the one it needs. The clock is declared
// first because the bus and the links work with a reference to it.
class K99LinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    testing_support::DriverLog log;

    // Sets only the product id and the tag. The name filters, the yield function and the other
    // options keep their defaults, so a cable test differs from a receiver test in nothing else.
    K99Link::Options cable() {
        K99Link::Options o;
        o.pid = Mchose::wiredPid;
        o.tag = "k99wired";
        return o;
    }
    // Counts over the whole life of the simulated device, through closing and reopening, so tests
    // compare totals or take differences.
    size_t written(const SimK99& kb) const { return kb.device()->outputs().size(); }
};

// --- frames ----------------------------------------------------------------

TEST_F(K99LinkTest, ReceiverWritesEightReportsOf48AndTheKeyboardShowsTheFrame) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    // The constructor does not open the device; the first send does.
    EXPECT_FALSE(link.connected());

    ASSERT_TRUE(link.send(Frame(kFrameBytes, 0x01)));
    EXPECT_TRUE(link.connected());
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), k99rows::kReceiverRows.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].reportId, 0);
        // The table's rows describe a frame filled with 0x01, which is why that frame is sent
        // above.
        EXPECT_EQ(out[i].bytes, k99rows::expected(k99rows::kReceiverRows[i])) << "report " << i;
    }
    EXPECT_TRUE(log.has("[k99] 发送通道已连上(usagePage 0x0001)「2.4G Receiver」"));

    // Three different frames in a row show that the keyboard follows each new one rather than
    // keeping the first.
    for (int seed = 1; seed <= 3; ++seed) {
        clock.advance(0.025);
        const Frame f = pattern(seed);
        ASSERT_TRUE(link.send(f));
        EXPECT_EQ(kb.shown(0xDD, kFrameBytes), f);
    }
    EXPECT_EQ(kb.badReports(), 0);
}

TEST_F(K99LinkTest, CableWritesOverlappingReportsOf54AndCountsAnswers) {
    SimK99 kb(*hid, SimK99::cableProfile());
    K99Link link(cable(), clock);
    EXPECT_FALSE(link.receiver());

    ASSERT_TRUE(link.send(Frame(kFrameBytes, 0x01)));
    const auto out = kb.device()->outputs();
    // Eight reports of 54 bytes could carry 432, more than the frame's 384, so some bytes travel
    // twice. The comparison with a patterned frame at the end shows that the overlap does not
    // shift or spoil a colour.
    ASSERT_EQ(out.size(), k99rows::kCableRows.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].bytes, k99rows::expected(k99rows::kCableRows[i])) << "report " << i;
    }
    EXPECT_TRUE(log.has("[k99wired] 发送通道已连上(usagePage 0xFF00)「K99 V3」"));

    const Frame f = pattern(5);
    clock.advance(0.025);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.shown(0xDD, kFrameBytes), f);
}

TEST_F(K99LinkTest, ShortAndEmptyFrames) {
    for (bool isCable : {false, true}) {
        SimK99 kb(*hid, isCable ? SimK99::cableProfile() : SimK99::receiverProfile());
        K99Link link(isCable ? cable() : K99Link::Options{}, clock);
        const Frame f = pattern(2, 30);
        ASSERT_TRUE(link.send(f));
        auto out = kb.device()->outputs();
        ASSERT_EQ(out.size(), 1u);
        // Byte 4 of a report is the number of colour bytes in it. A frame of 30 bytes fits one
        // report and must announce 30, not the full slice of 48 or 54.
        EXPECT_EQ(out[0].bytes[4], 30);
        EXPECT_EQ(kb.shown(0xDD, 30), f);

        clock.advance(0.5);
        // An empty frame succeeds and writes nothing. Half a second has passed, so it is not the
        // rule for unchanged frames that holds it back.
        EXPECT_TRUE(link.send(Frame{}));
        EXPECT_EQ(written(kb), 1u);
        kb.device()->unplug();
        clock.advance(2);
    }
}

TEST_F(K99LinkTest, UnchangedFrameIsSkippedFor300Milliseconds) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));
    clock.advance(0.29);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(written(kb), 8u);
    // 0.31 s after the last write the frame goes out again. The skipped send at 0.29 s did not
    // restart the window; otherwise only 0.02 s would count here and nothing would be written.
    clock.advance(0.02);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(written(kb), 16u);
    // A changed frame goes out at once.
    EXPECT_TRUE(link.send(pattern(2)));
    EXPECT_EQ(written(kb), 24u);
}

// Sets one user default for a test and removes it again.
struct ScopedSetting {
    // Kept as a copy because the destructor needs it. The destructor removes the key and does not
    // bring back an earlier value.
    std::string key;
    ScopedSetting(std::string k, int64_t v) : key(std::move(k)) {
        platform::settings().set(key, v);
    }
    ~ScopedSetting() { platform::settings().remove(key); }
};

TEST_F(K99LinkTest, DitherSplitsValuesBetweenFirmwareSteps) {
    // With a step of 16 the grey value 100 lies between 96 and 112, so a dithered frame may hold
    // those two values and nothing else.
    ScopedSetting step(K99Dither::kStepKey, 16);
    const Frame grey(kFrameBytes, 100);
    for (bool dither : {false, true}) {
        SimK99 kb(*hid, SimK99::receiverProfile());
        K99Link::Options o;
        o.dither = dither;
        K99Link link(o, clock);
        EXPECT_EQ(link.hasDither(), dither);
        std::set<uint8_t> seen;
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(link.send(grey));
            for (uint8_t b : kb.shown(0xDD, kFrameBytes)) seen.insert(b);
            // The same grey is sent every time, so without the dither it would be skipped as
            // unchanged if less than 300 ms went by. Six frames are also too few for the dither to
            // treat the picture as still.
            clock.advance(0.35);
        }
        // The set gathers the bytes of all slots over six frames. Both neighbours must turn up
        // with the dither, and only the untouched 100 without it.
        if (dither) {
            EXPECT_EQ(seen, (std::set<uint8_t>{96, 112}));
        } else {
            EXPECT_EQ(seen, std::set<uint8_t>{100});
        }
        kb.device()->unplug();
        clock.advance(2);
    }
}

// --- opening ----------------------------------------------------------------

TEST_F(K99LinkTest, PrefersAnInterfaceThatTakesWholeReports) {
    auto small = SimK99::receiverProfile();
    small.maxOutputReportSize = 32;
    // The small interface is plugged in first, so a link that took the first match would fail. It
    // must not even be opened on trial.
    SimK99 first(*hid, small);
    SimK99 second(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(first.device()->opensEver(), 0);
    EXPECT_EQ(second.device()->openCount(), 1);
}

// The size is a preference and not a condition: with no better interface present, the link opens
// this one and the frame counts as sent.
TEST_F(K99LinkTest, TakesASmallInterfaceWhenItIsTheOnlyOne) {
    auto small = SimK99::receiverProfile();
    small.maxOutputReportSize = 32;
    SimK99 only(*hid, small);
    K99Link link({}, clock);
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(only.device()->openCount(), 1);
}

// One device name against the link's two filters. like must be contained in the name and unlike
// must not, both without regard to case; an empty optional means no filter.
struct FilterCase {
    const char* what;
    std::optional<std::string> like, unlike;
    // Takes the property away altogether, which is a different case from a device that reports an
    // empty name.
    bool missingName;  // the device has no product name
    std::string product;
    bool opened;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.what;
}

class K99FilterTest : public K99LinkTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(K99FilterTest, ProductNameFilters) {
    const FilterCase& c = GetParam();
    auto def = SimK99::receiverProfile();
    def.product = c.product;
    // Expected results follow from reading a missing name as empty: it cannot contain what like
    // asks for, so it is refused, and it cannot contain what unlike forbids, so it is accepted.
    if (c.missingName) def.missing = {platform::HidProperty::product};
    SimK99 kb(*hid, def);
    K99Link::Options o;
    o.like = c.like;
    o.unlike = c.unlike;
    K99Link link(o, clock);
    EXPECT_EQ(link.send(pattern(1)), c.opened) << c.what;
    // A device that was filtered out must not be held open either, since the send alone would also
    // fail for other reasons.
    EXPECT_EQ(kb.device()->openCount(), c.opened ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, K99FilterTest,
    testing::Values(FilterCase{"unlike leaves the G87 V2 receiver alone",
                               {},
                               "G87 V2",
                               false,
                               "g87 v2 Receiver",
                               false},
                    FilterCase{"unlike keeps others", {}, "G87 V2", false, "MCHOSE 2.4G", true},
                    FilterCase{"like in any case", "g87 v2", {}, false, "G87 V2 Receiver", true},
                    FilterCase{"like not contained", "G87", {}, false, "K99 Receiver", false},
                    FilterCase{"no name counts as empty for like", "G87", {}, true, "", false},
                    FilterCase{"no name counts as empty for unlike", {}, "G87", true, "", true}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST_F(K99LinkTest, OpensAtMostOnceASecondAndLogsOneFailurePerStreak) {
    K99Link link({}, clock);
    // The failed look for a device counts as an attempt and starts the one-second wait, so the
    // keyboard plugged in next goes unnoticed at 0.5 s and is found at 1.1 s.
    EXPECT_FALSE(link.send(pattern(1)));
    SimK99 kb(*hid, SimK99::receiverProfile());
    clock.advance(0.5);
    EXPECT_FALSE(link.send(pattern(1)));  // too soon to look again
    EXPECT_EQ(kb.device()->opensEver(), 0);
    clock.advance(0.6);
    EXPECT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(log.count("[k99] 找不到 / 打不开设备"), 1);

    kb.device()->unplug();
    clock.advance(0.1);
    // Nothing tells the link of the unplugging beforehand. It learns of it from the failed write
    // and drops its handle in the same call.
    EXPECT_FALSE(link.send(pattern(2)));  // the write finds the device gone
    EXPECT_FALSE(link.connected());
    for (int i = 0; i < 3; ++i) {
        clock.advance(1.1);
        EXPECT_FALSE(link.send(pattern(2)));
    }
    // A new streak after a successful open logs once more.
    EXPECT_EQ(log.count("[k99] 找不到 / 打不开设备"), 2);
}

// --- take-over and hand-back --------------------------------------------------

TEST_F(K99LinkTest, ReleaseAndStopWriteNothingAndKeepTheDevice) {
    SimK99 kb(*hid, SimK99::cableProfile());
    {
        K99Link link(cable(), clock);
        ASSERT_TRUE(link.send(pattern(1)));
        // Both calls leave the keyboard's lights and the open handle alone. The count stays at the
        // 8 reports of the first frame.
        link.release();
        link.stopped();
        EXPECT_TRUE(link.connected());
        EXPECT_EQ(kb.device()->openCount(), 1);
        EXPECT_EQ(written(kb), 8u);
        // The next frame goes out on the same handle.
        clock.advance(0.025);
        ASSERT_TRUE(link.send(pattern(2)));
        // Still the first opening, so the frame after the hand-back did not need a reconnection.
        // Leaving the block then destroys the link, which closes the device.
        EXPECT_EQ(kb.device()->opensEver(), 1);
    }
    // Gone with the link, without a word to the keyboard.
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(written(kb), 16u);
}

TEST_F(K99LinkTest, YieldsWhileTheCableIsIn) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    bool wired = false;
    int asked = 0;
    K99Link::Options o;
    // Stands in for the check whether the cable is plugged in. It counts its calls, so the test
    // can tell a fresh answer from a remembered one.
    o.yield = [&] {
        ++asked;
        return wired;
    };
    K99Link link(o, clock);
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(asked, 1);

    wired = true;
    clock.advance(1.0);
    EXPECT_TRUE(link.send(pattern(2)));  // asked at most every 2 s
    EXPECT_EQ(asked, 1);
    // 2.5 s after the first question the link asks again, learns of the cable and closes the
    // receiver within the same send. That frame is not written, and the send reports false.
    clock.advance(1.5);
    EXPECT_FALSE(link.send(pattern(3)));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(link.state(), K99Link::State::yielding);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(log.has("[k99] 有线也插着,接收器这边停发"));
    const size_t before = written(kb);
    // Only one second after the second question, so the link stays silent on the remembered answer
    // without asking.
    clock.advance(1.0);
    EXPECT_FALSE(link.send(pattern(4)));
    EXPECT_EQ(written(kb), before);

    wired = false;
    clock.advance(1.5);
    const Frame f = pattern(5);
    EXPECT_TRUE(link.send(f));
    EXPECT_TRUE(log.has("[k99] 有线拔了,接收器这边恢复"));
    // The send that hears the cable is gone also opens the receiver again and delivers its frame,
    // so no frame is lost on the way back.
    EXPECT_EQ(kb.device()->opensEver(), 2);
    EXPECT_EQ(kb.shown(0xDD, kFrameBytes), f);
}

TEST_F(K99LinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    // The quit signal is shared by the process and stays set once posted, so it is cleared before
    // the test and again after it; links of later tests would otherwise refuse to send.
    platform::WillTerminate::resetForTesting();
    SimK99 kb(*hid, SimK99::cableProfile());
    K99Link link(cable(), clock);
    ASSERT_TRUE(link.send(pattern(1)));
    const size_t sent = written(kb);
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    // Five seconds is well past the one-second wait between openings, so the refusal below comes
    // from the quit and not from that limit.
    clock.advance(5);
    EXPECT_FALSE(link.send(pattern(2)));
    EXPECT_EQ(written(kb), sent);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// A quit that comes while the first report of a frame is in the keyboard's
// write leaves out the rest and their answer waits.
TEST_F(K99LinkTest, AQuitDuringACableFrameLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    SimK99 kb(*hid, SimK99::cableProfile());
    K99Link link(cable(), clock);
    ASSERT_TRUE(link.send(pattern(1)));
    const size_t sent = written(kb);
    ASSERT_EQ(sent, k99rows::kCableRows.size());
    // The first frame has already opened the device and gone out, so the frame held below is a
    // plain repeat of normal sending. The new content and the half second make sure that it is
    // really written.
    clock.advance(0.5);
    // The helper gets two functions: one sends the frame that will be held in its write, the other
    // tells how many handles are open, so it can see when the device is closed in relation to that
    // write.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "k99wired", [&] { return link.send(Frame(kFrameBytes, 0x01)); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "k99wired");

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), sent + 1) << "only the report on its way went out";
    EXPECT_EQ(out.back().bytes, k99rows::expected(k99rows::kCableRows[0]));
    EXPECT_EQ(kb.device()->openCount(), 0);
    // Cutting a frame short for the quit is intended, so it must not be logged as a failed write.
    EXPECT_EQ(log.count("发送失败"), 0);
    EXPECT_EQ(kb.badReports(), 0);
    platform::WillTerminate::resetForTesting();
}

// --- failures ----------------------------------------------------------------

TEST_F(K99LinkTest, ThreeTimeOutsInARowRestThirtySeconds) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    ASSERT_TRUE(link.send(pattern(0)));
    kb.device()->failWrites(HidResult::timeout, 3);
    for (int i = 1; i <= 3; ++i) {
        // Each failure drops the device, and 1.5 s is enough for the next send to open it again.
        // Without that wait the second and third sends would fail at opening and never time out.
        clock.advance(1.5);
        EXPECT_FALSE(link.send(pattern(i)));
        EXPECT_EQ(link.timeouts(), i);
    }
    EXPECT_EQ(log.count("[k99] 发送失败 ETIMEDOUT(超时),断开重连"), 3);
    EXPECT_TRUE(log.has(
        "[k99] 连续 3 次发送超时(接收器没响应,按键照常):歇 30 秒再试。一直这样的话拔插一下接收器,"
        "或把键盘关机再开"));

    // These two numbers are taken after the third time-out. At 29 s neither may have grown: during
    // the rest the link does not write and does not open the device either. At 30.5 s the rest is
    // over.
    const size_t reports = kb.device()->reports().size();
    const int opens = kb.device()->opensEver();
    clock.advance(29.0);
    EXPECT_FALSE(link.send(pattern(4)));
    EXPECT_EQ(kb.device()->reports().size(), reports);
    EXPECT_EQ(kb.device()->opensEver(), opens);

    clock.advance(1.5);
    const Frame f = pattern(5);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(kb.shown(0xDD, kFrameBytes), f);
    EXPECT_TRUE(log.has("[k99] 接收器恢复响应(之前连续超时 3 次)"));
    // A frame that gets through ends the streak, so the next time-out would be counted as the
    // first.
    EXPECT_EQ(link.timeouts(), 0);
}

TEST_F(K99LinkTest, AnotherErrorBetweenTimeOutsStartsTheCountAgain) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    // The error in third place sets the count of two back to zero, so the last time-out is number
    // one. Four failures in a row thus bring no rest, as only time-outs without a break between
    // them add up.
    const HidResult script[] = {HidResult::timeout, HidResult::timeout, HidResult::error,
                                HidResult::timeout};
    for (HidResult r : script) {
        kb.device()->failWrites(r, 1);
        clock.advance(1.5);
        EXPECT_FALSE(link.send(pattern(1)));
    }
    EXPECT_EQ(link.timeouts(), 1);
    EXPECT_EQ(log.count("次发送超时"), 0);
    EXPECT_EQ(log.count("[k99] 发送失败 EIO(输入输出错误),断开重连"), 1);
}

TEST_F(K99LinkTest, AfterTheRestTheNextTimeOutRestsAgain) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    kb.device()->failWrites(HidResult::timeout, 4);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1.5);
        EXPECT_FALSE(link.send(pattern(i)));
    }
    // The rest does not clear the count. One second past it, the fourth time-out starts another
    // rest at once, with no need for three new ones.
    clock.advance(31);
    EXPECT_FALSE(link.send(pattern(9)));
    EXPECT_EQ(log.count("[k99] 连续 4 次发送超时"), 1);
    clock.advance(20);
    EXPECT_FALSE(link.send(pattern(10)));
    // One opening for each of the four sends that timed out. The send 20 s into the second rest
    // adds none.
    EXPECT_EQ(kb.device()->opensEver(), 4);
}

TEST_F(K99LinkTest, UnplugInTheMiddleOfAFrame) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    // The device goes away once three of the eight reports are through, so the frame fails halfway
    // and the keyboard has only part of it.
    kb.unplugAfter(3);
    EXPECT_FALSE(link.send(pattern(1)));
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(log.has("[k99] 发送失败 ENODEV(设备不在了),断开重连"));
    // A device that is gone is a different failure from one that is slow, so it does not bring the
    // 30-second rest any closer.
    EXPECT_EQ(link.timeouts(), 0);

    kb.device()->plug();
    clock.advance(1.1);
    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));  // the same frame goes out again in full
    EXPECT_EQ(kb.shown(0xDD, kFrameBytes), f);
}

TEST_F(K99LinkTest, ACableKeyboardThatNeverAnswersOnlyCostsItsWaits) {
    SimK99 kb(*hid, SimK99::cableProfile());
    kb.setAnswering(false);
    K99Link link(cable(), clock);
    // 16 frames, 2 s apart: the 30 s statistics window closes on the last.
    for (int i = 0; i < 16; ++i) {
        const Frame f = pattern(i);
        ASSERT_TRUE(link.send(f));  // unanswered reports never fail a frame
        EXPECT_EQ(kb.shown(0xDD, kFrameBytes), f);
        clock.advance(2.0);
    }
    // 16 frames of 8 reports make the 128 that went unanswered. Between 16 frames lie 15 gaps of 2
    // s, all of them above 60 ms. The tail comes from GameEco, so the expected text asks it too
    // instead of spelling it out.
    EXPECT_TRUE(log.has(
        "[k99wired] 节奏 0.5 帧/秒  最大间隔 2000ms  >60ms 的 15 次  最慢发送 0ms  应答 0 包 / "
        "没等到 128 包" +
        GameEco::tail()));
}

TEST_F(K99LinkTest, StatisticsLineCountsAnswersAndSkips) {
    SimK99 kb(*hid, SimK99::cableProfile());
    K99Link link(cable(), clock);
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(link.send(pattern(i)));
        if (i == 3) {
            // Sent with no time passed since the same frame, so it is skipped. It appears as the
            // one skipped frame in the line and leaves the pace and the gaps as they were.
            EXPECT_TRUE(link.send(pattern(i)));  // unchanged: skipped
        }
        clock.advance(2.0);
    }
    const auto lines = log.lines();
    const std::regex stat(
        R"(\[k99wired\] 节奏 0\.5 帧/秒  最大间隔 2000ms  >60ms 的 15 次  最慢发送 0ms  应答 (\d+) 包 / 没等到 (\d+) 包  画面没变跳过 1 帧.*)");
    int found = 0;
    for (const auto& l : lines) {
        std::smatch m;
        if (!std::regex_match(l, m, stat)) continue;
        // The two numbers may split differently from run to run, but their sum is fixed at 16
        // frames of 8 reports.
        ++found;
        // Answers come from another thread; each report is counted once either way.
        EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]), 128);
        EXPECT_GT(std::stoi(m[1]), 0);
    }
    // The window closes once, so exactly one line may appear. With none, the loop above would have
    // checked nothing.
    EXPECT_EQ(found, 1);
}

// How a cable keyboard answers the reports of 16 frames (8 reports each), and
// what the statistics line then counts: only acknowledgements (AA DC, DD or
// DF), each for the report it followed, none carried over to the next.
struct AnswerCase {
    const char* what;
    // The input reports the keyboard sends after its report number `n`
    // (0 the first).
    std::function<std::vector<Bytes>(int n)> answers;
    const char* counts;  // "应答 <a> 包 / 没等到 <m> 包"
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.what;
}

// Joins the fixture with the clock, bus and log to the table of cases, so each case runs as a test
// of its own with a fresh link.
class K99AnswerTest : public K99LinkTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(K99AnswerTest, TheStatisticsLineCountsAcknowledgementsReportByReport) {
    const AnswerCase& c = GetParam();
    // The cable K99 V3 as the link finds it, answering as the case says.
    auto dev = hid->add({.vendorId = 0x3837,
                         .productId = 0x2020,
                         .product = "K99 V3",
                         .usagePage = 0xFF00,
                         .usage = 1});
    // Shared, because the callback is copied into the device while the test still has to read the
    // final count.
    auto n = std::make_shared<int>(0);
    dev->onOutput([n, answers = c.answers](platform::SimDevice& d, const platform::SimReport&) {
        // The number is passed on before it is raised, so the first report is number 0. The
        // answers are pushed from within the write, which puts them in place before the link waits
        // for them.
        for (const Bytes& a : answers((*n)++)) d.pushInput(a);
    });
    K99Link link(cable(), clock);
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(link.send(pattern(i)));
        clock.advance(2.0);
    }
    // Makes sure that all 16 * 8 reports reached the device, since the counts in the table add up
    // to this number.
    EXPECT_EQ(*n, 128);
    EXPECT_TRUE(log.has(std::string("[k99wired] 节奏 0.5 帧/秒  最大间隔 2000ms  >60ms 的 15 次  "
                                    "最慢发送 0ms  ") +
                        c.counts + GameEco::tail()))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, K99AnswerTest,
    testing::Values(
        AnswerCase{"every report acknowledged",
                   [](int) { return std::vector<Bytes>{{0xAA, 0xDD, 0x00, 0x00}}; },
                   "应答 128 包 / 没等到 0 包"},
        AnswerCase{"answers that acknowledge nothing",
                   [](int) { return std::vector<Bytes>{{0xAA, 0xDE, 0x00, 0x00}}; },
                   "应答 0 包 / 没等到 128 包"},
        AnswerCase{"every other report acknowledged with DC",
                   [](int n) {
                       // Reports 0, 2, 4 and so on are answered, which gives 64 of 128. A missing
                       // answer must not take the following report's place.
                       return n % 2 == 0 ? std::vector<Bytes>{{0xAA, 0xDC}} : std::vector<Bytes>{};
                   },
                   "应答 64 包 / 没等到 64 包"},
        AnswerCase{"a second answer to the first report counts for no later one",
                   [](int n) {
                       // Both answers arrive for report 0. If the second were left waiting, report
                       // 1 would take it for its own and the line would read 2 and 126 instead of
                       // 1 and 127.
                       return n == 0 ? std::vector<Bytes>{{0xAA, 0xDD}, {0xAA, 0xDF}}
                                     : std::vector<Bytes>{};
                   },
                   "应答 1 包 / 没等到 127 包"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// The receiver link does not wait for answers, so its line ends after the slowest send, without
// the two answer counts that the cable's line has.
TEST_F(K99LinkTest, ReceiverStatisticsHaveNoAnswers) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(link.send(pattern(i)));
        clock.advance(2.0);
    }
    EXPECT_TRUE(log.has("[k99] 节奏 0.5 帧/秒  最大间隔 2000ms  >60ms 的 15 次  最慢发送 0ms" +
                        GameEco::tail()));
}

// --- side light bar --------------------------------------------------------

KeySlots fourKeys() {
    return {{1, "A", 4, {0, 0, 10, 10}},
            {2, "B", 5, {20, 0, 10, 10}},
            {3, "C", 6, {40, 0, 10, 10}},
            {4, "D", 7, {60, 0, 10, 10}}};
}

// Command and position are free, so that the tests can try bars the catalogue does not have. A
// start of 120 puts the first colour at byte 360, three bytes for each LED.
SideBar bar(uint8_t cmd, int64_t start, int64_t count) {
    SideBar b;
    b.cmd = cmd;
    b.start = start;
    b.count = count;
    b.rect = {0, 20, 70, 4};
    return b;
}

TEST_F(K99LinkTest, FirmwareBarSharesTheKeySpaceAndFollowsTheKeys) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    const SideBar fw = SideBar::k99Fw(KeyMap::k99());
    // The bar uses the keys' own command, so both write to one space. The key frame has to stop at
    // byte 336 (LED 112), or its eighth report would paint over the bar's first 16 LEDs.
    ASSERT_EQ(fw.cmd, 0xDD);
    ASSERT_EQ(fw.start, 112);
    auto sampler = std::make_shared<const SideSampler>(fw, KeyMap::k99(), std::nullopt);
    bool on = true;
    // The function captures the flag by reference, so a change made between two sends counts for
    // the next frame without another setSide.
    link.setSide(sampler, [&] { return on; });

    const Frame f = pattern(3);
    ASSERT_TRUE(link.send(f));
    const auto out = kb.device()->outputs();
    // 336 key bytes in 7 reports, then 186 bar bytes in 48 + 48 + 48 + 42.
    ASSERT_EQ(out.size(), 11u);
    const size_t offsets[] = {336, 384, 432, 480};
    const size_t counts[] = {48, 48, 48, 42};
    for (size_t i = 0; i < 4; ++i) {
        const Bytes& r = out[7 + i].bytes;
        EXPECT_EQ(r[1], 0xDD);
        // The offset travels as two bytes, the low one first: 336 is 0x0150, so byte 5 holds 0x50
        // and byte 6 holds 0x01.
        EXPECT_EQ(size_t(r[5]) | size_t(r[6]) << 8, offsets[i]);
        EXPECT_EQ(r[4], counts[i]);
    }
    // The sampler is given the 336 bytes that went to the keys and not the whole frame, because
    // the rest was never shown on a key.
    const Frame keys(f.begin(), f.begin() + 336);
    const Frame colours = sampler->colors(keys);
    const Bytes shown = kb.shown(0xDD, 336 + 186);
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 336), keys);
    EXPECT_EQ(Bytes(shown.begin() + 336, shown.begin() + 522), colours);
    EXPECT_TRUE(log.has(
        "[k99] 侧灯条首帧:cmd 221,62 灯,灯号起点 112(offset 336),首包 48 字节,不等应答(接收器)"));

    clock.advance(0.025);
    ASSERT_TRUE(link.send(pattern(4)));
    EXPECT_EQ(log.count("侧灯条首帧"), 1);

    // Switched off: the whole key frame, no bar.
    on = false;
    clock.advance(0.025);
    ASSERT_TRUE(link.send(pattern(5)));
    // Two frames with the bar took 11 reports each. Without it the last frame takes 8, as the keys
    // get their full 384 bytes again.
    EXPECT_EQ(kb.device()->outputs().size(), 11u + 11u + 8u);
}

TEST_F(K99LinkTest, BarWithItsOwnCommandGoesAfterTheWholeKeyFrame) {
    SimK99 kb(*hid, SimK99::cableProfile());
    K99Link link(cable(), clock);
    // With a command of its own the bar has a separate space, so its offsets from 360 do not
    // collide with the key frame. All 8 key reports go out, followed by 2 for the bar.
    auto sampler =
        std::make_shared<const SideSampler>(bar(0xDC, 120, 30), fourKeys(), std::nullopt);
    link.setSide(sampler, [] { return true; });
    const Frame f = pattern(6);
    ASSERT_TRUE(link.send(f));
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(kb.shown(0xDD, kFrameBytes), f);
    // 90 bar bytes by cable: 54 at 360, then 54 ending at the end (396).
    EXPECT_EQ(out[8].bytes[4], 54);
    EXPECT_EQ(size_t(out[8].bytes[5]) | size_t(out[8].bytes[6]) << 8, 360u);
    EXPECT_EQ(size_t(out[9].bytes[5]) | size_t(out[9].bytes[6]) << 8, 396u);
    // Reads up to the bar's end, (120 + 30) * 3 = 450 bytes, and drops the first 360. The second
    // bar report repeats 18 bytes of the first, and the colours must still come out whole.
    const Bytes shown = kb.shown(0xDC, 450);
    EXPECT_EQ(Bytes(shown.begin() + 360, shown.end()), sampler->colors(f));
    // The searched text stops at the comma, because what follows it on the line is not fixed for a
    // cable that may answer.
    EXPECT_EQ(
        log.count("[k99wired] 侧灯条首帧:cmd 220,30 灯,灯号起点 120(offset 360),首包 54 字节,"), 1);
}

TEST_F(K99LinkTest, AFailedBarReportDropsTheDeviceAndTheNextFrameGoesOutInFull) {
    SimK99 kb(*hid, SimK99::cableProfile());
    K99Link link(cable(), clock);
    auto sampler =
        std::make_shared<const SideSampler>(bar(0xDC, 120, 30), fourKeys(), std::nullopt);
    link.setSide(sampler, [] { return true; });
    // Lets the 8 key reports through and fails the ninth, so the keys are already lit when the
    // send reports false.
    kb.failAfter(8, HidResult::error);  // the first bar report fails
    const Frame f = pattern(7);
    EXPECT_FALSE(link.send(f));
    EXPECT_TRUE(log.has("[k99wired] 侧灯条 cmd 220 发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_FALSE(link.connected());
    clock.advance(1.1);
    const size_t before = written(kb);
    ASSERT_TRUE(link.send(f));
    // The next send starts over with the keys: 8 key reports and 2 for the bar, not just the bar
    // that was missing.
    EXPECT_EQ(written(kb) - before, 10u);
}

TEST_F(K99LinkTest, ABarCommandOffTheWhitelistIsRefusedWithALogLine) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    auto sampler = std::make_shared<const SideSampler>(bar(0x01, 120, 8), fourKeys(), std::nullopt);
    link.setSide(sampler, [] { return true; });
    for (int i = 0; i < 3; ++i) {
        // The send reports false for the refused bar although the keys were written. In contrast
        // to a failed write, a refusal leaves the device open, so the keys keep working.
        EXPECT_FALSE(link.send(pattern(i)));
        clock.advance(0.1);
    }
    EXPECT_EQ(kb.reportsWith(0x01), 0);
    EXPECT_EQ(kb.reportsWith(0xDD), 24);  // the keys still go out
    // Three refused frames give one line, so a wrong setting does not fill the log at the frame
    // rate.
    EXPECT_EQ(log.count("[k99] 拒发:cmd 0x01(offset 360)不在灯光命令白名单里"), 1);
    EXPECT_TRUE(link.connected());
}

// The receiver's reports of one run are built before any goes out: a run
// with a slice the offset bytes cannot carry sends none of its reports.
TEST_F(K99LinkTest, TheSimulatedKeyboardTakesOnlyReportsWhoseSumIsRight) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    // Writes to the simulated device directly, past the link. The other tests rely on badReports()
    // staying 0, so this one proves that a wrong sum is really noticed and that a right one is
    // not.
    auto h = platform::hidOpen(kb.device()->ref());
    ASSERT_TRUE(h);
    // 55 DD 00 sum | count 30 | offset 00 00 | 00, then 48 bytes of FF:
    // 0x30 + 48 * 255 = 12288 = 0x3000, sum 0x00.
    Bytes full(64, 0);
    full[0] = 0x55;
    full[1] = 0xDD;
    full[4] = 0x30;
    std::fill(full.begin() + 8, full.begin() + 8 + 48, 0xFF);
    // Differs from the good report in the sum byte alone, so only the sum can make it count as
    // bad.
    Bytes off = full;
    off[3] = 0x01;
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, off), HidResult::ok);
    EXPECT_EQ(kb.badReports(), 1);
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, full), HidResult::ok);
    EXPECT_EQ(kb.badReports(), 1);
    EXPECT_EQ(kb.shown(0xDD, 48), Bytes(48, 0xFF));

    // Seven bytes at offset 0x0102 (less than a word past the header):
    // 07 + 02 + 01 + 1+2+3+4+5+6+7 = 0x26.
    Bytes small(64, 0);
    small[0] = 0x55;
    small[1] = 0xDD;
    small[3] = 0x26;
    small[4] = 0x07;
    small[5] = 0x02;
    small[6] = 0x01;
    for (int i = 0; i < 7; ++i) small[size_t(8 + i)] = uint8_t(i + 1);
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, small), HidResult::ok);
    EXPECT_EQ(kb.badReports(), 1);
    // Reads up to the end of the seven bytes at 258. This shows that the offset is taken low byte
    // first and that a short count is respected.
    const Bytes shown = kb.shown(0xDD, 0x0102 + 7);
    EXPECT_EQ(Bytes(shown.begin() + 0x0102, shown.end()), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(K99LinkTest, AReceiverRunWithAnUnaddressableSliceSendsNoneOfIt) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    // 40 LEDs from LED 21840: the first slice sits at offset 65520, the
    // second at 65568, past what two bytes carry.
    link.setSide(
        std::make_shared<const SideSampler>(bar(0xDF, 21840, 40), fourKeys(), std::nullopt),
        [] { return true; });
    // The first slice at 65520 would fit, but the second at 65568 is above 65535. Neither may go
    // out, since the keyboard would otherwise show half a bar; the keys, sent before as a run of
    // their own, are not affected.
    EXPECT_FALSE(link.send(pattern(1)));
    EXPECT_EQ(kb.reportsWith(0xDF), 0);
    EXPECT_EQ(kb.reportsWith(0xDD), 8);
    EXPECT_EQ(log.count("[k99] 拒发:cmd 0xDF(offset 65568)不在灯光命令白名单里"), 1);
    EXPECT_TRUE(link.connected());
}

TEST_F(K99LinkTest, BoardLinkAssemblyHandsTheLinkItsSideSampler) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    // The factory hands out plain links that know nothing of the bar. The sampler can therefore
    // only come from the board, when calLink assembles the link.
    Board board(
        "k99test", "K99 test", KeyMap::k99(), Mchose::vid, Mchose::pid, 1, "lights.k99test.",
        [this] { return std::make_shared<K99Link>(K99Link::Options{}, clock); },
        [] { return true; });
    board.withSide(bar(0xDC, 120, 10));
    auto link = board.calLink();
    auto* k99 = dynamic_cast<K99Link*>(link.get());
    ASSERT_NE(k99, nullptr);
    ASSERT_TRUE(k99->hasSide());
    // The count of 10 set through withSide shows that the sampler was built from this board's bar.
    EXPECT_EQ(k99->sideSampler()->bar.count, 10);
    ASSERT_TRUE(link->send(pattern(1)));
    EXPECT_EQ(kb.reportsWith(0xDC), 1);  // "sideFollow" is on by default
}

TEST_F(K99LinkTest, AnEmptyBarWritesNothingAndTheFirstFrameLineComesOnce) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    // A bar of no LEDs is not an error: the send succeeds, and the line for the first bar frame is
    // not used up, so the real bar set below still gets it.
    link.setSide(std::make_shared<const SideSampler>(bar(0xDC, 120, 0), fourKeys(), std::nullopt),
                 [] { return true; });
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(kb.reportsWith(0xDC), 0);
    EXPECT_EQ(kb.reportsWith(0xDD), 8);
    EXPECT_EQ(log.count("侧灯条首帧"), 0);

    // A bar with LEDs: its first-frame line once, also after a reconnection.
    link.setSide(std::make_shared<const SideSampler>(bar(0xDC, 120, 4), fourKeys(), std::nullopt),
                 [] { return true; });
    clock.advance(0.05);
    ASSERT_TRUE(link.send(pattern(2)));
    EXPECT_EQ(kb.reportsWith(0xDC), 1);
    kb.device()->unplug();
    clock.advance(0.05);
    // Finds the device gone and drops it. After the reconnection the bar goes out again, but its
    // first-frame line stays at one for the life of the link.
    EXPECT_FALSE(link.send(pattern(3)));
    kb.device()->plug();
    clock.advance(1.5);
    ASSERT_TRUE(link.send(pattern(4)));
    EXPECT_EQ(kb.reportsWith(0xDC), 2);
    EXPECT_EQ(log.count("侧灯条首帧"), 1);
}

// --- developer test patterns of the bar --------------------------------------

class K99SideTest : public K99LinkTest {
  protected:
    // The three keys are shared by the whole process, so a pattern left set would show up in the
    // bars of other tests.
    void TearDown() override {
        for (const char* k : {"lights.side.test", "lights.side.idxs", "lights.side.idx"}) {
            platform::settings().remove(k);
        }
    }
    // What a bar of `count` LEDs from 120 shows after one frame, as the
    // keyboard decoded it from the 0xDC reports.
    Bytes barAfterFrame(int64_t count, int64_t avgFirst, int seed = 1) {
        SimK99 kb(*hid, SimK99::receiverProfile());
        K99Link link({}, clock);
        SideBar b = bar(0xDC, 120, count);
        b.avgFirst = avgFirst;
        link.setSide(std::make_shared<const SideSampler>(b, fourKeys(), std::nullopt),
                     [] { return true; });
        EXPECT_TRUE(link.send(pattern(seed)));
        // The keyboard's space for this command starts at LED 0, so the first 120 LEDs, 360 bytes,
        // are cut off and LED 0 of the result is the bar's first.
        const Bytes all = kb.shown(0xDC, size_t(120 + count) * 3);
        kb.device()->unplug();
        return Bytes(all.begin() + 360, all.end());
    }
    static Bytes rgb(const Bytes& colours, int64_t led) {
        return Bytes(colours.begin() + led * 3, colours.begin() + led * 3 + 3);
    }
};

const Bytes kWhite = {0xFF, 0xFF, 0xFF}, kDark = {0, 0, 0};
// The order matters: the patterns take these by group of seven LEDs, so group 0 gets the first and
// group 1 the second. A bar of 20 LEDs reaches the third.
const Bytes kTest[8] = {{0xFF, 0x00, 0x00}, {0xFF, 0x6E, 0x00}, {0xFF, 0xE6, 0x00},
                        {0x00, 0xFF, 0x00}, {0x00, 0xE6, 0xE6}, {0x00, 0x3C, 0xFF},
                        {0xA0, 0x00, 0xFF}, {0xFF, 0x00, 0x8C}};

TEST_F(K99SideTest, WithoutASettingTheBarShowsTheSampledColours) {
    const Bytes plain = barAfterFrame(20, 0);
    const Frame keys = pattern(1);
    EXPECT_EQ(plain, SideSampler(bar(0xDC, 120, 20), fourKeys(), std::nullopt).colors(keys));
    // A stored 0 must mean the same as no setting at all, namely the sampled colours.
    platform::settings().set("lights.side.test", int64_t{0});
    EXPECT_EQ(barAfterFrame(20, 0), plain);
}

TEST_F(K99SideTest, MarkersEverySeventhLed) {
    platform::settings().set("lights.side.test", int64_t{4});
    const Bytes c = barAfterFrame(20, 0);
    for (int64_t led = 0; led < 20; ++led) {
        const Bytes want = led == 0 ? kTest[0] : led == 7 ? kTest[1] : led == 14 ? kTest[2] : kDark;
        EXPECT_EQ(rgb(c, led), want) << "LED " << led;
    }
    // Counted from the first LED of the pattern; markers past the bar are dropped.
    const Bytes shifted = barAfterFrame(20, 10, 2);
    EXPECT_EQ(rgb(shifted, 10), kTest[0]);
    EXPECT_EQ(rgb(shifted, 17), kTest[1]);
    EXPECT_EQ(rgb(shifted, 0), kDark);
    EXPECT_EQ(rgb(shifted, 19), kDark);
}

TEST_F(K99SideTest, ChosenLedsTurnWhite) {
    platform::settings().set("lights.side.test", int64_t{3});
    // Of this list only 3 counts: the blanks are ignored, x is no number and 40 lies past the
    // bar's 20 LEDs. The single index 9 stays dark, because the list gave at least one number.
    platform::settings().set("lights.side.idxs", " 3,x,40 ");
    platform::settings().set("lights.side.idx", int64_t{9});
    Bytes c = barAfterFrame(20, 0);
    for (int64_t led = 0; led < 20; ++led) {
        EXPECT_EQ(rgb(c, led), led == 3 ? kWhite : kDark) << "LED " << led;
    }
    // A list that reads nothing falls back to the single index.
    platform::settings().set("lights.side.idxs", "x, y");
    c = barAfterFrame(20, 0, 2);
    for (int64_t led = 0; led < 20; ++led) {
        EXPECT_EQ(rgb(c, led), led == 9 ? kWhite : kDark) << "LED " << led;
    }
    // A plus sign is accepted. -1 lights nothing, and as the list was readable, the single index 9
    // is not used either.
    platform::settings().set("lights.side.idxs", "+12,-1");
    c = barAfterFrame(20, 0, 3);
    EXPECT_EQ(rgb(c, 12), kWhite);
    EXPECT_EQ(rgb(c, 9), kDark);
}

TEST_F(K99SideTest, RunningDotStepsTwoLedsASecondAndRestsAtTheEnd) {
    platform::settings().set("lights.side.test", int64_t{2});
    // 20 LEDs from LED 4: a pass lasts 16 x 0.5 + 2 = 10 s.
    clock.set(1'700'000'000.0 + 3.2);  // 1'700'000'000 is a whole number of passes
    Bytes c = barAfterFrame(20, 4);
    for (int64_t led = 0; led < 20; ++led) {
        EXPECT_EQ(rgb(c, led), led == 4 + 6 ? kWhite : kDark) << "LED " << led;
    }
    clock.set(1'700'000'000.0 + 9.0);  // x = 18: past the 16 LEDs, dark
    c = barAfterFrame(20, 4, 2);
    EXPECT_EQ(c, Bytes(60, 0));
}

TEST_F(K99SideTest, NumberingForAnyOtherTrueValue) {
    // Covers a bool, integers without a pattern of their own and a text, as the setting may be
    // stored in any of these forms.
    for (const QVariant& v : {QVariant(true), QVariant(1), QVariant(7), QVariant("yes")}) {
        SCOPED_TRACE(v.toString().toStdString());
        platform::settings().setValue("lights.side.test", v);
        const Bytes c = barAfterFrame(20, 2);
        // The two LEDs before the pattern's start are white. From LED 2 on, each group of seven
        // begins with a white LED followed by six in the group's colour: LED 17 has d = 15, which
        // is group 2.
        EXPECT_EQ(rgb(c, 0), kWhite);
        EXPECT_EQ(rgb(c, 1), kWhite);
        EXPECT_EQ(rgb(c, 2), kWhite);  // d = 0
        for (int64_t led = 3; led <= 8; ++led) EXPECT_EQ(rgb(c, led), kTest[0]) << led;
        EXPECT_EQ(rgb(c, 9), kWhite);  // d = 7
        for (int64_t led = 10; led <= 15; ++led) EXPECT_EQ(rgb(c, led), kTest[1]) << led;
        EXPECT_EQ(rgb(c, 16), kWhite);
        EXPECT_EQ(rgb(c, 17), kTest[2]);
    }
    platform::settings().set("lights.side.test", false);
    // The expected bar needs the same avgFirst as the one under test, so that both samplers are
    // built from equal data.
    SideBar sampled = bar(0xDC, 120, 20);
    sampled.avgFirst = 2;
    EXPECT_EQ(barAfterFrame(20, 2),
              SideSampler(sampled, fourKeys(), std::nullopt).colors(pattern(1)));
}

TEST_F(K99SideTest, ASettingChangeTakesEffectWithTheNextFrame) {
    SimK99 kb(*hid, SimK99::receiverProfile());
    K99Link link({}, clock);
    link.setSide(std::make_shared<const SideSampler>(bar(0xDC, 120, 20), fourKeys(), std::nullopt),
                 [] { return true; });
    ASSERT_TRUE(link.send(pattern(1)));
    // 420 bytes reach the end of a bar of 20 LEDs from 120. The first 360 were never written and
    // read as zero, so this first comparison must find the difference in the bar itself.
    EXPECT_NE(kb.shown(0xDC, 420), Bytes(420, 0));
    platform::settings().set("lights.side.test", int64_t{3});
    platform::settings().set("lights.side.idx", int64_t{30});  // off the bar: all dark
    // The link and its sampler stay the same over both frames, so the dark bar below shows that
    // the setting is read while sending and not only when the bar is set.
    clock.advance(0.025);
    ASSERT_TRUE(link.send(pattern(2)));
    EXPECT_EQ(kb.shown(0xDC, 420), Bytes(420, 0));
}

}  // namespace
}  // namespace ovik
