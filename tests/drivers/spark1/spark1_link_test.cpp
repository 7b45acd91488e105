// The Aurora 65 NearLink link against its simulated keyboard, for its whole
// life: the take-over handshake and its refusals, streaming the changed keys
// within the budget, the mode poll, write-back at stop, release and quit,
// unplugging, and the whitelist.
#include "drivers/spark1/spark1_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "drivers/common/owed_reports.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "drivers/quit_reopen.h"
#include "drivers/spark1/sim/sim_spark1.h"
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
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimSpark1;
using sim::SimSpark1Profile;
using Bytes = std::vector<uint8_t>;
using Spark1::Rgb;

constexpr const char* kTag = "[aurora65sl] ";

SimSpark1Profile fullProfile() {
    SimSpark1Profile s;
    for (uint8_t v : Spark1::mapValues()) s.values.push_back(v);
    return s;
}

Frame paint(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 11 + size_t(seed) * 40 + 7);
    return f;
}

Rgb at(const Frame& f, uint8_t v) {
    const size_t s = size_t(Spark1::slot(v));
    return {f[3 * s], f[3 * s + 1], f[3 * s + 2]};
}

class Spark1LinkTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        Spark1::setIssue(std::nullopt);
        forgetRun();
    }
    void TearDown() override {
        platform::WillTerminate::resetForTesting();
        Spark1::setIssue(std::nullopt);
        forgetRun();
    }
    // What earlier tests left owed in the settings every test shares, and
    // that a take-over happened: each test is a run of its own.
    static void forgetRun() {
        platform::settings().remove(Spark1::owedKey);
        platform::settings().remove(std::string(Spark1::owedKey) + ".damaged");
        Spark1::forgetRunForTesting();
    }
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    bool logged(const std::string& msg) const { return log.has(kTag + msg); }
};

TEST_F(Spark1LinkTest, TakesOverBacksUpAndStreamsTheKeysThatChanged) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    const Frame f = paint(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.writable(), Spark1::mapValues());
    EXPECT_EQ(link.backup().size(), Spark1::mapValues().size());
    EXPECT_EQ(link.backup().at(0x29), kb.stored(0x29));
    EXPECT_EQ(Spark1::issue(), std::nullopt);
    for (uint8_t v : Spark1::mapValues()) EXPECT_EQ(kb.colour(v), at(f, v)) << int(v);
    EXPECT_EQ(kb.strange(), 0);
    EXPECT_TRUE(
        logged("握手:App 1.0.3 / build 20240601,协议 1.2.3,名字 Aurora65 SL,同步 5c 00 01 00 00 "
               "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(logged("主灯:开关 1、亮度 200、mode 21、速度 3"));
    EXPECT_EQ(log.count("键值矩阵 67 键:"), 1);
    const auto esc = kb.stored(0x29);
    EXPECT_TRUE(logged("已备份 67 / 67 键的自定义颜色(Esc = " + std::to_string(esc[0]) + "," +
                       std::to_string(esc[1]) + "," + std::to_string(esc[2]) + ")"));
    EXPECT_EQ(log.count("开始推流"), 1);
    EXPECT_EQ(log.count("第一包回包 5c 00 aa"), 1);

    // Within the tolerance nothing goes out and no frame counts.
    const int writes = kb.writes();
    Frame g = f;
    for (size_t i = 0; i < g.size(); ++i) g[i] = uint8_t(g[i] ^ 1);
    ASSERT_TRUE(link.send(g));
    EXPECT_EQ(kb.writes(), writes);
    // A frame too short for a key drives it to black.
    ASSERT_TRUE(link.send(Frame(3 * 10, 0)));
    EXPECT_EQ(kb.colour(0x29), (Rgb{0, 0, 0}));
}

TEST_F(Spark1LinkTest, ReleaseWritesTheBackupBack) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(2)));
    EXPECT_FALSE(kb.handedBack());
    link.stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(logged("停止:写回备份颜色 67 键"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    link.release();  // closed: nothing more
    EXPECT_EQ(log.count("停止:写回备份颜色"), 1);
}

TEST_F(Spark1LinkTest, AStopWhenEveryKeyShowsItsBackupWritesNothing) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    Frame same(kFrameBytes, 0);
    for (uint8_t v : Spark1::mapValues()) {
        const auto c = kb.stored(v);
        std::copy(c.begin(), c.end(), same.begin() + 3 * Spark1::slot(v));
    }
    ASSERT_TRUE(link.send(same));
    EXPECT_EQ(kb.writes(), 0);
    link.release();
    EXPECT_EQ(kb.writes(), 0);
    EXPECT_TRUE(logged("停止:写回备份颜色 0 键"));
}

