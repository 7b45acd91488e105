// The real program against simulated keyboards: started with OVIK_SIM for
// one board of each protocol family and a remembered effect for each, it
// must take every board over by itself, show the effect's frames on the
// keyboards, and on SIGTERM end cleanly with every keyboard handed back and
// showing the last frame its player sent. The K99 receiver is also run on
// its own, with nothing else attached.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/board_list.h"
#include "effects/reactive_effect.h"
#include "every_family.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// The board some families are played with where the runs of every family
// (e2e::oneBoardOfEveryFamily) play one board of each; every other family is
// played with its first board a simulated keyboard serves.
const std::vector<std::string> kPicks = {
    "kt68",
    "f87pro",
    "ilovbee-b75",
    "nut87",
    "yunzii-al98pro-24g",
    "k99",
    "f98wired",
    "g813",
    "halo96",
    "cmk87",
    "dk68",
    "edge63",
    "k98pro",
    "rk98",
    "rk-r98",
    "ace75",
    "gk102",
    "q6ultra",
    "ex60",
    "wooting-60he",
    "aula-win60se",
    "titan68",
    "geekelite-lio87",
    "centauri80",
    "aurora80",
    "fl-air108",
    "kzzi-i98",
    "royuan",
    "fly75",
    "fl-alpha75he",
    "asus-tx75",
    "asus-azoth-omni",
    "aurora65sl",
    "gts68",
    "razer-v3pro-tkl",
    "ausdom-hola87",
    "ikbc-108s",
    "cherry-mx20s",
    "alienware-aw510k",
    "mad60he-1054",
    "corsair-k100",
};
// The families the runs of every family leave out, and why.
const std::map<std::string, std::string> kLeftOut = {
    {"smart875", "its keyboards show one colour for the whole board, so no picture with a colour "
                 "on every key matches"},
};
// A still picture with a different colour on every key, so a colour on the
// wrong key shows and the last frame stays put while the test looks.
const char* const kEffect = "渐变·彩虹";
// A rainbow that moves: a new frame every time.
const char* const kMovingEffect = "波浪·彩虹";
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

// The state written at quit: final, and every one of `ids` played frames and
// was handed back.
void expectFinalAndHandedBack(const QJsonObject& last, const std::vector<std::string>& ids) {
    ASSERT_TRUE(last[QStringLiteral("final")].toBool()) << "the state written at quit";
    const auto boards = boardsOf(last);
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        ASSERT_EQ(boards.count(id), 1u);
        EXPECT_GT(boards.at(id)[QStringLiteral("frames")].toInt(), 0);
        EXPECT_TRUE(boards.at(id)[QStringLiteral("handedBack")].toBool());
    }
}

// What the keyboard shows against what the player sent, on the board's key
// slots. Empty when they agree, else the first difference.
std::string mismatch(const QJsonObject& board) {
    const QJsonArray shown = board[QStringLiteral("slotColors")].toArray();
    const QJsonArray sent = board[QStringLiteral("lastFrame")].toArray();
    const QJsonArray keySlots = board[QStringLiteral("keySlots")].toArray();
    if (sent.isEmpty()) return "no frame sent yet";
    if (keySlots.isEmpty()) return "no key slots";
    // What the family's protocol keeps of a colour, as its simulated keyboards
    // say: the bits of each channel, and how many steps off a channel may be.
    const QJsonArray bits = board[QStringLiteral("shownBits")].toArray();
    if (bits.size() != 3) return "no shownBits in the state file";
    const int slack = board[QStringLiteral("shownSlack")].toInt();
    int keep[3];
    for (int c = 0; c < 3; ++c) keep[c] = (0xFF << (8 - std::clamp(bits[c].toInt(), 1, 8))) & 0xFF;
    // The G610 shows white levels: its rule (luminance lifted by 1.15, to the
    // power 0.8, never below 0.35 of the brightest channel) in all three.
    const bool white = board[QStringLiteral("family")].toString() == QStringLiteral("logitech-g610");
    const auto level = [](int r, int g, int b) {
        const double lum = std::min(1.0, (0.7152 * g + 0.2126 * r + 0.0722 * b) / 255 * 1.15);
        const double v = std::pow(lum, 0.8) * 255;
        const double floor = 0.35 * std::max({r, g, b});
        return std::min(255, int(std::lround(v <= floor ? floor : v)));
    };
    for (const auto& s : keySlots) {
        const int slot = s.toInt();
        if (slot <= 0 || 3 * slot + 2 >= sent.size() || 3 * slot + 2 >= shown.size()) continue;
        for (int c = 0; c < 3; ++c) {
            const int want = white ? level(sent[3 * slot].toInt(), sent[3 * slot + 1].toInt(),
                                           sent[3 * slot + 2].toInt())
                                   : sent[3 * slot + c].toInt() & keep[c];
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

    // Each of these boards remembers the effect under its own settings
    // prefix, as if it played when the program last ended, so the program
    // resumes it on its own.
    void rememberEffect(const std::vector<std::string>& ids, const char* effect = kEffect) {
        bool known = false;
        for (const auto& e : ReactiveEffect::ambientAll()) known = known || e.name == effect;
        ASSERT_TRUE(known) << effect << " is not in the ambient catalogue";
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        for (const auto& board : lightBoards()) {
            if (std::find(ids.begin(), ids.end(), board->id) == ids.end()) continue;
            ini->set(board->prefix + "last", std::string("反应式:") + effect);
        }
    }

    // These boards remember no effect, so the next start plays nothing.
    void forgetEffect(platform::Settings& ini, const std::vector<std::string>& ids) {
        for (const auto& board : lightBoards()) {
            if (std::find(ids.begin(), ids.end(), board->id) != ids.end())
                ini.remove(board->prefix + "last");
        }
        ASSERT_TRUE(ini.flush(5.0));
    }
    // Until the state file says each of these keyboards shows its own lighting.
    void waitUntilHandedBack(const std::vector<std::string>& ids) {
        ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
            const auto boards = boardsOf(readState(statePath_));
            for (const std::string& id : ids) {
                const auto it = boards.find(id);
                if (it == boards.end()) return id + " in the state file";
                if (!it->second[QStringLiteral("handedBack")].toBool())
                    return id + " showing its own lighting";
            }
            return {};
        }));
    }

    // `ids`: the value of OVIK_SIM; `extra`: more of the environment.
    void start(const std::string& ids, const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> set = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"OVIK_SIM", ids},
            {"OVIK_RESUME_DELAY", "0.5"},
        };
        for (const auto& [k, v] : extra) set[k] = v;
        // The lights log goes on from run to run: this run's lines start here.
        logFrom_ = lightsLog().size();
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
    // The program's own diagnostic state file, rewritten every few seconds.
    std::string appState() { return readFile(root_ / "run" / "brightdesk.state"); }

    // What the simulated keyboards still lack: empty once each of `ids`
    // took frames and shows the frame its player sent last.
    std::string waitingOn(const std::vector<std::string>& ids) {
        const auto boards = boardsOf(readState(statePath_));
        for (const auto& id : ids) {
            const auto it = boards.find(id);
            if (it == boards.end()) return id + ": not in the state file";
            if (it->second[QStringLiteral("frames")].toInt() == 0) return id + ": no frame yet";
            if (const std::string m = mismatch(it->second); !m.empty()) return id + ": " + m;
        }
        return {};
    }

    // What the simulated keyboards still lack: empty once each of `ids`
    // took `frames` frames or more.
    // Every board that lacks them is named.
    std::string framesShort(const std::vector<std::string>& ids, int frames) {
        const auto boards = boardsOf(readState(statePath_));
        std::string out;
        for (const auto& id : ids) {
            const auto it = boards.find(id);
            if (it == boards.end()) {
                out += (out.empty() ? "" : "; ") + id + ": not in the state file";
            } else if (it->second[QStringLiteral("frames")].toInt() < frames) {
                out += (out.empty() ? "" : "; ") + id + ": fewer than " + std::to_string(frames) +
                       " frames";
            }
        }
        return out;
    }

    // Polls until `pending` answers nothing while the program runs, for at
    // most `deadlineMs`.
    void waitUntil(const std::function<std::string()>& pending,
                   int deadlineMs = kFramesDeadlineMs) {
        const auto started = Clock::now();
        for (;;) {
            const std::string waitingFor = pending();
            if (waitingFor.empty()) return;
            ASSERT_FALSE(ended()) << "the program ended early\n" << output();
            ASSERT_LT(since(started), deadlineMs)
                << "still waiting for " << waitingFor << "\n"
                << output();
            // The program runs on its own clock; this only paces the polling.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }

    // Asks the program to end as the system does and waits for a clean end.
    void quitBySigterm() { quitBy(SIGTERM); }
    // Sends `signal` and waits for a clean end (SIGUSR1: the tray menu's
    // quit item, as the simulated mode lets a test choose it).
    void quitBy(int signal) {
        ASSERT_EQ(::kill(pid_, signal), 0);
        const auto asked = Clock::now();
        while (!ended()) {
            ASSERT_LT(since(asked), kQuitDeadlineMs)
                << "no quit after " << sigabbrev_np(signal) << "\n"
                << output();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        ASSERT_TRUE(WIFEXITED(*status_)) << "ended by a signal\n" << output();
        EXPECT_EQ(WEXITSTATUS(*status_), 0) << output();
        expectTheLogAgrees();
    }
    // When the state written at quit says every keyboard that took frames
    // was given back, this run's log gave none of them up either.
    void expectTheLogAgrees() {
        const QJsonObject last = readState(statePath_);
        if (!last[QStringLiteral("final")].toBool()) return;
        for (const auto& [id, board] : boardsOf(last)) {
            if (board[QStringLiteral("frames")].toInt() > 0 &&
                !board[QStringLiteral("handedBack")].toBool())
                return;
        }
        const std::string log = runLog();
        EXPECT_EQ(log.find("交还没有及时做完"), std::string::npos)
            << "the state file says every keyboard was given back\n" << log;
        EXPECT_EQ(log.find("等不到它停下"), std::string::npos)
            << "the state file says every keyboard was given back\n" << log;
    }
    // Forgets the run that ended, for another in the same test.
    void forgetRun() {
        pid_ = -1;
        status_.reset();
        std::error_code ec;
        fs::remove(statePath_, ec);
    }
    std::string lightsLog() { return readFile(root_ / "run" / "brightdesk-lights.log"); }
    // The lines of the lights log the last run wrote.
    std::string runLog() {
        const std::string all = lightsLog();
        return logFrom_ <= all.size() ? all.substr(logFrom_) : all;
    }

    using Clock = std::chrono::steady_clock;
    static long long since(Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    }

    fs::path root_;
    fs::path statePath_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    size_t logFrom_ = 0;
};

TEST_F(SimRun, TheProgramTakesEveryBoardOverAndGivesItBackAtSigterm) {
    const std::vector<std::string> boards = e2e::oneBoardOfEveryFamily(kPicks, kLeftOut);
    rememberEffect(boards);
    std::string ids;
    for (const auto& id : boards) ids += id + ",";
    start(ids + "no-such-board");

    // Wait until every keyboard shows the effect as its player sends it.
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return waitingOn(boards); }));
    const auto running = boardsOf(readState(statePath_));
    EXPECT_EQ(running.count("no-such-board"), 0u) << "unknown ids are not served";
    for (const auto& id : boards)
        EXPECT_FALSE(running.at(id)[QStringLiteral("handedBack")].toBool()) << id;

    ASSERT_NO_FATAL_FAILURE(quitBySigterm());

    // Colours were compared while the effect ran: a hand-back may give the
    // keyboard its own colours again, as the Eweadn one does.
    ASSERT_NO_FATAL_FAILURE(expectFinalAndHandedBack(readState(statePath_), boards));
}

