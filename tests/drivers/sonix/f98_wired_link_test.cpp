#include "drivers/sonix/f98_wired_link.h"

#include <gtest/gtest.h>

#include "drivers/common/quit_hand_back.h"
#include "drivers/driver_log.h"
#include "drivers/sonix/sim/sim_sonix.h"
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
using platform::SimReport;
using platform::SimReportKind;
using sim::SimSonix;
using sim::SimSonixProfile;
using Bytes = std::vector<uint8_t>;

Frame pattern(int seed, size_t size = kFrameBytes) {
    Frame f(size);
    for (size_t i = 0; i < size; ++i) f[i] = uint8_t(i * 11 + size_t(seed) * 37 + 5);
    return f;
}

Bytes padded(Bytes b) {
    b.resize(64, 0x00);
    return b;
}

// The colour table rows a frame must produce: record L = L, then slot L's
// red, green and blue, for L from 1 to 127; record 0 stays empty.
std::vector<Bytes> tableRows(const Frame& f) {
    Bytes table(512, 0);
    for (size_t led = 1; led < 128 && 3 * led + 2 < f.size(); ++led) {
        table[4 * led] = uint8_t(led);
        table[4 * led + 1] = f[3 * led];
        table[4 * led + 2] = f[3 * led + 1];
        table[4 * led + 3] = f[3 * led + 2];
    }
    std::vector<Bytes> rows;
    for (size_t p = 0; p < 8; ++p)
        rows.emplace_back(table.begin() + 64 * p, table.begin() + 64 * (p + 1));
    return rows;
}

// LEDs 1 to 127 as the keyboard shows them, against slots 1 to 127 of the frame.
Bytes keysOf(const Bytes& leds) {
    return Bytes(leds.begin() + 3, leds.begin() + 384);
}

class F98WiredLinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    testing_support::DriverLog log;

    static F98WiredLink::Options f98() { return F98WiredLink::Options{}; }

    // The reports of the last frame: from the last start command on.
    static std::vector<SimReport> lastFrame(const SimSonix& kb) {
        const auto all = kb.device()->reports();
        size_t from = all.size();
        for (size_t i = all.size(); i-- > 0;) {
            const auto& b = all[i].bytes;
            if (all[i].kind == SimReportKind::setFeature && b.size() > 1 && b[0] == 0x04 &&
                b[1] == 0x20) {
                from = i;
                break;
            }
        }
        return {all.begin() + std::ptrdiff_t(from), all.end()};
    }
    static int readsBeforeTable(const std::vector<SimReport>& frame) {
        int n = 0;
        for (size_t i = 1; i < frame.size() && frame[i].kind == SimReportKind::getFeature; ++i) ++n;
        return n;
    }
};

