// The real program against the simulated devices that carry more than
// colour frames: the F98 receiver's battery, clock sync and on-board
// lighting record, the Keychron LED-table read, light strips and side bars
// past slot 128, and key presses sent through a keyboard's own key report
// (OVIK_SIM_KEYS) lighting the key-reactive effect the board resumes.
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
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/board_list.h"
#include "e2e/program_run.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Overall bounds; the program normally needs a second or two for each.
constexpr int kDeadlineMs = 30000;
constexpr int kQuitDeadlineMs = 20000;
constexpr int kPollMs = 100;

long long since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class SimDevices : public testing::Test {
  protected:
    void SetUp() override {
        root_ = e2e::makePrivateHome("ovik-e2e-simdev");
        fs::create_directories(root_ / "config" / "Ovik");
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

    void store(const std::string& key, const std::string& value) {
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        ini->set(key, value);
    }

    void start(const std::string& ids, const std::string& keys = {}) {
        std::map<std::string, std::string> set = e2e::privateEnvironment(root_);
        set["OVIK_SIM"] = ids;
        set["OVIK_RESUME_DELAY"] = "0.5";
        set.erase("SNAP_BOARD");
        if (!keys.empty()) set["OVIK_SIM_KEYS"] = keys;
        pid_ = e2e::startProgram({}, set, {"OVIK_SIM", "SNAP_"},
                                 {.out = root_ / "output.txt", .err = {}, .append = false});
        ASSERT_GT(pid_, 0);
    }

    bool ended() {
        if (status_) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_.has_value();
    }

    std::string output() { return e2e::readText(root_ / "output.txt"); }
    std::string log() { return e2e::readText(root_ / "run" / "brightdesk-lights.log"); }
    std::string appState() { return e2e::readText(root_ / "run" / "brightdesk.state"); }
    QJsonObject board(const std::string& id) {
        const QJsonObject state =
            QJsonDocument::fromJson(QByteArray::fromStdString(e2e::readText(statePath())))
                .object();
        for (const auto& v : state[QStringLiteral("boards")].toArray()) {
            if (v.toObject()[QStringLiteral("id")].toString().toStdString() == id)
                return v.toObject();
        }
        return {};
    }
    bool finalState() {
        return QJsonDocument::fromJson(QByteArray::fromStdString(e2e::readText(statePath())))
            .object()[QStringLiteral("final")]
            .toBool();
    }
    fs::path statePath() const { return root_ / "run" / "ovik-sim.json"; }

    // Polls until `pending` answers nothing while the program runs.
    void waitUntil(const std::function<std::string()>& pending) {
        const auto started = Clock::now();
        for (;;) {
            const std::string waitingFor = pending();
            if (waitingFor.empty()) return;
            ASSERT_FALSE(ended()) << "the program ended early\n" << output();
            ASSERT_LT(since(started), kDeadlineMs) << "still waiting for " << waitingFor << "\n"
                                                   << log();
            // The program runs on its own clock; this only paces the polling.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }

    void quitBySigterm() {
        ASSERT_EQ(::kill(pid_, SIGTERM), 0);
        const auto asked = Clock::now();
        while (!ended()) {
            ASSERT_LT(since(asked), kQuitDeadlineMs) << "no quit after SIGTERM\n" << output();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        ASSERT_TRUE(WIFEXITED(*status_)) << "ended by a signal\n" << output();
        EXPECT_EQ(WEXITSTATUS(*status_), 0) << output();
        EXPECT_TRUE(finalState()) << "the state written at quit";
        expectTheLogAgrees();
    }
    // When the state written at quit says every keyboard that took frames
    // was given back, the log gave none of them up either.
    void expectTheLogAgrees() {
        const QJsonObject last =
            QJsonDocument::fromJson(QByteArray::fromStdString(e2e::readText(statePath())))
                .object();
        if (!last[QStringLiteral("final")].toBool()) return;
        for (const auto& v : last[QStringLiteral("boards")].toArray()) {
            const QJsonObject b = v.toObject();
            if (b[QStringLiteral("frames")].toInt() > 0 && !b[QStringLiteral("handedBack")].toBool())
                return;
        }
        const std::string text = log();
        for (const char* line : {"交还没有及时做完", "等不到它停下"}) {
            EXPECT_EQ(text.find(line), std::string::npos)
                << "the state file says every keyboard was given back\n" << text;
        }
    }

    fs::path root_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::vector<int> ints(const QJsonValue& v) {
    std::vector<int> out;
    for (const auto& x : v.toArray()) out.push_back(x.toInt());
    return out;
}

// The slots whose colour is not black.
std::set<int> litSlots(const QJsonArray& colours) {
    std::set<int> lit;
    for (int s = 0; 3 * s + 2 < colours.size(); ++s) {
        if (colours[3 * s].toInt() || colours[3 * s + 1].toInt() || colours[3 * s + 2].toInt())
            lit.insert(s);
    }
    return lit;
}

int64_t slotOfUsage(const std::string& boardId, int usage) {
    for (const auto& b : lightBoards()) {
        if (b->id != boardId) continue;
        for (const KeySlot& k : b->keys) {
            if (k.code == usage) return k.slot;
        }
    }
    return -1;
}

// The F98 Pro's receiver on its own: the battery worker reads 57 % from it,
// the launch writes the stored on-board record (the defaults: mode 12, red,
// colourful, brightness 5, speed 4) and syncs the keyboard's clock.
TEST_F(SimDevices, TheF98ReceiverGivesItsBatteryAndTakesTheClockAndItsOwnLighting) {
    start("f98");
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        const std::string state = appState();
        for (const char* line : {"狼蛛诊断: 找到狼蛛接收器 | 电量57%", "F98Pro V3\t57%\t-\tstale=false"}) {
            if (state.find(line) == std::string::npos)
                return std::string("the state file to say \"") + line + "\"; it says:\n" + state;
        }
        const QJsonObject notes = board("f98")[QStringLiteral("notes")].toObject();
        if (notes[QStringLiteral("clockSyncs")].toInt() == 0) return "a clock sync";
        if (notes[QStringLiteral("onboardWrites")].toInt() == 0) return "an on-board record";
        return {};
    }));
    const QJsonObject f98 = board("f98");
    EXPECT_EQ(f98[QStringLiteral("family")].toString(), QStringLiteral("F98 接收器"));
    EXPECT_EQ(f98[QStringLiteral("frames")].toInt(), 0) << "no frames go through the receiver";
    const QJsonObject notes = f98[QStringLiteral("notes")].toObject();
    EXPECT_EQ(notes[QStringLiteral("badReports")].toInt(), 0);
    EXPECT_GE(notes[QStringLiteral("batteryQueries")].toInt(), 1);
    EXPECT_EQ(ints(notes[QStringLiteral("onboard")]),
              (std::vector<int>{0x05, 0x10, 0x00, 0x0C, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x01, 0x05, 0x04, 0x00, 0x00, 0x00, 0xAA, 0x55}));
    // The keyboard's clock is the computer's local time of the sync.
    const std::vector<int> clock = ints(notes[QStringLiteral("clock")]);
    ASSERT_EQ(clock.size(), 7u);
    std::tm tm{};
    tm.tm_year = clock[0] - 1900;
    tm.tm_mon = clock[1] - 1;
    tm.tm_mday = clock[2];
    tm.tm_hour = clock[3];
    tm.tm_min = clock[4];
    tm.tm_sec = clock[5];
    tm.tm_isdst = -1;
    const std::time_t synced = std::mktime(&tm);
    EXPECT_EQ(tm.tm_wday, clock[6]) << "the weekday of that date, 0 on a Sunday";
    EXPECT_LT(std::abs(double(std::time(nullptr) - synced)), 600.0) << "synced to now";
    EXPECT_TRUE(f98[QStringLiteral("handedBack")].toBool()) << "it runs its own lighting";
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
}

// The Q6 Ultra's firmware answers all six rows of its LED table with its
// layout's numbering: the link reads them and keeps its own numbering.
TEST_F(SimDevices, TheKeychronLinkReadsTheLedTableAtTakeOver) {
    store("lights.q6ultra.last", "反应式:渐变·彩虹");
    start("q6ultra");
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        const std::string l = log();
        for (const char* line :
             {"[q6ultra] A8 06 第 0 行 00 01 02 03 04 05 06 07 08 09 0a 0b 0c ff 0d 0e 0f 10 11 12",
              "[q6ultra] 固件灯号表和源码一致(Esc = 灯 0)"}) {
            if (l.find(line) == std::string::npos) return std::string("the log line ") + line;
        }
        if (board("q6ultra")[QStringLiteral("frames")].toInt() == 0) return "a frame";
        return {};
    }));
    EXPECT_EQ(log().find("读第"), std::string::npos) << "no row read failed";
    const QJsonObject notes = board("q6ultra")[QStringLiteral("notes")].toObject();
    EXPECT_EQ(notes[QStringLiteral("ledTableReads")].toInt(), 6) << "six rows, read once";
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
    EXPECT_TRUE(board("q6ultra")[QStringLiteral("handedBack")].toBool());
}

