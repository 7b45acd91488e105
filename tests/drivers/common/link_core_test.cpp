// The link core every HID family builds on: opening on demand with its gap
// between attempts, one log line per run of failures, removal, the
// statistics line, the hand-back at quit after the player's last write and
// within the deadline whatever another board does, and the sender thread
// where the newest frame wins.
#include "drivers/common/link_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boards/handing_back.h"
#include "drivers/common/io_fail.h"
#include "drivers/driver_log.h"
#include "platform/hid/io_progress.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"
#include "support/deadline.h"
#include "support/gate.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidReportType;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimDevice;
using platform::SimHid;
using platform::SimReport;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kHandBack = 0xBB;
const std::string kOpenFail = "找不到 / 打不开灯光接口";

// Whether a quit's outcome list names the board.
bool has(const std::vector<std::string>& tags, const std::string& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// A door one thread waits at until another opens it; a waiter is let go
// with a failure after kWaitLimit, so a fault fails the test, not hangs it.
using Latch = testing_support::Gate;

// A clock whose sleeps wait while `ready` says no, so a quit's deadline
// cannot pass while the test still holds a board in its write, and which
// stands still until `moves` says so (by default once ready), so the time
// cannot run out while a hand-back thread is still on its way (for one the
// quit is to count done, until the quit's DoneHook told it so: its thread
// may be held up after its last exchange, before it returns). Tells
// waitUntilWaiting() the first time the quit sleeps (it closed every fence
// before). Its waits give up after kWaitLimit with a failure (a write never
// let go, a board never handed back), and from then on its time runs, so a
// quit that went wrong still ends at its budget.
class GatedTime final : public platform::Clock {
  public:
    explicit GatedTime(std::function<bool()> ready, std::function<bool()> moves = {})
        : ready_(std::move(ready)), moves_(moves ? std::move(moves) : ready_) {}
    double now() const override { return clock_.now(); }
    void sleepFor(double s) override {
        std::unique_lock lock(mu_);
        if (!waited_) {
            waited_ = true;
            cv_.notify_all();
        }
        if (!gaveUp_) {
            gaveUp_ = !testing_support::waitOn(
                cv_, lock, [this] { return ready_(); }, "the quit's clock to be let run");
        }
        if (gaveUp_ || moves_()) {
            clock_.advance(s);
            return;
        }
        if (!movesSince_) {
            movesSince_ = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - *movesSince_ > testing_support::kWaitLimit) {
            ADD_FAILURE() << "the quit's clock stood still " << testing_support::kWaitLimit.count()
                          << " s waiting for a hand-back";
            gaveUp_ = true;
        }
        // Standing still, it lets the hand-back threads have the processor
        // rather than spin through the quit's turns.
        lock.unlock();
        std::this_thread::yield();
    }
    void poke() {
        { std::lock_guard lock(mu_); }
        cv_.notify_all();
    }
    // Whether the quit began waiting within the limit.
    bool waitUntilWaiting() {
        std::unique_lock lock(mu_);
        return testing_support::waitOn(
            cv_, lock, [this] { return waited_; }, "the quit to close the fences and wait");
    }

  private:
    std::function<bool()> ready_;
    std::function<bool()> moves_;
    FakeClock clock_;
    std::mutex mu_;  // guards the fields below and the wait on ready_
    std::condition_variable cv_;
    bool waited_ = false;
    bool gaveUp_ = false;
    std::optional<std::chrono::steady_clock::time_point> movesSince_;
};

class LinkCoreTest : public testing::Test {
  protected:
    void SetUp() override { platform::WillTerminate::resetForTesting(); }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    std::shared_ptr<SimDevice> board(uint32_t pid) {
        return hid->add({.vendorId = 0x1234, .productId = pid, .product = "Test board",
                         .usagePage = 0xFF00, .usage = 1, .maxInputReportSize = 8,
                         .maxOutputReportSize = 8});
    }
    // A core on `kb` (any board when null) whose hand-back writes one report.
    std::unique_ptr<LinkCore> core(const std::string& tag, std::shared_ptr<SimDevice> kb,
                                   LinkCore::Hooks extra = {}) {
        LinkCore::Hooks h = std::move(extra);
        h.find = [this, kb] {
            ++finds;
            return kb ? kb->ref() : nullptr;
        };
        if (!h.handBack) {
            h.handBack = [](platform::HidHandle& d) {
                (void)d.setReport(HidReportType::output, 0, Bytes{kHandBack, 0, 0, 0});
            };
        }
        return std::make_unique<LinkCore>(
            LinkCore::Options{.tag = tag, .time = time, .retryGap = 1.0, .openFail = kOpenFail},
            std::move(h));
    }
    // One frame write as a player does it: open, take over, write.
    static bool frame(LinkCore& c, uint8_t first) {
        return c.write([&] {
            if (!c.ensureOpen()) return false;
            c.setTakenOver(true);
            const HidResult r =
                c.dev()->setReport(HidReportType::output, 0, Bytes{first, 1, 2, 3});
            if (r != HidResult::ok) {
                c.sendFailed(r);
                return false;
            }
            return true;
        });
    }
    static std::vector<uint8_t> firsts(const SimDevice& kb) {
        std::vector<uint8_t> out;
        for (const SimReport& r : kb.outputs()) out.push_back(r.bytes.at(0));
        return out;
    }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
    int finds = 0;
};

TEST_F(LinkCoreTest, OpenAttemptsKeepTheirGapAndARunOfFailuresLogsOnce) {
    auto c = core("kb", nullptr);
    const double t0 = clock.now();
    // (seconds after the first attempt, whether this one looks for the device)
    const struct {
        double at;
        bool attempt;
    } cases[] = {{0.0, true},   {0.5, false}, {0.999, false}, {1.0, true},
                 {1.999, false}, {2.0, true},  {2.5, false}};
    int expected = 0;
    for (const auto& k : cases) {
        clock.set(t0 + k.at);
        EXPECT_FALSE(c->write([&] { return c->ensureOpen(); })) << k.at;
        if (k.attempt) ++expected;
        EXPECT_EQ(finds, expected) << k.at;
    }
    EXPECT_EQ(log.count(kOpenFail), 1) << "one line for the whole run of failures";
    EXPECT_FALSE(c->connected());
}

TEST_F(LinkCoreTest, AnExclusiveGapTriesOnlyOnceMoreThanTheGapHasPassed) {
    auto c = std::make_unique<LinkCore>(
        LinkCore::Options{
            .tag = "kb", .time = time, .retryGap = 1.0, .gapExclusive = true, .openFail = kOpenFail},
        LinkCore::Hooks{.find = [this]() -> platform::HidDeviceRef {
            ++finds;
            return nullptr;
        }});
    const double t0 = clock.now();
    const struct {
        double at;
        bool attempt;
    } cases[] = {{0.0, true}, {0.5, false}, {1.0, false}, {1.25, true},
                 {2.25, false}, {2.5, true}, {3.0, false}};
    int expected = 0;
    for (const auto& k : cases) {
        clock.set(t0 + k.at);
        EXPECT_FALSE(c->write([&] { return c->ensureOpen(); })) << k.at;
        if (k.attempt) ++expected;
        EXPECT_EQ(finds, expected) << k.at;
    }
    EXPECT_EQ(log.count(kOpenFail), 1);
}

TEST_F(LinkCoreTest, AHeldBackRetryWaitsItsTimeAndAFreshRunOfFailuresLogsAgain) {
    auto kb = board(0x0001);
    kb->failOpen(true);
    auto c = core("kb", kb);
    EXPECT_FALSE(frame(*c, 1));
    EXPECT_EQ(log.count(kOpenFail), 1);
    kb->failOpen(false);
    const double t = clock.now();
    c->retryAfter(3.0);
    clock.set(t + 2.999);
    EXPECT_FALSE(frame(*c, 1));
    EXPECT_EQ(finds, 1);
    clock.set(t + 3.0);
    EXPECT_TRUE(frame(*c, 1));
    EXPECT_EQ(finds, 2);
    EXPECT_TRUE(c->connected());
    // Open, then lost: the next failures are a new run with a line of their own.
    kb->unplug();
    clock.advance(1.0);
    EXPECT_FALSE(frame(*c, 2));
    clock.advance(1.0);
    EXPECT_FALSE(frame(*c, 3));
    EXPECT_EQ(log.count(kOpenFail), 2);
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1}));
}

