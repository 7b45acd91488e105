// The real program as the tray application, left running: what it says on
// the terminal at start (an OVIK_SIM id it does not know, a second start
// while it runs), how it runs while its board catalogue is still being
// read, the diagnostic state file it keeps, and its log, which stays within
// its cap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/lights_log.h"
#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// The program normally needs a few seconds to come up or to end.
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(100);
// A running copy's event loop takes a message at once; this only bounds the
// wait for one that does not run.
constexpr auto kAnswerDeadline = std::chrono::seconds(10);

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RunningCopy : public testing::Test {
  protected:
    void SetUp() override {
        root_ = e2e::makePrivateHome("ovik-running");
        env_ = e2e::privateEnvironment(root_);
    }
    void TearDown() override {
        if (holdFd_ >= 0) ::close(holdFd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)e2e::waitForProgram(pid_);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Starts the tray application against the simulated keyboards `ids`
    // and waits until it runs: its simulated keyboards' state file appears
    // once the event loop turns, after the lock was taken.
    void startFirst(const std::string& ids) {
        env_["OVIK_SIM"] = ids;
        pid_ = e2e::startProgram({}, env_, {"SNAP_", "OVIK_SIM_OUT"},
                                 {.out = root_ / "first.out", .err = root_ / "first.err"});
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(waitFor([this] { return fs::exists(root_ / "run" / "ovik-sim.json"); }))
            << firstErr();
    }

    // Starts the tray application against `ids` with its read of the board
    // catalogue held until releaseBoards(), and waits until that read
    // waits: the copy holds the lock and listens on its channel by then.
    void startHeld(const std::string& ids) {
        const fs::path hold = root_ / "boards.hold";
        ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
        env_["OVIK_SIM"] = ids;
        env_["OVIK_SIM_HOLD_BOARDS"] = hold.string();
        pid_ = e2e::startProgram({}, env_, {"SNAP_", "OVIK_SIM_OUT"},
                                 {.out = root_ / "first.out", .err = root_ / "first.err"});
        ASSERT_GT(pid_, 0);
        // The writing end opens without waiting only while a reader has the
        // pipe open; the program then waits for it to be closed.
        ASSERT_TRUE(waitFor([&] {
            holdFd_ = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return holdFd_ >= 0;
        })) << firstErr();
    }
    void releaseBoards() {
        ::close(holdFd_);
        holdFd_ = -1;
    }

    // Hands `line` to the first copy over its channel and waits for the
    // copy to close the connection, which it does once it has read the
    // line on its event loop; false when it did not by the deadline.
    bool channelAnswers(const std::string& line) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (root_ / "run" / "ovik.sock").string();
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                        ::write(fd, line.data(), line.size()) == ssize_t(line.size());
        const auto until = std::chrono::steady_clock::now() + kAnswerDeadline;
        while (answered) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
                answered = false;
                break;
            }
            char c = 0;
            if (::read(fd, &c, 1) <= 0) break;
        }
        ::close(fd);
        return answered;
    }

    // The first copy's exit status once it ended, polled for at most
    // `deadline`; none when it still runs then.
    std::optional<int> endsWithin(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Polls until `done` while the first copy runs; false when it ended or
    // the deadline passed first. The program runs on its own clock; this
    // only paces the looking.
    bool waitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (!done()) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(kPoll);
        }
        return true;
    }

    // Ends the first copy as the system does; its exit status.
    int quitFirst() {
        ::kill(pid_, SIGTERM);
        const int status = e2e::waitForProgram(pid_);
        pid_ = -1;
        return status;
    }

    std::string firstErr() const { return e2e::readText(root_ / "first.err"); }
    fs::path logPath() const { return root_ / "run" / LightsLog::kFileName; }

    fs::path root_;
    std::map<std::string, std::string> env_;
    pid_t pid_ = -1;
    int holdFd_ = -1;  // the writing end of the catalogue read's hold
};

// An id OVIK_SIM names but no simulated keyboard has is said on the
// terminal, once; the known one is served all the same.
TEST_F(RunningCopy, AnUnknownSimulatedIdIsSaidOnTheTerminal) {
    ASSERT_NO_FATAL_FAILURE(startFirst("k99,no-such-board"));
    EXPECT_EQ(
        count(firstErr(), "OVIK_SIM: 不认得的键盘 id「no-such-board」,没有它的模拟设备,跳过\n"), 1u)
        << firstErr();
    EXPECT_EQ(count(firstErr(), "不认得"), 1u) << firstErr();
    EXPECT_NE(e2e::readText(root_ / "run" / "ovik-sim.json").find("\"k99\""), std::string::npos);
    EXPECT_EQ(quitFirst(), 0);
}