// Strips and bars past the player's 128 slots show in the state file: the
// Centauri 80's 244 LEDs (its strips from LED 128 on) and the K99 V3 side
// bar of the side-light firmware (slots 112 to 173), which the wired K99
// entry finds by the firmware's version number and drives.
TEST_F(SimDevices, StripAndSideBarLedsAreReadBackPastSlot128) {
    store("lights.centauri80.last", "反应式:渐变·彩虹");
    store("lights.last", "反应式:渐变·彩虹");
    start("centauri80,k99wired-sidefw");
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        const std::string l = log();
        for (const char* line : {"[k99wired] 固件版本号 0x4C28 → Ovik 侧灯固件,侧灯条跟随灯效自动打开",
                                 "[k99wired] 侧灯条首帧:cmd 221,62 灯,灯号起点 112"}) {
            if (l.find(line) == std::string::npos) return std::string("the log line ") + line;
        }
        for (const auto& [id, leds] :
             {std::pair<std::string, int>{"centauri80", 244}, {"k99wired-sidefw", 174}}) {
            const QJsonArray shown = board(id)[QStringLiteral("slotColors")].toArray();
            if (shown.size() != 3 * leds) return id + ": " + std::to_string(leds) + " slots";
            const std::set<int> lit = litSlots(shown);
            if (lit.upper_bound(127) == lit.end()) return id + ": a lit slot past 127";
        }
        return {};
    }));
    const std::set<int> bar = litSlots(board("k99wired-sidefw")[QStringLiteral("slotColors")].toArray());
    int barLit = 0;
    for (int s = 112; s < 174; ++s) barLit += bar.count(s) ? 1 : 0;
    EXPECT_GT(barLit, 31) << "the bar follows the effect over most of its LEDs";
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
}

