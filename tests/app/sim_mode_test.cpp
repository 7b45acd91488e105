// The simulated-device mode: which devices it serves, the state file it
// writes, and that each registered simulated keyboard really stands in for
// its catalogue board (found by the board's presence test, driven by the
// board's own link, showing the frame at the board's key slots).
#include "devtools/sim_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/board_list.h"
#include "boards/ev_modes.h"
#include "boards/key_activity.h"
#include "drivers/asus/asus_aura_link.h"
#include "drivers/aula/aa35_table.h"
#include "drivers/common/iface_gate.h"
#include "drivers/ev/ev_mode_link.h"
#include "drivers/feature/feature_link.h"
#include "drivers/g5/g5_link.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/mchose_rx_link.h"
#include "drivers/k99/sim/sim_k99.h"
#include "drivers/mad60q/mad60q_proto.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/fl_model_link.h"
#include "drivers/rygen2/rygen2_link.h"
#include "drivers/wooting/wooting_link.h"
#include "lights/lights.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "shell_fakes.h"
#include "sim/fake_link_time.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

using Ids = std::vector<std::string>;

TEST(SimModeIds, TheSwitchValueIsSplitTrimmedAndDeduplicated) {
    const std::vector<std::pair<std::string, Ids>> cases = {
        {"k99", {"k99"}},
        {"k99,f87pro,g813", {"k99", "f87pro", "g813"}},
        {" kt68 , f87pro ", {"kt68", "f87pro"}},
        {"kt68,,kt68,", {"kt68"}},
        {",", {}},
        {"", {}},
        {"\tnut87\n", {"nut87"}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(SimMode::parseIds(text), want) << text;
    // An endless value is read only up to its bound.
    const std::string huge(SimMode::kMaxIdsText * 4, 'x');
    const auto ids = SimMode::parseIds(huge);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].size(), SimMode::kMaxIdsText);
}

TEST(SimModeDelay, TheDelayIsWholeMillisecondsUpToTheBound) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"200", 0.2},
        {" 50 ", 0.05},
        {"0", 0.0},
        {"10000", 10.0},
        {"10001", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"20ms", std::nullopt},
        {"1.5", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(SimMode::parseDelay(text), want) << text;
}

TEST(SimModeDelay, TheEnvironmentsDelayReachesTheServedDevices) {
    testing_support::LogCapture log;
    ::setenv(SimMode::kIdsVar, "kt68", 1);
    ::setenv(SimMode::kOutVar, (platform::dataDir() / "sim-delay.json").c_str(), 1);
    ::setenv(SimMode::kDelayVar, "200", 1);
    auto mode = SimMode::fromEnvironment();
    ::setenv(SimMode::kDelayVar, "slow", 1);
    auto plain = SimMode::fromEnvironment();
    ::unsetenv(SimMode::kDelayVar);
    ::unsetenv(SimMode::kOutVar);
    ::unsetenv(SimMode::kIdsVar);
    ASSERT_TRUE(mode && plain);
    EXPECT_EQ(mode->hid()->delay(), 0.2);
    EXPECT_EQ(plain->hid()->delay(), 0.0);
    EXPECT_EQ(log.count("[模拟] 每次和模拟设备打交道都要 200 毫秒"), 1) << log.text();
    EXPECT_EQ(log.count("[模拟] OVIK_SIM_DELAY 的「slow」看不懂"), 1) << log.text();
}

// A quit closes the fence of every hand-back enrolled in the process, and
// some live as long as the process: the Nuvoton family's one fence and each
// EV model's software-mode controller. A test that runs a quit opens them
// again after it, and one that writes through them opens them before, so
// no test's frames depend on which tests ran first.
void reopenProcessFences() {
    CMK87::resetQuitHookForTesting();
    for (const auto& mode : EvRegistry::all()) mode->fence->reopenForTesting();
}