TEST_F(Spark1LinkTest, ASilentKeyboardIsRefusedOnceEveryTenSeconds) {
    SimSpark1 kb(*hid, fullProfile());
    kb.device()->setMuted(true);
    Spark1Link link(time);
    const double t0 = clock.now();
    EXPECT_FALSE(link.send(paint(1)));
    EXPECT_NEAR(clock.now() - t0, 1.0, 0.01) << "one sync wait";
    EXPECT_EQ(Spark1::issue(), "键盘没回应：先关掉星闪官方驱动网页，再拔插一次键盘");
    clock.advance(5);
    EXPECT_FALSE(link.send(paint(1)));
    EXPECT_EQ(kb.requests(0x01), 0) << "muted: the requests reach nobody";
    EXPECT_EQ(kb.device()->opensEver(), 1) << "no attempt within 10 s";
    clock.advance(5.1);
    EXPECT_FALSE(link.send(paint(1)));
    EXPECT_EQ(kb.device()->opensEver(), 2);
    EXPECT_EQ(log.count("01 同步没回包(官方驱动网页开着?),不发颜色;10 秒后再试"), 1);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Spark1LinkTest, BootModeAndAForeignEffectAreRefusedBeforeAnyColour) {
    SimSpark1Profile boot = fullProfile();
    boot.boot = true;
    {
        SimSpark1 kb(*hid, boot);
        Spark1Link link(time);
        EXPECT_FALSE(link.send(paint(1)));
        EXPECT_EQ(log.count("同步回包说键盘在 Boot(升级)模式,什么都不再发;30 秒后再试"), 1);
        EXPECT_EQ(kb.requests(0x00), 0);
        kb.device()->unplug();
    }
    SimSpark1Profile other = fullProfile();
    other.mode = 3;
    SimSpark1 kb(*hid, other);
    Spark1Link link(time);
    EXPECT_FALSE(link.send(paint(1)));
    EXPECT_EQ(kb.requests(0x2A), 0);
    EXPECT_EQ(kb.requests(0x2B), 0);
    EXPECT_EQ(Spark1::issue(), std::string(Spark1::needCustom));
    EXPECT_EQ(log.count(std::string("当前灯效 mode 3 不是 21(自定义),不推。") + Spark1::needCustom +
                        "(Ovik 不发 18 写:切模式会存进键盘);10 秒后再试"),
              1);
}

TEST_F(Spark1LinkTest, MatrixAndKeyMapDisagreeOnlyKeysInBothAreWritten) {
    SimSpark1Profile s = fullProfile();
    s.values.erase(std::find(s.values.begin(), s.values.end(), 0x04));  // A missing
    s.values.push_back(0x68);                                           // F13 extra
    s.zeroFirst = true;
    SimSpark1 kb(*hid, s);
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(3)));
    EXPECT_FALSE(link.writable().count(0x04));
    EXPECT_FALSE(link.writable().count(0x68));
    EXPECT_EQ(link.writable().size(), 66u);
    EXPECT_TRUE(
        logged("矩阵和键位表不一致:键位表有、矩阵没有 04;矩阵有、键位表没有 68(只写两边都有的)"));
}

TEST_F(Spark1LinkTest, UnreadableMatrixFallsBackToTheKeyMap) {
    SimSpark1Profile s = fullProfile();
    s.answerMatrix = false;
    SimSpark1 kb(*hid, s);
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(1)));
    EXPECT_EQ(link.writable(), Spark1::mapValues());
    EXPECT_TRUE(logged("2B 矩阵没读到,按键位表的 67 键"));
}

TEST_F(Spark1LinkTest, NoBackupNoColours) {
    SimSpark1Profile s = fullProfile();
    s.answerColourRead = false;
    SimSpark1 kb(*hid, s);
    Spark1Link link(time);
    EXPECT_FALSE(link.send(paint(1)));
    EXPECT_EQ(kb.writes(), 0);
    EXPECT_EQ(log.count("2A 读键色没回包,备份不了原来的颜色,不发;10 秒后再试"), 1);
}

// Through a slow hub a colour write takes longer than the 80 ms wait for
// its acknowledgement, which the keyboard sent while the write was on its
// way: it still counts. Each frame then sends its first packet (the budget
// is spent), acknowledged, and frame by frame every key gets its colour.
TEST_F(Spark1LinkTest, AnAcknowledgementThatCameWhileTheWriteOutlastedItsWaitStillCounts) {
    SimSpark1Profile s = fullProfile();
    s.clock = &clock;
    s.writeDelay = 0.2;
    SimSpark1 kb(*hid, s);
    Spark1Link link(time);
    const Frame f = paint(1);
    const size_t keys = Spark1::mapValues().size();
    const size_t frames = (keys + 13) / 14;
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(link.send(f)) << "frame " << i;
        clock.advance(0.033);
    }
    EXPECT_EQ(link.timeouts(), 0);
    EXPECT_EQ(kb.writes(), int(frames)) << "one packet a frame";
    for (uint8_t v : Spark1::mapValues()) {
        EXPECT_EQ(kb.colour(v), at(f, v)) << int(v);
        EXPECT_EQ(link.cur().at(v), at(f, v)) << int(v);
    }
    link.release();
    EXPECT_TRUE(logged("停止:写回备份颜色 " + std::to_string(keys) + " 键"));
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(Spark1LinkTest, BudgetCutsAFrameAndLargestChangesGoFirst) {
    SimSpark1Profile s = fullProfile();
    s.clock = &clock;
    s.writeDelay = 0.015;
    SimSpark1 kb(*hid, s);
    Spark1Link link(time);
    // Take over on a frame that equals the keyboard's colours.
    Frame base(kFrameBytes, 0);
    for (uint8_t v : Spark1::mapValues()) {
        const auto c = kb.stored(v);
        std::copy(c.begin(), c.end(), base.begin() + 3 * Spark1::slot(v));
    }
    ASSERT_TRUE(link.send(base));
    ASSERT_EQ(kb.writes(), 0);
    // Thirty keys change; Esc by the most.
    Frame f = base;
    std::vector<uint8_t> values(Spark1::mapValues().begin(), Spark1::mapValues().end());
    for (size_t i = 0; i < 30; ++i) {
        const size_t at = size_t(3 * Spark1::slot(values[i]));
        f[at] = uint8_t(f[at] + 20);
    }
    const size_t esc = size_t(3 * Spark1::slot(0x29));
    f[esc + 1] = uint8_t(f[esc + 1] + 100);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.writes(), 2) << "14 and 14; the last two wait for the next frame";
    EXPECT_EQ(link.budgetCuts(), 1);
    EXPECT_EQ(kb.colour(0x29), at(f, 0x29));
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.writes(), 3);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(kb.colour(values[i]), at(f, values[i]));
}

