// The remapping of the real program, against its test keyboard
// (OVIK_FAKE_KEYBOARD): a swap alone takes the keyboard over and turns its
// key, a key with a lighting command acts on the simulated keyboard, a stop
// of the process hands the keyboard back first, and remapping without access
// says why where the user looks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

constexpr int kPollMs = 50;
constexpr long long kDeadlineMs = 60000;

// CapsLock (usage 57) types Esc (usage 41).
constexpr const char* kSwapOnly = R"({
  "format": "ovik-keymap", "version": 1, "enabled": true, "clearOnQuit": false,
  "profiles": [{"id": "*", "name": "所有键盘", "base": {"57": {"type": "key", "usage": 41}},
                "fn": {}}]
})";

// CapsLock (usage 57) mirrors the lights left and right, F1 (usage 58)
// darkens the keys.
constexpr const char* kLightingKeys = R"({
  "format": "ovik-keymap", "version": 1, "enabled": true, "clearOnQuit": false,
  "profiles": [{"id": "*", "name": "所有键盘",
                "base": {"57": {"type": "ovik", "action": "toggleFlipH"},
                         "58": {"type": "ovik", "action": "toggleLightsOff"}},
                "fn": {}}]
})";

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

class KeymapRun : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ovik-e2e-km-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char* d : {"home", "config/Ovik", "data/Ovik", "run"})
            fs::create_directories(root_ / d);
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(root_ / "data" / "Ovik", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void writeKeymap(const std::string& text) {
        std::ofstream(root_ / "data" / "Ovik" / "keymap.json") << text;
    }

    void start(const std::map<std::string, std::string>& extra) {
        std::map<std::string, std::string> set = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"OVIK_SIM", "k99"},
        };
        for (const auto& [k, v] : extra) set[k] = v;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            const std::string key = kv.substr(0, kv.find('='));
            if (set.count(key) || key.starts_with("OVIK_")) continue;
            env.push_back(kv);
        }
        for (const auto& [k, v] : set) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& kv : env) envp.push_back(kv.data());
        envp.push_back(nullptr);
        const std::string outPath = (root_ / "output.txt").string();
        char program[] = OVIK_PROGRAM;
        char* argv[] = {program, nullptr};
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // Its own process group, as a shell's job: the stop signals reach
            // only the program.
            ::setpgid(0, 0);
            const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execve(program, argv, envp.data());
            ::_exit(127);
        }
    }

    std::string log() { return readFile(root_ / "run" / "brightdesk-lights.log"); }
    std::string appState() { return readFile(root_ / "run" / "brightdesk.state"); }
    std::string output() { return readFile(root_ / "output.txt"); }

    bool ended() {
        if (status_) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_.has_value();
    }

    // Polls the running program until `pending` answers nothing.
    void waitUntil(const std::function<std::string()>& pending) {
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            const std::string waitingFor = pending();
            if (waitingFor.empty()) return;
            ASSERT_FALSE(ended()) << "the program ended early\n" << output() << log();
            ASSERT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count(),
                      kDeadlineMs)
                << "still waiting for " << waitingFor << "\n"
                << log();
            // The program runs on its own; this only paces the polling.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }
    std::function<std::string()> logHas(const std::string& line, size_t times = 1) {
        return [this, line, times]() -> std::string {
            return countOf(log(), line) >= times ? std::string() : "the log line " + line;
        };
    }

    void quitBySigterm() { quitBy(SIGTERM); }

    // Sends `sig` and waits for the program to end on its own, with status 0.
    void quitBy(int sig) {
        ASSERT_EQ(::kill(pid_, sig), 0);
        const auto asked = std::chrono::steady_clock::now();
        while (!ended()) {
            ASSERT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - asked)
                          .count(),
                      kDeadlineMs)
                << "no quit after " << strsignal(sig) << "\n"
                << log();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        ASSERT_TRUE(WIFEXITED(*status_)) << "ended by a signal\n" << output();
        EXPECT_EQ(WEXITSTATUS(*status_), 0) << output();
    }

    fs::path root_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