// Two keyboards of one family behind the same vendor and product ids, told
// apart only by the model each answers: both must play at once, each its own
// frames, and both be handed back at quit, whichever is listed first.
struct SameIds {
    const char* first;
    const char* second;
};

class TwoOfOneFamily : public SimRun, public testing::WithParamInterface<SameIds> {};

TEST_P(TwoOfOneFamily, BothKeyboardsPlayTheirOwnFramesAndAreHandedBack) {
    const std::vector<std::string> ids = {GetParam().first, GetParam().second};
    rememberEffect(ids);
    start(ids[0] + "," + ids[1]);

    ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return waitingOn(ids); }));
    const auto running = boardsOf(readState(statePath_));
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running.at(ids[0])[QStringLiteral("family")],
              running.at(ids[1])[QStringLiteral("family")])
        << "both keyboards are of one family";
    for (const auto& id : ids)
        EXPECT_FALSE(running.at(id)[QStringLiteral("handedBack")].toBool()) << id;

    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const QJsonObject last = readState(statePath_);
    ASSERT_NO_FATAL_FAILURE(expectFinalAndHandedBack(last, ids));
    const auto boards = boardsOf(last);
    for (const auto& id : ids) {
        EXPECT_EQ(mismatch(boards.at(id)), "") << id << ": each shows its own player's last frame";
    }
}

INSTANTIATE_TEST_SUITE_P(SameIds, TwoOfOneFamily,
                         testing::Values(SameIds{"sg75", "f87pro"}, SameIds{"aula-f99", "f87pro"},
                                         SameIds{"mchose-z75", "mchose-g98pro"},
                                         SameIds{"cmk87", "fl980mac"}),
                         [](const testing::TestParamInfo<SameIds>& info) {
                             std::string name =
                                 std::string(info.param.first) + "_and_" + info.param.second;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every way of quitting runs one quit: one board of every family and all nine
// boards of the MAD 60 HE family playing a moving effect at once (every frame
// new, so every player writes all the time), then the tray menu's quit
// item or a termination signal. The program must end (a bounded wait guards
// against a hang), with the state file written at quit and every keyboard
// handed back, none left to the quit's deadline. Each way runs
// OVIK_E2E_QUIT_REPEATS times (2 by default; the full check is 10).
struct QuitWay {
    const char* name;
    int signal;
};

class EveryQuit : public SimRun, public testing::WithParamInterface<QuitWay> {};

TEST_P(EveryQuit, HandsEveryKeyboardBackAndEnds) {
    std::vector<std::string> ids = e2e::oneBoardOfEveryFamily(kPicks, kLeftOut);
    for (const char* id : {"mad60he-11c2", "mad60he-1202", "mad60he-1055", "mad60he-1056",
                           "mad60he-105d", "mad60he-1121", "mad60he-1122", "atk-rs7v1"}) {
        ids.push_back(id);
    }
    std::string list;
    for (const auto& id : ids) list += id + ",";
    rememberEffect(ids, kMovingEffect);
    const char* asked = std::getenv("OVIK_E2E_QUIT_REPEATS");
    const int repeats = asked != nullptr ? std::max(1, std::atoi(asked)) : 2;
    for (int run = 0; run < repeats; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        start(list);
        ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return framesShort(ids, 3); }));
        ASSERT_NO_FATAL_FAILURE(quitBy(GetParam().signal));

        ASSERT_NO_FATAL_FAILURE(expectFinalAndHandedBack(readState(statePath_), ids));
        // Every hand-back finished well within its deadline.
        const std::string log = lightsLog();
        EXPECT_EQ(log.find("等不到它停下"), std::string::npos) << log;
        EXPECT_EQ(log.find("交还没有及时做完"), std::string::npos) << log;
        forgetRun();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryQuit,
                         testing::Values(QuitWay{"menu", SIGUSR1}, QuitWay{"term", SIGTERM},
                                         QuitWay{"int", SIGINT}, QuitWay{"hup", SIGHUP},
                                         QuitWay{"quit", SIGQUIT}),
                         [](const testing::TestParamInfo<QuitWay>& info) {
                             return std::string(info.param.name);
                         });