TEST_F(Spark1LinkTest, AMissingAcknowledgementEndsTheFrame) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(1)));
    kb.setAckingWrites(false);
    const int before = kb.writes();
    EXPECT_TRUE(link.send(paint(2)));
    EXPECT_EQ(kb.writes(), before + 1);
    EXPECT_GE(link.timeouts(), 1);
    kb.setAckingWrites(true);
    ASSERT_TRUE(link.send(paint(2)));
    for (uint8_t v : Spark1::mapValues()) EXPECT_EQ(kb.colour(v), at(paint(2), v));
}

// A packet whose answer never came may still have reached the keys: the
// keyboard shows the new colours, so the hand-back writes them back as it
// does for the keys whose packets were answered.
TEST_F(Spark1LinkTest, KeysSentWithoutAnAnswerAreWrittenBackAtQuit) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    Frame base(kFrameBytes, 0);
    for (uint8_t v : Spark1::mapValues()) {
        const auto c = kb.stored(v);
        std::copy(c.begin(), c.end(), base.begin() + 3 * Spark1::slot(v));
    }
    ASSERT_TRUE(link.send(base));
    ASSERT_EQ(kb.writes(), 0);
    // A to N (values 0x04 to 0x11, slots 4 to 17) turn red: one packet of 14.
    Frame red = base;
    for (size_t s = 4; s <= 17; ++s) {
        red[3 * s] = 250;
        red[3 * s + 1] = 10;
        red[3 * s + 2] = 10;
    }
    kb.setAckingWrites(false);
    EXPECT_TRUE(link.send(red));
    clock.advance(0.033);
    EXPECT_TRUE(link.send(red));
    EXPECT_EQ(link.timeouts(), 2);
    EXPECT_EQ(kb.writes(), 2);
    EXPECT_EQ(kb.colour(0x04), (Rgb{250, 10, 10})) << "the keyboard took the unanswered packets";
    EXPECT_EQ(kb.colour(0x11), (Rgb{250, 10, 10}));

    kb.setAckingWrites(true);
    const size_t mark = kb.device()->outputs().size();
    platform::WillTerminate::post();
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), mark + 1) << "one packet writes the fourteen keys back";
    const Bytes& back = out[mark].bytes;
    ASSERT_EQ(back.size(), 64u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 3), (Bytes{0x5C, 57, 0x2A}));
    EXPECT_EQ(back[4], 0x01);
    for (size_t i = 0; i < 14; ++i) {
        const uint8_t v = uint8_t(0x04 + i);
        const auto c = kb.stored(v);
        const auto e = back.begin() + std::ptrdiff_t(5 + 4 * i);
        EXPECT_EQ(Bytes(e, e + 4), (Bytes{v, c[0], c[1], c[2]})) << "entry " << i;
    }
    EXPECT_EQ(Bytes(back.begin() + 61, back.end()), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(logged("退出 Ovik:写回备份颜色 14 键"));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colour(0x04), kb.stored(0x04));
    EXPECT_EQ(kb.strange(), 0);
}

// A colour write as the packet table lays it out: 5C, the payload length,
// 2A, the checksum (0x91 + command + length + last payload byte), then 01 and
// value, red, green, blue per key, filled with FF to 64 bytes.
Bytes colourWrite(const std::vector<std::pair<uint8_t, Rgb>>& keys) {
    Bytes payload = {0x01};
    for (const auto& [v, c] : keys) payload.insert(payload.end(), {v, c[0], c[1], c[2]});
    const auto n = uint8_t(payload.size());
    Bytes p(64, 0xFF);
    p[0] = 0x5C;
    p[1] = n;
    p[2] = 0x2A;
    p[3] = uint8_t(0x91 + 0x2A + n + payload.back());
    std::copy(payload.begin(), payload.end(), p.begin() + 4);
    return p;
}

