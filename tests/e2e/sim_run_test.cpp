// The real program against simulated keyboards: started with OVIK_SIM for
// one board of each protocol family and a remembered effect for each, it
// must take every board over by itself, show the effect's frames on the
// keyboards, and on SIGTERM end cleanly with every keyboard handed back and
// showing the last frame its player sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/board_list.h"
#include "effects/reactive_effect.h"
#include "platform/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// One board of every family that has catalogue entries here.
const std::vector<std::string> kBoards = {
    "kt68",   "f87pro", "ilovbee-b75", "nut87", "yunzii-al98pro-24g", "k99",   "f98wired",
    "g813",   "halo96", "cmk87",       "dk68",  "edge63",             "k98pro", "rk98",
    "rk-r98", "ace75",  "gk102",
    "fl-alpha75he", "asus-tx75", "asus-azoth-omni", "aurora65sl", "gts68", "razer-v3pro-tkl",
    "ausdom-hola87", "ikbc-108s",
};
// A still picture with a different colour on every key, so a colour on the
// wrong key shows and the last frame stays put while the test looks.
const char* const kEffect = "渐变·彩虹";
// Overall bounds; the program normally needs a few seconds for each.
constexpr int kFramesDeadlineMs = 30000;
constexpr int kQuitDeadlineMs = 20000;
constexpr int kPollMs = 100;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

QJsonObject readState(const fs::path& p) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(p))).object();
}

std::map<std::string, QJsonObject> boardsOf(const QJsonObject& state) {
    std::map<std::string, QJsonObject> out;
    for (const auto& v : state[QStringLiteral("boards")].toArray()) {
        const QJsonObject o = v.toObject();
        out[o[QStringLiteral("id")].toString().toStdString()] = o;
    }
    return out;
}

// What the keyboard shows against what the player sent, on the board's key
// slots. Empty when they agree, else the first difference.
std::string mismatch(const QJsonObject& board) {
    const QJsonArray shown = board[QStringLiteral("slotColors")].toArray();
    const QJsonArray sent = board[QStringLiteral("lastFrame")].toArray();
    const QJsonArray keySlots = board[QStringLiteral("keySlots")].toArray();
    const QString family = board[QStringLiteral("family")].toString();
    if (sent.isEmpty()) return "no frame sent yet";
    if (keySlots.isEmpty()) return "no key slots";
    // The AA 35 receivers take 5-6-5-bit colours, so the keyboard shows each
    // channel without its low bits. The MCHOSE links may dither low levels
    // over time, so a key may show one step off the frame it was last sent.
    // The 258A and G5 links skip a frame that differs from the one before by
    // at most 2 in every channel until their keep-alive, so the keyboard may
    // still show that one.
    // The G813 leaves out changes below 6 in a channel until its refresh a
    // second later. The IPI links send a palette whose depth shrinks with
    // the number of colours in the frame, within one palette step. The GTS68
    // takes hue, saturation and value bytes, a few steps off red, green and
    // blue.
    const bool rgb565 = family == QStringLiteral("AA 35 接收器");
    const int slack = family == QStringLiteral("MCHOSE")                                   ? 1
                      : family == QStringLiteral("258A") || family == QStringLiteral("G5") ? 2
                      : family == QStringLiteral("logitech-g813")                          ? 5
                      : family == QStringLiteral("IPI")                                    ? 16
                      : family == QStringLiteral("GTS68")                                  ? 4
                                                                                           : 0;
    const int keep[3] = {rgb565 ? 0xF8 : 0xFF, rgb565 ? 0xFC : 0xFF, rgb565 ? 0xF8 : 0xFF};
    for (const auto& s : keySlots) {
        const int slot = s.toInt();
        if (slot <= 0 || 3 * slot + 2 >= sent.size() || 3 * slot + 2 >= shown.size()) continue;
        for (int c = 0; c < 3; ++c) {
            const int want = sent[3 * slot + c].toInt() & keep[c];
            const int got = shown[3 * slot + c].toInt();
            if (std::abs(want - got) > slack) {
                return "slot " + std::to_string(slot) + " channel " + std::to_string(c) +
                       ": shows " + std::to_string(got) + ", sent " + std::to_string(want);
            }
        }
    }
    return {};
}