TEST_F(LinkCoreTest, AnAttemptTheInterfaceIsBusyForIsSkippedSilentlyAndCountsForTheGap) {
    auto kb = board(0x0009);
    bool busy = true;
    int asked = 0;
    auto c = core("kb", kb, {.mayOpen = [&] {
                                 ++asked;
                                 return !busy;
                             }});
    const double t0 = clock.now();
    EXPECT_FALSE(frame(*c, 1));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(finds, 0) << "a busy interface is not looked for";
    EXPECT_EQ(log.count(kOpenFail), 0) << "busy is no failure to open";
    EXPECT_FALSE(c->connected());
    busy = false;
    clock.set(t0 + 0.999);
    EXPECT_FALSE(frame(*c, 1));
    EXPECT_EQ(asked, 1) << "the skipped attempt keeps its gap";
    clock.set(t0 + 1.0);
    EXPECT_TRUE(frame(*c, 2));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(finds, 1);
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{2}));
}

TEST_F(LinkCoreTest, ARemovedDeviceIsDroppedOnTheOwnersLoopAndNotHandedBack) {
    auto kb = board(0x0002);
    int gone = 0;
    auto c = core("kb", kb, {.gone = [&] { ++gone; }});
    ASSERT_TRUE(frame(*c, 1));
    ASSERT_NE(c->dev(), nullptr);
    kb->unplug();
    platform::RunLoop::current()->runPending();
    EXPECT_EQ(c->dev(), nullptr);
    EXPECT_FALSE(c->connected());
    EXPECT_FALSE(c->takenOver());
    EXPECT_EQ(gone, 1);
    c->quitNow();
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1}));
}

TEST_F(LinkCoreTest, InputReportsReachTheFamilyOnTheOwnersLoop) {
    auto kb = board(0x0003);
    std::vector<Bytes> got;
    auto c = core("kb", kb, {.input = [&](std::span<const uint8_t> r) {
                                 got.emplace_back(r.begin(), r.end());
                             }});
    ASSERT_TRUE(frame(*c, 1));
    kb->pushInput(Bytes{0x01, 0x02});
    EXPECT_TRUE(got.empty()) << "not before the owner's loop runs";
    platform::RunLoop::current()->runPending();
    EXPECT_EQ(got, (std::vector<Bytes>{{0x01, 0x02}}));
}

TEST_F(LinkCoreTest, InPlaceInputRunsOnTheReadingThreadAndAFailedWriteTellsOfALostDevice) {
    auto kb = board(0x000A);
    std::vector<Bytes> got;
    auto c = std::make_unique<LinkCore>(
        LinkCore::Options{.tag = "kb", .time = time, .openFail = kOpenFail, .inputInPlace = true},
        LinkCore::Hooks{.find = [kb] { return kb->ref(); },
                        .input = [&](std::span<const uint8_t> r) {
                            got.emplace_back(r.begin(), r.end());
                        }});
    ASSERT_TRUE(frame(*c, 1));
    kb->pushInput(Bytes{0x05, 0x06});
    EXPECT_EQ(got, (std::vector<Bytes>{{0x05, 0x06}})) << "no run loop had to turn";
    kb->unplug();
    platform::RunLoop::current()->runPending();
    EXPECT_NE(c->dev(), nullptr) << "no removal callback";
    EXPECT_FALSE(frame(*c, 2));
    EXPECT_TRUE(log.has("[kb] 发送失败 ENODEV(设备不在了),断开重连"));
    EXPECT_EQ(c->dev(), nullptr);
    EXPECT_FALSE(c->connected());
}

TEST_F(LinkCoreTest, WithoutTheRemovalWatchInputStaysOnTheLoopAndTheNextWriteTellsOfTheLoss) {
    auto kb = board(0x000D);
    std::vector<Bytes> got;
    int gone = 0;
    auto c = std::make_unique<LinkCore>(
        LinkCore::Options{.tag = "kb", .time = time, .openFail = kOpenFail, .watchRemoval = false},
        LinkCore::Hooks{.find = [kb] { return kb->ref(); },
                        .input = [&](std::span<const uint8_t> r) {
                            got.emplace_back(r.begin(), r.end());
                        },
                        .gone = [&] { ++gone; }});
    ASSERT_TRUE(frame(*c, 1));
    kb->pushInput(Bytes{0x07, 0x08});
    EXPECT_TRUE(got.empty()) << "not before the owner's loop runs";
    platform::RunLoop::current()->runPending();
    EXPECT_EQ(got, (std::vector<Bytes>{{0x07, 0x08}}));
    kb->unplug();
    platform::RunLoop::current()->runPending();
    EXPECT_NE(c->dev(), nullptr) << "no removal callback";
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(gone, 0);
    EXPECT_FALSE(frame(*c, 2));
    EXPECT_TRUE(log.has("[kb] 发送失败 ENODEV(设备不在了),断开重连"));
    EXPECT_EQ(c->dev(), nullptr);
    EXPECT_FALSE(c->connected());
    EXPECT_EQ(gone, 1);
}