// OVIK_SIM_FAIL, driven as the players drive their links. The listed
// keyboard that shows three frames fails the first write of the fourth and
// cannot be opened again, however long its link waits, until the quit
// begins; the quit's hand-back then opens it again and takes it out of SDK
// mode. A listed keyboard that has not shown three frames when the quit
// begins fails nothing; one not listed plays on; a listed id not served is
// logged and skipped.
TEST(SimModeFail, AListedKeyboardFailsOneWriteAfterThreeFramesAndOpensAgainAtTheQuit) {
    platform::installSettings(platform::makeMemorySettings());
    platform::WillTerminate::resetForTesting();
    testing_support::LogCapture log;
    ::setenv(SimMode::kIdsVar, "wooting-60he,wooting-80he,wooting-twohe", 1);
    ::setenv(SimMode::kOutVar, (platform::dataDir() / "sim-fail.json").c_str(), 1);
    ::setenv(SimMode::kFailVar, " wooting-60he, nope ,wooting-twohe", 1);
    auto mode = SimMode::fromEnvironment();
    ::unsetenv(SimMode::kFailVar);
    ::unsetenv(SimMode::kOutVar);
    ::unsetenv(SimMode::kIdsVar);
    ASSERT_TRUE(mode);
    ASSERT_EQ(mode->served().size(), 3u);
    EXPECT_EQ(log.count("[模拟] wooting-60he, wooting-twohe 显示 3 帧后有一次写入失败,"
                        "之后到退出开始前都打不开"),
              1)
        << log.text();
    EXPECT_EQ(log.count("[模拟] OVIK_SIM_FAIL 里的「nope」不是这次模拟的键盘,跳过"), 1)
        << log.text();

    platform::ScopedHidService use(mode->hid());
    platform::FakeClock clock;
    const auto time = std::make_shared<sim::FakeLinkTime>(clock);
    const auto linkOf = [&](int64_t pid) {
        return std::make_unique<WootingLink>(*WootingProto::model(pid), pid, time);
    };
    auto failing = linkOf(0x1300);
    auto plain = linkOf(0x1400);
    auto late = linkOf(0x1220);
    const sim::SimBoard& failingKb = *mode->served()[0].board;
    const sim::SimBoard& plainKb = *mode->served()[1].board;
    const sim::SimBoard& lateKb = *mode->served()[2].board;
    const auto failingDev = mode->hid()->all()[mode->served()[0].devicesFrom];
    const auto frame = [](uint8_t seed) {
        Frame f(kFrameBytes, 0);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(seed + i * 7);
        return f;
    };

    for (uint8_t n = 1; n <= 3; ++n) {
        EXPECT_TRUE(failing->send(frame(n))) << int(n);
        EXPECT_TRUE(plain->send(frame(n))) << int(n);
        clock.advance(0.05);
    }
    EXPECT_TRUE(late->send(frame(1)));
    EXPECT_TRUE(late->send(frame(2)));
    EXPECT_EQ(log.count("写入失败,退出开始前都打不开"), 0) << "nothing failed yet";

    EXPECT_FALSE(failing->send(frame(4))) << "the write after three frames fails";
    EXPECT_FALSE(failing->connected());
    EXPECT_EQ(failingKb.frames(), 3);
    EXPECT_FALSE(failingKb.handedBack()) << "still in SDK mode";
    EXPECT_EQ(log.count("[模拟] wooting-60he 显示 3 帧后的这次写入失败,退出开始前都打不开"), 1)
        << log.text();
    EXPECT_TRUE(plain->send(frame(4)));
    EXPECT_EQ(plainKb.frames(), 4);

    // Long past the link's gap between attempts, it still cannot open it.
    const int opens = failingDev->opensEver();
    for (int attempt = 0; attempt < 3; ++attempt) {
        clock.advance(5);
        EXPECT_FALSE(failing->send(frame(5))) << attempt;
    }
    EXPECT_EQ(failingDev->opensEver(), opens);
    EXPECT_EQ(failingDev->openCount(), 0);
    EXPECT_EQ(failingKb.frames(), 3);

    mode->quitBegins();
    EXPECT_EQ(log.count("[模拟] 退出开始:wooting-60he, wooting-twohe 又能打开了"), 1)
        << log.text();
    // Past three frames once the quit began, and none of its writes fails.
    for (uint8_t n = 3; n <= 5; ++n) EXPECT_TRUE(late->send(frame(n))) << int(n);
    EXPECT_EQ(lateKb.frames(), 5);

    platform::WillTerminate::post();
    EXPECT_EQ(failingDev->opensEver(), opens + 1) << "opened again for the hand-back";
    EXPECT_EQ(failingDev->openCount(), 0);
    EXPECT_TRUE(failingKb.handedBack());
    EXPECT_TRUE(plainKb.handedBack());
    EXPECT_TRUE(lateKb.handedBack());
    EXPECT_EQ(log.count("写入失败,退出开始前都打不开"), 1) << "one write failed in all";
    platform::WillTerminate::resetForTesting();
    reopenProcessFences();
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SimModeServe, UnknownIdsAreLoggedAndOnlyKnownOnesServed) {
    testing_support::LogCapture log;
    const auto out = platform::dataDir() / "sim-serve.json";
    SimMode mode({"no-such-board", "kt68", "f87pro"}, out);
    ASSERT_EQ(mode.served().size(), 2u);
    EXPECT_EQ(mode.served()[0].id, "kt68");
    EXPECT_EQ(mode.served()[1].id, "f87pro");
    EXPECT_EQ(mode.hid()->all().size(), 2u) << "one device each, nothing else";
    EXPECT_TRUE(mode.hid()->hasAccess());
    EXPECT_EQ(log.count("[模拟] 不认得的键盘 id「no-such-board」"), 1) << log.text();
    EXPECT_EQ(mode.unknownIds(), std::vector<std::string>{"no-such-board"});
    EXPECT_EQ(log.count("[模拟] 模拟设备模式:只接模拟键盘 kt68(Sonix), f87pro(258A)"), 1)
        << log.text();
    EXPECT_EQ(mode.outPath(), out);
}