// A keyboard that answers slowly holds neither the start nor any quit: with
// every exchange with a simulated keyboard taking 10 s, the catalogue's
// entries that ask the keyboards (the Nuvoton one's model read among them)
// are still waiting on their first exchange long after the launch has run
// from the event loop. A quit then, of every way, ends the program before
// that exchange could have come back, with the state written at quit; the
// Nuvoton board never joined, so its read was still pending.
class QuitDuringASlowAsk : public SimRun, public testing::WithParamInterface<QuitWay> {};

TEST_P(QuitDuringASlowAsk, EndsWithoutWaitingForTheHeldExchange) {
    constexpr int kExchangeMs = 10000;
    start("nuvoton-7372", {{"OVIK_SIM_DELAY", std::to_string(kExchangeMs)}});
    // Written by the launch sequence, which runs from the event loop.
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] {
        return lightsLog().find("[按键诊断]") == std::string::npos
                   ? std::string("the launch's key diagnostics line in the log")
                   : std::string();
    }));
    ASSERT_EQ(::kill(pid_, GetParam().signal), 0);
    const auto asked = Clock::now();
    while (!ended()) {
        // Not a speed goal: a quit that waited on the held exchange could not
        // end before it came back.
        ASSERT_LT(since(asked), kExchangeMs)
            << "the quit waited on an exchange after " << sigabbrev_np(GetParam().signal) << "\n"
            << output();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    ASSERT_TRUE(WIFEXITED(*status_)) << "ended by the signal itself\n" << output();
    EXPECT_EQ(WEXITSTATUS(*status_), 0) << output();
    EXPECT_TRUE(readState(statePath_)[QStringLiteral("final")].toBool())
        << "the state written at quit";
    expectTheLogAgrees();
    EXPECT_EQ(lightsLog().find("[新唐]"), std::string::npos) << "the model read had come back:\n"
                                                             << lightsLog();
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitDuringASlowAsk,
                         testing::Values(QuitWay{"menu", SIGUSR1}, QuitWay{"term", SIGTERM},
                                         QuitWay{"int", SIGINT}, QuitWay{"hup", SIGHUP},
                                         QuitWay{"quit", SIGQUIT}),
                         [](const testing::TestParamInfo<QuitWay>& info) {
                             return std::string(info.param.name);
                         });

// The K99 on its 2.4 GHz receiver as the only keyboard: no other board's
// device is around to make anything present. Its effect is remembered under
// its own prefix, which the cable entry of the same keyboard shares.
// A first run in a fresh home (no config or data folder yet): every folder
// the program makes for its things and every store it writes is the user's
// alone.
TEST_F(SimRun, AFreshHomeGetsFoldersAndStoresOfTheUsersOwn) {
    fs::remove_all(root_ / "config");
    fs::remove_all(root_ / "data");
    start("k99");
    // Up once the simulated keyboard is seen (it plays nothing: nothing was
    // remembered).
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        return boardsOf(readState(statePath_)).count("k99") ? "" : "k99 in the state file";
    }));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const auto mode = [](const fs::path& p) -> int {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return -1;
        return int(st.st_mode & 07777);
    };
    for (const fs::path& folder : {root_ / "config", root_ / "config" / "Ovik", root_ / "data" / "Ovik"}) {
        EXPECT_EQ(mode(folder), 0700) << folder << "\n" << output();
    }
    const fs::path ini = root_ / "config" / "Ovik" / "Ovik.ini";
    EXPECT_EQ(mode(ini), 0600) << "the settings were written at the quit\n" << output();
    for (const auto& e : fs::recursive_directory_iterator(root_ / "data" / "Ovik")) {
        const int m = mode(e.path());
        if (e.is_directory()) {
            EXPECT_EQ(m & 077, 0) << e.path() << " is open to others: " << std::oct << m;
        } else if (e.is_regular_file()) {
            EXPECT_EQ(m, 0600) << e.path() << ": " << std::oct << m;
        }
    }
}

TEST_F(SimRun, TheK99AloneIsFoundResumedShownAndGivenBack) {
    rememberEffect({"k99"});
    start("k99");

    const std::string playing =
        "灯效[K99 V3 · 2.4G]: 播放中: " + std::string(kEffect) + "  发送通道=已连接";
    // The same keyboard by cable is not attached: that entry stays stopped
    // although it shares the remembered effect, on a line of its own.
    const std::string cableIdle = "\n灯效[K99 V3 · 有线]: 已停止(板载灯效)  发送通道=未连接";
    // The receiver answers the battery query for its keyboard.
    const std::string battery = "迈从诊断: 找到迈从接收器 | 电量85% 模式0";
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        if (std::string w = waitingOn({"k99"}); !w.empty()) return w;
        const std::string state = appState();
        for (const std::string* line : {&playing, &cableIdle, &battery}) {
            if (state.find(*line) == std::string::npos)
                return "the state file to say \"" + *line + "\"; it says:\n" + state;
        }
        return {};
    }));
    const auto running = boardsOf(readState(statePath_));
    EXPECT_EQ(running.size(), 1u) << "the K99 is the only simulated keyboard";
    EXPECT_FALSE(running.at("k99")[QStringLiteral("handedBack")].toBool());
    EXPECT_NE(appState().find("K99\t85%\t-\tstale=false"), std::string::npos) << appState();

    ASSERT_NO_FATAL_FAILURE(quitBySigterm());

    const QJsonObject last = readState(statePath_);
    ASSERT_TRUE(last[QStringLiteral("final")].toBool()) << "the state written at quit";
    const auto boards = boardsOf(last);
    ASSERT_EQ(boards.count("k99"), 1u);
    const QJsonObject& k99 = boards.at("k99");
    EXPECT_GT(k99[QStringLiteral("frames")].toInt(), 0);
    EXPECT_TRUE(k99[QStringLiteral("handedBack")].toBool());
    // Letting the receiver go writes nothing: it still shows the last frame.
    EXPECT_EQ(mismatch(k99), "");
}

// Bar effects are listed only for the F98 on its receiver. On its cable the
// board has none: a bar effect remembered there is looked for when the
// program resumes, nothing matches it, and the board stays on its own
// lighting; the resume still clears the stopped mark and keeps the name.
TEST_F(SimRun, TheF98OnItsCableResumesNoRememberedBarEffect) {
    const auto iniPath = root_ / "config" / "Ovik" / "Ovik.ini";
    {
        auto ini = platform::makeIniSettings(iniPath.string());
        ini->set("lights.f98wired.last", std::string("柱状:波浪"));
    }
    start("f98wired");
    const std::string stopped = "灯效[F98Pro V3]: 已停止(板载灯效)";
    // The resume has run once it wrote the stopped mark (off).
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        auto ini = platform::makeIniSettings(iniPath.string());
        if (!ini->text("lights.f98wired.stopped").has_value()) return "the resume";
        if (appState().find(stopped) == std::string::npos) return "「" + stopped + "」";
        return {};
    }));
    EXPECT_EQ(appState().find("播放中: 波浪"), std::string::npos) << appState();
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());

    auto ini = platform::makeIniSettings(iniPath.string());
    EXPECT_EQ(ini->text("lights.f98wired.last"), "柱状:波浪") << "the name is kept";
    EXPECT_FALSE(ini->boolean("lights.f98wired.stopped", true));
    // Nothing was sent to the keyboard.
    const auto boards = boardsOf(readState(statePath_));
    if (const auto it = boards.find("f98wired"); it != boards.end()) {
        EXPECT_EQ(it->second[QStringLiteral("frames")].toInt(), 0);
    }
}