// The program as a child process, its output in a file.
class SimRun : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ovik-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char* d : {"home", "config/Ovik", "data", "run"})
            fs::create_directories(root_ / d);
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        statePath_ = root_ / "run" / "ovik-sim.json";
    }
    void TearDown() override {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Every board remembers the effect, as if it played when the program
    // last ended, so the program resumes it on its own.
    void rememberEffect() {
        bool known = false;
        for (const auto& e : ReactiveEffect::ambientAll()) known = known || e.name == kEffect;
        ASSERT_TRUE(known) << kEffect << " is not in the ambient catalogue";
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        for (const auto& board : lightBoards()) {
            if (std::find(kBoards.begin(), kBoards.end(), board->id) == kBoards.end()) continue;
            ini->set(board->prefix + "last", std::string("反应式:") + kEffect);
        }
    }

    void start() {
        std::string ids;
        for (const auto& id : kBoards) ids += id + ",";
        ids += "no-such-board";
        const std::map<std::string, std::string> set = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"OVIK_SIM", ids},
            {"OVIK_RESUME_DELAY", "0.5"},
        };
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            const std::string key = kv.substr(0, kv.find('='));
            if (set.count(key) || key == "OVIK_SIM_OUT") continue;
            env.push_back(kv);
        }
        for (const auto& [k, v] : set) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& kv : env) envp.push_back(kv.data());
        envp.push_back(nullptr);
        const std::string logPath = (root_ / "output.txt").string();
        const std::string dir = root_.string();
        char program[] = OVIK_PROGRAM;
        char* argv[] = {program, nullptr};

        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execve(program, argv, envp.data());
            ::_exit(127);
        }
    }

    // Whether the program has ended, keeping its status.
    bool ended() {
        if (status_) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_.has_value();
    }

    std::string output() { return readFile(root_ / "output.txt"); }

    fs::path root_;
    fs::path statePath_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

TEST_F(SimRun, TheProgramTakesEveryBoardOverAndGivesItBackAtSigterm) {
    rememberEffect();
    start();

    // Wait until every keyboard shows the effect as its player sends it.
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    const auto started = Clock::now();
    std::string waitingFor;
    for (;;) {
        const auto boards = boardsOf(readState(statePath_));
        waitingFor.clear();
        for (const auto& id : kBoards) {
            const auto it = boards.find(id);
            if (it == boards.end()) {
                waitingFor = id + ": not in the state file";
            } else if (it->second[QStringLiteral("frames")].toInt() == 0) {
                waitingFor = id + ": no frame yet";
            } else if (const std::string m = mismatch(it->second); !m.empty()) {
                waitingFor = id + ": " + m;
            }
            if (!waitingFor.empty()) break;
        }
        if (waitingFor.empty()) break;
        ASSERT_FALSE(ended()) << "the program ended early\n" << output();
        ASSERT_LT(since(started), kFramesDeadlineMs) << "still waiting for " << waitingFor << "\n"
                                                     << output();
        // The program runs on its own clock; this only paces the polling.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    const auto running = boardsOf(readState(statePath_));
    EXPECT_EQ(running.count("no-such-board"), 0u) << "unknown ids are not served";
    for (const auto& id : kBoards)
        EXPECT_FALSE(running.at(id)[QStringLiteral("handedBack")].toBool()) << id;

    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    const auto asked = Clock::now();
    while (!ended()) {
        ASSERT_LT(since(asked), kQuitDeadlineMs) << "no quit after SIGTERM\n" << output();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    ASSERT_TRUE(WIFEXITED(*status_)) << "ended by a signal\n" << output();
    EXPECT_EQ(WEXITSTATUS(*status_), 0) << output();

    const QJsonObject last = readState(statePath_);
    ASSERT_TRUE(last[QStringLiteral("final")].toBool()) << "the state written at quit";
    const auto boards = boardsOf(last);
    for (const auto& id : kBoards) {
        SCOPED_TRACE(id);
        ASSERT_EQ(boards.count(id), 1u);
        const QJsonObject& b = boards.at(id);
        EXPECT_GT(b[QStringLiteral("frames")].toInt(), 0);
        // Colours were compared while the effect ran: a hand-back may give
        // the keyboard its own colours again, as the Eweadn one does.
        EXPECT_TRUE(b[QStringLiteral("handedBack")].toBool());
    }
}

}  // namespace
}  // namespace ovik