// The served devices take and answer reports but remember none: the program
// reads no record, and every frame would pay for one.
TEST(SimModeServe, ServedDevicesKeepNoRecordOfTheirReports) {
    SimMode mode({"k99"}, platform::dataDir() / "sim-norecord.json");
    // The receiver's lighting interface, then its keyboard's key reports.
    ASSERT_EQ(mode.hid()->all().size(), 2u);
    const auto dev = mode.hid()->all().front();
    platform::ScopedHidService use(mode.hid());
    auto h = platform::hidOpen(dev->ref());
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> report(64, 0);
    report[0] = 0x55;
    EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, report), platform::HidResult::ok);
    EXPECT_TRUE(dev->reports().empty());
    ASSERT_NE(mode.served().front().keys, nullptr);
    EXPECT_TRUE(mode.served().front().keys->press(4, true));
    EXPECT_TRUE(mode.hid()->all().back()->reports().empty()) << "nor of the key reports";
}

TEST(SimModeServe, TheStateFileShowsEachBoardAndItsPlayersLastFrame) {
    const auto out = platform::dataDir() / "sim-state.json";
    std::filesystem::remove(out);
    SimMode mode({"kt68", "f87pro"}, out);
    Frame sent(kFrameBytes, 0);
    sent[3] = 200;
    mode.setPlayerLookup([&](const std::string& id) -> std::optional<SimMode::PlayerView> {
        if (id != "kt68") return std::nullopt;
        return SimMode::PlayerView{sent, {1, 2}};
    });
    ASSERT_TRUE(mode.writeState(true));
    const std::string text = readFile(out);
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    ASSERT_TRUE(doc.isObject());
    // Written by hand, in the very layout of a compact QJsonDocument.
    EXPECT_EQ(text, doc.toJson(QJsonDocument::Compact).toStdString());
    EXPECT_TRUE(doc[QStringLiteral("final")].toBool());
    const QJsonArray boards = doc[QStringLiteral("boards")].toArray();
    ASSERT_EQ(boards.size(), 2);
    const QJsonObject kt68 = boards[0].toObject();
    EXPECT_EQ(kt68[QStringLiteral("id")].toString(), QStringLiteral("kt68"));
    EXPECT_EQ(kt68[QStringLiteral("frames")].toInt(), 0);
    EXPECT_FALSE(kt68[QStringLiteral("handedBack")].toBool()) << "never taken over";
    EXPECT_EQ(kt68[QStringLiteral("slotColors")].toArray().size(), int(kFrameBytes));
    const QJsonArray last = kt68[QStringLiteral("lastFrame")].toArray();
    ASSERT_EQ(last.size(), int(kFrameBytes));
    EXPECT_EQ(last[3].toInt(), 200);
    EXPECT_EQ(kt68[QStringLiteral("keySlots")].toArray().size(), 2);
    EXPECT_TRUE(boards[1].toObject()[QStringLiteral("lastFrame")].toArray().isEmpty());

    // Periodic writes say they are not the last one.
    ASSERT_TRUE(mode.writeState());
    EXPECT_FALSE(
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out)))[QStringLiteral("final")]
            .toBool());
}