// The MAD60 Quattro mixes neighbour keys into its border LEDs and puts low
// levels through a curve; with both turned off in the settings each LED
// shows its own key's colour as sent. At quit sync is turned off.
TEST_F(SimRun, TheQuattroIsTakenOverShownAndGivenBack) {
    rememberEffect({"mad60q"});
    {
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        ini->set("lights.mad60q.ledBlend", false);
        ini->set("lights.mad60q.linear", true);
    }
    start("mad60q");

    ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return waitingOn({"mad60q"}); }));
    const auto running = boardsOf(readState(statePath_));
    EXPECT_EQ(running.at("mad60q")[QStringLiteral("family")].toString(), QStringLiteral("MAD60Q"));
    EXPECT_FALSE(running.at("mad60q")[QStringLiteral("handedBack")].toBool());

    ASSERT_NO_FATAL_FAILURE(quitBySigterm());

    const QJsonObject last = readState(statePath_);
    ASSERT_TRUE(last[QStringLiteral("final")].toBool()) << "the state written at quit";
    const auto boards = boardsOf(last);
    ASSERT_EQ(boards.count("mad60q"), 1u);
    EXPECT_GT(boards.at("mad60q")[QStringLiteral("frames")].toInt(), 0);
    EXPECT_TRUE(boards.at("mad60q")[QStringLiteral("handedBack")].toBool());
}

// The colour the mouse should show for a keyboard's frame: every key slot's
// colour weighted by its brightest channel, so dark keys hardly count; slots
// past the key map's 128 are not keys the mouse looks at.
std::array<int, 3> weightedColour(const QJsonObject& board) {
    const QJsonArray frame = board[QStringLiteral("lastFrame")].toArray();
    double sum[3] = {0, 0, 0};
    double weights = 0;
    for (const auto& s : board[QStringLiteral("keySlots")].toArray()) {
        const int slot = s.toInt();
        if (slot < 0 || slot >= 128 || 3 * slot + 2 >= frame.size()) continue;
        const int c[3] = {frame[3 * slot].toInt(), frame[3 * slot + 1].toInt(),
                          frame[3 * slot + 2].toInt()};
        const int w = std::max({c[0], c[1], c[2]});
        for (int i = 0; i < 3; ++i) sum[i] += double(c[i]) * w;
        weights += w;
    }
    std::array<int, 3> out{0, 0, 0};
    if (weights > 0) {
        for (int i = 0; i < 3; ++i) out[i] = int(std::lround(sum[i] / weights));
    }
    return out;
}

// With "跟随键盘" on, the mouse beside a playing keyboard takes one colour:
// the keyboard's frame reduced by brightness. The effect is a still picture,
// so the smoothed colour settles on it. At quit the mouse is told nothing
// more and keeps that colour.
TEST_F(SimRun, TheMouseBesideAKeyboardFollowsItsFrame) {
    rememberEffect({"k99"});
    platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string())
        ->set("mouse.follow", true);
    start("k99,asus-keris-ap");

    const auto mouseWaitingOn = [&]() -> std::string {
        if (std::string w = waitingOn({"k99"}); !w.empty()) return w;
        const auto boards = boardsOf(readState(statePath_));
        const auto it = boards.find("asus-keris-ap");
        if (it == boards.end()) return "the mouse is not in the state file";
        if (it->second[QStringLiteral("frames")].toInt() == 0) return "no colour on the mouse yet";
        const auto want = weightedColour(boards.at("k99"));
        const QJsonArray shown = it->second[QStringLiteral("slotColors")].toArray();
        for (int c = 0; c < 3; ++c) {
            if (std::abs(shown[c].toInt() - want[size_t(c)]) > 1) {
                return "the mouse shows " + std::to_string(shown[0].toInt()) + "," +
                       std::to_string(shown[1].toInt()) + "," + std::to_string(shown[2].toInt()) +
                       ", the keyboard's frame weighs " + std::to_string(want[0]) + "," +
                       std::to_string(want[1]) + "," + std::to_string(want[2]);
            }
        }
        const std::string line = "鼠标 Logo 灯: 有线 跟随=";
        const std::string following = "正在跟随「K99 V3 · 2.4G」";
        const std::string state = appState();
        if (state.find(line) == std::string::npos || state.find(following) == std::string::npos)
            return "the state file to say the mouse follows the K99; it says:\n" + state;
        return {};
    };
    ASSERT_NO_FATAL_FAILURE(waitUntil(mouseWaitingOn));
    const auto running = boardsOf(readState(statePath_));
    const QJsonArray followed = running.at("asus-keris-ap")[QStringLiteral("slotColors")].toArray();
    EXPECT_GT(std::max({followed[0].toInt(), followed[1].toInt(), followed[2].toInt()}), 0)
        << "a rainbow reduces to a colour, not to black";

    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const auto boards = boardsOf(readState(statePath_));
    ASSERT_EQ(boards.count("asus-keris-ap"), 1u);
    const QJsonArray kept = boards.at("asus-keris-ap")[QStringLiteral("slotColors")].toArray();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(kept[c].toInt(), followed[c].toInt(), 1) << c;
    EXPECT_TRUE(boards.at("k99")[QStringLiteral("handedBack")].toBool());
    EXPECT_EQ(output().find("拦下一包不在白名单里的命令"), std::string::npos) << output();
}

// The effects users make themselves play like any other: a built-in light
// show remembered on one keyboard and a stored zoned effect (one zone a look,
// one a show, the rest dimmed) on another both reach their simulated devices.
TEST_F(SimRun, AShowAndAZonedEffectReachTheirKeyboards) {
    const std::string show = "灯光秀:深海潜行";
    const std::string zoned = "我的:左右分区";
    {
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        for (const auto& board : lightBoards()) {
            if (board->id == "k99") ini->set(board->prefix + "last", "反应式:" + show);
            if (board->id == "nut87") ini->set(board->prefix + "last", "反应式:" + zoned);
        }
    }
    fs::create_directories(root_ / "data" / "Ovik");
    std::ofstream(root_ / "data" / "Ovik" / "customfx.json")
        << R"({"format": "ovik-preset", "version": 1, "customOnly": true, "presets": [
        {"name": "左右分区", "base": {"kind": "custom", "effect": "左右分区", "params": {}},
         "custom": {"zones": [
           {"name": "左", "keys": [4, 22, 7, 9, 10, 29, 27, 6, 20, 26, 8, 21, 5],
            "effect": "扫描光带", "params": {"speed": 1}},
           {"name": "右", "keys": [11, 13, 14, 15, 16, 17, 18, 19, 12, 24, 28],
            "effect": "灯光秀:星河漫游", "params": {"speed": 1.5}}],
          "rest": {"mode": "dim", "color": "#000000"}}}]})";
    start("k99,nut87");

    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        if (std::string w = waitingOn({"k99", "nut87"}); !w.empty()) return w;
        const std::string state = appState();
        for (const std::string& name : {show, zoned}) {
            if (state.find("播放中: " + name) == std::string::npos)
                return "the state file to say " + name + " plays; it says:\n" + state;
        }
        return {};
    }));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const auto boards = boardsOf(readState(statePath_));
    for (const char* id : {"k99", "nut87"}) {
        ASSERT_EQ(boards.count(id), 1u) << id;
        EXPECT_TRUE(boards.at(id)[QStringLiteral("handedBack")].toBool()) << id;
    }
}

