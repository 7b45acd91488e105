#include "keymap/km_key_echo.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/input/keytap_fake.h"
#include "platform/session/ovik_run.h"
#include "support/keys_taken.h"

namespace ovik {
namespace {

class KeyEchoTest : public ::testing::Test {
  protected:
    KeyEchoTest() {
        KeyEcho::Env env;
        env.uptime = [this] { return now; };
        env.later = [this](double s, std::function<void()> fn) {
            jobs.push_back({now + s, std::move(fn)});
        };
        env.write = [this](const std::string& l) { lines.push_back(l); };
        env.processName = [](int) { return std::string("xdotool"); };
        echo = std::make_unique<KeyEcho>(std::move(env));
    }

    // Runs every deferred job due by now.
    void runDue() {
        std::vector<Job> keep;
        std::vector<Job> due;
        for (auto& j : jobs) (j.at <= now + 1e-9 ? due : keep).push_back(std::move(j));
        jobs = std::move(keep);
        for (auto& j : due) j.fn();
    }

    struct Job {
        double at;
        std::function<void()> fn;
    };
    double now = 1000.0;
    std::vector<Job> jobs;
    std::vector<std::string> lines;
    std::unique_ptr<KeyEcho> echo;
};

constexpr int64_t kA = 0x04;
constexpr int64_t kB = 0x05;

TEST_F(KeyEchoTest, TwoPressesOfOneKeyTable) {
    struct Case {
        const char* what;
        const char* dev2;
        double dt;
        const char* line;  // empty: nothing is written
    };
    const Case cases[] = {
        {"chatter 50 ms", "X", 0.05,
         "[按键诊断] A 在 X 上 50 毫秒内按下两次(键轴连击 / 抖动,硬件或固件)"},
        {"same keyboard 80 ms apart is typing", "X", 0.08, ""},
        {"double link 0.2 s", "Y", 0.2,
         "[按键诊断] A 先从 X 按下,0.20 秒后又从 Y 按下一次(两条链路各报了一次)"},
        {"two keyboards at the same moment", "Y", 0.02, ""},
        {"three seconds later the first press is forgotten", "Y", 3.5, ""},
    };
    for (const Case& c : cases) {
        lines.clear();
        now += 100;  // past every earlier press and throttle
        echo->hidPress(kA, "X");
        now += c.dt;
        echo->hidPress(kA, c.dev2);
        if (c.line[0] == 0) {
            EXPECT_TRUE(lines.empty()) << c.what;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_EQ(lines[0], c.line) << c.what;
        }
    }
}

TEST_F(KeyEchoTest, ThrottledPerKeyForTenSeconds) {
    const auto dual = [&](int64_t usage) {
        echo->hidPress(usage, "X");
        now += 0.2;
        echo->hidPress(usage, "Y");
        now += 3.5;  // past the history, not past the throttle
    };
    dual(kA);
    dual(kA);  // same anomaly on the same key: folded
    dual(kB);  // another key still reports
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("B 先从"), std::string::npos);
    now += 3.0;  // ten seconds after the first line
    dual(kA);
    EXPECT_EQ(lines.size(), 3u) << "ten seconds later it reports again";
}

TEST_F(KeyEchoTest, OrphanNamesItsSource) {
    struct Case {
        int pid;
        bool ovik;
        const char* source;
    };
    const Case cases[] = {
        {0, true, "Ovik 自己(改键 / 宏)"},
        {0, false, "系统(没有进程号)"},
        {4242, false, "进程 4242(xdotool)"},
    };
    int64_t usage = kA;
    for (const Case& c : cases) {
        lines.clear();
        echo->sysDown(usage, c.pid, c.ovik);
        EXPECT_TRUE(lines.empty()) << "the check waits half a second";
        now += 0.5;
        runDue();
        ASSERT_EQ(lines.size(), 1u) << c.source;
        // Keys of our own are not named: a macro may type a password.
        const std::string key = c.ovik ? "某个键" : KeyEcho::keyName(usage);
        EXPECT_EQ(lines[0],
                  "[按键诊断] " + key +
                      " 系统收到按下,但所有键盘的 HID 层都没按这个键 → 软件发的:" + c.source);
        ++usage;  // a fresh key: no throttle
    }
}

TEST_F(KeyEchoTest, KeyboardPressWithinHalfASecondIsNoOrphan) {
    // Before the key-down and after it: both settle it.
    echo->hidPress(kA, "X");
    now += 0.3;
    echo->sysDown(kA, 0, false);
    echo->sysDown(kB, 0, false);
    now += 0.4;
    echo->hidPress(kB, "X");
    now += 0.1;
    runDue();
    EXPECT_TRUE(lines.empty());
    // A press 0.6 s before is too far away.
    now += 100;
    echo->hidPress(kA, "X");
    now += 0.6;
    echo->sysDown(kA, 0, false);
    now += 0.5;
    runDue();
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(KeyEchoTest, TriggerUsagesAreNeverReported) {
    for (int64_t u = 0x68; u <= 0x6F; ++u) echo->sysDown(u, 0, true);
    now += 1;
    runDue();
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(KeyEchoTest, TapViewGoesThroughOnlyWhenStarted) {
    platform::OvikRun::overrideForTesting(platform::OvikRun::RunFlags{});
    platform::TakenKeyboard kb{0x046D, 0xC33F, 0x1A2B, "Board"};
    EXPECT_EQ(KeyEcho::deviceLabel(kb), "Board(046D:C33F@1A2B)");
    kb.name.clear();
    EXPECT_EQ(KeyEcho::deviceLabel(kb), "?(046D:C33F@1A2B)");

    const uint16_t keyA = 30;  // evdev KEY_A
    echo->handedOn(keyA, true);
    now += 1;
    runDue();
    EXPECT_TRUE(lines.empty()) << "not started: the tap's view is ignored";

    EXPECT_FALSE(echo->start({"ovik", "--lights"}));
    EXPECT_FALSE(echo->started());
    ASSERT_TRUE(echo->start({"ovik"}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[按键诊断] 已开:只在按键来源异常时记录");
    lines.clear();

    echo->pressed(kb, keyA);
    echo->handedOn(keyA, false);  // the keyboard's press handed on
    now += 0.05;
    echo->pressed(kb, keyA);  // and again 50 ms later: chatter
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("50 毫秒"), std::string::npos);
    // A keyboard's press turned into another key by the key mapping is still
    // the keyboard's: no orphan, and the typed key stays out of the log.
    now += 100;
    echo->pressed(kb, keyA);
    echo->handedOn(48, false);  // KEY_B
    now += 1;
    runDue();
    EXPECT_EQ(lines.size(), 1u);
    // Keys we type are reported once per 10 s, whichever keys they are.
    for (const uint16_t code : {31, 32, 33}) echo->handedOn(code, true);  // S D F
    now += 0.5;
    runDue();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "[按键诊断] 某个键 系统收到按下,但所有键盘的 HID 层都没按这个键 → 软件发的:Ovik "
              "自己(改键 / 宏)");
    platform::OvikRun::overrideForTesting(std::nullopt);
}

TEST_F(KeyEchoTest, DoesNotStartInSnapshotRuns) {
    platform::OvikRun::RunFlags f;
    f.snapshot = true;
    platform::OvikRun::overrideForTesting(f);
    EXPECT_FALSE(echo->start({"ovik"}));
    EXPECT_FALSE(echo->started());
    EXPECT_TRUE(lines.empty());
    platform::OvikRun::overrideForTesting(std::nullopt);
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

// Without a key mapping the tap takes no keyboard: the keyboards are read
// without being taken over, and their presses are checked all the same.
TEST(KeyEchoListener, KeyboardsNobodyTookOverAreCheckedToo) {
    auto state = std::make_shared<platform::ScriptedKeySource::State>();
    state->keyboards[1] = platform::TakenKeyboard{0x3434, 0x0361, 0x14, "Board X"};
    state->keyboards[2] = platform::TakenKeyboard{0x3434, 0xD030, 0x22, "Board X 2.4G"};
    double now = 1000.0;
    std::mutex mu;  // guards lines
    std::vector<std::string> lines;
    KeyEcho::Env env;
    env.uptime = [&now] { return now; };
    env.write = [&](const std::string& l) {
        std::lock_guard g(mu);
        lines.push_back(l);
    };
    env.listener = [state] { return std::make_unique<platform::ScriptedKeySource>(state); };
    KeyEcho echo(std::move(env));
    ASSERT_TRUE(echo.start({"ovik"}));
    const auto press = [&](uint32_t device, uint16_t code) {
        platform::ScriptedKeySource::push(*state, {platform::RawKey::Kind::key, device, code, 1, 0});
        testing_support::keysTaken(*state);
        platform::ScriptedKeySource::push(*state, {platform::RawKey::Kind::key, device, code, 0, 0});
        testing_support::keysTaken(*state);
    };
    press(1, KEY_A);
    now += 0.05;
    press(1, KEY_A);  // chatter
    now += 1.0;
    press(1, KEY_B);
    now += 0.2;
    press(2, KEY_B);  // the same key from the receiver
    std::lock_guard g(mu);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[按键诊断] 已开:只在按键来源异常时记录",
                         "[按键诊断] A 在 Board X(3434:0361@14) 上 50 毫秒内按下两次(键轴连击 / "
                         "抖动,硬件或固件)",
                         "[按键诊断] B 先从 Board X(3434:0361@14) 按下,0.20 秒后又从 Board X "
                         "2.4G(3434:D030@22) 按下一次(两条链路各报了一次)",
                     }));
}

}  // namespace
}  // namespace ovik