uint64_t inodeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Readers poll the file every few seconds while most states stand still: a
// periodic write of the state the file already shows keeps that very file.
TEST(SimModeServe, APeriodicWriteOfAnUnchangedStateKeepsTheFile) {
    const auto out = platform::dataDir() / "sim-same.json";
    std::filesystem::remove(out);
    SimMode mode({"kt68"}, out);
    Frame sent(kFrameBytes, 0);
    mode.setPlayerLookup([&](const std::string&) -> std::optional<SimMode::PlayerView> {
        return SimMode::PlayerView{sent, {1}};
    });
    ASSERT_TRUE(mode.writeState());
    const uint64_t first = inodeOf(out);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(mode.writeState());
    EXPECT_EQ(inodeOf(out), first) << "nothing changed";

    sent[3] = 9;
    ASSERT_TRUE(mode.writeState());
    EXPECT_NE(inodeOf(out), first) << "the frame changed";
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out)));
    EXPECT_EQ(doc[QStringLiteral("boards")][0][QStringLiteral("lastFrame")][3].toInt(), 9);

    // The file is written again whenever it is no longer the one written
    // last, though the state stands still.
    const std::string shown = readFile(out);
    const std::vector<std::pair<const char*, std::function<void()>>> touches = {
        {"removed", [&] { std::filesystem::remove(out); }},
        {"replaced",
         [&] {
             const auto other = platform::dataDir() / "sim-same.other";
             std::ofstream(other) << "{}";
             std::filesystem::rename(other, out);
         }},
        {"written to", [&] { std::ofstream(out, std::ios::app) << " "; }},
        {"emptied", [&] { std::ofstream(out, std::ios::trunc).flush(); }},
    };
    for (const auto& [what, touch] : touches) {
        ASSERT_TRUE(mode.writeState());
        touch();
        ASSERT_NE(readFile(out), shown) << what;
        ASSERT_TRUE(mode.writeState()) << what;
        EXPECT_EQ(readFile(out), shown) << what;
    }

    // The last write always goes out.
    ASSERT_TRUE(mode.writeState(true));
    EXPECT_TRUE(
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out)))[QStringLiteral("final")]
            .toBool());
}