// The boards of every family whose hand-back writes something to the
// keyboard (its own effect, colours, brightness or record back, a mode
// switched off), as its simulated devices declare it
// (SimFamily::handBackWrites): the boards named here, each of such a family,
// then for every such family none of them belongs to its first board in the
// menu order that brings its last effect back by itself. The MAD 60 HE family
// is here with both its models, and the Aurora 65 NearLink: through such a
// hub each of their writes outlasts the wait for its answer, which still
// counts. A name here that no writing family serves, and a writing family
// no catalogue board of which is played, fail the calling test by name.
std::vector<std::string> writingBoards() {
    const std::vector<std::string> picks = {
        "g813",          "halo96",          "cmk87",          "dk68",         "edge63",
        "q6ultra",       "ex60",            "wooting-60he",   "geekelite-lio87", "titan68",
        "aurora80",      "pmo-p75",         "fl-air108",      "royuan",       "asus-tx75",
        "gts68",         "razer-v3pro-tkl", "ikbc-108s",      "corsair-k100", "smart875via",
        "mad60he-1054",  "atk-rs7v1",       "aurora65sl",
    };
    std::map<std::string, const sim::SimFamily*> familyOf;  // board id -> its simulated family
    for (const sim::SimFamily& f : sim::simFamilies()) {
        for (const std::string& id : f.boardIds) familyOf.emplace(id, &f);
    }
    std::vector<std::string> out;
    std::set<std::string> played;  // the simulated families
    for (const std::string& id : picks) {
        const auto it = familyOf.find(id);
        if (it == familyOf.end() || !it->second->handBackWrites) {
            ADD_FAILURE() << "the boards whose hand-back writes name " << id
                          << ", which no simulated family declaring handBackWrites serves";
            continue;
        }
        out.push_back(id);
        played.insert(it->second->name);
    }
    for (const auto& board : lightBoards()) {
        const auto it = familyOf.find(board->id);
        if (it == familyOf.end() || !it->second->handBackWrites) continue;
        if (played.contains(it->second->name) || !board->resumesByItself) continue;
        out.push_back(board->id);
        played.insert(it->second->name);
    }
    for (const sim::SimFamily& f : sim::simFamilies()) {
        EXPECT_TRUE(!f.handBackWrites || played.contains(f.name))
            << "the simulated family " << f.name
            << " declares handBackWrites, yet none of its catalogue boards is played";
    }
    return out;
}

// The list of the slow hub's run, checked without the run: both MAD 60 HE
// models stay in it beside the other families' boards.
TEST(SimRunBoards, TheSlowHubRunPlaysEveryFamilyWhoseHandBackWrites) {
    const std::vector<std::string> ids = writingBoards();
    for (const char* id : {"mad60he-1054", "atk-rs7v1", "aurora65sl", "g813"}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    }
    const std::set<std::string> once(ids.begin(), ids.end());
    EXPECT_EQ(once.size(), ids.size()) << "a board is listed twice";
}

// With every exchange taking 200 or 300 ms, as through a slow hub, every
// board is still given back: the quit cuts each frame on its way at its next
// report, waits while each board's exchanges get answered, all boards at
// once, and the program ends once the last is done, well before the quit's
// cap (a board given up there says so in the log). One board of every
// family plays, and every family whose hand-back writes, the EV ones (the
// Z87's frame is seven reports, the Rainy 75's and the lio87's), the
// Aurora 80, the G610 and the PMO P75 among them; each was playing a moving
// effect (its player writing all the time), so each hand-back follows a
// frame cut short. The log and the state file written at quit agree.
class ASlowHub : public SimRun, public testing::WithParamInterface<int> {};