TEST_F(KeymapRun, ASwapAloneTakesTheKeyboardOverAndCapsLockTypesEsc) {
    writeKeymap(kSwapOnly);
    // CapsLock (evdev 58) down and up on the test keyboard.
    start({{"OVIK_FAKE_KEYBOARD", "58:1,58:0"}});
    waitUntil(logHas("[测试键盘] 虚拟键盘 1:0"));
    // The pass that writes the mapping reports once it is done, which can be
    // after the tap has already typed the first keys.
    waitUntil(logHas("[改键] 启动:Ovik 测试键盘(3151:4015):1 条"));
    const std::string text = log();
    EXPECT_EQ(countOf(text, "[测试键盘] 接管"), 1u) << text;
    // Taken over away from the GUI thread, which it would keep waiting.
    EXPECT_EQ(countOf(text, "[测试键盘] 打开(工作线程)"), 1u) << text;
    EXPECT_EQ(countOf(text, "[测试键盘] 打开(主线程)"), 0u) << text;
    // Esc (evdev 1) went down and up on the virtual keyboard, CapsLock never.
    EXPECT_LT(text.find("[测试键盘] 虚拟键盘 1:1"), text.find("[测试键盘] 虚拟键盘 1:0")) << text;
    EXPECT_EQ(countOf(text, "[测试键盘] 虚拟键盘 58:"), 0u) << text;
    EXPECT_EQ(countOf(text, "[改键] 启动:Ovik 测试键盘(3151:4015):1 条"), 1u) << text;
    quitBySigterm();
    EXPECT_EQ(countOf(log(), "[测试键盘] 交还"), 1u) << log();
}

// A key that carries a lighting command acts on the simulated K99 (the one
// keyboard there), and types nothing.
TEST_F(KeymapRun, LightingCommandKeysActOnTheKeyboardInUse) {
    writeKeymap(kLightingKeys);
    // CapsLock (evdev 58), then F1 (evdev 59), each down and up.
    start({{"OVIK_FAKE_KEYBOARD", "58:1,58:0,59:1,59:0"}});
    waitUntil(logHas("[改键] Ovik 功能 toggleFlipH → K99 V3 · 2.4G(当前在用的键盘)"));
    waitUntil(logHas("[改键] Ovik 功能 toggleLightsOff → K99 V3 · 2.4G(当前在用的键盘)"));
    const std::string text = log();
    EXPECT_NE(text.find("[改键] Ovik 功能 toggleFlipH(配置 *)"), std::string::npos) << text;
    EXPECT_LT(text.find("Ovik 功能 toggleFlipH →"), text.find("Ovik 功能 toggleLightsOff →"));
    EXPECT_EQ(text.find("还没做好"), std::string::npos) << text;
    EXPECT_EQ(countOf(text, "[测试键盘] 虚拟键盘 58:"), 0u) << text;
    EXPECT_EQ(countOf(text, "[测试键盘] 虚拟键盘 59:"), 0u) << text;
    quitBySigterm();
    // What the commands changed is in the keyboard's settings.
    auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
    EXPECT_TRUE(ini->boolean("lights.flipH", false));
    EXPECT_FALSE(ini->boolean("lights.flipV", true));
    EXPECT_GT(ini->number("lights.kmLitBright", 0), 0.001);
}

TEST_F(KeymapRun, AStopSignalHandsTheKeyboardBackBeforeTheStopAndSigcontTakesItAgain) {
    writeKeymap(kSwapOnly);
    start({{"OVIK_FAKE_KEYBOARD", ""}});
    waitUntil(logHas("[测试键盘] 接管"));
    for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        const size_t taken = countOf(log(), "[测试键盘] 接管");
        ASSERT_EQ(::kill(pid_, sig), 0);
        // The program stops itself once the keyboard is back.
        int st = 0;
        ASSERT_EQ(::waitpid(pid_, &st, WUNTRACED), pid_);
        ASSERT_TRUE(WIFSTOPPED(st)) << sig;
        EXPECT_EQ(WSTOPSIG(st), SIGSTOP) << sig;
        const std::string stopped = log();
        EXPECT_EQ(countOf(stopped, "[测试键盘] 交还"), taken) << sig << "\n" << stopped;
        EXPECT_GT(stopped.rfind("[测试键盘] 交还"), stopped.rfind("[测试键盘] 接管")) << sig;
        ASSERT_EQ(::kill(pid_, SIGCONT), 0);
        waitUntil(logHas("[测试键盘] 接管", taken + 1));
    }
    quitBySigterm();
}