// A key held on the K99 V3 (bitmap report 1) and on the Q6 Ultra (boot
// report after report id 1) lights that key in the afterglow effect each
// board resumes; no other key lights, as nothing else was pressed.
TEST_F(SimDevices, AKeyPressedThroughTheKeyReportLightsTheReactiveEffect) {
    store("lights.last", "反应式:余辉(彩虹)");
    store("lights.q6ultra.last", "反应式:余辉(彩虹)");
    constexpr int kA = 4;
    start("k99wired,q6ultra", "4:down");
    const std::map<std::string, int64_t> slotOfA = {{"k99wired", slotOfUsage("k99wired", kA)},
                                                     {"q6ultra", slotOfUsage("q6ultra", kA)}};
    for (const auto& [id, slot] : slotOfA) ASSERT_GE(slot, 0) << id;
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        for (const auto& [id, slot] : slotOfA) {
            const QJsonObject b = board(id);
            if (!litSlots(b[QStringLiteral("lastFrame")].toArray()).count(int(slot)))
                return id + ": the player lights the A key";
            if (!litSlots(b[QStringLiteral("slotColors")].toArray()).count(int(slot)))
                return id + ": the keyboard shows the A key lit";
        }
        return {};
    }));
    for (const auto& [id, slot] : slotOfA) {
        SCOPED_TRACE(id);
        const QJsonObject b = board(id);
        std::set<int> keys;
        for (const auto& s : b[QStringLiteral("keySlots")].toArray()) keys.insert(s.toInt());
        std::set<int> litKeys;
        for (int s : litSlots(b[QStringLiteral("lastFrame")].toArray())) {
            if (keys.count(s)) litKeys.insert(s);
        }
        EXPECT_EQ(litKeys, (std::set<int>{int(slot)})) << "only the pressed key";
        EXPECT_NE(log().find("[模拟] [" + id + "] 键盘接口已打开,开始按键(1 步)"), std::string::npos);
    }
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
}

// Without a key script no key lights in the same effect.
TEST_F(SimDevices, WithoutKeyPressesTheReactiveEffectStaysDark) {
    store("lights.last", "反应式:余辉(彩虹)");
    start("k99wired");
    ASSERT_NO_FATAL_FAILURE(waitUntil([&]() -> std::string {
        return board("k99wired")[QStringLiteral("frames")].toInt() > 2 ? "" : "frames";
    }));
    const QJsonObject b = board("k99wired");
    std::set<int> keys;
    for (const auto& s : b[QStringLiteral("keySlots")].toArray()) keys.insert(s.toInt());
    for (int s : litSlots(b[QStringLiteral("lastFrame")].toArray()))
        EXPECT_EQ(keys.count(s), 0u) << "slot " << s << " lit without a press";
    EXPECT_EQ(log().find("开始按键"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(quitBySigterm());
}

}  // namespace
}  // namespace ovik