TEST_P(ASlowHub, GivesEveryBoardBackBeforeTheProgramEnds) {
    std::map<std::string, std::string> leftOut = kLeftOut;
    leftOut.emplace("hp", "its link stops every frame that takes longer than 250 ms, so through "
                          "such a hub it never shows one");
    std::vector<std::string> ids = e2e::oneBoardOfEveryFamily(kPicks, leftOut);
    const auto add = [&](const std::string& id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    for (const std::string& id : writingBoards()) add(id);
    for (const char* id : {"atk-z87", "wobkey-rainy75", "geekelite-lio87", "aurora80", "g610",
                           "pmo-p75", "k99", "kt68", "f87pro", "k98pro", "rk98", "nut87"}) {
        add(id);
    }
    // Two test links stop for good once one write takes 300 ms or more
    // (their own budget, logged as such), so at that pace they never show a
    // frame; both write nothing at their hand-back.
    if (GetParam() >= 300) {
        std::erase_if(ids, [](const std::string& id) { return id == "rk-r98" || id == "kzzi-i98"; });
    }
    std::string list;
    for (const auto& id : ids) list += id + ",";
    rememberEffect(ids, kMovingEffect);
    start(list, {{"OVIK_SIM_DELAY", std::to_string(GetParam())}});
    // Through such a hub a take-over alone takes many seconds.
    const int slowFramesMs = 300 * GetParam();
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return framesShort(ids, 2); }, slowFramesMs));

    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    ASSERT_NO_FATAL_FAILURE(expectFinalAndHandedBack(readState(statePath_), ids));
    // The log says the same: no hand-back was given up, none left waiting
    // for a player, and no frame cut by the quit was called a failure.
    const std::string log = runLog();
    EXPECT_EQ(log.find("等不到它停下"), std::string::npos) << log;
    EXPECT_EQ(log.find("交还没有及时做完"), std::string::npos) << log;
    EXPECT_EQ(log.find("EPERM"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Delays, ASlowHub, testing::Values(200, 300),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

// The boards whose hand-back, once cut short, stays owed in the settings and
// is finished at the next start: one row per family that keeps its debt.
struct OwedBoard {
    const char* id;
    const char* key;       // the settings key of what is owed
    const char* cutLine;   // in the log of the run whose hand-back was cut
    const char* paidLine;  // in the log of the next run, once it paid
    const char* paidNot;   // never in the log of the cut run ("" for none)
    // What the stored debt starts with and its length (none: not checked).
    const char* textStart = nullptr;
    size_t textSize = 0;
    // One colour for the whole board: it is waited for by its frames, as it
    // cannot show the frame's colour on every key.
    bool oneColour = false;
    // The line of a frame whose write failed as the keyboard stopped
    // answering, when that frame, not the hand-back, met the cut first: the
    // link dropped the keyboard then, and its hand-back was left to the next
    // start without a line of its own.
    const char* frameCut = nullptr;
};
const std::vector<OwedBoard> kOwedBoards = {
    {.id = "ex60",
     .key = "ex60.pendingBack",
     .cutLine = "[ex60] 写回原自定义色失败",
     .paidLine = "[ex60] 上次退出没交还完:已写回原自定义色,已切回原灯效(6B)",
     .paidNot = "[ex60] 已写回原自定义色",
     .textStart = "1,",
     .textSize = 782},
    {.id = "pmo-p75",
     .key = "pmo-p75.pendingBack",
     .cutLine = "[pmo-p75] 退出 Ovik:没交还完,下次启动时再交还",
     .paidLine = "[pmo-p75] 上次退出没交还完:已原样写回功能信息(灯效 5、亮度 100),读回一致",
     .paidNot = "[pmo-p75] 退出 Ovik:已原样写回功能信息",
     .textStart = "o 00 AA2F000038",
     .textSize = 267},
    {.id = "wooting-60he",
     .key = "wooting-60he.pendingBack",
     .cutLine = "[wooting-60he] 退出 Ovik:0x20 没写进去,下次启动时再回到配置文件灯效",
     .paidLine = "[wooting-60he] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[wooting-60he] 0x20 回到配置文件灯效",
     .textStart = "f 01 01D1DA20",
     .textSize = 21},
    {.id = "asus-tx75",
     .key = "asus-tx75.pendingBack",
     .cutLine = "[asus-tx75] 退出软件控灯模式(74 00) 发送失败",
     .paidLine = "[asus-tx75] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[asus-tx75] 退出软件控灯模式(74 00)\n",
     .textStart = "o 00 7400000000",
     .textSize = 133,
     .frameCut = "[asus-tx75] 发送失败 ETIMEDOUT(超时),停发 3 秒再重连"},
    {.id = "gts68",
     .key = "gts68.pendingBack",
     .cutLine = "[gts68] 退出 Ovik:6B 没写进去,下次启动时再恢复原灯效",
     .paidLine = "[gts68] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[gts68] 已发 6B,恢复原灯效",
     .textStart = "o 00 6B00",
     .textSize = 69},
    {.id = "fl-air108",
     .key = "fl-air108.pendingBack",
     .cutLine = "[fl-air108] 写回原灯效失败",
     .paidLine = "[fl-air108] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[fl-air108] 已写回原灯效",
     .textStart = "f 00 07",
     .textSize = 133},
    {.id = "corsair-k100",
     .key = "corsair-k100.pendingBack",
     .cutLine = "[corsair-k100] 停止:交还键盘自带灯效没成功,没写完的下次启动时再交还",
     .paidLine = "[corsair-k100] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[corsair-k100] 停止:已交还键盘自带灯效",
     .textStart = "o 00 08050100",
     .textSize = 2 * (5 + 2048) + 1},
    {.id = "g813",
     .key = "g813.pendingBack",
     .cutLine = "[g813] 切回键盘自带灯效没写出去,下次启动再切回",
     .paidLine = "[g813] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[g813] 已切回键盘自带灯效",
     .textStart = "o 11 11FF",
     .textSize = 5 + 40},
    {.id = "razer-v3pro-tkl",
     .key = "razer-v3pro-tkl.pendingBack",
     .cutLine = "[razer-v3pro-tkl] 停止:NOSTORE 写回原灯效 失败 ETIMEDOUT(超时)",
     .paidLine = "[razer-v3pro-tkl] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[razer-v3pro-tkl] 停止:NOSTORE 写回原灯效 已发",
     .textStart = "f 00 001F000000090F020005",
     .textSize = 5 + 180},
    {.id = "ikbc-108s",
     .key = "ikbc-108s.pendingBack",
     .cutLine =
         "[ikbc-108s] 退出 Ovik:写回原灯效 0x01 失败 ETIMEDOUT(超时),等下次连上后停止时再写回",
     .paidLine = "[ikbc-108s] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[ikbc-108s] 退出 Ovik:已发 07 01",
     .textStart = "o 00 AA55CC330701",
     .textSize = 5 + 128},
    {.id = "cmk87",
     .key = "cmk87.pendingBack",
     .cutLine = "[cmk87] 退出时切回键盘自带灯效没写出去,下次启动再切回",
     .paidLine = "[cmk87] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[cmk87] 已切回键盘自带灯效",
     .textStart = "o 01 01170000000100",
     .textSize = 5 + 128},
    {.id = "mad60he-1054",
     .key = "mad60he-1054.pendingBack",
     .cutLine = "[mad60he-1054] 退出 Ovik:写回失败 ETIMEDOUT(超时),下次启动再写回逐键表和原效果",
     .paidLine = "[mad60he-1054] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[mad60he-1054] 退出 Ovik:已写回逐键表和原效果",
     .textStart = "o 00 0742000008",
     .textSize = 769},
    {.id = "aurora65sl",
     .key = "aurora65sl.pendingBack",
     .cutLine = "[aurora65sl] 退出 Ovik:写回备份颜色 0 键,发送失败",
     .paidLine = "[aurora65sl] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "",
     .textStart = "o 00 5C392A"},
    // Nine colour-table pages and the settings record, 64 bytes each.
    {.id = "dk68",
     .key = "dk68.pendingBack",
     .cutLine = "[dk68] 退出 Ovik:写回颜色表和原模式失败 ETIMEDOUT(超时),下次启动再写回",
     .paidLine = "[dk68] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[dk68] 已写回颜色表和原模式",
     .textStart = "o 00 05040000",
     .textSize = 10 * (5 + 128) + 9},
    // Twelve colour packets, four region chunks, four list writes, the
    // per-key type, the effect and the brightness, 32 bytes each.
    {.id = "q6ultra",
     .key = "q6ultra.pendingBack",
     .cutLine = "[q6ultra] 写回原色没写完(有包没发出去),下次启动再写回",
     .paidLine = "[q6ultra] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[q6ultra] 已写回原色",
     .textStart = "o 00 A80A0009",
     .textSize = 23 * (5 + 64) + 22},
    // Its own colour, brightness and effect, 32 bytes each.
    {.id = "smart875via",
     .key = "smart875via.pendingBack",
     .cutLine = "[smart875via] 退出 Ovik:写回原灯效失败 ETIMEDOUT(超时),下次启动再写回",
     .paidLine = "[smart875via] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[smart875via] 已写回原灯效",
     .textStart = "o 00 070304",
     .textSize = 3 * (5 + 64) + 2,
     .oneColour = true},
    // The restore of its own setting: one feature report of 64 bytes.
    {.id = "royuan",
     .key = "royuan.pendingBack",
     .cutLine = "[royuan] 写回原灯效失败:ETIMEDOUT(超时),下次启动再写回",
     .paidLine = "[royuan] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[royuan] 已写回原灯效",
     .textStart = "f 00 07",
     .textSize = 5 + 128,
     .oneColour = true},
    // Sync off in its two packets, report 6, 64 bytes each.
    {.id = "titan68",
     .key = "titan68.pendingBack",
     .cutLine = "[titan68] 退出 Ovik:关同步(1E)没发出去 ETIMEDOUT(超时),下次启动再关",
     .paidLine = "[titan68] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[titan68] 已关同步(1E)",
     .textStart = "o 06 061E0000",
     .textSize = 2 * (5 + 128) + 1},
    // Leave streaming: one output report of 32 bytes.
    {.id = "halo96",
     .key = "halo96.pendingBack",
     .cutLine = "[halo96] 退出 Ovik:切回键盘自带灯效(26)没发出去 ETIMEDOUT(超时),下次启动再发",
     .paidLine = "[halo96] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[halo96] 已切回键盘自带灯效",
     .textStart = "o 00 26000000",
     .textSize = 5 + 64},
    {.id = "edge63",
     .key = "edge63.pendingBack",
     .cutLine = "[edge63] 原灯效值没写回去,下次启动时再写回",
     .paidLine = "[edge63] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[edge63] 已写回原灯效值",
     .textStart = "o 00 07412E031180024005",
     .textSize = 5 + 128},
    // Its write-back keeps the profile and the effect it owes under a key
    // of its own, finished five seconds after the start.
    {.id = "geekelite-lio87",
     .key = "lio87.pendingMode",
     .cutLine = "[lio87] 写回前读不到功能信息,下次启动再写回",
     .paidLine = "[lio87] 写回原灯效:配置 0,FE → 05",
     .paidNot = "[lio87] 写回原灯效:配置 0,FE → 05",
     .textStart = "0,5,64",
     .textSize = 6},
    // Nine key-group reports and the apply report, one line each.
    {.id = "g610",
     .key = "g610.pendingBack",
     .cutLine = "[g610] 停止:全部键写回最亮白光没写完,下次启动时再写回",
     .paidLine = "[g610] 上次退出没交还完:已写回键盘自己的灯光",
     .paidNot = "[g610] 停止:全部键写回最亮白光\n",
     .textStart = "o 12 12FF0C3D0001000E",
     .textSize = 9 * (5 + 128) + (5 + 40) + 9},
};

// A hand-back cut short is finished at the next start. Each keyboard here
// stops taking reports once the quit begins (OVIK_SIM_CUT), so its own
// lighting cannot go back: the program still ends, the state file and the
// log both say it was not given back, and what it owes stays in the
// settings. The next start, with each keyboard as that run left it
// (OVIK_SIM_TAKEN) and nothing to play, writes it back before anything else:
// every keyboard shows its own lighting again and nothing is owed any more.
TEST_F(SimRun, AHandBackCutShortIsFinishedAtTheNextStart) {
    const fs::path iniPath = root_ / "config" / "Ovik" / "Ovik.ini";
    std::vector<std::string> ids, perKey, oneColour;
    std::string list;
    for (const OwedBoard& b : kOwedBoards) {
        ids.push_back(b.id);
        (b.oneColour ? oneColour : perKey).push_back(b.id);
        list += std::string(b.id) + ",";
    }
    rememberEffect(ids);
    start(list, {{"OVIK_SIM_CUT", list}});
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] {
        const std::string w = waitingOn(perKey);
        return w.empty() ? framesShort(oneColour, 1) : w;
    }));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());

    const QJsonObject cut = readState(statePath_);
    ASSERT_TRUE(cut[QStringLiteral("final")].toBool()) << output();
    const auto cutBoards = boardsOf(cut);
    const std::string cutLog = lightsLog();
    {
        auto ini = platform::makeIniSettings(iniPath.string());
        for (const OwedBoard& b : kOwedBoards) {
            SCOPED_TRACE(b.id);
            ASSERT_EQ(cutBoards.count(b.id), 1u);
            EXPECT_FALSE(cutBoards.at(b.id)[QStringLiteral("handedBack")].toBool());
            const bool frameMetTheCut = b.frameCut && cutLog.find(b.frameCut) != std::string::npos;
            if (!frameMetTheCut) {
                EXPECT_NE(cutLog.find(b.cutLine), std::string::npos) << cutLog;
            }
            if (*b.paidNot) {
                EXPECT_EQ(cutLog.find(b.paidNot), std::string::npos) << cutLog;
            }
            const auto owed = ini->text(b.key);
            ASSERT_TRUE(owed.has_value()) << "what the keyboard is owed is kept";
            if (b.textStart) {
                EXPECT_EQ(owed->rfind(b.textStart, 0), 0u) << *owed;
            }
            if (b.textSize) {
                EXPECT_EQ(owed->size(), b.textSize);
            }
        }
        // Nothing to play at the next start.
        ASSERT_NO_FATAL_FAILURE(forgetEffect(*ini, ids));
    }
    forgetRun();

    start(list, {{"OVIK_SIM_TAKEN", list}});
    ASSERT_NO_FATAL_FAILURE(waitUntilHandedBack(ids));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const auto boards = boardsOf(readState(statePath_));
    auto ini = platform::makeIniSettings(iniPath.string());
    for (const OwedBoard& b : kOwedBoards) {
        SCOPED_TRACE(b.id);
        ASSERT_EQ(boards.count(b.id), 1u);
        EXPECT_TRUE(boards.at(b.id)[QStringLiteral("handedBack")].toBool());
        EXPECT_NE(lightsLog().find(b.paidLine), std::string::npos) << lightsLog();
        EXPECT_FALSE(ini->contains(b.key)) << "nothing is owed any more";
    }
}