// A second start while the program runs says on the terminal what became of
// it: a plain one or one for a link hands its errand over and ends with 0,
// one with a developer switch ends with 1. The running copy goes on.
TEST_F(RunningCopy, ASecondStartSaysWhereItWent) {
    ASSERT_NO_FATAL_FAILURE(startFirst("k99"));
    EXPECT_EQ(firstErr().find("不认得"), std::string::npos) << firstErr();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{}, 0, "Ovik 已在运行:已让它打开灯效窗口,本次启动退出\n"},
        {{"ovik://nothing"}, 0, "Ovik 已在运行:已把 ovik://nothing 交给它,本次启动退出\n"},
        {{"--lights"}, 1, "Ovik 已在运行;带开发参数的启动不能与它同时运行,退出\n"},
    };
    for (const Case& c : cases) {
        const fs::path out = root_ / "second.out", err = root_ / "second.err";
        const int status =
            e2e::runProgram(c.args, env_, {"SNAP_", "OVIK_SIM_OUT"}, {.out = out, .err = err});
        EXPECT_EQ(status, c.status) << c.said;
        EXPECT_EQ(count(e2e::readText(err), c.said), 1u) << e2e::readText(err);
    }
    int st = 0;
    EXPECT_EQ(::waitpid(pid_, &st, WNOHANG), 0) << "the first copy still runs";
    EXPECT_EQ(quitFirst(), 0);
}

// While the board catalogue is still being read (held here, as a slow disk
// or a network home holds it), the running copy's event loop runs: its
// channel takes what a second start hands over, and such a start ends as
// when the copy is up. Once the read is through the copy comes up.
TEST_F(RunningCopy, TheChannelIsServedWhileTheBoardsAreRead) {
    ASSERT_NO_FATAL_FAILURE(startHeld("k99"));
    EXPECT_TRUE(channelAnswers("reopen\n")) << firstErr();
    EXPECT_TRUE(channelAnswers("url ovik://nothing\n")) << firstErr();
    const fs::path err = root_ / "second.err";
    EXPECT_EQ(e2e::runProgram({}, env_, {"SNAP_", "OVIK_SIM_OUT"},
                              {.out = root_ / "second.out", .err = err}),
              0);
    EXPECT_EQ(count(e2e::readText(err), "Ovik 已在运行:已让它打开灯效窗口,本次启动退出\n"), 1u)
        << e2e::readText(err);
    // The simulated keyboards' state is written from the App on: not yet.
    EXPECT_FALSE(fs::exists(root_ / "run" / "ovik-sim.json"));

    releaseBoards();
    const fs::path state = root_ / "run" / "brightdesk.state";
    ASSERT_TRUE(waitFor([&] {
        return e2e::readText(state).find("\n灯效[K99 V3 · 2.4G]: ") != std::string::npos;
    })) << e2e::readText(state) << firstErr();
    EXPECT_TRUE(channelAnswers("reopen\n"));
    EXPECT_EQ(quitFirst(), 0);
}

// A termination signal while the catalogue is still being read ends the run
// at once, as a quit does, exit status 0: no board was taken over, and the
// simulated keyboards' last state is written all the same.
TEST_F(RunningCopy, ATermWhileTheBoardsAreReadEndsTheRunWithNothingTakenOver) {
    ASSERT_NO_FATAL_FAILURE(startHeld("k99,kt68"));
    // The event loop runs: the signal is not merely waiting for it.
    ASSERT_TRUE(channelAnswers("reopen\n")) << firstErr();
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    // The quit gives its steps after the hand-backs one second, and the
    // queues half of it; the rest is the process's own start and end.
    EXPECT_EQ(endsWithin(std::chrono::milliseconds(2000)), std::optional<int>(0)) << firstErr();
    const std::string last = e2e::readText(root_ / "run" / "ovik-sim.json");
    EXPECT_NE(last.find("\"final\":true"), std::string::npos) << last;
    for (const char* id : {"k99", "kt68"}) {
        SCOPED_TRACE(id);
        const std::string board = "\"frames\":0,\"handedBack\":false,\"id\":\"" + std::string(id) + "\"";
        EXPECT_NE(last.find(board), std::string::npos) << last;
    }
    EXPECT_FALSE(fs::exists(root_ / "run" / "brightdesk.state"));
}