TEST_F(F98WiredLinkTest, AWholeFrameIsElevenPacketsAndTheKeysShowIt) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    EXPECT_FALSE(link.connected());
    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(log.has("[f98wired] 灯光接口已连上"));

    const auto writes = kb.device()->features();
    ASSERT_EQ(writes.size(), 11u);
    // The guard is on: both commands carry LED 4 (frame bytes 12 to 14).
    EXPECT_EQ(writes[0].bytes,
              padded({0x04, 0x20, 0x00, 0x00, 0x04, f[12], f[13], f[14], 0x00, 0x08}));
    const auto rows = tableRows(f);
    for (size_t p = 0; p < 8; ++p) EXPECT_EQ(writes[1 + p].bytes, rows[p]) << "table packet " << p;
    EXPECT_EQ(writes[9].bytes, Bytes(64, 0x00));
    EXPECT_EQ(writes[10].bytes, padded({0x04, 0x02, 0x00, 0x00, 0x04, f[12], f[13], f[14]}));

    const auto seq = kb.device()->reports();
    ASSERT_EQ(seq.size(), 13u);  // a ready keyboard: one status read before the table
    EXPECT_EQ(seq[1].kind, SimReportKind::getFeature);
    EXPECT_EQ(seq[12].kind, SimReportKind::getFeature);

    EXPECT_EQ(keysOf(kb.shown()), Bytes(f.begin() + 3, f.end()));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.protocolErrors(), 0);
    EXPECT_TRUE(log.has("[f98wired] 04 20 回包 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(log.has("[f98wired] 04 02 回包 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST_F(F98WiredLinkTest, TheStartCommandGuardsWithTheF3ColourLastShown) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    const Frame a = pattern(1), b = pattern(2);
    ASSERT_TRUE(link.send(a));
    clock.advance(0.025);
    ASSERT_TRUE(link.send(b));
    const auto frame = lastFrame(kb);
    EXPECT_EQ(frame.front().bytes,
              padded({0x04, 0x20, 0x00, 0x00, 0x04, a[12], a[13], a[14], 0x00, 0x08}));
    EXPECT_EQ(frame.back().kind, SimReportKind::getFeature);
    EXPECT_EQ(frame[frame.size() - 2].bytes,
              padded({0x04, 0x02, 0x00, 0x00, 0x04, b[12], b[13], b[14]}));
    EXPECT_EQ(keysOf(kb.shown()), Bytes(b.begin() + 3, b.end()));
}

TEST_F(F98WiredLinkTest, ShortFramesAndStatusLinesOfTheFirstFiveFrames) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    const Frame f = pattern(3, 30);
    ASSERT_TRUE(link.send(f));
    const auto writes = kb.device()->features();
    const auto rows = tableRows(f);
    for (size_t p = 0; p < 8; ++p) EXPECT_EQ(writes[1 + p].bytes, rows[p]);
    for (int i = 0; i < 6; ++i) {
        clock.advance(0.025);
        ASSERT_TRUE(link.send(pattern(10 + i)));
    }
    EXPECT_EQ(log.count("] 04 20 回包 "), 5);
    EXPECT_EQ(log.count("] 04 02 回包 "), 5);
}

TEST_F(F98WiredLinkTest, UnchangedTableIsSkippedFor300Milliseconds) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));
    clock.advance(0.1);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->features().size(), 11u);
    clock.advance(0.25);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->features().size(), 22u);
}

TEST_F(F98WiredLinkTest, AFrameTheKeyboardDropsReturnsTrueButIsNotTakenAsShown) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    const Frame a = pattern(1), b = pattern(4), c = pattern(7);
    ASSERT_TRUE(link.send(a));
    clock.advance(0.025);
    kb.dropCommits(1);
    EXPECT_TRUE(link.send(b)) << "the frame went out whole";
    EXPECT_EQ(kb.drops(), 1);
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(keysOf(kb.shown()), Bytes(a.begin() + 3, a.end()));
    // Not shown, so not skipped as unchanged either: the same frame goes out
    // again at once.
    clock.advance(0.01);
    EXPECT_TRUE(link.send(b));
    EXPECT_EQ(kb.device()->features().size(), 33u);
    EXPECT_EQ(keysOf(kb.shown()), Bytes(b.begin() + 3, b.end()));

    // The F3 colour last shown is the one of the frame the keyboard took.
    clock.advance(0.025);
    kb.dropCommits(1);
    EXPECT_TRUE(link.send(c));
    clock.advance(0.025);
    ASSERT_TRUE(link.send(a));
    EXPECT_EQ(lastFrame(kb).front().bytes,
              padded({0x04, 0x20, 0x00, 0x00, 0x04, b[12], b[13], b[14], 0x00, 0x08}));
}

struct GuardCase {
    int drops;
    bool stays;
    const char* line;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.drops << " drops";
}

class F98GuardTest : public F98WiredLinkTest, public testing::WithParamInterface<GuardCase> {};

