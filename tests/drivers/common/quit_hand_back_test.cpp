// The keyboards' hand-back at quit: the write fence the players write
// through, and the quit that closes every fence at once and hands each board
// back after its player's last write, within its budget whatever one board
// does.
#include "drivers/common/quit_hand_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/driver_log.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "support/deadline.h"
#include "support/gate.h"

namespace ovik {
namespace {

using platform::WillTerminate;
using Bytes = std::vector<uint8_t>;

bool has(const std::vector<std::string>& list, const std::string& tag) {
    return std::find(list.begin(), list.end(), tag) != list.end();
}

// A clock that does not move while the boards that can be handed back are
// still being handed back: time passes only once `ready` says so (the quit
// itself has counted them done), so a test sees the same deadline outcome
// however slowly the hand-back threads run. A wait that lasts kWaitLimit
// fails the test and lets the time run from then on, so a quit that went
// wrong still ends at its budget.
class GatedTime final : public platform::Clock {
  public:
    explicit GatedTime(std::function<bool()> ready) : ready_(std::move(ready)) {}
    double now() const override { return clock_.now(); }
    void sleepFor(double s) override {
        std::unique_lock lock(mu_);
        if (!gaveUp_) {
            gaveUp_ = !testing_support::waitOn(
                cv_, lock, [this] { return ready_(); },
                "the hand-backs the quit's clock waits for");
        }
        clock_.advance(s);
    }
    // A hand-back thread changed what `ready` answers.
    void poke() {
        { std::lock_guard lock(mu_); }
        cv_.notify_all();
    }

  private:
    std::function<bool()> ready_;
    platform::FakeClock clock_;
    std::mutex mu_;  // guards gaveUp_ and the wait on ready_
    std::condition_variable cv_;
    bool gaveUp_ = false;
};

// The quit's clock for hand-backs that take their time: it moves only up to
// the end of the earliest exchange a hand-back is waiting on, and on from
// there once that hand-back took the answer, so every hand-back's pace is
// this clock's, however slowly its thread runs. Once let go (every hand-back
// recorded) it moves freely.
class ExchangeTime final : public platform::Clock {
  public:
    static constexpr double kNever = std::numeric_limits<double>::infinity();

    double now() const override { return clock_.now(); }
    void sleepFor(double s) override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] {
            return free_ || steps_ > 0 || (!ends_.empty() && clock_.now() < *ends_.begin());
        });
        if (free_ || ends_.empty()) {
            if (!free_) --steps_;
            clock_.advance(s);
        } else {
            clock_.advance(std::min(s, *ends_.begin() - clock_.now()));
        }
        cv_.notify_all();
    }
    // One sleep of the quit's may pass with no exchange to wait on (the
    // quit's next look, once a writer is through).
    void step() {
        std::lock_guard lock(mu_);
        ++steps_;
        cv_.notify_all();
    }
    // An exchange of a hand-back that takes `seconds` (kNever: one its
    // keyboard never answers); false once the test let go.
    bool exchange(double seconds) {
        std::unique_lock lock(mu_);
        const auto end = ends_.insert(clock_.now() + seconds);
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_ || clock_.now() >= *end; });
        ends_.erase(end);
        return !released_;
    }
    // The quit has every hand-back it waits for: time may run on.
    void letRun() {
        std::lock_guard lock(mu_);
        free_ = true;
        cv_.notify_all();
    }
    // Ends every exchange still waiting (the test is over).
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        free_ = true;
        cv_.notify_all();
    }

  private:
    platform::FakeClock clock_{0.0};
    std::mutex mu_;  // guards ends_, free_, released_, steps_ and the clock's moves
    std::condition_variable cv_;
    std::multiset<double> ends_;
    bool free_ = false;
    bool released_ = false;
    int steps_ = 0;
};

class QuitHandBackTest : public testing::Test {
  protected:
    void SetUp() override { WillTerminate::resetForTesting(); }
    void TearDown() override { WillTerminate::resetForTesting(); }
    testing_support::DriverLog log;
};

TEST(WriteFence, AClosedFenceLetsNoPassOutAndIsIdleOnceThoseOutAreBack) {
    WriteFence fence;
    EXPECT_TRUE(fence.idle());
    {
        const WriteFence::Pass a = fence.enter();
        WriteFence::Pass b = fence.enter();
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        EXPECT_FALSE(fence.idle());
        fence.close();  // never waits for a or b
        EXPECT_TRUE(fence.closed());
        EXPECT_FALSE(fence.enter()) << "no pass once closed";
        EXPECT_FALSE(fence.pass([] { return true; }));
        const WriteFence::Pass moved = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_FALSE(fence.idle()) << "two writes still on their way";
    }
    EXPECT_TRUE(fence.idle());
    EXPECT_TRUE(fence.closed());
    fence.reopenForTesting();
    EXPECT_TRUE(fence.pass([] { return true; }));
}