// A PMO P75 left in sync mode by a cut run, started again with its effect
// to play: the launch's finishing of its debt (the two requests, then its
// record written back) and the player's take-over never overlap, so no block
// of the session is refused, and a quit right after that start hands the
// keyboard back with its record, owing nothing.
TEST_F(SimRun, AP75PaidAtTheStartAndQuitRightAfterIsHandedBack) {
    const fs::path iniPath = root_ / "config" / "Ovik" / "Ovik.ini";
    rememberEffect({"pmo-p75"});
    start("pmo-p75", {{"OVIK_SIM_CUT", "pmo-p75"}});
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return waitingOn({"pmo-p75"}); }));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    ASSERT_FALSE(boardsOf(readState(statePath_)).at("pmo-p75")[QStringLiteral("handedBack")].toBool());
    ASSERT_TRUE(platform::makeIniSettings(iniPath.string())->contains("pmo-p75.pendingBack"));
    forgetRun();

    start("pmo-p75", {{"OVIK_SIM_TAKEN", "pmo-p75"}});
    // The keyboard as the cut run left it counts one frame already.
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return framesShort({"pmo-p75"}, 3); }));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const auto boards = boardsOf(readState(statePath_));
    ASSERT_EQ(boards.count("pmo-p75"), 1u);
    EXPECT_TRUE(boards.at("pmo-p75")[QStringLiteral("handedBack")].toBool()) << runLog();
    const std::string log = runLog();
    EXPECT_EQ(log.find("20 秒内刚写回过功能信息"), std::string::npos) << log;
    EXPECT_EQ(log.find("0F(失败)"), std::string::npos) << log;
    EXPECT_NE(log.find("[pmo-p75] 退出 Ovik:已原样写回功能信息"), std::string::npos) << log;
    EXPECT_FALSE(platform::makeIniSettings(iniPath.string())->contains("pmo-p75.pendingBack"));
}

// The G610 on both of its product ids in a fresh home: the two boards share
// their family's key, yet neither is told of a last run that owed anything,
// a quit neither can answer leaves each its own debt, and the next start
// gives each its own lighting back.
TEST_F(SimRun, TheG610OnBothProductIdsKeepsADebtForEachKeyboard) {
    const fs::path iniPath = root_ / "config" / "Ovik" / "Ovik.ini";
    const std::vector<std::string> ids = {"g610", "g610r"};
    rememberEffect(ids);
    start("g610,g610r", {{"OVIK_SIM_CUT", "g610,g610r"}});
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return framesShort(ids, 1); }));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const std::string cutLog = lightsLog();
    EXPECT_EQ(cutLog.find("上次退出没交还完"), std::string::npos) << cutLog;
    {
        auto ini = platform::makeIniSettings(iniPath.string());
        std::map<std::string, std::string> owed;
        for (const std::string& k : ini->keys()) {
            if (k.rfind("g610.pendingBack", 0) == 0)
                owed[k] = ini->text(k).value_or("?").substr(0, 21);
        }
        // The simulated keyboards sit on ports 14001000 and 14002000; each
        // debt starts with the first key-group report. The keyboard that
        // claims first holds the board's own key, the other keeps its debt
        // under its port: which of the two players gets there first is
        // theirs to race.
        const std::string first = "o 12 12FF0C3D0001000E";
        const std::string owner = owed.count("g610.pendingBack.owner") != 0
                                      ? owed.at("g610.pendingBack.owner")
                                      : std::string();
        ASSERT_TRUE(owner == "usb-14001000" || owner == "usb-14002000") << "owner: " << owner;
        const std::string other = owner == "usb-14001000" ? "usb-14002000" : "usb-14001000";
        EXPECT_EQ(owed, (std::map<std::string, std::string>{
                            {"g610.pendingBack", first},
                            {"g610.pendingBack.owner", owner},
                            {"g610.pendingBack.of-" + other, first},
                        }));
        ASSERT_NO_FATAL_FAILURE(forgetEffect(*ini, ids));
    }
    forgetRun();

    start("g610,g610r", {{"OVIK_SIM_TAKEN", "g610,g610r"}});
    ASSERT_NO_FATAL_FAILURE(waitUntilHandedBack(ids));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    const std::string log = runLog();
    size_t paid = 0;
    for (size_t at = log.find("[g610] 上次退出没交还完:已写回键盘自己的灯光");
         at != std::string::npos;
         at = log.find("[g610] 上次退出没交还完:已写回键盘自己的灯光", at + 1))
        ++paid;
    EXPECT_EQ(paid, 2u) << log;
    auto ini = platform::makeIniSettings(iniPath.string());
    for (const std::string& k : ini->keys()) {
        EXPECT_NE(k.rfind("g610.pendingBack", 0), 0u) << k << " is still owed";
    }
}