TEST_F(LinkCoreTest, AFailedWriteLogsItsErrnoAndDropsTheDevice) {
    auto kb = board(0x0004);
    auto c = core("kb", kb);
    ASSERT_TRUE(frame(*c, 1));
    kb->failWrites(HidResult::error, 1);
    EXPECT_FALSE(frame(*c, 2));
    EXPECT_TRUE(log.has("[kb] 发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_EQ(c->dev(), nullptr);
    EXPECT_FALSE(c->connected());
    EXPECT_EQ(kb->openCount(), 0);
}

TEST_F(LinkCoreTest, AFailedWriteTellsTheErrnoOfItsResult) {
    auto kb = board(0x000A);
    auto c = core("kb", kb);
    const struct {
        HidResult code;
        const char* line;
    } cases[] = {
        {HidResult::notOpen, "[kb] 发送失败 EBADF(没有打开),断开重连"},
        {HidResult::timeout, "[kb] 发送失败 ETIMEDOUT(超时),断开重连"},
        {HidResult::removed, "[kb] 发送失败 ENODEV(设备不在了),断开重连"},
        {HidResult::error, "[kb] 发送失败 EIO(输入输出错误),断开重连"},
        {HidResult::notPermitted, "[kb] 发送失败 EPERM(不允许),断开重连"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        clock.advance(1.0);
        ASSERT_TRUE(frame(*c, 1));
        ASSERT_NE(c->dev(), nullptr);
        (void)c->write([&] {
            c->sendFailed(k.code);
            return false;
        });
        EXPECT_TRUE(log.has(k.line));
        EXPECT_EQ(c->dev(), nullptr);
        EXPECT_FALSE(c->connected());
        EXPECT_EQ(kb->openCount(), 0);
    }
}

TEST_F(LinkCoreTest, AFailureLineAloneLeavesTheDeviceOpenAndSaysWhatTheFamilyAdds) {
    auto kb = board(0x000C);
    auto c = core("kb", kb);
    ASSERT_TRUE(frame(*c, 1));
    const struct {
        std::function<void()> log;
        const char* line;
    } cases[] = {
        {[&] { c->logSendFailed(HidResult::error); }, "[kb] 发送失败 EIO(输入输出错误)"},
        {[&] { c->logSendFailed(HidResult::timeout, LinkCore::kReconnect); },
         "[kb] 发送失败 ETIMEDOUT(超时),断开重连"},
        {[&] { c->logSendFailed(HidResult::removed, ",10 秒后再试", "开始包"); },
         "[kb] 开始包发送失败 ENODEV(设备不在了),10 秒后再试"},
        {[&] { c->logSendFailedBecause("EBADF(没有打开)"); }, "[kb] 发送失败:EBADF(没有打开)"},
        {[&] { c->logSendFailedBecause("EIO(输入输出错误)", LinkCore::kReconnect); },
         "[kb] 发送失败:EIO(输入输出错误),断开重连"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        k.log();
        EXPECT_TRUE(log.has(k.line));
        EXPECT_NE(c->dev(), nullptr) << "the line alone closes nothing";
    }
    EXPECT_EQ(sendFailText(HidResult::notOpen), "发送失败 EBADF(没有打开)");
    EXPECT_EQ(sendFailText(HidResult::error), "发送失败 EIO(输入输出错误)");
}

TEST_F(LinkCoreTest, ARefusedOpenIsClosedAgain) {
    auto kb = board(0x0005);
    auto c = core("kb", kb, {.opened = [](platform::HidHandle&) { return false; }});
    EXPECT_FALSE(frame(*c, 1));
    EXPECT_EQ(c->dev(), nullptr);
    EXPECT_EQ(kb->openCount(), 0);
    EXPECT_EQ(kb->opensEver(), 1);
}

// Begins the quit's hand-back, on a thread of its own, while the player's
// write is held at the keyboard; once the quit waits for that write, runs
// `meanwhile` and lets the write go. Returns once the player and the quit
// both ended. `recorded` is set when the quit counts "kb" handed back.
QuitHandBack::Outcome quitWhileHeld(GatedTime& gate, std::atomic<bool>& recorded, Latch& go,
                                    testing_support::JoinedThread& player,
                                    const std::function<void()>& meanwhile = {}) {
    QuitHandBack::Outcome out;
    testing_support::JoinedThread quit([&] { go.open(); },
                                       [&] {
                                           out = QuitHandBack::run(gate, QuitHandBack::kCap,
                                                                   [&](const std::string& tag) {
                                                                       if (tag != "kb") return;
                                                                       recorded = true;
                                                                       gate.poke();
                                                                   });
                                       });
    EXPECT_TRUE(gate.waitUntilWaiting());
    if (meanwhile) meanwhile();
    go.open();
    player.join();
    quit.join();
    return out;
}

TEST_F(LinkCoreTest, TheQuitHandsBackAfterTheLastWriteWhileNothingWaitsOnALock) {
    auto kb = board(0x0006);
    Latch inWrite, go;
    kb->onOutput([&](SimDevice&, const SimReport& r) {
        if (r.bytes.at(0) != 2) return;
        inWrite.open();
        (void)go.wait("the test to let frame 2 go");  // a keyboard slow to take frame 2
    });
    // The hand-back closes the device last of all, and the quit counts it
    // done once it returned: its time stands still until then.
    std::atomic<bool> handedBack{false};
    std::atomic<bool> recorded{false};
    std::unique_ptr<GatedTime> gate;
    std::unique_ptr<LinkCore> c;
    c = core("kb", kb, {.gone = [&] {
                                 if (!c || !c->quitting()) return;
                                 handedBack = true;
                                 gate->poke();
                             }});
    std::atomic<bool> playerDone{false};
    gate = std::make_unique<GatedTime>([&] { return playerDone.load(); },
                                       [&] { return recorded.load(); });
    bool third = true;
    // Both threads end on every way out: the write is let go first.
    testing_support::JoinedThread player([&] { go.open(); },
                                         [&] {
                                             EXPECT_TRUE(frame(*c, 1));
                                             EXPECT_TRUE(frame(*c, 2));
                                             third = frame(*c, 3);
                                             platform::RunLoop::current()->runPending();
                                             playerDone = true;
                                             gate->poke();
                                         });
    EXPECT_TRUE(inWrite.wait("frame 2 to reach the keyboard"));
    const QuitHandBack::Outcome out = quitWhileHeld(*gate, recorded, go, player, [&] {
        // The quit closed the fence and waits for the write: nothing it
        // holds keeps the player, and nothing the player holds keeps it.
        EXPECT_TRUE(c->quitting());
        EXPECT_TRUE(c->connected());
        EXPECT_FALSE(handedBack.load());
    });
    EXPECT_FALSE(third) << "no frame after the quit began";
    EXPECT_TRUE(out.busy.empty()) << "the write ended before the quit's time ran";
    EXPECT_TRUE(has(out.done, "kb")) << "the quit did not count the hand-back done";
    EXPECT_FALSE(has(out.unfinished, "kb")) << "the quit gave the hand-back up";
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, 2, kHandBack}));
    EXPECT_EQ(kb->openCount(), 0) << "the hand-back closes the device";
    EXPECT_FALSE(c->connected());
}

// A frame of four reports whose first the keyboard holds while the quit
// begins: once that report is through, the rest of the frame is cut (the
// core refuses them before they reach the keyboard), the link's failure
// path says nothing and drops nothing, and the hand-back follows the one
// report that went, on the device still open.
TEST_F(LinkCoreTest, AFrameOnItsWayIsCutAtItsNextReportAndNoFailureIsLogged) {
    auto kb = board(0x000D);
    Latch inWrite, go;
    kb->onOutput([&](SimDevice&, const SimReport& r) {
        if (r.bytes.at(0) != 0x21) return;
        inWrite.open();
        (void)go.wait("the test to let the frame's first report go");
    });
    std::atomic<bool> handedBack{false};
    std::atomic<bool> recorded{false};
    std::unique_ptr<GatedTime> gate;
    std::unique_ptr<LinkCore> c;
    c = core("kb", kb, {.gone = [&] {
                                 if (!c || !c->quitting()) return;
                                 handedBack = true;
                                 gate->poke();
                             }});
    std::atomic<bool> playerDone{false};
    gate = std::make_unique<GatedTime>([&] { return playerDone.load(); },
                                       [&] { return recorded.load(); });
    std::vector<HidResult> results;
    bool wrote = true;
    testing_support::JoinedThread player(
        [&] { go.open(); },
        [&] {
            wrote = c->write([&] {
                if (!c->ensureOpen()) return false;
                c->setTakenOver(true);
                for (uint8_t part = 0; part < 4; ++part) {
                    const HidResult r = c->dev()->setReport(HidReportType::output, 0,
                                                            Bytes{uint8_t(0x21 + part), 1, 2, 3});
                    results.push_back(r);
                    if (r != HidResult::ok) {
                        c->sendFailed(r);
                        return false;
                    }
                }
                return true;
            });
            playerDone = true;
            gate->poke();
        });
    ASSERT_TRUE(inWrite.wait("the frame's first report to reach the keyboard"));
    const QuitHandBack::Outcome out = quitWhileHeld(*gate, recorded, go, player);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(results, (std::vector<HidResult>{HidResult::ok, HidResult::notPermitted}));
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{0x21, kHandBack}));
    EXPECT_TRUE(has(out.done, "kb"));
    EXPECT_TRUE(out.busy.empty());
    EXPECT_TRUE(handedBack.load());
    EXPECT_EQ(log.count("发送失败"), 0) << "nothing failed: the quit cut the frame";
    EXPECT_EQ(kb->openCount(), 0) << "the hand-back closes the device";
}