// Every key of the map in slot order, 14 to a packet, with its stored
// custom colour.
std::vector<Bytes> ownColourWrites(const SimSpark1& kb) {
    std::vector<uint8_t> values(Spark1::mapValues().begin(), Spark1::mapValues().end());
    std::stable_sort(values.begin(), values.end(),
                     [](uint8_t a, uint8_t b) { return Spark1::slot(a) < Spark1::slot(b); });
    std::vector<Bytes> out;
    for (size_t from = 0; from < values.size(); from += 14) {
        std::vector<std::pair<uint8_t, Rgb>> run;
        for (size_t i = from; i < std::min(values.size(), from + 14); ++i)
            run.emplace_back(values[i], kb.stored(values[i]));
        out.push_back(colourWrite(run));
    }
    return out;
}

std::vector<Bytes> keptWrites() {
    const auto kept = platform::settings().text(Spark1::owedKey);
    if (!kept) return {};
    const auto reports = OwedReports::parse(*kept);
    if (!reports) return {{0xBA, 0xD0}};
    std::vector<Bytes> out;
    for (const OwedReport& r : *reports) {
        EXPECT_EQ(r.type, platform::HidReportType::output);
        EXPECT_EQ(r.id, 0);
        out.push_back(r.bytes);
    }
    return out;
}

// From the first colour write on, the write-back of every key's backed-up
// colour is kept in the settings. A quit whose write-back the keyboard no
// longer takes leaves it there; the next run's take-over writes it before it
// reads the colours, so what it backs up is the keyboard's own again.
TEST_F(Spark1LinkTest, AWriteBackCutShortIsWrittenByTheNextRunsTakeOverBeforeItReads) {
    {
        SimSpark1 kb(*hid, fullProfile());
        const auto want = ownColourWrites(kb);
        ASSERT_EQ(want.size(), (Spark1::mapValues().size() + 13) / 14);
        Spark1Link link(time);
        Frame base(kFrameBytes, 0);
        for (uint8_t v : Spark1::mapValues()) {
            const auto c = kb.stored(v);
            std::copy(c.begin(), c.end(), base.begin() + 3 * Spark1::slot(v));
        }
        ASSERT_TRUE(link.send(base));
        EXPECT_TRUE(keptWrites().empty()) << "nothing changed yet, nothing owed";
        clock.advance(0.033);
        ASSERT_TRUE(link.send(paint(1)));
        EXPECT_EQ(keptWrites(), want) << "owed from the first colour write";
        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        EXPECT_TRUE(log.count("退出 Ovik:写回备份颜色 0 键,发送失败") == 1);
        EXPECT_FALSE(kb.handedBack());
        EXPECT_EQ(keptWrites(), want) << "still owed";
        kb.device()->unplug();
    }

    // A new run, the keyboard as the cut left it.
    platform::WillTerminate::resetForTesting();
    Spark1::forgetRunForTesting();
    SimSpark1 kb(*hid, fullProfile());
    ASSERT_TRUE(kb.leaveTakenOver());
    ASSERT_FALSE(kb.handedBack());
    const auto want = ownColourWrites(kb);
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(2)));
    std::vector<Bytes> out;
    for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
    // Sync, two information requests, the main light, three matrix reads,
    // then the debt, then the colour reads.
    ASSERT_GE(out.size(), 7 + want.size() + 1);
    for (size_t i = 0; i < 7; ++i) EXPECT_NE(out[i][2], 0x2A) << "handshake request " << i;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[7 + i], want[i]) << "owed write " << i;
    EXPECT_EQ(out[7 + want.size()][2], 0x2A);
    EXPECT_EQ(out[7 + want.size()][4], 0x00) << "then the first colour read";
    EXPECT_TRUE(logged("上次退出没交还完:已写回键盘自己的灯光"));
    ASSERT_EQ(link.backup().size(), Spark1::mapValues().size());
    for (uint8_t v : Spark1::mapValues())
        ASSERT_EQ(link.backup().at(v), kb.stored(v)) << "its own colour backed up: " << int(v);
    EXPECT_EQ(keptWrites(), want) << "owed again from this run's first colour write";

    link.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains(Spark1::owedKey)) << "written back: nothing owed";
}

// A debt that holds a write the write-back never makes is set aside
// unwritten and named in the log; the take-over goes on.
TEST_F(Spark1LinkTest, ADebtHoldingAnotherReportIsSetAsideUnwritten) {
    const struct {
        const char* what;
        Bytes report;
    } cases[] = {
        {"a key outside the map", colourWrite({{0x68, {1, 2, 3}}})},
        {"a main-light request", [] {
             Bytes p = colourWrite({{0x29, {1, 2, 3}}});
             p[2] = 0x18;
             return p;
         }()},
        {"a wrong checksum", [] {
             Bytes p = colourWrite({{0x29, {1, 2, 3}}});
             ++p[3];
             return p;
         }()},
        {"a read", [] {
             Bytes p = colourWrite({{0x29, {1, 2, 3}}});
             p[4] = 0x00;
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetRun();
        SimSpark1 kb(*hid, fullProfile());
        const auto text = OwedReports::text({{.bytes = c.report}});
        ASSERT_TRUE(text.has_value());
        platform::settings().set(Spark1::owedKey, *text);
        Spark1Link link(time);
        ASSERT_TRUE(link.send(paint(1)));
        EXPECT_TRUE(logged("上次没交还完的灯光设置看不懂,不写(原文另存为 aurora65sl.pendingBack.damaged)"));
        EXPECT_EQ(platform::settings().text(std::string(Spark1::owedKey) + ".damaged"), text);
        for (const auto& r : kb.device()->outputs()) EXPECT_NE(r.bytes, c.report);
        link.release();
        kb.device()->unplug();
        clock.advance(1.1);
    }
}

TEST_F(Spark1LinkTest, SwitchingAwayFromCustomWritesBackWithinTenSeconds) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(1)));
    kb.setMode(5);
    clock.advance(10);
    EXPECT_FALSE(link.send(paint(2)));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(logged("灯效被换成 mode 5,不是自定义了:写回备份、停推"));
    EXPECT_EQ(log.count("灯效换了:写回备份颜色 "), 1);
    EXPECT_EQ(log.count("10 秒:发了 "), 1);
    EXPECT_EQ(log.count("诊断 10 秒:调用 2 次"), 1);
    EXPECT_EQ(Spark1::issue(), std::string(Spark1::needCustom));
    kb.setMode(21);
    clock.advance(5);
    EXPECT_FALSE(link.send(paint(2))) << "off for 10 s";
    clock.advance(6);
    EXPECT_TRUE(link.send(paint(2)));
    EXPECT_EQ(Spark1::issue(), std::nullopt);
}

// The frame of the keyboard's own colours (nothing to write), and the same
// with A to N (values 0x04 to 0x11, slots 4 to 17) red: one packet of 14.
Frame ownColours(const SimSpark1& kb) {
    Frame base(kFrameBytes, 0);
    for (uint8_t v : Spark1::mapValues()) {
        const auto c = kb.stored(v);
        std::copy(c.begin(), c.end(), base.begin() + 3 * Spark1::slot(v));
    }
    return base;
}
Frame redAToN(Frame f) {
    for (size_t s = 4; s <= 17; ++s) {
        f[3 * s] = 250;
        f[3 * s + 1] = 10;
        f[3 * s + 2] = 10;
    }
    return f;
}
// Takes over, writes A to N red, then fails the frame that turns Esc green:
// the interface is closed with A to N still red.
void redThenAFailedFrame(SimSpark1& kb, Spark1Link& link, FakeClock& clock) {
    const Frame base = ownColours(kb);
    ASSERT_TRUE(link.send(base));
    ASSERT_EQ(kb.writes(), 0);
    Frame red = redAToN(base);
    clock.advance(0.033);
    ASSERT_TRUE(link.send(red));
    ASSERT_EQ(kb.colour(0x04), (Rgb{250, 10, 10}));
    const size_t esc = 3 * size_t(Spark1::slot(0x29));
    red[esc] = 0;
    red[esc + 1] = 250;
    red[esc + 2] = 0;
    kb.device()->failWrites(HidResult::error, 1);
    clock.advance(0.033);
    EXPECT_FALSE(link.send(red));
    EXPECT_FALSE(link.connected());
}

// A failed write closed the interface while A to N still show our red: the
// quit, and a release as well, opens it again at once, runs no handshake and
// writes those fourteen keys' own colours back in one packet.
TEST_F(Spark1LinkTest, TheQuitWritesBackAfterAFailedWriteClosedTheInterface) {
    const struct {
        const char* line;
        void (*handBack)(Spark1Link&);
    } cases[] = {
        {"退出 Ovik:写回备份颜色 14 键", [](Spark1Link&) { platform::WillTerminate::post(); }},
        {"停止:写回备份颜色 14 键", [](Spark1Link& link) { link.release(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const testing_support::FreshRun run(clock);
        forgetRun();
        SimSpark1 kb(*run.hid, fullProfile());
        Spark1Link link(time);
        redThenAFailedFrame(kb, link, clock);
        testing_support::expectTheQuitReopensOnce(*kb.device(), [&] { c.handBack(link); });
        const auto out = kb.device()->outputs();
        ASSERT_EQ(out.size(), 1u) << "no handshake, one write-back packet";
        const Bytes& back = out[0].bytes;
        ASSERT_GE(back.size(), 61u);
        // 5C, 57 bytes (01 and 14 entries of 4), 2A.
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 3), (Bytes{0x5C, 57, 0x2A}));
        EXPECT_EQ(back[4], 0x01);
        std::map<uint8_t, Bytes> entries;
        for (size_t k = 0; k < 14; ++k) {
            const auto e = back.begin() + std::ptrdiff_t(5 + 4 * k);
            entries[e[0]] = Bytes(e + 1, e + 4);
        }
        std::map<uint8_t, Bytes> own;
        for (uint8_t v = 0x04; v <= 0x11; ++v) {
            const auto col = kb.stored(v);
            own[v] = Bytes(col.begin(), col.end());
        }
        EXPECT_EQ(entries, own);
        EXPECT_TRUE(kb.handedBack());
        for (uint8_t v : Spark1::mapValues()) EXPECT_EQ(kb.colour(v), kb.stored(v)) << int(v);
        EXPECT_TRUE(logged(c.line));
        EXPECT_FALSE(platform::settings().contains(Spark1::owedKey));
        EXPECT_EQ(kb.strange(), 0);
    }
}

// Nothing of this run is left on the keys: the quit opens nothing.
TEST_F(Spark1LinkTest, TheQuitOpensNothingWhenThisRunLeftNothingToHandBack) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link idle(time);
    Spark1Link released(time);
    ASSERT_TRUE(released.send(paint(1)));
    released.release();
    ASSERT_TRUE(kb.handedBack());
    testing_support::expectTheQuitOpensNothing(*kb.device(),
                                               [] { platform::WillTerminate::post(); });
    EXPECT_FALSE(platform::settings().contains(Spark1::owedKey));
}

// The interface a failed write closed cannot take the write-back at quit:
// the debt stays for the next start and the quit returns.
TEST_F(Spark1LinkTest, TheQuitAfterAFailedWriteKeepsTheDebtWhenTheKeyboardCannotTakeIt) {
    for (const auto how : testing_support::kUnreachable) {
        SCOPED_TRACE(testing_support::nameOf(how));
        const testing_support::FreshRun run(clock);
        forgetRun();
        SimSpark1 kb(*run.hid, fullProfile());
        Spark1Link link(time);
        redThenAFailedFrame(kb, link, clock);
        const auto owed = platform::settings().text(Spark1::owedKey);
        ASSERT_TRUE(owed.has_value());
        testing_support::expectTheQuitReachesNothing(
            *kb.device(), how, log,
            std::string(kTag) +
                "退出 Ovik:写回备份颜色 0 键,发送失败(键盘拔了?拔插后会自己回原来的灯效)",
            [] { platform::WillTerminate::post(); });
        EXPECT_EQ(kb.colour(0x04), (Rgb{250, 10, 10}));
        EXPECT_EQ(platform::settings().text(Spark1::owedKey), owed);
    }
}

TEST_F(Spark1LinkTest, QuitWritesBackAndTheLinkStaysClosed) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(1)));
    platform::WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(logged("退出 Ovik:写回备份颜色 67 键"));
    const int writes = kb.writes();
    clock.advance(20);
    EXPECT_FALSE(link.send(paint(2)));
    EXPECT_EQ(kb.writes(), writes);
}

// A frame writes the keys that changed, largest change first, 14 to a
// 2A packet, each packet waiting for its answer. Here Esc and nineteen more
// keys change: a quit that comes while the first packet (Esc and the next
// thirteen) is in the keyboard's write leaves out the packet of the rest.
// The first packet was answered, so its fourteen keys stay known, and the
// hand-back writes exactly those back from the backup, in one 2A packet.
//
// The answers arrive on the loop of the thread that opened the keyboard, so
// one player thread takes over and then sends the frame the quit cuts short.
TEST_F(Spark1LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    // Take over on a frame that equals the keyboard's colours: nothing is written.
    Frame base(kFrameBytes, 0);
    for (uint8_t v : Spark1::mapValues()) {
        const auto c = kb.stored(v);
        std::copy(c.begin(), c.end(), base.begin() + 3 * Spark1::slot(v));
    }
    const auto away = [](uint8_t c, int by) { return uint8_t(c < 128 ? c + by : c - by); };
    Frame f = base;
    std::vector<uint8_t> values;
    for (uint8_t v : Spark1::mapValues()) {
        if (v != 0x29 && values.size() < 19) values.push_back(v);
    }
    for (uint8_t v : values) {
        const size_t at = size_t(3 * Spark1::slot(v));
        f[at] = away(f[at], 20);
    }
    const size_t esc = size_t(3 * Spark1::slot(0x29));
    f[esc + 1] = away(f[esc + 1], 100);

    std::mutex mu;  // guards tookOver, go
    std::condition_variable cv;
    bool tookOver = false, go = false, first = false, sent = true;
    const auto letGo = [&] {
        std::lock_guard lock(mu);
        go = true;
        cv.notify_all();
    };
    // Let go and joined on every way out of the test.
    testing_support::JoinedThread player(letGo, [&] {
        first = link.send(base);
        std::unique_lock lock(mu);
        tookOver = true;
        cv.notify_all();
        // A safety net of 10 s, not a measure.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return go; });
        lock.unlock();
        sent = link.send(f);
    });
    {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return tookOver; })) {
            ADD_FAILURE() << "the take-over never ended";
            go = true;
            cv.notify_all();
            lock.unlock();
            player.join();
            return;
        }
    }
    EXPECT_TRUE(first);
    EXPECT_EQ(kb.writes(), 0);
    const size_t mark = kb.device()->outputs().size();
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    {
        std::lock_guard lock(mu);
        go = true;
        cv.notify_all();
    }
    const bool held = latch->waitForWaiting(1);
    EXPECT_TRUE(held) << "the frame never reached the keyboard's write";
    testing_support::HeldQuitClock quitClock("aurora65sl");
    QuitHandBack::Outcome outcome;
    testing_support::JoinedThread quit([&] { latch->release(); },
                                       [&] {
                                           outcome = QuitHandBack::run(
                                               quitClock, QuitHandBack::kCap, quitClock.onDone());
                                       });
    if (held) {
        EXPECT_TRUE(quitClock.waitForQuit()) << "the quit closed the fence and waits for the frame";
        EXPECT_EQ(kb.device()->openCount(), 1)
            << "the quit left the keyboard to the packet on its way";
    }
    latch->release();
    player.join();
    quitClock.writeEnded();
    quit.join();
    hid->setLatch(nullptr);
    EXPECT_FALSE(sent) << "a frame cut short is no frame sent";
    EXPECT_EQ(outcome.done, std::vector<std::string>{"aurora65sl"});
    EXPECT_TRUE(outcome.busy.empty());

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), mark + 2) << "one packet of the frame, then the hand-back's one";
    const Bytes& cut = out[mark].bytes;
    ASSERT_GE(cut.size(), 64u);
    // 5C, 57 bytes (01 and 14 entries of 4), 2A; then Esc first, in its new colour.
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 3), (Bytes{0x5C, 57, 0x2A}));
    EXPECT_EQ(Bytes(cut.begin() + 4, cut.begin() + 9),
              (Bytes{0x01, 0x29, f[esc], f[esc + 1], f[esc + 2]}));
    const Bytes& back = out[mark + 1].bytes;
    ASSERT_GE(back.size(), 64u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 3), (Bytes{0x5C, 57, 0x2A}));
    // In key order, Esc's backup colour among the fourteen.
    EXPECT_EQ(back[4], 0x01);
    std::optional<Bytes> escEntry;
    for (size_t k = 0; k < 14; ++k) {
        const auto e = back.begin() + std::ptrdiff_t(5 + 4 * k);
        if (e[0] == 0x29) escEntry = Bytes(e, e + 4);
    }
    EXPECT_EQ(escEntry, (Bytes{0x29, base[esc], base[esc + 1], base[esc + 2]}));
    EXPECT_EQ(kb.writes(), 2);
    EXPECT_TRUE(kb.handedBack());
    for (uint8_t v : Spark1::mapValues()) EXPECT_EQ(kb.colour(v), at(base, v)) << int(v);
    EXPECT_TRUE(logged("退出 Ovik:写回备份颜色 14 键"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.strange(), 0);
    EXPECT_EQ(log.count("发送失败"), 0);
}

TEST_F(Spark1LinkTest, AWriteErrorDropsWithoutWriteBackAndTakesOverAgain) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(1)));
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(link.send(paint(2)));
    EXPECT_TRUE(logged("发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(log.count("写回备份颜色"), 0);
    clock.advance(1.1);
    ASSERT_TRUE(link.send(paint(2)));
    EXPECT_EQ(kb.requests(0x01), 2) << "a new handshake";
    // The keys still show paint(1), ours: the backup stays the keyboard's own.
    EXPECT_EQ(link.backup().at(0x29), kb.stored(0x29));
}

// A failed write closed the interface while the keys showed our colours,
// and a later frame takes the keyboard over again: what it reads then is
// ours, so the backup stays the first take-over's, also when that take-over
// is refused (the effect is not custom any more). The hand-back, at a
// release as at the quit, writes every key's own colour back, 14 keys to a
// packet in slot order, and nothing is owed after it.
TEST_F(Spark1LinkTest, ATakeOverAfterAFailedWriteKeepsTheKeyboardsOwnColoursAsItsBackup) {
    const struct {
        const char* how;
        bool refused;
        void (*handBack)(Spark1Link&);
    } cases[] = {
        {"release", false, [](Spark1Link& link) { link.release(); }},
        {"quit", false, [](Spark1Link&) { platform::WillTerminate::post(); }},
        {"quit after a refused take-over", true,
         [](Spark1Link&) { platform::WillTerminate::post(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const testing_support::FreshRun run(clock);
        forgetRun();
        SimSpark1 kb(*run.hid, fullProfile());
        const auto own = ownColourWrites(kb);
        Spark1Link link(time);
        ASSERT_TRUE(link.send(paint(2)));
        kb.device()->failWrites(HidResult::error, 1);
        clock.advance(0.033);
        EXPECT_FALSE(link.send(paint(1)));
        EXPECT_FALSE(link.connected());
        if (c.refused) kb.setMode(5);
        clock.advance(1.1);
        EXPECT_EQ(link.send(paint(1)), !c.refused);
        ASSERT_EQ(kb.requests(0x01), 2) << "taken over again";
        if (!c.refused) {
            ASSERT_EQ(kb.colour(0x29), at(paint(1), 0x29));
            const auto esc = kb.stored(0x29);
            EXPECT_TRUE(logged("键盘上还是 Ovik 的颜色:留着先前备份的 67 键(Esc = " +
                               std::to_string(esc[0]) + "," + std::to_string(esc[1]) + "," +
                               std::to_string(esc[2]) + "),重读了 67 / 67 键现在的颜色"));
        }
        const size_t before = kb.device()->outputs().size();
        c.handBack(link);
        const auto out = kb.device()->outputs();
        std::vector<Bytes> back;
        for (size_t i = before; i < out.size(); ++i) back.push_back(out[i].bytes);
        EXPECT_EQ(back, own);
        for (uint8_t v : Spark1::mapValues()) EXPECT_EQ(kb.colour(v), kb.stored(v)) << int(v);
        EXPECT_TRUE(kb.handedBack());
        EXPECT_FALSE(platform::settings().contains(Spark1::owedKey));
        EXPECT_EQ(kb.strange(), 0);
    }
}

// After a write-back that wrote every key the keyboard shows its own
// colours again: the next take-over reads them anew.
TEST_F(Spark1LinkTest, ATakeOverAfterACompletedWriteBackReadsTheColoursAnew) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(1)));
    link.release();
    ASSERT_TRUE(kb.handedBack());
    // Meanwhile the keys took up a grey of no earlier backup.
    ASSERT_TRUE(kb.leaveTakenOver());
    clock.advance(1.1);
    ASSERT_TRUE(link.send(paint(2)));
    EXPECT_EQ(kb.requests(0x01), 2) << "a new handshake";
    EXPECT_EQ(kb.requests(0x2B), 6) << "the key matrix read again";
    for (uint8_t v : Spark1::mapValues())
        EXPECT_EQ(link.backup().at(v), (Rgb{0x20, 0x20, 0x20})) << int(v);
    EXPECT_EQ(log.count("键盘上还是 Ovik 的颜色"), 0);
}

// The statistics of 10 s: the frame counts start again with each take-over,
// the diagnosis of the calls and the budget cuts only with each line; an
// unanswered packet counts as a timeout and not in the answer time.
TEST_F(Spark1LinkTest, EveryTenSecondsAFrameLineAndADiagnosisLine) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    for (int i = 0; i < 26; ++i) {
        if (i == 13) kb.device()->failWrites(HidResult::error, 1);
        kb.setAckingWrites(i != 17 && i != 18);
        (void)link.send(paint(i));
        clock.advance(1.0);
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("10 秒:") != std::string::npos) stats.push_back(line);
    // The first window: eleven frames of five packets. The second counts
    // the eleven frames since the take-over that followed the failed write,
    // two of them cut short by an unanswered packet, and the fourteen calls
    // since the first line.
    EXPECT_EQ(stats,
              (std::vector<std::string>{
                  std::string(kTag) +
                      "10 秒:发了 11 帧(1.1 帧/秒),共 55 包(平均 5.0 包/帧,最多 5),超时 0,"
                      "没发完留到下一帧 0 次,平均回包 1.0 ms",
                  std::string(kTag) +
                      "诊断 10 秒:调用 11 次,画面在变 10 帧(一帧最多变 67 键),全黑 0 帧,"
                      "和键盘当前颜色最大差 217,推流 67 键,Esc 传进 224,235,246 / 键盘 184,195,206",
                  std::string(kTag) +
                      "10 秒:发了 11 帧(1.1 帧/秒),共 47 包(平均 4.3 包/帧,最多 5),超时 2,"
                      "没发完留到下一帧 0 次,平均回包 1.0 ms",
                  std::string(kTag) +
                      "诊断 10 秒:调用 14 次,画面在变 14 帧(一帧最多变 67 键),全黑 0 帧,"
                      "和键盘当前颜色最大差 216,推流 67 键,Esc 传进 16,27,38 / 键盘 232,243,254",
              }));
}

TEST_F(Spark1LinkTest, TheWhitelistRefusesAndLogs) {
    SimSpark1 kb(*hid, fullProfile());
    Spark1Link link(time);
    ASSERT_TRUE(link.send(paint(1)));
    kb.device()->clearReports();
    Bytes bad(64, 0);
    bad[0] = 0x5C;
    bad[1] = 3;
    bad[2] = 0x18;  // a main-light write in disguise
    bad[4] = 0x01;
    EXPECT_EQ(link.put(bad), platform::HidResult::notPermitted);
    Bytes key(64, 0xFF);
    key[0] = 0x5C;
    key[1] = 5;
    key[2] = 0x2A;
    key[4] = 0x01;
    key[5] = 0x68;  // not writable
    EXPECT_EQ(link.put(key), platform::HidResult::notPermitted);
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_TRUE(logged("拦下白名单外的包 5C 03 18 00 01 00 00 00"));
    EXPECT_EQ(log.count("拦下白名单外的包 5C 05 2A"), 1);
}

TEST_F(Spark1LinkTest, AMissingKeyboardIsLoggedOnce) {
    Spark1Link link(time);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(link.send(paint(1)));
        clock.advance(1.1);
    }
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口(0xFFA0 / 1,产品名要带 "
                        "AURORA65;只支持插线,先关掉星闪官方驱动网页)"),
              1);
    SimSpark1Profile s = fullProfile();
    s.product = "Aurora 75";
    SimSpark1 wrong(*hid, s);
    EXPECT_FALSE(link.send(paint(1)));
    EXPECT_EQ(wrong.device()->opensEver(), 0);
}

}  // namespace
}  // namespace ovik