TEST_F(KeymapRun, WithoutAccessTheReasonReachesTheLogAndTheStateFile) {
    writeKeymap(kSwapOnly);
    start({{"OVIK_FAKE_KEYBOARD", "58:1,58:0"}, {"OVIK_FAKE_KEYBOARD_DENIED", "1"}});
    const std::string why = "不能打开 /dev/uinput;请安装 Ovik 的 udev 规则 70-ovik-hidraw.rules";
    waitUntil(logHas("* CapsLock 改键用不了:" + why));
    waitUntil([&]() -> std::string {
        return appState().find("改键权限=false(" + why) != std::string::npos
                   ? std::string()
                   : "the state file's 改键权限 line";
    });
    const std::string text = log();
    EXPECT_EQ(countOf(text, "[测试键盘] 接管"), 0u) << text;
    EXPECT_EQ(countOf(text, "1 条"), 0u) << "nothing counted as applied\n" << text;
    EXPECT_EQ(appState().find("输入监控"), std::string::npos);
    quitBySigterm();
}

// However the program is told to quit, with keys held on the virtual
// keyboard (Esc as CapsLock turned, A, and Left Shift): each goes up once,
// ordinary keys before the modifier, as the keyboard goes back. A broken
// pipe sent first changes nothing.
class KeymapQuit : public KeymapRun, public testing::WithParamInterface<int> {};

TEST_P(KeymapQuit, EveryHeldKeyGoesUpOnceAsTheKeyboardGoesBack) {
    writeKeymap(kSwapOnly);
    start({{"OVIK_FAKE_KEYBOARD", "58:1,30:1,42:1"}});
    waitUntil(logHas("[测试键盘] 虚拟键盘 42:1"));
    ASSERT_EQ(::kill(pid_, SIGPIPE), 0);
    quitBy(GetParam());
    const std::string text = log();
    const std::string lastDown = "[测试键盘] 虚拟键盘 42:1";
    const size_t held = text.find(lastDown);
    ASSERT_NE(held, std::string::npos) << text;
    const std::string after = text.substr(held + lastDown.size());
    std::vector<size_t> at;
    for (const char* up : {"[测试键盘] 虚拟键盘 1:0", "[测试键盘] 虚拟键盘 30:0",
                           "[测试键盘] 虚拟键盘 42:0"}) {
        EXPECT_EQ(countOf(text, up), 1u) << up << "\n" << text;
        at.push_back(after.find(up));
    }
    EXPECT_LT(at[0], at[1]) << after;
    EXPECT_LT(at[1], at[2]) << after;
    EXPECT_LT(at[2], std::string::npos) << after;
    EXPECT_EQ(countOf(text, "[测试键盘] 交还"), 1u) << text;
    EXPECT_EQ(countOf(after, "[测试键盘] 虚拟键盘 "), 3u) << "nothing but the releases\n" << after;
}

// SIGUSR1 chooses the tray menu's quit item, as a click on it does.
INSTANTIATE_TEST_SUITE_P(QuitItemAndSignals, KeymapQuit,
                         testing::Values(SIGUSR1, SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGUSR1:
                                     return std::string("quitItem");
                                 case SIGTERM:
                                     return std::string("sigterm");
                                 case SIGINT:
                                     return std::string("sigint");
                                 case SIGHUP:
                                     return std::string("sighup");
                                 default:
                                     return std::string("sigquit");
                             }
                         });

}  // namespace
}  // namespace ovik