// A plain start of the build folder's program never puts it into the
// user's autostart folder; the log says why.
TEST_F(RunningCopy, AStartFromTheBuildFolderRegistersNothingAtLogin) {
    ASSERT_NO_FATAL_FAILURE(startFirst("k99"));
    ASSERT_TRUE(waitFor([this] {
        return e2e::readText(logPath()).find("[开机启动] 从构建目录运行") != std::string::npos;
    })) << e2e::readText(logPath());
    EXPECT_FALSE(fs::exists(root_ / "config" / "autostart" / "ovik.desktop"));
    EXPECT_EQ(quitFirst(), 0);
}

// The diagnostic state file gives every board of the catalogue a "灯效[…]"
// line of its own: the simulated K99's receiver entry, and every absent
// board with its link not connected.
TEST_F(RunningCopy, TheStateFileGivesEveryBoardALineOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(startFirst("k99"));
    const fs::path state = root_ / "run" / "brightdesk.state";
    std::string text;
    ASSERT_TRUE(waitFor([&] {
        text = e2e::readText(state);
        return text.find("\n灯效[K99 V3 · 2.4G]: ") != std::string::npos;
    })) << text;
    // The catalogue has a few hundred entries; only the K99's receiver is here.
    EXPECT_GT(count(text, "\n灯效["), 200u) << text;
    EXPECT_GT(count(text, "发送通道=未连接"), 200u) << text;
    EXPECT_NE(text.find("\n灯效[K99 V3 · 有线]: "), std::string::npos) << text;
    EXPECT_EQ(text.find("灯效[未连接]"), std::string::npos) << text;
    EXPECT_EQ(quitFirst(), 0);
}

// A log left over past its cap is cut to its newest whole lines at the
// first line the program writes: the oldest lines go, about half the cap of
// the newest old lines stay, and the program's own lines follow them.
TEST_F(RunningCopy, TheLogStaysWithinItsCap) {
    const std::string filler(48, 'x');
    size_t lines = 0;
    {
        std::ofstream old(logPath(), std::ios::binary);
        for (size_t size = 0; size <= LightsLog::kCapBytes;) {
            char head[32];
            std::snprintf(head, sizeof head, "旧的一行 %07zu ", lines++);
            const std::string line = head + filler + "\n";
            old << line;
            size += line.size();
        }
    }
    const auto before = fs::file_size(logPath());
    ASSERT_GT(before, LightsLog::kCapBytes);
    ASSERT_NO_FATAL_FAILURE(startFirst("k99"));
    ASSERT_TRUE(waitFor([&] { return fs::file_size(logPath()) < before; }));
    EXPECT_EQ(quitFirst(), 0);

    const std::string log = e2e::readText(logPath());
    EXPECT_LE(log.size(), LightsLog::kCapBytes);
    // It starts with a whole old line and keeps the newest one.
    const std::regex oldLine("旧的一行 ([0-9]{7}) x{48}\n");
    std::smatch first;
    const std::string head = log.substr(0, 200);
    ASSERT_TRUE(std::regex_search(head, first, oldLine)) << head;
    EXPECT_EQ(first.position(0), 0) << head;
    char last[32];
    std::snprintf(last, sizeof last, "旧的一行 %07zu ", lines - 1);
    const size_t lastAt = log.find(last);
    ASSERT_NE(lastAt, std::string::npos);
    // The old part kept: within one line of half the cap, never over it.
    const size_t keptOld = log.find('\n', lastAt) + 1;
    const size_t lineSize = filler.size() + std::string("旧的一行 0000000 \n").size();
    EXPECT_LE(keptOld, LightsLog::kCapBytes / 2);
    EXPECT_GT(keptOld, LightsLog::kCapBytes / 2 - lineSize);
    EXPECT_NE(log.find("[模拟] 模拟设备模式", keptOld), std::string::npos) << log.substr(keptOld);
}

}  // namespace
}  // namespace ovik