// The boards of the families whose link, when a frame's write fails, closes
// the keyboard's interface while the keyboard still shows what the link gave
// it, one of each: the line their link logs once it has dealt with that
// write, and the line of the hand-back at the quit that follows (none for a
// link that hands back without one). The RyGen2 link writes the keyboard's
// settings back at once, on the interface still open, before it closes it
// (after a failed frame, or after a failed repeat of one at its next frame),
// and the quit has nothing left to do; the others leave the hand-back to the
// quit, which opens the interface again for it alone.
struct FailedFrameBoard {
    const char* id;
    const char* dealtLine;
    const char* backLine = nullptr;
};
void PrintTo(const FailedFrameBoard& b, std::ostream* os) { *os << b.id; }
const FailedFrameBoard kFailedFrameBoards[] = {
    {.id = "wooting-60he", .dealtLine = "[wooting-60he] 发送失败 EIO(输入输出错误),断开重连"},
    {.id = "asus-tx75",
     .dealtLine = "[asus-tx75] 发送失败 EIO(输入输出错误),停发 3 秒再重连",
     .backLine = "[asus-tx75] 退出软件控灯模式(74 00)\n"},
    {.id = "gts68", .dealtLine = "[gts68] 发送失败 EIO(输入输出错误),断开重连"},
    {.id = "edge63",
     .dealtLine = "[edge63] 发送失败 EIO(输入输出错误)\n",
     .backLine = "[edge63] 已写回原灯效值"},
    {.id = "g610",
     .dealtLine = "[g610] 发送失败 EIO(输入输出错误),断开重连",
     .backLine = "[g610] 停止:全部键写回最亮白光\n"},
    // How many keys it writes back depends on the frame the write failed in.
    {.id = "aurora65sl",
     .dealtLine = "[aurora65sl] 发送失败 EIO(输入输出错误),断开重连",
     .backLine = "[aurora65sl] 退出 Ovik:写回备份颜色 "},
    {.id = "fl-air108", .dealtLine = "[fl-air108] 已写回原灯效,读 87 核对一致"},
};

// A keyboard whose frame failed is handed back, at the latest by the quit
// that comes before its link could open it again. Playing a moving effect,
// each keyboard fails one write once it has shown a few frames and cannot be
// opened again until the quit begins (OVIK_SIM_FAIL); once its link has dealt
// with the failure, SIGTERM. The program ends by itself within its quit
// time, the keyboard shows its own lighting again, and nothing is owed to it
// any more.
class QuitAfterAFailedFrame : public SimRun,
                              public testing::WithParamInterface<FailedFrameBoard> {};

TEST_P(QuitAfterAFailedFrame, OpensTheKeyboardAgainAndGivesItBack) {
    const FailedFrameBoard& b = GetParam();
    const std::string id = b.id;
    rememberEffect({id}, kMovingEffect);
    start(id, {{"OVIK_SIM_FAIL", id}});
    const std::string failed =
        "[模拟] " + id + " 显示 3 帧后的这次写入失败,退出开始前都打不开";
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        const std::string log = runLog();
        if (log.find(failed) == std::string::npos) return "the failed write";
        if (log.find(b.dealtLine) == std::string::npos)
            return std::string("the link's line after it: ") + b.dealtLine;
        return {};
    }));
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    ASSERT_NO_FATAL_FAILURE(expectFinalAndHandedBack(readState(statePath_), {id}));
    const std::string log = runLog();
    EXPECT_NE(log.find("[模拟] 退出开始:" + id + " 又能打开了"), std::string::npos) << log;
    if (b.backLine) {
        EXPECT_NE(log.find(b.backLine), std::string::npos) << log;
    }
    // Every family keeps what it owes under the board's tag.
    auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
    EXPECT_FALSE(ini->contains(id + ".pendingBack")) << "nothing is owed any more";
}

INSTANTIATE_TEST_SUITE_P(Families, QuitAfterAFailedFrame, testing::ValuesIn(kFailedFrameBoards),
                         [](const testing::TestParamInfo<FailedFrameBoard>& info) {
                             std::string name = info.param.id;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A termination signal during a slow start (every exchange with a keyboard
// takes 200 ms, so the start alone takes seconds) runs the quit rather than
// ending the program on the spot: it ends as after a normal quit, its last
// state final and every keyboard it took over handed back.
TEST_F(SimRun, ATermDuringASlowStartRunsTheQuit) {
    const std::vector<std::string> ids = {"k99", "kt68"};
    rememberEffect(ids, kMovingEffect);
    start("k99,kt68", {{"OVIK_SIM_DELAY", "200"}});
    // The program's first word: it serves the simulated keyboards.
    ASSERT_NO_FATAL_FAILURE(waitUntil([&] {
        return lightsLog().find("[模拟] 模拟设备模式") == std::string::npos
                   ? std::string("the start line in the log")
                   : std::string();
    }));
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    // The quit runs once the start is through, which with this delay takes
    // its time.
    constexpr int kSlowStartQuitMs = 90000;
    const auto asked = Clock::now();
    while (!ended()) {
        ASSERT_LT(since(asked), kSlowStartQuitMs) << "no quit after SIGTERM\n" << output();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    ASSERT_TRUE(WIFEXITED(*status_)) << "ended by the signal itself\n" << output();
    EXPECT_EQ(WEXITSTATUS(*status_), 0) << output();
    const QJsonObject last = readState(statePath_);
    ASSERT_TRUE(last[QStringLiteral("final")].toBool()) << "the state written at quit\n"
                                                        << output();
    const auto boards = boardsOf(last);
    ASSERT_EQ(boards.size(), ids.size()) << output();
    for (const auto& [id, board] : boards) {
        SCOPED_TRACE(id);
        // A keyboard that took a frame was taken over: it must be given back.
        if (board[QStringLiteral("frames")].toInt() > 0) {
            EXPECT_TRUE(board[QStringLiteral("handedBack")].toBool());
        }
    }
    expectTheLogAgrees();
}

// Whether the program's code was moved onto huge pages: an anonymous
// runnable mapping ends where the program file's runnable mapping starts
// (the move takes the whole 2 MiB stretches from the code's start). None
// when the maps cannot be read.
std::optional<bool> codeMoved(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    if (!in) return std::nullopt;
    const std::string program = fs::canonical(OVIK_PROGRAM).string();
    std::string line;
    uint64_t anonEnd = 0;
    bool moved = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string range, perms, offset, device, inode, path;
        words >> range >> perms >> offset >> device >> inode >> path;
        const auto dash = range.find('-');
        const uint64_t from = std::stoull(range.substr(0, dash), nullptr, 16);
        const uint64_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (perms == "r-xp" && path.empty()) {
            anonEnd = to;
            continue;
        }
        if (perms == "r-xp" && path == program && from == anonEnd) moved = true;
        anonEnd = 0;
    }
    return moved;
}

bool hugePagesGranted() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("[always]") != std::string::npos ||
           text.find("[madvise]") != std::string::npos;
}

// A keyboard plugged in while the program runs, with none there at its start,
// is taken over and plays the effect it remembers. Until then nothing plays,
// and the code's huge pages (resident as a whole) wait for it: the tray
// alone keeps its code on the file's pages.
TEST_F(SimRun, AKeyboardPluggedInLaterPlaysItsRememberedEffect) {
    rememberEffect({"k99"});
    start("k99", {{"OVIK_SIM_LATER", "k99"}});
    // The program's own state file is written once the launch sequence ran.
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        return appState().find("灯效[K99 V3 · 2.4G]") != std::string::npos
                   ? ""
                   : "the state file to list the K99";
    }));
    const auto before = boardsOf(readState(statePath_));
    if (before.count("k99") != 0) {
        EXPECT_EQ(before.at("k99")[QStringLiteral("frames")].toInt(), 0) << "unplugged, yet fed";
    }
    const bool huge = hugePagesGranted() && std::getenv("OVIK_FILE_CODE") == nullptr;
#if defined(__SANITIZE_THREAD__)
    const bool moves = false;  // the thread checker keeps the code where it is
#else
    const bool moves = huge;
#endif
    if (moves) {
        EXPECT_EQ(codeMoved(pid_), std::optional<bool>(false)) << "no board, yet the code moved";
    }

    ASSERT_EQ(::kill(pid_, SIGUSR2), 0);
    const std::string playing = "灯效[K99 V3 · 2.4G]: 播放中: " + std::string(kEffect);
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        if (std::string w = waitingOn({"k99"}); !w.empty()) return w;
        return appState().find(playing) != std::string::npos ? "" : "the state file to say " + playing;
    }));
    if (moves) {
        EXPECT_EQ(codeMoved(pid_), std::optional<bool>(true)) << "the K99 plays from file pages";
    }

    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    ASSERT_NO_FATAL_FAILURE(expectFinalAndHandedBack(readState(statePath_), {"k99"}));
}

}  // namespace
}  // namespace ovik