// With no board served the file never changes: one write, and no timer that
// wakes the program every two seconds for nothing. Until that write got
// through, the timer tries again.
TEST(SimModeServe, WithNoBoardServedTheFileIsWrittenOnceWithoutATimer) {
    const auto out = platform::dataDir() / "sim-none.json";
    std::filesystem::remove(out);
    SimMode none({"no-such-board"}, out);
    none.startWriting();
    EXPECT_TRUE(none.flushState());
    EXPECT_EQ(readFile(out), R"({"boards":[],"final":false})");
    platform::drainMainQueue();  // the write's outcome reaches this thread
    EXPECT_TRUE(none.findChildren<QTimer*>().isEmpty());

    SimMode blocked({"no-such-board"}, platform::dataDir() / "no-such-folder" / "sim.json");
    blocked.startWriting();
    EXPECT_FALSE(blocked.flushState());
    platform::drainMainQueue();
    EXPECT_EQ(blocked.findChildren<QTimer*>().size(), 1);

    SimMode served({"kt68"}, platform::dataDir() / "sim-served.json");
    served.startWriting();
    EXPECT_EQ(served.findChildren<QTimer*>().size(), 1);
}

// The state is written on the state file's queue, never where it is handed
// in: while the queue is busy the file stays as it was, and the texts handed
// in meanwhile become one write of the newest, which the flush at the end
// waits for.
TEST(SimModeServe, TheStateIsWrittenOnItsQueueTheNewestOfABurstOnce) {
    const auto out = platform::dataDir() / "sim-queued.json";
    std::filesystem::remove(out);
    SimMode mode({"kt68"}, out);
    Frame sent(kFrameBytes, 0);
    mode.setPlayerLookup([&](const std::string&) -> std::optional<SimMode::PlayerView> {
        return SimMode::PlayerView{sent, {1}};
    });
    // The state file's queue is busy until the test lets it go, on every
    // way out of the test.
    const auto gate = std::make_shared<testing_support::Gate>();
    const testing_support::AtExit letGo([gate] { gate->open(); });
    const auto busy = std::make_shared<testing_support::Gate>();
    platform::sharedQueue("ovik.state").async([gate, busy] {
        busy->open();
        (void)gate->wait("the test to free the state queue");
    });
    ASSERT_TRUE(busy->wait("the state queue to take the test's work"));
    std::vector<bool> outcomes;
    std::mutex mu;
    for (int v : {1, 2, 3}) {
        sent[3] = uint8_t(v);
        mode.postState(false, [&](bool ok) {
            std::lock_guard lock(mu);
            outcomes.push_back(ok);
        });
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing written here";
    gate->open();
    ASSERT_TRUE(mode.flushState());
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out)));
    EXPECT_EQ(doc[QStringLiteral("boards")][0][QStringLiteral("lastFrame")][3].toInt(), 3)
        << "the newest text";
    EXPECT_FALSE(doc[QStringLiteral("final")].toBool());
    std::lock_guard lock(mu);
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true})) << "each text heard its write";
}

// The final state waits behind nothing: handed in while a periodic write is
// still queued, it is what the file holds once the quit's write returns.
TEST(SimModeServe, TheFinalWriteIsTheLastWordThoughAPeriodicOneWasQueued) {
    const auto out = platform::dataDir() / "sim-final.json";
    std::filesystem::remove(out);
    SimMode mode({"kt68"}, out);
    const auto gate = std::make_shared<testing_support::Gate>();
    platform::sharedQueue("ovik.state").async([gate] {
        (void)gate->wait("the test to free the state queue");
    });
    mode.postState();
    testing_support::JoinedThread letGo({}, [gate] { gate->open(); });
    ASSERT_TRUE(mode.writeState(true));
    letGo.join();
    ASSERT_TRUE(mode.flushState()) << "nothing queued lands after it";
    EXPECT_TRUE(
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out)))[QStringLiteral("final")]
            .toBool());
}