// The release of the two tests below: the keyboard marked given back, then
// its two reports, the first of which the keyboard holds; each report's
// result kept, the release ending at the first that fails.
constexpr uint8_t kGiveBack = 0xB1;
constexpr uint8_t kOwnLights = 0xB2;

bool giveBackInTwo(LinkCore& c, std::vector<HidResult>& results) {
    return c.write([&] {
        c.setTakenOver(false);
        for (const uint8_t first : {kGiveBack, kOwnLights}) {
            const HidResult r = c.dev()->setReport(HidReportType::output, 0, Bytes{first, 0, 0, 0});
            results.push_back(r);
            if (r != HidResult::ok) return false;
        }
        c.drop();
        return true;
    });
}

// A release on the player's thread (a stop, an idle pause) whose family
// marks the keyboard given back first and then writes its two reports; the
// keyboard holds the first while the quit begins. The release is the
// keyboard's hand-back: the quit lets its second report go instead of
// cutting it, so the keyboard ends on its own lighting, and the quit, which
// finds nothing taken over, writes nothing after it. Cut, the keyboard would
// stay dark on the half-written release with no hand-back to follow.
TEST_F(LinkCoreTest, AReleaseOnItsWayWhenTheQuitBeginsIsLetFinish) {
    auto kb = board(0x0010);
    Latch inRelease, go;
    kb->onOutput([&](SimDevice&, const SimReport& r) {
        if (r.bytes.at(0) != kGiveBack) return;
        inRelease.open();
        (void)go.wait("the test to let the release's first report go");
    });
    std::atomic<bool> recorded{false};
    std::atomic<bool> playerDone{false};
    std::unique_ptr<LinkCore> c = core("kb", kb);
    GatedTime gate([&] { return playerDone.load(); }, [&] { return recorded.load(); });
    std::vector<HidResult> results;
    bool released = false;
    testing_support::JoinedThread player(
        [&] { go.open(); },
        [&] {
            EXPECT_TRUE(frame(*c, 1));
            // As the player makes every release and stop.
            const HandingBack releasing;
            released = giveBackInTwo(*c, results);
            playerDone = true;
            gate.poke();
        });
    ASSERT_TRUE(inRelease.wait("the release's first report to reach the keyboard"));
    const QuitHandBack::Outcome out = quitWhileHeld(gate, recorded, go, player);
    EXPECT_TRUE(released);
    EXPECT_EQ(results, (std::vector<HidResult>{HidResult::ok, HidResult::ok}));
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, kGiveBack, kOwnLights}));
    EXPECT_TRUE(has(out.done, "kb"));
    EXPECT_TRUE(out.busy.empty());
    EXPECT_TRUE(out.unfinished.empty());
    EXPECT_EQ(kb->openCount(), 0);
}

// The same through a link's sender: the player's release asks the sender
// for its hand-back, whose first report the keyboard holds while the quit
// begins. The sender's quit finds that hand-back on its way and counts on
// it, so it must go out whole: cut, the keyboard would stay on half a
// release and the sender would end without another.
TEST_F(LinkCoreTest, ASendersReleaseOnItsWayWhenTheQuitBeginsIsLetFinish) {
    auto kb = board(0x0011);
    Latch inRelease, go;
    kb->onOutput([&](SimDevice&, const SimReport& r) {
        if (r.bytes.at(0) != kGiveBack) return;
        inRelease.open();
        (void)go.wait("the test to let the release's first report go");
    });
    std::atomic<bool> recorded{false};
    std::atomic<bool> released{false};
    std::unique_ptr<LinkSender> sender;
    std::unique_ptr<LinkCore> c = core("kb", kb, {.quit = [&] { sender->quit(); }});
    std::vector<HidResult> results;  // the sender's alone until it ended
    sender = std::make_unique<LinkSender>(
        "test.send",
        LinkSender::Work{.frame = [&](const Frame& f) { (void)frame(*c, f.at(0)); },
                         .idle = {},
                         .handBack = [&] {
                             (void)giveBackInTwo(*c, results);
                         }});
    Frame f(kFrameBytes, 0);
    f[0] = 1;
    ASSERT_TRUE(sender->send(f));
    ASSERT_TRUE(sender->waitIdle());
    GatedTime gate([&] { return released.load(); }, [&] { return recorded.load(); });
    testing_support::JoinedThread player([&] { go.open(); },
                                         [&] {
                                             sender->release();
                                             released = true;
                                             gate.poke();
                                         });
    ASSERT_TRUE(inRelease.wait("the release's first report to reach the keyboard"));
    const QuitHandBack::Outcome out = quitWhileHeld(gate, recorded, go, player);
    sender->stop();
    EXPECT_EQ(results, (std::vector<HidResult>{HidResult::ok, HidResult::ok}));
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, kGiveBack, kOwnLights}));
    EXPECT_TRUE(has(out.done, "kb"));
    EXPECT_TRUE(out.unfinished.empty());
    EXPECT_EQ(kb->openCount(), 0);
}

// A take-over the quit cuts (its family's quit begins while the device is
// being set up, and its next query is refused): the family refuses the
// device, and the core closes it all the same, so no open handle passes
// for a take-over that never happened.
TEST_F(LinkCoreTest, ADeviceWhoseSettingUpTheQuitCutIsClosed) {
    auto kb = board(0x000F);
    const auto familyQuit = std::make_shared<WriteFence>();
    std::vector<HidResult> asked;
    LinkCore c(LinkCore::Options{.tag = "kb",
                                 .time = time,
                                 .retryGap = 1.0,
                                 .openFail = kOpenFail,
                                 .quitHook = false,
                                 .quitSignal = familyQuit},
               LinkCore::Hooks{.find = [kb] { return kb->ref(); },
                               .opened = [&](platform::HidHandle& h) {
                                   familyQuit->close();  // the family's quit begins
                                   const HidResult r =
                                       h.setReport(HidReportType::output, 0, Bytes{0x51, 0, 0, 0});
                                   asked.push_back(r);
                                   return r == HidResult::ok;
                               }});
    EXPECT_FALSE(c.write([&] { return c.ensureOpen(); }));
    EXPECT_EQ(asked, (std::vector<HidResult>{HidResult::notPermitted}));
    EXPECT_EQ(c.dev(), nullptr);
    EXPECT_EQ(kb->openCount(), 0);
    EXPECT_TRUE(kb->outputs().empty());
    EXPECT_TRUE(c.quitting());
}

// A link whose own sender hands back at quit: the sender's frame on its way
// is cut like any other, while its hand-back, a write that begins after the
// quit did, goes through on the same thread and the same handle.
TEST_F(LinkCoreTest, AWriteThatBeginsAfterTheQuitIsNotCut) {
    auto kb = board(0x000E);
    std::unique_ptr<LinkCore> c;
    std::vector<HidResult> handBack;
    c = core("kb", kb, {.quit = [&] {
                            (void)c->write([&] {
                                for (uint8_t part = 0; part < 2; ++part) {
                                    handBack.push_back(c->dev()->setReport(
                                        HidReportType::output, 0, Bytes{kHandBack, part, 0, 0}));
                                }
                                return true;
                            });
                        }});
    ASSERT_TRUE(frame(*c, 1));
    // The quit begins while a frame is on its way; the frame's next report
    // is cut.
    HidResult cut = HidResult::ok;
    ASSERT_TRUE(c->write([&] {
        platform::WillTerminate::post();
        cut = c->dev()->setReport(HidReportType::output, 0, Bytes{2, 0, 0, 0});
        return true;
    }));
    EXPECT_EQ(cut, HidResult::notPermitted);
    EXPECT_EQ(handBack, (std::vector<HidResult>{HidResult::ok, HidResult::ok}));
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, kHandBack, kHandBack}));
}

// A core that withdrew from the quit (its link is going away) gets no
// hand-back; the quit still hands back every other board.
TEST_F(LinkCoreTest, ACoreThatLeftTheQuitIsNotHandedBack) {
    auto leftKb = board(0x000A);
    auto stayKb = board(0x000B);
    auto left = core("left", leftKb);
    auto stay = core("stay", stayKb);
    ASSERT_TRUE(frame(*left, 1));
    ASSERT_TRUE(frame(*stay, 1));
    left->leaveQuit();
    platform::WillTerminate::post();
    EXPECT_EQ(firsts(*leftKb), (std::vector<uint8_t>{1}));
    EXPECT_EQ(leftKb->openCount(), 1) << "the quit leaves its device alone";
    EXPECT_FALSE(left->quitting());
    EXPECT_EQ(firsts(*stayKb), (std::vector<uint8_t>{1, kHandBack}));
    EXPECT_EQ(stayKb->openCount(), 0);
    left.reset();
    EXPECT_EQ(leftKb->openCount(), 0) << "closed with its core";
}

TEST_F(LinkCoreTest, OneStuckBoardDelaysNoOtherHandBackAndTheQuitEndsAtItsDeadline) {
    auto stuckKb = board(0x0007);
    auto goodKb = board(0x0008);
    Latch stuckEntered, unstick;
    // The stuck board's silence counts from its own exchange: the quit's
    // time stands still until that exchange began too, however late its
    // thread gets the processor.
    std::atomic<bool> stuckBegun{false};
    std::unique_ptr<GatedTime> gate;
    stuckKb->onOutput([&](SimDevice&, const SimReport& r) {
        if (r.bytes.at(0) != kHandBack) return;
        stuckEntered.open();
        stuckBegun = true;
        if (gate) gate->poke();
        (void)unstick.wait(
            "the test to let the stuck hand-back go");  // a keyboard that never takes its hand-back
    });
    std::atomic<bool> goodBack{false};
    auto stuck = core("stuck", stuckKb);
    // Whatever fails, the stuck hand-back is let go before its core goes
    // (the core waits for it).
    testing_support::AtExit letGo([&] { unstick.open(); });
    std::unique_ptr<LinkCore> good;
    good = core("good", goodKb, {.gone = [&] {
                                    if (!good || !good->quitting()) return;
                                    goodBack = true;
                                    gate->poke();
                                }});
    // The good board's hand-back closes its device before it returns: the
    // quit's time stands still until the quit counted it done.
    std::atomic<bool> goodRecorded{false};
    gate = std::make_unique<GatedTime>([&] { return goodBack.load() && stuckBegun.load(); },
                                       [&] { return goodRecorded.load() && stuckBegun.load(); });
    ASSERT_TRUE(frame(*stuck, 1));
    ASSERT_TRUE(frame(*good, 1));
    const double t0 = gate->now();
    const QuitHandBack::Outcome out = QuitHandBack::run(
        *gate, QuitHandBack::kCap, [&](const std::string& tag) {
            if (tag != "good") return;
            goodRecorded = true;
            gate->poke();
        });
    EXPECT_GE(gate->now() - t0, QuitHandBack::kStallWait);
    EXPECT_LT(gate->now() - t0, QuitHandBack::kStallWait + 0.01);
    EXPECT_NE(std::find(out.unfinished.begin(), out.unfinished.end(), "stuck"),
              out.unfinished.end());
    EXPECT_TRUE(out.busy.empty());
    // The good board was handed back and closed while the stuck one hung.
    EXPECT_TRUE(has(out.done, "good")) << "the quit did not count its hand-back done";
    EXPECT_FALSE(has(out.unfinished, "good")) << "the quit gave it up with the stuck one";
    EXPECT_EQ(firsts(*goodKb), (std::vector<uint8_t>{1, kHandBack}));
    EXPECT_EQ(goodKb->openCount(), 0);
    EXPECT_TRUE(stuckEntered.wait("the stuck board's hand-back to begin"));
    EXPECT_TRUE(log.has("[stuck] 退出 Ovik:交还没有及时做完,不再等它;没交还完的下次启动时再交还"));
    unstick.open();
    stuck.reset();  // waits for the hand-back it let go on
    EXPECT_EQ(firsts(*stuckKb), (std::vector<uint8_t>{1, kHandBack}));
}

TEST_F(LinkCoreTest, CoresSharingAFenceAreHandedBackByTheirFamilyAfterTheLastWriteOfEither) {
    auto kbA = board(0x000B);
    auto kbB = board(0x000C);
    const auto fence = std::make_shared<WriteFence>();
    const auto shared = [&](const std::string& tag, const std::shared_ptr<SimDevice>& kb) {
        return std::make_unique<LinkCore>(
            LinkCore::Options{.tag = tag,
                              .time = time,
                              .retryGap = 1.0,
                              .openFail = kOpenFail,
                              .quitHook = false,
                              .fence = fence},
            LinkCore::Hooks{.find = [kb] { return kb->ref(); }});
    };
    auto a = shared("a", kbA);
    auto b = shared("b", kbB);
    Latch inWrite, go;
    kbB->onOutput([&](SimDevice&, const SimReport& r) {
        if (r.bytes.at(0) != 2) return;
        inWrite.open();
        (void)go.wait("the test to let b's frame go");  // b's keyboard slow to take its frame
    });
    std::atomic<bool> familyDone{false};
    std::unique_ptr<GatedTime> gate;
    // The family's one hand-back, to both keyboards on handles of its own.
    const QuitHandBack::Token family = QuitHandBack::enrol("family", fence, [&] {
        for (const auto& kb : {kbA, kbB}) {
            const platform::HidHandleRef h = platform::hidOpen(kb->ref());
            ASSERT_NE(h, nullptr);
            (void)h->setReport(HidReportType::output, 0, Bytes{kHandBack, 0, 0, 0});
            h->close();
        }
        familyDone = true;
        gate->poke();
    });
    std::atomic<bool> playerDone{false};
    // The quit's clock stands still until the quit has recorded the family's
    // hand-back as finished: a hand-back thread held up between its last
    // write and that record must not run the quit's budget out.
    std::atomic<bool> familyRecorded{false};
    gate = std::make_unique<GatedTime>([&] { return playerDone.load(); },
                                       [&] { return familyRecorded.load(); });
    ASSERT_TRUE(frame(*a, 1));
    bool after = true;
    // Both threads end on every way out: b's write is let go first.
    testing_support::JoinedThread player([&] { go.open(); },
                                         [&] {
                                             EXPECT_TRUE(frame(*b, 2));
                                             after = frame(*b, 3);
                                             platform::RunLoop::current()->runPending();
                                             playerDone = true;
                                             gate->poke();
                                         });
    EXPECT_TRUE(inWrite.wait("b's frame to reach its keyboard"));
    QuitHandBack::Outcome out;
    testing_support::JoinedThread quit([&] { go.open(); },
                                       [&] {
                                           out = QuitHandBack::run(*gate, QuitHandBack::kCap,
                                                                   [&](const std::string&) {
                                                                       familyRecorded = true;
                                                                       gate->poke();
                                                                   });
                                       });
    EXPECT_TRUE(gate->waitUntilWaiting());
    // One fence: the quit closed it for both, and waits on b's write alone.
    EXPECT_TRUE(a->quitting());
    EXPECT_TRUE(b->quitting());
    EXPECT_FALSE(frame(*a, 4)) << "a writes nothing once the quit began";
    EXPECT_FALSE(familyDone.load()) << "b is still writing";
    go.open();
    player.join();
    quit.join();
    EXPECT_FALSE(after) << "no frame after the quit began";
    EXPECT_TRUE(out.busy.empty());
    EXPECT_TRUE(out.unfinished.empty());
    EXPECT_EQ(firsts(*kbA), (std::vector<uint8_t>{1, kHandBack}));
    EXPECT_EQ(firsts(*kbB), (std::vector<uint8_t>{2, kHandBack}));
}

TEST_F(LinkCoreTest, AKeyboardNeverTakenOverGetsNoHandBack) {
    auto kb = board(0x0009);
    auto c = core("kb", kb);
    ASSERT_TRUE(c->write([&] { return c->ensureOpen(); }));
    c->quitNow();
    EXPECT_TRUE(kb->outputs().empty());
    EXPECT_EQ(kb->openCount(), 0);
    EXPECT_FALSE(frame(*c, 1));
    EXPECT_TRUE(kb->outputs().empty());
}

TEST_F(LinkCoreTest, AHandBackOwedAfterAFailedWriteReopensTheKeyboardAtQuit) {
    // (the keyboard still shows the link's lighting, opens at quit, reports)
    const struct {
        bool owed;
        int opens;
        std::vector<uint8_t> firsts;
    } cases[] = {{true, 2, {1, kHandBack}}, {false, 1, {1}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.owed);
        platform::WillTerminate::resetForTesting();
        auto kb = board(k.owed ? 0x000A : 0x000B);
        auto c = core("kb", kb, {.owed = [&] { return k.owed; }});
        ASSERT_TRUE(frame(*c, 1));
        kb->failWrites(HidResult::error, 1);
        EXPECT_FALSE(frame(*c, 2));
        ASSERT_EQ(c->dev(), nullptr);
        c->quitNow();
        EXPECT_EQ(kb->opensEver(), k.opens);
        EXPECT_EQ(firsts(*kb), k.firsts);
        EXPECT_EQ(kb->openCount(), 0);
    }
}

// The start-up frame rate: a line when a frame comes 10 s or more after the
// window began, for the first three windows only, and again after a reset.
TEST(FrameRateLines, ThreeWindowsOfTenSecondsGiveALineEachThenSilenceUntilAReset) {
    FrameRateLines r(100.0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.sent(100.0 + i), std::nullopt) << i;
    EXPECT_EQ(r.sent(109.99), std::nullopt) << "the window has not ended";
    EXPECT_EQ(r.sent(110.0), "10 秒统计:发了 11 帧(1.1 帧/秒)");
    EXPECT_EQ(r.sent(115.0), std::nullopt);
    EXPECT_EQ(r.sent(140.0), "10 秒统计:发了 2 帧(0.1 帧/秒)") << "a long window: 2 in 30 s";
    EXPECT_EQ(r.sent(150.0), "10 秒统计:发了 1 帧(0.1 帧/秒)");
    EXPECT_EQ(r.sent(200.0), std::nullopt) << "three lines, then none";
    r.reset(300.0);
    EXPECT_EQ(r.sent(305.0), std::nullopt);
    EXPECT_EQ(r.sent(310.0), "10 秒统计:发了 2 帧(0.2 帧/秒)");
}

// The windows every statistics line counts in: frames and the time per
// write, handed over by the frame that ends a window of 10 s.
TEST(FrameWindows, AWindowEndsWithTheFrameTenSecondsOnAndCountsItsWritesTimes) {
    FrameWindows w(50.0);
    EXPECT_EQ(w.sent(51.0, 2.0), std::nullopt);
    EXPECT_EQ(w.sent(55.0, 8.5), std::nullopt);
    EXPECT_EQ(w.frames(), 2);
    EXPECT_EQ(w.sent(59.999, 1.0), std::nullopt) << "9.999 s: the window runs";
    const auto a = w.sent(60.0, 4.5);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frames, 4);
    EXPECT_DOUBLE_EQ(a->seconds, 10.0);
    EXPECT_DOUBLE_EQ(a->sumMs, 16.0);
    EXPECT_DOUBLE_EQ(a->avgMs(), 4.0);
    EXPECT_DOUBLE_EQ(a->maxMs, 8.5);
    EXPECT_EQ(a->head(), "10 秒统计:发了 4 帧(0.4 帧/秒)");
    EXPECT_EQ(w.frames(), 0) << "the next window counts from nothing";
    // The next window starts at the frame that ended this one, from nothing.
    EXPECT_EQ(w.sent(69.0, 1.0), std::nullopt);
    const auto b = w.sent(75.0, 3.0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->frames, 2);
    EXPECT_DOUBLE_EQ(b->seconds, 15.0);
    EXPECT_DOUBLE_EQ(b->maxMs, 3.0);
    EXPECT_EQ(b->head(), "10 秒统计:发了 2 帧(0.1 帧/秒)");
    // A reset forgets what the window counted.
    EXPECT_EQ(w.sent(76.0, 50.0), std::nullopt);
    w.reset(100.0);
    const auto c = w.sent(110.0, 1.0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->frames, 1);
    EXPECT_DOUBLE_EQ(c->maxMs, 1.0);
}

// A window of the link's own length ends with the first frame that length
// after it began, not a moment sooner.
TEST(FrameWindows, AWindowOfAnotherLengthEndsWithTheFrameThatLengthOn) {
    struct Case {
        double length;
        double lastInside;
    };
    for (const Case c : {Case{5.0, 4.999}, Case{10.0, 9.999}, Case{60.0, 59.999}}) {
        SCOPED_TRACE(c.length);
        FrameWindows w(1000.0, c.length);
        EXPECT_EQ(w.sent(1000.0 + c.lastInside, 1.0), std::nullopt);
        const auto a = w.sent(1000.0 + c.length, 3.0);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->frames, 2);
        EXPECT_DOUBLE_EQ(a->seconds, c.length);
        EXPECT_DOUBLE_EQ(a->maxMs, 3.0);
        EXPECT_EQ(w.sent(1000.0 + c.length + c.lastInside), std::nullopt) << "the next one";
        EXPECT_TRUE(w.sent(1000.0 + 2 * c.length));
    }
}

// A count that starts with the next frame: that frame is the window's first
// and its time the window's start; the windows ended since are numbered.
TEST(FrameWindows, ACountFromTheNextFrameBeginsTheWindowThereAndNumbersTheWindows) {
    FrameWindows w(0.0);
    EXPECT_EQ(w.sent(5.0, 9.0), std::nullopt);
    w.resetAtNextFrame();
    EXPECT_EQ(w.frames(), 0) << "what came before the reset is gone";
    EXPECT_EQ(w.sent(100.0, 2.0), std::nullopt) << "begins the window, however late";
    EXPECT_EQ(w.sent(109.999, 4.0), std::nullopt);
    const auto a = w.sent(110.0, 6.0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frames, 3);
    EXPECT_DOUBLE_EQ(a->seconds, 10.0);
    EXPECT_DOUBLE_EQ(a->avgMs(), 4.0);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(w.ended(), 1);
    const auto b = w.sent(121.0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(b->frames, 1);
    EXPECT_DOUBLE_EQ(b->seconds, 11.0);
    w.reset(200.0);
    EXPECT_EQ(w.ended(), 0);
    const auto c = w.sent(210.0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->index, 0) << "numbered again from the reset";
}

// Frames counted without a look at the end, the end looked at without a
// frame, and a window cut short at a stop.
TEST(FrameWindows, CountDueAndCloseSplitTheFrameFromTheWindowsEnd) {
    FrameWindows w(0.0);
    w.count(1.0);
    w.count(5.0);
    EXPECT_EQ(w.due(9.999), std::nullopt);
    EXPECT_EQ(w.frames(), 2);
    const auto a = w.due(12.0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frames, 2) << "the look at the end counts no frame";
    EXPECT_DOUBLE_EQ(a->seconds, 12.0);
    EXPECT_DOUBLE_EQ(a->maxMs, 5.0);
    EXPECT_EQ(w.due(21.999), std::nullopt) << "the next window runs from 12";
    w.count(2.0);
    const FrameWindows::Window b = w.close(15.0);
    EXPECT_EQ(b.frames, 1);
    EXPECT_DOUBLE_EQ(b.seconds, 3.0);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(w.frames(), 0);
    EXPECT_EQ(w.due(24.999), std::nullopt) << "and after the stop from 15";
    const auto c = w.due(25.0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->frames, 0);
}

// The link's own counts go with the window that ended and start afresh.
TEST(TalliedWindows, TheLinksCountsAreHandedWithTheirWindowAndStartAgain) {
    struct Tally {
        int misses = 0;
        std::vector<double> waits;
    };
    TalliedWindows<Tally> w(0.0, 5.0);
    w.tally().misses += 2;
    w.tally().waits.push_back(1.5);
    EXPECT_EQ(w.sent(4.0), std::nullopt);
    ++w.tally().misses;
    const auto a = w.sent(5.0, 7.0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->window.frames, 2);
    EXPECT_DOUBLE_EQ(a->window.maxMs, 7.0);
    EXPECT_EQ(a->tally.misses, 3);
    EXPECT_EQ(a->tally.waits, (std::vector<double>{1.5}));
    EXPECT_EQ(w.tally().misses, 0);
    EXPECT_TRUE(w.tally().waits.empty());
    ++w.tally().misses;
    EXPECT_EQ(w.due(9.0), std::nullopt);
    const auto b = w.due(10.0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->tally.misses, 1);
    EXPECT_EQ(b->window.index, 1);
    ++w.tally().misses;
    const auto c = w.close(11.0);
    EXPECT_EQ(c.tally.misses, 1);
    EXPECT_EQ(c.window.frames, 0);
    ++w.tally().misses;
    w.reset(20.0);
    EXPECT_EQ(w.tally().misses, 0) << "a reset forgets the counts";
    EXPECT_EQ(w.ended(), 0);
    ++w.tally().misses;
    w.resetAtNextFrame();
    EXPECT_EQ(w.tally().misses, 0);
    EXPECT_EQ(w.sent(30.0), std::nullopt);
    EXPECT_EQ(w.sent(34.999), std::nullopt);
    const auto d = w.sent(35.0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->window.frames, 3);
}

// A link that counts over longer windows gives their length.
TEST(FrameWindows, AWindowOfAGivenLengthEndsWithTheFrameThatLongOn) {
    FrameWindows w(1000.0, 60.0);
    EXPECT_EQ(w.sent(1010.0, 2.0), std::nullopt) << "10 s: no end for a 60 s window";
    EXPECT_EQ(w.sent(1059.99, 7.0), std::nullopt) << "59.99 s: the window runs";
    const auto a = w.sent(1060.0, 3.0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frames, 3);
    EXPECT_DOUBLE_EQ(a->seconds, 60.0);
    EXPECT_DOUBLE_EQ(a->maxMs, 7.0);
    // The next one counts 60 s from there, a reset included.
    EXPECT_EQ(w.sent(1119.0), std::nullopt);
    w.reset(1200.0);
    EXPECT_EQ(w.sent(1259.0), std::nullopt);
    const auto b = w.sent(1260.5, 1.0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->frames, 2);
    EXPECT_DOUBLE_EQ(b->seconds, 60.5);
}

TEST(FrameRateLines, CountHandsTheFirstThreeWindowsAndThenNoneUntilAReset) {
    FrameRateLines r(0.0);
    EXPECT_FALSE(r.finished());
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(r.count(10.0 * k - 5, 2.0), std::nullopt);
        const auto w = r.count(10.0 * k, 4.0);
        ASSERT_TRUE(w) << k;
        EXPECT_EQ(w->frames, 2);
        EXPECT_DOUBLE_EQ(w->avgMs(), 3.0);
    }
    EXPECT_TRUE(r.finished());
    EXPECT_EQ(r.count(45.0), std::nullopt);
    r.reset(50.0);
    EXPECT_FALSE(r.finished());
    const auto w = r.count(60.0, 1.0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->frames, 1) << "nothing counted while finished";
}