// The hang this replaces: many players each holding their board's way to the
// keyboard for a whole frame, pacing sleep included, one after another
// without a gap. The quit must still close every fence, and each hand-back
// must come after its own player's last write.
TEST_F(QuitHandBackTest, NineBusyPlayersAreAllHandedBackAfterTheirLastWrite) {
    constexpr int kBoards = 9;
    struct Board {
        std::shared_ptr<WriteFence> fence = std::make_shared<WriteFence>();
        std::atomic<int> writes{0};
        std::atomic<int> writesAtHandBack{-1};
        QuitHandBack::Token token;
        std::thread player;
    };
    std::vector<Board> boards(kBoards);
    std::atomic<bool> stop{false};
    std::atomic<int> playing{0};
    for (int i = 0; i < kBoards; ++i) {
        Board& b = boards[size_t(i)];
        b.token = QuitHandBack::enrol("board-" + std::to_string(i), b.fence,
                                      [&b] { b.writesAtHandBack = b.writes.load(); });
        b.player = std::thread([&b, &stop, &playing] {
            bool counted = false;
            while (!stop) {
                const WriteFence::Pass pass = b.fence->enter();
                if (!pass) continue;
                ++b.writes;
                if (!counted) {
                    counted = true;
                    ++playing;
                }
                // The frame's pacing, inside the write as a link does it.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // Every player is under way before the quit.
    const auto until = std::chrono::steady_clock::now() + testing_support::kWaitLimit;
    while (playing < kBoards && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(playing.load(), kBoards) << "every player got under way";

    const QuitHandBack::Outcome out = QuitHandBack::run(platform::Clock::system());

    stop = true;
    for (Board& b : boards) b.player.join();
    EXPECT_TRUE(out.busy.empty());
    EXPECT_TRUE(out.unfinished.empty());
    for (int i = 0; i < kBoards; ++i) {
        SCOPED_TRACE(i);
        const Board& b = boards[size_t(i)];
        EXPECT_TRUE(has(out.done, "board-" + std::to_string(i)));
        EXPECT_GT(b.writes.load(), 0);
        EXPECT_EQ(b.writesAtHandBack.load(), b.writes.load()) << "a write after the hand-back";
    }
}

// One board whose player's write waits on a report its keyboard never
// answers and one whose hand-back does: the others are handed back all the
// same, the stuck writer's keyboard gets no hand-back mixed into its frame,
// and both are let go once their exchange went unanswered for the stall
// wait, with both named in the log.
TEST_F(QuitHandBackTest, AStuckBoardKeepsNoOtherWaitingAndTheQuitEndsAtItsBudget) {
    auto hid = platform::SimHid::create();
    const platform::ScopedHidService service(hid);
    const auto deaf = hid->add({.vendorId = 0x1234, .productId = 0x0043, .product = "Deaf board",
                                .usagePage = 0xFF00, .usage = 1, .maxOutputReportSize = 8});
    testing_support::Gate writerAsked, letGo;
    std::atomic<int> asking{0};
    // Every report to this keyboard waits until the test is over.
    deaf->setWriteGate([&] {
        ++asking;
        writerAsked.open();
        (void)letGo.wait("the test to let the unanswered reports go");
        return platform::HidResult::timeout;
    });
    const platform::HidHandleRef h = platform::hidOpen(deaf->ref());
    ASSERT_NE(h, nullptr);

    std::atomic<int> handedBack{0};
    std::atomic<bool> stuckWriterHandedBack{false};
    // Hand-backs the quit has recorded as done: a hand-back function that
    // returned is not yet one the quit's outcome holds.
    std::atomic<int> recorded{0};
    GatedTime* timeRef = nullptr;
    GatedTime time([&] { return handedBack == 2 && recorded == 2 && asking == 2; });
    timeRef = &time;

    auto stuckFence = std::make_shared<WriteFence>();
    // Its player's write, inside the fence's pass, waits on its keyboard.
    std::thread writer([&] {
        (void)stuckFence->pass([&] {
            return h->setReport(platform::HidReportType::output, 0, Bytes{1}) ==
                   platform::HidResult::ok;
        });
    });
    ASSERT_TRUE(writerAsked.wait("the stuck player to write"));
    const auto a = QuitHandBack::enrol("fine-a", std::make_shared<WriteFence>(), [&] {
        ++handedBack;
        timeRef->poke();
    });
    const auto stuck =
        QuitHandBack::enrol("stuck-writer", stuckFence, [&] { stuckWriterHandedBack = true; });
    auto hanging = QuitHandBack::enrol("hangs", std::make_shared<WriteFence>(), [&] {
        (void)h->setReport(platform::HidReportType::output, 0, Bytes{2});
    });
    const auto b = QuitHandBack::enrol("fine-b", std::make_shared<WriteFence>(), [&] {
        ++handedBack;
        timeRef->poke();
    });
    // The hanging hand-back's report reaches the keyboard on its own thread.
    std::thread poker([&] {
        const auto until = std::chrono::steady_clock::now() + testing_support::kWaitLimit;
        while (asking < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        time.poke();
    });

    const double began = time.now();
    const QuitHandBack::Outcome out =
        QuitHandBack::run(time, QuitHandBack::kCap, [&](const std::string& tag) {
            // Links earlier tests left enrolled are handed back too.
            if (tag == "fine-a" || tag == "fine-b") ++recorded;
            time.poke();
        });
    poker.join();

    EXPECT_TRUE(has(out.done, "fine-a"));
    EXPECT_TRUE(has(out.done, "fine-b"));
    EXPECT_EQ(out.busy, std::vector<std::string>{"stuck-writer"});
    EXPECT_EQ(out.unfinished, std::vector<std::string>{"hangs"});
    EXPECT_FALSE(stuckWriterHandedBack);
    // It waited for the stall wait and not beyond: one poll step at most.
    EXPECT_GE(time.now() - began, QuitHandBack::kStallWait);
    EXPECT_LT(time.now() - began, QuitHandBack::kStallWait + 0.0015);
    EXPECT_EQ(log.count("[stuck-writer] 退出 Ovik:这块键盘还在写,等不到它停下,这次没有交还;"
                        "下次启动时再交还"),
              1);
    EXPECT_EQ(log.count("[hangs] 退出 Ovik:交还没有及时做完,不再等它;没交还完的下次启动时再交还"),
              1);
    EXPECT_EQ(log.count("拔插"), 0) << "the debt is written at the next start, no replug needed";

    // Letting the unanswered reports end: dropping its enrolment waits for
    // the hanging hand-back.
    letGo.open();
    hanging.reset();
    writer.join();
    EXPECT_TRUE(stuckFence->idle());
}

// A player's write or a hand-back that waits on something other than its
// keyboard (a lock, a sleep) is no silent keyboard: the quit waits for it up
// to the cap, and lets it go there.
TEST_F(QuitHandBackTest, ABoardThatAsksItsKeyboardNothingIsWaitedForUpToTheCap) {
    testing_support::Gate letGo;
    std::atomic<bool> waiting{false};
    GatedTime time([&] { return waiting.load(); });
    auto busyFence = std::make_shared<WriteFence>();
    WriteFence::Pass midFrame = busyFence->enter();  // its player sleeps inside its write
    const auto busy = QuitHandBack::enrol("sleeps-in-frame", busyFence, [] {});
    auto slow = QuitHandBack::enrol("waits-elsewhere", std::make_shared<WriteFence>(), [&] {
        waiting = true;
        time.poke();
        (void)letGo.wait("the test to let the waiting hand-back go");
    });

    const double began = time.now();
    const QuitHandBack::Outcome out = QuitHandBack::run(time, QuitHandBack::kCap);

    EXPECT_EQ(out.busy, std::vector<std::string>{"sleeps-in-frame"});
    EXPECT_TRUE(has(out.unfinished, "waits-elsewhere"));
    EXPECT_GE(time.now() - began, QuitHandBack::kCap);
    EXPECT_LT(time.now() - began, QuitHandBack::kCap + 0.0015);
    letGo.open();
    slow.reset();
    midFrame = WriteFence::Pass();
}

TEST_F(QuitHandBackTest, TheQuitRunsBeforeEveryOtherObserverAndClosesLateFences) {
    std::vector<std::string> order;
    const auto ordinary = WillTerminate::observe([&] { order.push_back("ordinary"); });
    auto fence = std::make_shared<WriteFence>();
    const auto token = QuitHandBack::enrol("board", fence, [&] { order.push_back("hand-back"); });

    WillTerminate::post();

    EXPECT_EQ(order, (std::vector<std::string>{"hand-back", "ordinary"}));
    EXPECT_TRUE(fence->closed());
    // A link made after the quit never writes.
    auto late = std::make_shared<WriteFence>();
    const auto lateToken = QuitHandBack::enrol("late", late, [] {});
    EXPECT_FALSE(late->pass([] { return true; }));
}

TEST_F(QuitHandBackTest, ADroppedEnrolmentIsNotHandedBack) {
    bool called = false;
    auto token = QuitHandBack::enrol("gone", nullptr, [&] { called = true; });
    token.reset();
    const QuitHandBack::Outcome out = QuitHandBack::run(platform::Clock::system());
    EXPECT_FALSE(called);
    EXPECT_FALSE(has(out.done, "gone"));
}

// An enrolment dropped while the thread of an earlier quit's hand-back has
// not yet let go of it (that thread held up just as the quit counts its
// hand-back done): a later quit neither hands it back nor counts it done.
TEST_F(QuitHandBackTest, AnEnrolmentDroppedWhileAnEarlierHandBackThreadEndsIsNoBoardOfTheNextQuit) {
    std::atomic<int> calls{0};
    auto token = QuitHandBack::enrol("withdrawn", nullptr, [&] { ++calls; });
    std::atomic<bool> told{false};
    testing_support::Gate entered, letGo;
    GatedTime first([&] { return told.load(); });
    QuitHandBack::Outcome firstOut;
    testing_support::JoinedThread firstQuit(
        [&] { letGo.open(); },
        [&] {
            firstOut = QuitHandBack::run(first, QuitHandBack::kCap,
                                         [&](const std::string& tag) {
                                             if (tag != "withdrawn") return;
                                             told = true;
                                             first.poke();
                                             entered.open();
                                             // The hand-back's thread, held up here.
                                             (void)letGo.wait("the test to let the first quit end");
                                         });
        });
    ASSERT_TRUE(entered.wait("the first quit to count the board handed back"));
    EXPECT_EQ(calls.load(), 1);
    token.reset();  // its hand-back returned: nothing to wait for

    GatedTime second([] { return true; });
    const QuitHandBack::Outcome out = QuitHandBack::run(second);
    EXPECT_FALSE(has(out.done, "withdrawn")) << "counted done, never handed back";
    EXPECT_FALSE(has(out.unfinished, "withdrawn"));
    EXPECT_EQ(calls.load(), 1);

    letGo.open();
    firstQuit.join();
    EXPECT_TRUE(has(firstOut.done, "withdrawn"));
}

// A player's frame of eight reports through a slow hub, 0.2 s each, on its
// way when the quit begins: the quit waits for it as long as its reports are
// answered, however long the frame takes, and hands the board back after
// its last report.
TEST_F(QuitHandBackTest, APlayersSlowFrameIsWaitedForWhileItsReportsAreAnswered) {
    auto hid = platform::SimHid::create();
    const platform::ScopedHidService service(hid);
    const auto kb = hid->add({.vendorId = 0x1234, .productId = 0x0044, .product = "Slow frame",
                              .usagePage = 0xFF00, .usage = 1, .maxOutputReportSize = 8});
    ExchangeTime time;
    testing_support::Gate writing;
    kb->setWriteGate([&] {
        writing.open();
        return time.exchange(0.2) ? platform::HidResult::ok : platform::HidResult::timeout;
    });
    const platform::HidHandleRef h = platform::hidOpen(kb->ref());
    ASSERT_NE(h, nullptr);
    auto fence = std::make_shared<WriteFence>();
    std::atomic<int> reportsAtHandBack{-1};
    const auto token = QuitHandBack::enrol("slow-frame", fence, [&] {
        reportsAtHandBack = int(kb->outputs().size());
    });
    std::thread player([&] {
        (void)fence->pass([&] {
            for (uint8_t part = 0; part < 8; ++part) {
                if (h->setReport(platform::HidReportType::output, 0, Bytes{0xF0, part}) !=
                    platform::HidResult::ok)
                    return false;
            }
            return true;
        });
        // The quit takes its next look once the frame is through.
        time.step();
    });
    ASSERT_TRUE(writing.wait("the player's frame to reach the keyboard"));

    const double began = time.now();
    const QuitHandBack::Outcome out =
        QuitHandBack::run(time, QuitHandBack::kCap, [&](const std::string& tag) {
            if (tag == "slow-frame") time.letRun();
        });
    const double took = time.now() - began;
    time.release();
    player.join();

    EXPECT_TRUE(has(out.done, "slow-frame"));
    EXPECT_TRUE(out.busy.empty());
    EXPECT_EQ(reportsAtHandBack.load(), 8) << "handed back after the frame's last report";
    EXPECT_GE(took, 8 * 0.2 - 1e-6);
    EXPECT_LT(took, 8 * 0.2 + 0.003);
}

// How long the quit waits for one hand-back whose keyboard answers each
// exchange after `each` seconds: while the answers come, however slowly, and
// no longer once one exchange goes unanswered for QuitHandBack::kStallWait
// or the cap is reached. Each exchange is a report written to a simulated
// keyboard that takes its time inside the transfer, as a slow hub does; its
// answer is what the quit counts.
struct PaceCase {
    const char* name;
    double each;     // seconds every exchange takes
    int answered;    // exchanges answered before the hand-back ends or hangs
    bool hangs;      // then one exchange is never answered
    bool endless;    // exchanges go on until the quit gives up
    bool done;       // the quit counts it handed back
    double elapsed;  // the quit's length on its clock
};

class QuitHandBackPace : public QuitHandBackTest, public testing::WithParamInterface<PaceCase> {};

TEST_P(QuitHandBackPace, WaitsWhileTheKeyboardAnswersAndGivesUpWhenItStops) {
    const PaceCase& c = GetParam();
    auto hid = platform::SimHid::create();
    const platform::ScopedHidService service(hid);
    const auto kb = hid->add({.vendorId = 0x1234, .productId = 0x0042, .product = "Slow board",
                              .usagePage = 0xFF00, .usage = 1, .maxOutputReportSize = 8});
    ExchangeTime time;
    std::atomic<int> asked{0};
    // The keyboard's time, taken inside each write.
    kb->setWriteGate([&] {
        const bool answers = c.endless || asked++ < c.answered;
        return time.exchange(answers ? c.each : ExchangeTime::kNever)
                   ? platform::HidResult::ok
                   : platform::HidResult::timeout;
    });
    const auto token = QuitHandBack::enrol("slow", std::make_shared<WriteFence>(), [&] {
        const platform::HidHandleRef h = platform::hidOpen(kb->ref());
        ASSERT_NE(h, nullptr);
        for (int i = 0; c.endless || i < c.answered + (c.hangs ? 1 : 0); ++i) {
            const uint8_t report[8] = {0xBB, uint8_t(i)};
            if (h->setReport(platform::HidReportType::output, 0, report) !=
                platform::HidResult::ok)
                break;
        }
        h->close();
    });

    const double began = time.now();
    const QuitHandBack::Outcome out =
        QuitHandBack::run(time, QuitHandBack::kCap, [&](const std::string& tag) {
            if (tag == "slow") time.letRun();
        });
    const double took = time.now() - began;
    time.release();

    EXPECT_EQ(has(out.done, "slow"), c.done);
    EXPECT_EQ(has(out.unfinished, "slow"), !c.done);
    EXPECT_GE(took, c.elapsed - 1e-6);
    EXPECT_LT(took, c.elapsed + 0.003);
    EXPECT_EQ(log.count("[slow] 退出 Ovik:交还没有及时做完,不再等它;没交还完的下次启动时再交还"),
              c.done ? 0 : 1);
    if (c.done) {
        EXPECT_EQ(int(kb->outputs().size()), c.answered);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paces, QuitHandBackPace,
    testing::Values(
        // Twenty exchanges of 200 ms, as through a slow hub: all of them.
        PaceCase{"slow_hub", 0.2, 20, false, false, true, 4.0},
        // Answers just inside the stall wait keep it going...
        PaceCase{"just_inside_the_stall_wait", QuitHandBack::kStallWait - 0.01, 3, false, false,
                 true, 3 * (QuitHandBack::kStallWait - 0.01)},
        // ...and an answer just outside it comes too late.
        PaceCase{"just_outside_the_stall_wait", QuitHandBack::kStallWait + 0.01, 3, false, false,
                 false, QuitHandBack::kStallWait},
        // Three answers, then silence: given up that long after the last.
        PaceCase{"stops_answering", 0.2, 3, true, false, false, 0.6 + QuitHandBack::kStallWait},
        // Answers that never end: the cap.
        PaceCase{"never_ends", 0.2, 0, false, true, false, QuitHandBack::kCap}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovik
