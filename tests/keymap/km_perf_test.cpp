// The remapping path's timing counters: what counts as slow, what is logged
// at once and what only in the summary, the log-line limit, the main-thread
// ping and the stack sample when the main thread hangs.
#include "keymap/km_perf.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace ovik {
namespace {

constexpr uint64_t kMs = 1'000'000;  // ns

struct Rig {
    uint64_t mono = 1'000'000 * kMs;
    uint64_t boot = 3'000'000 * kMs;
    double wall = 1.7e9;
    bool snapshot = false;
    bool samplerWorks = true;
    bool stacksWanted = true;  // the developer switch is on unless a test says not
    bool keyboardsTaken = false;
    std::vector<std::string> lines;
    std::vector<std::string> samples;
    std::deque<std::function<void()>> mainQueue;
    KMPerfMeter meter{KMPerfMeter::Env{
        [this] { return mono; },
        [this] { return boot; },
        [this] { return wall; },
        [this](std::string l) { lines.push_back(std::move(l)); },
        [this](std::function<void()> fn) { mainQueue.push_back(std::move(fn)); },
        [this](const std::string& p) {
            if (samplerWorks) samples.push_back(p);
            return samplerWorks;
        },
        [this] { return snapshot; },
        [] { return std::string("/run/user/1/ovik-stall-120000.txt"); },
        [this] { return stacksWanted; },
        [this] { return keyboardsTaken; },
    }};

    // The main thread hangs long enough for a sample: a ping goes unanswered
    // for 0.9 s and the next one looks.
    void hang() {
        meter.ping();
        advance(900);
        meter.ping();
    }

    void advance(double ms) {
        mono += uint64_t(ms * 1e6);
        boot += uint64_t(ms * 1e6);
        wall += ms / 1000;
    }
    // The main thread gets to its queue after `ms`.
    void mainRunsAfter(double ms) {
        advance(ms);
        while (!mainQueue.empty()) {
            auto fn = std::move(mainQueue.front());
            mainQueue.pop_front();
            fn();
        }
    }
};

TEST(KMPerf, NothingHappenedAndTapOffMeansNoSummary) {
    Rig r;
    EXPECT_EQ(r.meter.summary(false, 10), std::nullopt);
    r.meter.summaryTick(600);
    EXPECT_TRUE(r.lines.empty());
    r.meter.tapOn = true;
    r.meter.summaryTick(600);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0],
              "[卡顿] 10 分钟汇总:主线程卡 >50ms 0 次(>200ms 0 次,最长 0 ms) · 改键下发 0 "
              "次(最长 0 ms)· 写系统映射 0 次(最长 0 ms) · 事件钩子开着:0 个事件(处理最长 0.0 "
              "ms,>50ms 0 次;送达晚 >50ms 0 次,最长 0 ms;超时停用 0 次、被暂停 0 次)");
}

TEST(KMPerf, MainThreadDelays) {
    struct Case {
        double delay;
        int64_t mainN, mainBig;
        bool line;
    };
    for (const Case c : {Case{30, 0, 0, false}, Case{120, 1, 0, false}, Case{250, 1, 1, true}}) {
        Rig r;
        r.meter.ping();
        r.mainRunsAfter(c.delay);
        const auto s = r.meter.summary(true, 10);
        if (c.mainN == 0) {
            // A quick answer is no event at all.
            EXPECT_EQ(s, std::nullopt) << c.delay;
        } else {
            EXPECT_NE(s.value_or("").find("主线程卡 >50ms " + std::to_string(c.mainN) +
                                          " 次(>200ms " + std::to_string(c.mainBig) + " 次"),
                      std::string::npos)
                << c.delay << ": " << s.value_or("");
        }
        EXPECT_EQ(r.lines.size(), c.line ? 1u : 0u) << c.delay;
        if (c.line) {
            EXPECT_EQ(r.lines[0], "[卡顿] Ovik 主线程卡了 250 ms");
        }
    }
}

TEST(KMPerf, SlowHandlingIsLoggedLateDeliveryOnlyPast100Ms) {
    Rig r;
    // Handled in 60 ms, 70 ms after its own time stamp when handled
    // (stamped on the monotonic clock).
    const uint64_t stamp = r.mono;
    r.advance(10);
    const uint64_t start = r.mono;
    r.advance(60);
    r.meter.tapEvent(start, stamp, 10);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], "[卡顿] 改键钩子处理一个按键事件用了 60 ms");

    // Stamped 150 ms ago on the clock that counts sleep too: read there.
    r.lines.clear();
    r.meter.tapEvent(r.mono, r.boot - 150 * kMs, 10);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], "[卡顿] 按键事件晚了 150 ms 才送到改键钩子(系统 / Ovik 被拖慢)");

    // No stamp: counted, no lag; a stamp that fits neither clock: no lag.
    r.meter.tapEvent(r.mono, 0, 10);
    r.meter.tapEvent(r.mono, 42, 10);
    const auto s = r.meter.summary(false, 10).value_or("");
    EXPECT_NE(s.find(":4 个事件(处理最长 60.0 ms,>50ms 1 次;送达晚 >50ms 2 次,最长 150 ms"),
              std::string::npos)
        << s;
}

TEST(KMPerf, FiveLinesIn10SecondsTheRestCountedInTheSummary) {
    Rig r;
    for (int i = 0; i < 7; ++i) {
        r.meter.report("x" + std::to_string(i));
        r.advance(1000);
    }
    EXPECT_EQ(r.lines.size(), 5u);
    EXPECT_EQ(r.lines.back(), "[卡顿] x4");
    const auto s = r.meter.summary(true, 10).value_or("");
    EXPECT_NE(s.find(" · 另有 2 行卡顿记录因限流没写"), std::string::npos) << s;
    // The summary cleared the dropped count; a new window writes again.
    EXPECT_EQ(r.meter.summary(false, 10), std::nullopt);
    r.advance(4000);
    r.meter.report("again");
    EXPECT_EQ(r.lines.back(), "[卡顿] again");
}

TEST(KMPerf, AppliesWritesAndTapDisables) {
    Rig r;
    r.meter.applied("启动", 80);
    r.meter.applied("配置变了", 80);  // equal: the first reason stays
    r.meter.applied("唤醒", 10);
    r.meter.wrote(70);
    r.meter.skippedRewrite();
    r.meter.tapDisabled(true);
    r.meter.tapDisabled(false);
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "[卡顿] 改键下发(启动)用了 80 ms(主线程)",
                           "[卡顿] 改键下发(配置变了)用了 80 ms(主线程)",
                           "[卡顿] 写系统按键映射用了 70 ms",
                           "[卡顿] 改键钩子被系统判超时停用,已重新打开(这一下打字会卡)",
                           "[卡顿] 改键钩子被系统暂停(安全输入等),已重新打开",
                       }));
    const auto s = r.meter.summary(false, 1.5).value_or("");
    EXPECT_EQ(s.rfind("[卡顿] 1 分钟汇总:", 0), 0u) << s;
    EXPECT_NE(s.find("改键下发 3 次(最长 80 ms,启动)· 写系统映射 1 次(最长 70 ms) · "
                     "系统不收、跳过重写 1 次"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("事件钩子关着:"), std::string::npos) << s;
    EXPECT_NE(s.find("超时停用 1 次、被暂停 1 次"), std::string::npos) << s;
}