TEST_F(LinkCoreTest, AFailedWriteWithARetryGapDropsTheDeviceAndWaitsThatLong) {
    auto kb = board(0x0001);
    auto c = core("t", kb);
    ASSERT_TRUE(frame(*c, 1));
    kb->failWrites(HidResult::error, 1);
    EXPECT_FALSE(c->write([&] {
        const HidResult r = c->dev()->setReport(HidReportType::output, 0, Bytes{2, 1, 2, 3});
        if (r != HidResult::ok) c->sendFailedRetryIn(r, 3);
        return r == HidResult::ok;
    }));
    EXPECT_EQ(log.count("[t] 发送失败 EIO(输入输出错误),停发 3 秒再重连"), 1);
    EXPECT_EQ(c->dev(), nullptr) << "dropped";
    clock.advance(2.9);
    EXPECT_FALSE(frame(*c, 3)) << "no open before 3 s";
    clock.advance(0.2);
    EXPECT_TRUE(frame(*c, 4));
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, 4}));
}

TEST(LinkStats, TheLineComesAtTheEndOfEachWindowSixTimesThenEveryFiveMinutes) {
    const double t0 = 1000;
    LinkStats s(t0);
    s.sent(2);
    s.sent(4);
    s.sent(6);
    s.skipped();
    EXPECT_FALSE(s.due(t0 + 9.999));
    EXPECT_EQ(s.line(t0 + 9.999), "");
    ASSERT_TRUE(s.due(t0 + 10));
    EXPECT_EQ(s.line(t0 + 10, ",回包超时 1"),
              "10 秒统计:发 3 帧(0.3 帧/秒),没变跳过 1,每帧发送耗时 平均 4.0ms 最长 6.0ms,回包超时 1");
    // The counts start again with the new window.
    EXPECT_EQ(s.line(t0 + 20),
              "10 秒统计:发 0 帧(0.0 帧/秒),没变跳过 0,每帧发送耗时 平均 0.0ms 最长 0.0ms");
    for (int i = 3; i <= 6; ++i) EXPECT_NE(s.line(t0 + 10 * i), "") << i;
    // The sixth line was at t0 + 60: the seventh window is silent, and so is
    // every one before five minutes passed since.
    EXPECT_EQ(s.line(t0 + 70), "");
    EXPECT_EQ(s.line(t0 + 359.9), "");
    EXPECT_NE(s.line(t0 + 369.9), "") << "300 s after the last line";
}

TEST(LinkSenderTest, TheNewestFrameWinsWhileAWriteBlocksAndTheHandBackIsTheLastAct) {
    std::mutex mu;  // guards seen and handBacks
    std::vector<uint8_t> seen;
    int handBacks = 0;
    Latch inWrite, go;
    LinkSender sender("test.send",
                      {.frame =
                           [&](const Frame& f) {
                               {
                                   std::lock_guard lock(mu);
                                   seen.push_back(f.at(0));
                               }
                               if (f.at(0) == 1) {
                                   inWrite.open();
                                   (void)go.wait("the test to let frame 1 go");
                               }
                           },
                       .idle = {},
                       .handBack =
                           [&] {
                               std::lock_guard lock(mu);
                               ++handBacks;
                               seen.push_back(kHandBack);
                           }});
    Frame f(kFrameBytes, 0);
    f[0] = 1;
    ASSERT_TRUE(sender.send(f));
    EXPECT_TRUE(inWrite.wait("frame 1 to reach the write"));
    // The sender is in device I/O: the player hands over frames and goes on.
    for (uint8_t n = 2; n <= 4; ++n) {
        f[0] = n;
        EXPECT_TRUE(sender.send(f)) << int(n);
    }
    go.open();
    ASSERT_TRUE(sender.waitIdle());
    sender.quit();
    f[0] = 5;
    EXPECT_FALSE(sender.send(f)) << "no sender after the quit";
    sender.stop();
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 4, kHandBack}));
    EXPECT_EQ(handBacks, 1);
}

TEST(LinkSenderTest, AReleaseHandsBackAndTheNextFrameStartsANewSender) {
    std::mutex mu;  // guards seen
    std::vector<uint8_t> seen;
    LinkSender sender("test.send", {.frame =
                                        [&](const Frame& f) {
                                            std::lock_guard lock(mu);
                                            seen.push_back(f.at(0));
                                        },
                                    .idle = {},
                                    .handBack =
                                        [&] {
                                            std::lock_guard lock(mu);
                                            seen.push_back(kHandBack);
                                        }});
    sender.release();  // nothing taken over: nothing to give back
    Frame f(kFrameBytes, 0);
    f[0] = 1;
    ASSERT_TRUE(sender.send(f));
    ASSERT_TRUE(sender.waitIdle());
    sender.release();
    f[0] = 2;
    ASSERT_TRUE(sender.send(f));
    ASSERT_TRUE(sender.waitIdle());
    sender.stop();
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, kHandBack, 2, kHandBack}));
}

// A link whose sender thread hands the keyboard back at quit: what that
// thread's writes get answered counts for the quit that waits for it, so the
// quit sees the hand-back make progress and does not give it up. A release
// counts for nobody.
TEST(LinkSenderTest, TheQuitsHandBackCountsItsAnsweredWritesForTheQuit) {
    auto hid = SimHid::create();
    const ScopedHidService use(hid);
    const auto kb = hid->add({.vendorId = 0x1234, .productId = 0x0031, .product = "Test board",
                              .usagePage = 0xFF00, .usage = 1, .maxOutputReportSize = 8});
    const platform::HidHandleRef h = platform::hidOpen(kb->ref());
    ASSERT_NE(h, nullptr);
    const auto handBack = [&] {
        for (uint8_t i = 0; i < 3; ++i) {
            (void)h->setReport(HidReportType::output, 0, Bytes{kHandBack, i, 0, 0});
        }
    };
    LinkSender sender("test.send", {.frame = [](const Frame&) {}, .idle = {}, .handBack = handBack});
    const auto counter = platform::IoProgress::make();
    const platform::IoProgress::Scope counted(counter);
    ASSERT_TRUE(sender.send(Frame(kFrameBytes, 0)));
    ASSERT_TRUE(sender.waitIdle());
    sender.release();
    EXPECT_EQ(counter->answered.load(), 0u) << "a release is no quit's business";
    ASSERT_TRUE(sender.send(Frame(kFrameBytes, 0)));
    ASSERT_TRUE(sender.waitIdle());
    sender.quit();
    EXPECT_EQ(counter->answered.load(), 3u) << "the three writes of the quit's hand-back";
    EXPECT_EQ(kb->outputs().size(), 6u);
    sender.stop();
}

}  // namespace
}  // namespace ovik