// Without a lookup of its own the state file shows the served board's lights
// controller: none before one is made, the new one once made, none again
// after it is gone.
TEST(SimModeServe, TheStateFileFollowsTheServedBoardsLightsController) {
    const auto out = platform::dataDir() / "sim-lights.json";
    SimMode mode({"k99"}, out);
    const auto slotsShown = [&] {
        EXPECT_TRUE(mode.writeState());
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out)));
        return doc[QStringLiteral("boards")]
            .toArray()[0]
            .toObject()[QStringLiteral("keySlots")]
            .toArray()
            .size();
    };
    EXPECT_EQ(slotsShown(), 0) << "no controller yet";

    platform::FakeClock clock;
    KeyActivity activity{clock};
    const auto& board = catalog::k99();
    ASSERT_FALSE(board->keys.empty());
    auto lights = Lights::make(board, LightPlayer::Env{&clock, &activity, false});
    EXPECT_EQ(slotsShown(), int(board->keys.size()));
    EXPECT_EQ(slotsShown(), int(board->keys.size())) << "and at the next write too";

    lights.reset();
    EXPECT_EQ(slotsShown(), 0) << "the controller is gone";
    auto again = Lights::make(board, LightPlayer::Env{&clock, &activity, false});
    EXPECT_EQ(slotsShown(), int(board->keys.size())) << "a new one is found";
}

// A frame whose every byte differs from its neighbours, so a colour that
// lands on the wrong slot shows. Slot 0 stays dark.
Frame rampFrame() {
    Frame f(kFrameBytes, 0);
    for (size_t i = 3; i < f.size(); ++i) f[i] = uint8_t(17 + i * 7);
    return f;
}

const sim::SimFamily* familyOf(const std::string& id) {
    for (const auto& f : sim::simFamilies()) {
        if (std::find(f.boardIds.begin(), f.boardIds.end(), id) != f.boardIds.end()) return &f;
    }
    return nullptr;
}

class SimStandsIn : public testing::Test {
  protected:
    SimStandsIn() {
        // A quit an earlier test ran closed the fences that live as long
        // as the process, and no frame would pass them.
        platform::WillTerminate::resetForTesting();
        reopenProcessFences();
        // The NOVA98 receiver scales colours down unless told not to; the
        // comparison below wants the frame as sent.
        platform::settings().set(Nova98Rx::compensationKey, false);
        // The Quattro mixes neighbouring keys into its border LEDs and bends
        // dim colours unless both are switched off; its own tests check the
        // blending.
        platform::settings().set(Mad60Q::blendKey, false);
        platform::settings().set("lights.mad60q.linear", true);
    }
    ~SimStandsIn() override {
        CMK87::resetQuitHookForTesting();
        ByGate::clearForTesting();
        ByModel::resetForTesting();
        G5Model::resetForTesting();
    }
};