TEST(KMPerf, AHungMainThreadIsSampledOnceIn10Minutes) {
    Rig r;
    // The main thread hangs for 3 s: the ping ticks go on without answers.
    r.meter.ping();
    r.advance(1000);
    r.meter.ping();  // the first ping is 1 s old: sample
    ASSERT_EQ(r.samples.size(), 1u);
    EXPECT_EQ(r.lines.back(),
              "[卡顿] 主线程卡住超过 0.8 秒,正在抓调用栈 → /run/user/1/ovik-stall-120000.txt");
    r.advance(1000);
    r.meter.ping();
    EXPECT_EQ(r.samples.size(), 1u);
    r.mainRunsAfter(1000);

    // Five minutes later another long hang: too soon for a second sample.
    r.advance(300'000);
    r.meter.ping();
    r.advance(2000);
    r.meter.ping();
    EXPECT_EQ(r.samples.size(), 1u);
    r.mainRunsAfter(10);

    // A hang shorter than the ping period never meets an old ping.
    r.advance(700'000);
    r.meter.ping();
    r.mainRunsAfter(700);
    r.meter.ping();
    EXPECT_EQ(r.samples.size(), 1u);
    r.mainRunsAfter(10);

    // Long enough, but in a snapshot run: never.
    r.snapshot = true;
    r.meter.ping();
    r.advance(900);
    r.meter.ping();
    EXPECT_EQ(r.samples.size(), 1u);
}

TEST(KMPerf, WithoutTheDeveloperSwitchNothingIsSampled) {
    Rig r;
    r.stacksWanted = false;
    r.hang();
    EXPECT_TRUE(r.samples.empty());
    EXPECT_TRUE(r.lines.empty());
    // Switched on, the same hang is sampled.
    r.mainRunsAfter(10);
    r.stacksWanted = true;
    r.hang();
    EXPECT_EQ(r.samples.size(), 1u);
}

// A debugger stops the whole program while it records: with the keyboards
// taken over the user could not type for as long. The hang is only noted.
TEST(KMPerf, NeverSampledWhileTheKeyboardsAreTakenOver) {
    Rig r;
    r.keyboardsTaken = true;
    r.hang();
    r.advance(1000);
    r.meter.ping();
    EXPECT_TRUE(r.samples.empty());
    EXPECT_EQ(r.lines, std::vector<std::string>{
                           "[卡顿] 主线程卡住超过 0.8 秒;键盘正被改键接管,不抓调用栈(抓的时候整个 "
                           "Ovik 会停住)"});
    r.mainRunsAfter(10);
    // The tap stopped; the next hang within 10 minutes is still not sampled,
    // one after them is.
    r.keyboardsTaken = false;
    r.advance(590'000);
    r.hang();
    EXPECT_TRUE(r.samples.empty());
    r.mainRunsAfter(10);
    r.advance(10'000);
    r.hang();
    EXPECT_EQ(r.samples.size(), 1u);
}

TEST(KMPerf, StacksAreWantedOnlyWithTheSwitchSetToOne) {
    struct Case {
        const char* value;
        bool wanted;
    };
    for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true},
                         Case{"yes", false}, Case{"10", false}}) {
        EXPECT_EQ(KMPerf::stacksWanted(c.value), c.wanted) << (c.value ? c.value : "(unset)");
    }
}

TEST(KMPerf, ASamplerThatDoesNotStartIsSilent) {
    Rig r;
    r.samplerWorks = false;
    r.meter.ping();
    r.advance(900);
    r.meter.ping();
    EXPECT_TRUE(r.lines.empty());
}

TEST(KMPerf, SummaryIntervalFromTheEnvironment) {
    struct Case {
        const char* value;
        double seconds;
    };
    for (const Case c : {Case{nullptr, 600}, Case{"", 600}, Case{"90", 90}, Case{"2.5", 2.5},
                         Case{"0", 600}, Case{"-5", 600}, Case{"inf", 600}, Case{"nan", 600},
                         Case{"10s", 600}, Case{"abc", 600}}) {
        EXPECT_EQ(KMPerf::summaryInterval(c.value), c.seconds) << (c.value ? c.value : "(unset)");
    }
    Rig r;
    r.meter.tapOn = true;
    r.meter.summaryTick(KMPerf::summaryInterval("90"));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].rfind("[卡顿] 1 分钟汇总:", 0), 0u);
}

}  // namespace
}  // namespace ovik