TEST_P(F98GuardTest, GuardIsJudgedOverTheFirst30Frames) {
    const GuardCase& c = GetParam();
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    ASSERT_EQ(link.spare(), 127);
    kb.dropCommits(c.drops);
    for (int i = 0; i < 30; ++i) {
        (void)link.send(pattern(i));
        clock.advance(0.025);
    }
    EXPECT_EQ(link.f3Guard(), c.stays);
    EXPECT_TRUE(log.has(c.line));

    kb.dropCommits(-1);  // the judgement is not made again
    for (int i = 0; i < 5; ++i) {
        (void)link.send(pattern(40 + i));
        clock.advance(0.025);
    }
    EXPECT_EQ(link.f3Guard(), c.stays);
    EXPECT_EQ(log.count("F3 防闪"), 1);

    kb.dropCommits(0);
    Frame f = pattern(50);
    std::fill(f.end() - 3, f.end(), 0);  // slot 127 dark: its record can stand in for LED 4
    ASSERT_TRUE(link.send(f));
    const auto frame = lastFrame(kb);
    if (c.stays) {
        EXPECT_EQ(frame.front().bytes[4], 0x04);
    } else {
        // Plain commands; LED 4 goes out a second time in the spare record.
        EXPECT_EQ(frame.front().bytes, padded({0x04, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x08}));
        EXPECT_EQ(frame[frame.size() - 2].bytes, padded({0x04, 0x02}));
        const auto writes = kb.device()->features();
        const Bytes& last = writes[writes.size() - 3].bytes;  // table packet 7
        EXPECT_EQ(Bytes(last.begin() + 60, last.end()), (Bytes{0x04, f[12], f[13], f[14]}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, F98GuardTest,
    testing::Values(
        GuardCase{21, false,
                  "[f98wired] F3 防闪(命令包第 2 组填 F3 颜色):前 30 帧被丢 21 "
                  "帧,固件不认,已关掉、改回原写法"},
        GuardCase{20, true,
                  "[f98wired] F3 防闪(命令包第 2 组填 F3 颜色)已开:前 30 帧被丢 20 帧,正常"}));

TEST_F(F98WiredLinkTest, GuardSwitchedOffByTheUserUsesTheSpareRecordFromTheStart) {
    platform::settings().set(F98WiredLink::kF3GuardKey, false);
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    platform::settings().remove(F98WiredLink::kF3GuardKey);
    EXPECT_FALSE(link.f3Guard());
    const Frame f = pattern(1, 60);  // slots 0 to 19: record 127 is empty
    ASSERT_TRUE(link.send(f));
    const auto writes = kb.device()->features();
    EXPECT_EQ(writes[0].bytes, padded({0x04, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x08}));
    EXPECT_EQ(Bytes(writes[8].bytes.begin() + 60, writes[8].bytes.end()),
              (Bytes{0x04, f[12], f[13], f[14]}));
}

struct ReadyCase {
    const char* what;
    bool simReadyAt4;
    int readyAfter;
    bool neverReady;
    bool linkReadyAt4;
    bool waitReady;
    int reads;       // status reads before the table
    int notReady;    // frames counted as not ready
    const char* ms;  // send time per frame on the link's clock
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const ReadyCase& c, std::ostream* os) {
    *os << c.what;
}

class F98ReadyTest : public F98WiredLinkTest, public testing::WithParamInterface<ReadyCase> {};

TEST_P(F98ReadyTest, WaitsForReadyAtMostTenMoreReads) {
    const ReadyCase& c = GetParam();
    SimSonixProfile def;
    def.readyAt4 = c.simReadyAt4;
    def.readyAfter = c.readyAfter;
    SimSonix kb(*hid, def);
    kb.setNeverReady(c.neverReady);
    auto o = f98();
    o.readyAt4 = c.linkReadyAt4;
    o.waitReady = c.waitReady;
    F98WiredLink link(o, clock);
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(readsBeforeTable(lastFrame(kb)), c.reads) << c.what;
    EXPECT_EQ(kb.frames(), 1);  // the table goes out in any case
    clock.advance(61);
    ASSERT_TRUE(link.send(pattern(2)));
    EXPECT_TRUE(log.has(std::string("[f98wired] 60 秒 2 帧,每帧发送 ") + c.ms +
                        ",被丢 0 帧,没等到就绪 " + std::to_string(2 * c.notReady) + " 帧"))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, F98ReadyTest,
    testing::Values(ReadyCase{"ready at once", false, 0, false, false, true, 1, 0, "8.0ms"},
                    ReadyCase{"ready after three", false, 3, false, false, true, 4, 0, "11.0ms"},
                    ReadyCase{"never ready", false, 0, true, false, true, 11, 1, "18.0ms"},
                    ReadyCase{"never ready, no wait", false, 0, true, false, false, 1, 1, "8.0ms"},
                    ReadyCase{"ready in byte 4", true, 0, false, true, true, 1, 0, "8.0ms"},
                    ReadyCase{"byte 4 not heeded", true, 0, false, false, true, 11, 1, "18.0ms"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// --- failures ----------------------------------------------------------------

TEST_F(F98WiredLinkTest, OneTimeOutIsForgivenTwoInARowClose) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    kb.device()->failWrites(HidResult::timeout, 1);
    EXPECT_FALSE(link.send(pattern(1)));
    EXPECT_TRUE(log.has("[f98wired] 发送超时 ETIMEDOUT(超时),这一帧作废,下一帧重试(不断开)"));
    EXPECT_TRUE(link.connected());
    // A complete frame in between: the next time-out is forgiven again.
    ASSERT_TRUE(link.send(pattern(1)));
    kb.device()->failWrites(HidResult::timeout, 1);
    EXPECT_FALSE(link.send(pattern(2)));
    EXPECT_TRUE(link.connected());
    // Two in a row close the device.
    kb.device()->failWrites(HidResult::timeout, 1);
    EXPECT_FALSE(link.send(pattern(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(log.has("[f98wired] 发送失败 ETIMEDOUT(超时),断开重连"));
    // The next send reopens, at least a second after the last attempt.
    EXPECT_FALSE(link.send(pattern(2)));
    clock.advance(1.1);
    EXPECT_TRUE(link.send(pattern(2)));
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

TEST_F(F98WiredLinkTest, AnyOtherErrorClosesAtOnce) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    ASSERT_TRUE(link.send(pattern(1)));
    kb.device()->failWrites(HidResult::error, 1);
    clock.advance(0.025);
    EXPECT_FALSE(link.send(pattern(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(log.has("[f98wired] 发送失败 EIO(输入输出错误),断开重连"));
}

TEST_F(F98WiredLinkTest, UnplugInTheMiddleOfAFrame) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    kb.unplugAfter(4);  // the start command and three table packets
    EXPECT_FALSE(link.send(pattern(1)));
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(log.has("[f98wired] 发送失败 ENODEV(设备不在了),断开重连"));
    kb.device()->plug();
    clock.advance(1.1);
    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(keysOf(kb.shown()), Bytes(f.begin() + 3, f.end()));
    EXPECT_EQ(log.count("[f98wired] 灯光接口已连上"), 2);
}

TEST_F(F98WiredLinkTest, AKeyboardThatNeverAnswersCostsBoundedReads) {
    SimSonix kb(*hid, {});
    kb.device()->setMuted(true);
    F98WiredLink link(f98(), clock);
    const double start = clock.now();
    // Status reads time out and count as zeros: not ready, not dropped.
    EXPECT_TRUE(link.send(pattern(1)));
    const auto all = kb.device()->reports();
    const auto reads = std::count_if(all.begin(), all.end(), [](const SimReport& r) {
        return r.kind == SimReportKind::getFeature;
    });
    EXPECT_EQ(reads, 12);
    EXPECT_EQ(kb.device()->features().size(), 11u);
    EXPECT_NEAR(clock.now() - start, 0.018, 1e-4);  // ten retries and eight packets, 1 ms each
}

// --- hand-back ---------------------------------------------------------------

TEST_F(F98WiredLinkTest, ReleaseAndStopCloseWithoutWriting) {
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    ASSERT_TRUE(link.send(pattern(1)));
    link.release();
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.device()->features().size(), 11u);
    clock.advance(1.1);
    ASSERT_TRUE(link.send(pattern(1)));  // reopened, and the table goes out in full
    EXPECT_EQ(kb.device()->features().size(), 22u);
    link.stopped();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.device()->features().size(), 22u);
}

TEST_F(F98WiredLinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    platform::WillTerminate::resetForTesting();
    SimSonix kb(*hid, {});
    F98WiredLink link(f98(), clock);
    ASSERT_TRUE(link.send(pattern(1)));
    ASSERT_EQ(kb.device()->features().size(), 11u);
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.state(), F98WiredLink::State::closed);
    clock.advance(5);
    EXPECT_FALSE(link.send(pattern(2)));
    link.release();
    EXPECT_EQ(kb.device()->features().size(), 11u);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// The test's fake clock, with the quit starting in the link's n-th pause:
// the quit closes the fence while the frame is on its way and, the frame
// holding its pass, waits for it on the same fake clock.
class QuitInPause final : public platform::Clock {
  public:
    QuitInPause(FakeClock& base, int at) : base_(base), at_(at) {}
    double now() const override { return base_.now(); }
    void sleepFor(double seconds) override {
        base_.sleepFor(seconds);
        if (++pauses_ == at_) {
            (void)QuitHandBack::run(base_, 1.0);
            quitRan = true;
        }
    }
    bool quitRan = false;

  private:
    FakeClock& base_;
    const int at_;
    int pauses_ = 0;
};

// A frame is a start command, status reads until the keyboard is ready
// (a pause before each further read), eight table packets (a pause after
// each), an empty packet, a commit and a last read. A quit that begins in a
// pause leaves the rest of the frame out: no further packet and no further
// read, so on a slow link the keyboard is closed after the exchange on its
// way instead of after the whole frame with its ready-waits.
TEST_F(F98WiredLinkTest, AQuitDuringAFrameLeavesTheRestOfItOut) {
    struct Case {
        const char* what;
        int readyAfter;                        // reads that still say "not ready"
        std::vector<SimReportKind> reports;    // what reached the keyboard, in order
    };
    const auto set = SimReportKind::setFeature;
    const auto get = SimReportKind::getFeature;
    const std::vector<Case> cases = {
        {"in the first ready-wait", 5, {set, get}},
        {"after the first table packet", 0, {set, get, set}},
    };
    for (const auto& c : cases) {
        SimSonixProfile profile;
        profile.readyAfter = c.readyAfter;
        SimSonix kb(*hid, profile);
        QuitInPause quitClock(clock, 1);
        {
            F98WiredLink link(f98(), quitClock);
            EXPECT_FALSE(link.send(pattern(1))) << c.what;
            EXPECT_TRUE(quitClock.quitRan) << c.what;
            std::vector<SimReportKind> kinds;
            for (const auto& r : kb.device()->reports()) kinds.push_back(r.kind);
            EXPECT_EQ(kinds, c.reports) << c.what;
            EXPECT_EQ(kb.frames(), 0) << c.what;
            // Nothing more once the quit began.
            clock.advance(5);
            EXPECT_FALSE(link.send(pattern(2))) << c.what;
            EXPECT_EQ(kb.device()->reports().size(), c.reports.size()) << c.what;
        }
        kb.device()->unplug();
    }
}

// --- device safety -----------------------------------------------------------

TEST_F(F98WiredLinkTest, AStartCommandOffTheWhitelistIsRefusedWithALogLine) {
    SimSonix kb(*hid, {});
    auto o = f98();
    o.countAt = 1;  // the count would land on the command byte: 04 08
    F98WiredLink link(o, clock);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(link.send(pattern(i)));
        clock.advance(0.1);
    }
    EXPECT_TRUE(kb.device()->features().empty());
    EXPECT_EQ(log.count("[f98wired] 拒发:不在灯光命令白名单里的包 04 08 00 00 00 00 00 00"), 1);
}

TEST_F(F98WiredLinkTest, ALinkWithAFinderNeverFallsBackToAnotherKeyboard) {
    SimSonix f98kb(*hid, {});  // an AULA F98 on its cable
    auto o = f98();
    o.tag = "nova75";
    o.find = [] { return platform::HidDeviceRef(); };
    F98WiredLink link(o, clock);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(link.send(pattern(i)));
        clock.advance(1.1);
    }
    EXPECT_EQ(f98kb.device()->opensEver(), 0);
    EXPECT_TRUE(f98kb.device()->reports().empty());
    EXPECT_EQ(log.count("[nova75] 找不到 / 打不开灯光接口"), 1);

    // Without a finder the link's own matching finds the F98.
    F98WiredLink plain(f98(), clock);
    EXPECT_TRUE(plain.send(pattern(1)));
    EXPECT_EQ(f98kb.device()->opensEver(), 1);
}

TEST_F(F98WiredLinkTest, DefaultMatchingAsksForTheF98ByName) {
    SimSonixProfile other;
    other.product = "NOVA75";
    SimSonix nova(*hid, other);
    F98WiredLink link(f98(), clock);
    EXPECT_FALSE(link.send(pattern(1)));
    EXPECT_EQ(nova.device()->opensEver(), 0);
}

}  // namespace
}  // namespace ovik