TEST_F(SimStandsIn, EveryRegisteredBoardIsFoundDrivenAndHandedBack) {
    std::set<std::string> covered;
    for (const auto& board : lightBoards()) {
        const sim::SimFamily* family = familyOf(board->id);
        if (family == nullptr) continue;
        SCOPED_TRACE(board->id);
        covered.insert(board->id);
        // The G813 and the Corsair boards stream from a sender thread of
        // their own, so a frame is not on the device when send() returns;
        // their catalogue tests drive the same simulated keyboards through
        // that sender.
        if (family->name == "logitech-g813" || family->name == "Corsair") continue;
        ByGate::clearForTesting();
        ByModel::resetForTesting();
        G5Model::resetForTesting();
        FlModel::forgetForTesting();
        auto hid = platform::SimHid::create();
        platform::ScopedHidService use(hid);
        auto kb = family->make(*hid, board->id);
        ASSERT_NE(kb, nullptr);
        ASSERT_TRUE(board->isPresent);
        // The RyGen2 and Omni presence tests never ask a device on their
        // caller's thread: the first question has it asked in the background.
        if (!board->isPresent()) {
            Air108::waitForProbes();
            AuraKb::waitForOmniQueries();
        }
        ASSERT_TRUE(board->isPresent()) << "its presence test finds it";

        auto link = board->makeLink();
        const Frame frame = rampFrame();
        // Some links ask their keyboard a few times before they stream, on
        // the system clock: frames go on until one arrives or the wait's
        // safety net runs out (a bound against a hang, not a measure).
        const auto giveUp = std::chrono::steady_clock::now() + testing_support::kWaitLimit;
        while (kb->frames() == 0 && std::chrono::steady_clock::now() < giveUp) {
            (void)link->send(frame);
            if (kb->frames() == 0) std::this_thread::yield();
        }
        ASSERT_GT(kb->frames(), 0) << "its own link streams to it";
        EXPECT_FALSE(kb->handedBack()) << "taken over";

        const auto shown = kb->slotColors(kFrameSlots);
        ASSERT_EQ(shown.size(), kFrameBytes);
        // The AA 35 receivers and the Wooting boards carry 5-6-5-bit
        // colours: the low bits are lost.
        const bool rgb565 = family->name == "AA 35 接收器" || family->name == "Wooting" ||
                            family->name == "Aurora80";
        const std::array<uint8_t, 3> keep = rgb565 ? std::array<uint8_t, 3>{0xF8, 0xFC, 0xF8}
                                                   : std::array<uint8_t, 3>{255, 255, 255};
        // Links that reshape colours on the way show something else than the
        // frame; their own tests check those colours byte for byte, so here
        // they only have to light the keys.
        static const std::set<std::string> reshaped = {
            "IPI",            // a palette whose depth shrinks with the colours in use
            "SignalRGB",      // the power cap scales every colour down
            "logitech-g610",  // one brightness per key
            "ATK raw HID",    // some boards boost dim rows through a table
            "Keychron",       // keys below half the brightest go dark
            "HP GT06",        // colour groups by k-means, in 5-6-5 bits
            "星闪",           // a red of 0xFE goes out as 0xFD
            "GTS68",          // hue, saturation and value bytes
            "SMART875 VIA",   // one colour for the whole board
        };
        if (reshaped.count(family->name) != 0) {
            bool lit = false;
            for (const KeySlot& key : board->keys) {
                if (key.slot <= 0 || key.slot >= int64_t(kFrameSlots)) continue;
                const size_t at = size_t(key.slot) * 3;
                lit = lit || shown[at] != 0 || shown[at + 1] != 0 || shown[at + 2] != 0;
            }
            EXPECT_TRUE(lit) << "its keys light up";
            link->release();
            continue;
        }
        // The NOVA98 by cable brightens every colour by up to 1.5 times,
        // no channel past 255.
        const bool brightened = board->id == "aula-nova98";
        // The EX60 takes hue, saturation and value bytes: a few steps off
        // in a channel after the round trip.
        const int hsvSlack = family->name == "EX60" ? 4 : 0;
        for (const KeySlot& key : board->keys) {
            if (key.slot <= 0 || key.slot >= int64_t(kFrameSlots)) continue;
            for (size_t c = 0; c < 3; ++c) {
                const size_t at = size_t(key.slot) * 3 + c;
                if (brightened) {
                    ASSERT_GE(shown[at], frame[at]) << "slot " << key.slot << " channel " << c;
                    ASSERT_LE(shown[at], std::min(255.0, frame[at] * 1.5 + 1))
                        << "slot " << key.slot << " channel " << c;
                } else if (hsvSlack > 0) {
                    ASSERT_LE(std::abs(int(shown[at]) - int(frame[at])), hsvSlack)
                        << "slot " << key.slot << " channel " << c;
                } else {
                    ASSERT_EQ(shown[at], frame[at] & keep[c])
                        << "slot " << key.slot << " channel " << c;
                }
            }
        }

        if (board->id == "pmo-p75") {
            // Back from sync mode it takes up its own lighting only once its
            // record is written again: a stop writes it, a release does not.
            link->stopped();
        } else {
            link->release();
        }
        // Software-mode keyboards stay in that mode at release; the player
        // ends the mode once playback has really stopped.
        if (auto ev = EvModes::of(board->id)) ev->endNow("停止灯效");
        if (family->name == "MAD60 HE") {
            // Left in its custom effect at release too; its own effect and
            // per-key table go back when playback stops.
            EXPECT_FALSE(kb->handedBack());
            link->stopped();
        }
        if (family->name == "MCHOSE") {
            // This family never lets go while the program runs; only the
            // process's end closes the receiver.
            EXPECT_FALSE(kb->handedBack());
            for (const auto& dev : hid->all()) dev->closeHandles();
        }
        EXPECT_TRUE(kb->handedBack());
    }
    // One board of every family with a catalogue entry was tried.
    for (const char* id : {"kt68", "f87pro", "ilovbee-b75", "nut87", "yunzii-al98pro-24g"}) {
        EXPECT_TRUE(covered.count(id)) << id;
    }
}

// The MCHOSE boards join the catalogue separately; their simulated devices
// are checked against the link those entries make.
TEST(SimStandsInK99, TheReceiverAndCableSimsTakeTheLinksFramesAndAreNeverLetGo) {
    struct Case {
        const char* id;
        K99Link::Options link;
    };
    const std::vector<Case> cases = {
        {"k99", {.tag = "k99", .unlike = "G87 V2"}},
        {"k99wired", {.pid = 0x2020, .tag = "k99wired"}},
        {"mix87", {.pid = 0x300D, .tag = "mix87"}},
        {"mix87v1", {.vid = 0x41E4, .pid = 0x2122, .tag = "mix87v1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const sim::SimFamily* family = familyOf(c.id);
        ASSERT_NE(family, nullptr);
        auto hid = platform::SimHid::create();
        platform::ScopedHidService use(hid);
        auto kb = family->make(*hid, c.id);
        ASSERT_NE(kb, nullptr);
        K99Link link(c.link);
        const Frame frame = rampFrame();
        ASSERT_TRUE(link.send(frame));
        EXPECT_EQ(kb->frames(), 1);
        EXPECT_EQ(kb->slotColors(kFrameSlots), frame);
        link.release();
        EXPECT_FALSE(kb->handedBack()) << "release writes nothing and keeps the device";
        for (const auto& dev : hid->all()) dev->closeHandles();
        EXPECT_TRUE(kb->handedBack()) << "the process's end lets it go";
    }
}

// The battery query of the program reads both MCHOSE receivers as the real
// ones answer it; a receiver told to keep still costs the three attempts.
TEST(SimStandsInK99, TheReceiversAnswerTheBatteryQuery) {
    struct Case {
        const char* id;
        const char* name;
    };
    for (const Case& c : {Case{"k99", "K99"}, Case{"g87v2rx", "G87 V2"}}) {
        SCOPED_TRACE(c.id);
        platform::FakeClock clock;
        testing_support::FakeLinkTime time{clock};
        auto hid = platform::SimHid::create(clock);
        platform::ScopedHidService use(hid);
        auto board = familyOf(c.id)->make(*hid, c.id);
        auto* rx = dynamic_cast<sim::SimK99*>(board.get());
        ASSERT_NE(rx, nullptr);

        std::vector<Reading> found;
        std::thread([&] { found = Mchose::scan(time); }).join();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.name);
        EXPECT_EQ(found[0].percent, 85);
        EXPECT_EQ(found[0].detail, std::nullopt);
        EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 电量85% 模式0");
        EXPECT_EQ(rx->batteryQueries(), 1);
        EXPECT_EQ(rx->frames(), 0) << "a query is no key frame";
        EXPECT_EQ(rx->shown(0x05), std::vector<uint8_t>{}) << "nor LED bytes";

        rx->setAnswering(false);
        std::thread([&] { found = Mchose::scan(time); }).join();
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 第1次无应答 | 第2次无应答 | 第3次无应答");
        EXPECT_EQ(rx->batteryQueries(), 4);
    }
}

}  // namespace
}  // namespace ovik
