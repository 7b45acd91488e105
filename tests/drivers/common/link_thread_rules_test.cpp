// The link core's thread rules, as debug builds check them: the owner thread
// alone opens and drops the device, the device's callbacks run on the
// owner's loop, the quit hands back only after another thread's last write,
// and the GUI thread does no device I/O. Each check reports a use from the
// wrong thread and stays quiet on the right one, on a real core driving a
// simulated keyboard.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drivers/common/link_core.h"
#include "drivers/driver_log.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_check.h"
#include "sim/fake_link_time.h"
#include "support/deadline.h"
#include "support/gate.h"

namespace ovik {
namespace {

using platform::HidReportType;
using platform::HidResult;
using platform::SimDevice;
using platform::SimReport;
using Bytes = std::vector<uint8_t>;
using Rules = std::vector<std::string>;

constexpr uint8_t kHandBack = 0xBB;
const Rules kNone{};

std::mutex g_mu;  // guards g_rules: a sender thread may report too
Rules g_rules;    // the rules broken, in order

// Puts a handler in place that records the broken rules, for its lifetime.
class RecordRules {
  public:
    RecordRules()
        : before_(platform::setThreadCheckFailure([](const char* rule, const platform::CallSite&) {
              std::lock_guard lock(g_mu);
              g_rules.push_back(rule);
          })) {
        std::lock_guard lock(g_mu);
        g_rules.clear();
    }
    ~RecordRules() { (void)platform::setThreadCheckFailure(before_); }
    RecordRules(const RecordRules&) = delete;
    RecordRules& operator=(const RecordRules&) = delete;

    // The rules broken since the last look, which forgets them.
    static Rules take() {
        std::lock_guard lock(g_mu);
        return std::exchange(g_rules, {});
    }

  private:
    platform::ThreadCheckFailure before_;
};

// A thread of the test's own, marked a player's as a board's player marks
// its thread, that runs what it is handed, one job at a time, and lives
// until it goes: the link's owner.
class OwnerThread {
  public:
    OwnerThread() : thread_([this] { loop(); }) {}
    ~OwnerThread() { end(); }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // Runs `job` there and waits until it is done (a failure after the
    // limit).
    bool run(std::function<void()> job) {
        std::unique_lock lock(mu_);
        jobs_.push_back(std::move(job));
        const uint64_t target = ++posted_;
        cv_.notify_all();
        return testing_support::waitOn(
            cv_, lock, [&] { return done_ >= target; }, "the owner thread's job");
    }
    // Hands `job` over without waiting for it.
    void post(std::function<void()> job) {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
        ++posted_;
        cv_.notify_all();
    }
    // Ends the thread after the jobs handed over.
    void end() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    void loop() {
        platform::markPlayerThread();
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            ++done_;
            cv_.notify_all();
        }
    }

    std::mutex mu_;  // guards every field below
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    uint64_t posted_ = 0;
    uint64_t done_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

class LinkThreadRules : public testing::Test {
  protected:
    void SetUp() override {
        if (!platform::kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
        platform::WillTerminate::resetForTesting();
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    std::shared_ptr<SimDevice> board(uint32_t pid) {
        return hid->add({.vendorId = 0x1234,
                         .productId = pid,
                         .product = "Test board",
                         .usagePage = 0xFF00,
                         .usage = 1,
                         .maxInputReportSize = 8,
                         .maxOutputReportSize = 8});
    }
    // A core on `kb` whose hand-back writes one report.
    std::unique_ptr<LinkCore> core(const std::shared_ptr<SimDevice>& kb,
                                   LinkCore::Hooks extra = {}) {
        LinkCore::Hooks h = std::move(extra);
        h.find = [kb] { return kb->ref(); };
        h.handBack = [](platform::HidHandle& d) {
            (void)d.setReport(HidReportType::output, 0, Bytes{kHandBack, 0, 0, 0});
        };
        return std::make_unique<LinkCore>(
            LinkCore::Options{.tag = "kb", .time = time, .retryGap = 1.0, .openFail = "打不开"},
            std::move(h));
    }
    // One frame as a player writes it: open, take over, write.
    static bool frame(LinkCore& c, uint8_t first) {
        return c.write([&] {
            if (!c.ensureOpen()) return false;
            c.setTakenOver(true);
            const HidResult r = c.dev()->setReport(HidReportType::output, 0, Bytes{first, 1, 2, 3});
            if (r != HidResult::ok) c.sendFailed(r);
            return r == HidResult::ok;
        });
    }
    static std::vector<uint8_t> firsts(const SimDevice& kb) {
        std::vector<uint8_t> out;
        for (const SimReport& r : kb.outputs()) out.push_back(r.bytes.at(0));
        return out;
    }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(LinkThreadRules, OnlyTheOwnerThreadOpensAndDropsTheDevice) {
    const RecordRules record;
    auto kb = board(0x0001);
    auto c = core(kb);
    // The test's thread is neither a player's nor a sender's: it owns
    // nothing, and while nothing else does, it may open and drop.
    ASSERT_TRUE(c->write([&] { return c->ensureOpen(); }));
    c->drop();
    EXPECT_EQ(RecordRules::take(), kNone);
    clock.advance(1.0);  // the retry gap
    OwnerThread owner;
    bool ok = false;
    ASSERT_TRUE(owner.run([&] { ok = frame(*c, 1); }));
    ASSERT_TRUE(ok);
    EXPECT_EQ(RecordRules::take(), kNone) << "the first player thread to open owns the device";

    // From the test's thread while the owner lives; the device stays open
    // until the drop, the last of them.
    const struct {
        const char* what;
        std::function<void()> use;
    } wrong[] = {
        {"ensureOpen", [&] { (void)c->write([&] { return c->ensureOpen(); }); }},
        {"openNow", [&] { (void)c->write([&] { return c->openNow(); }); }},
        {"sendFailed",
         [&] {
             (void)c->write([&] {
                 c->sendFailed(HidResult::error);
                 return false;
             });
         }},
    };
    for (const auto& k : wrong) {
        ASSERT_NE(c->dev(), nullptr) << k.what;
        k.use();
        EXPECT_EQ(RecordRules::take(), (Rules{"the link's owner thread"})) << k.what;
    }
    EXPECT_EQ(c->dev(), nullptr) << "the failure line dropped the device";

    // The owner itself: opens again, writes, drops, opens, without a word.
    clock.advance(1.0);
    ASSERT_TRUE(owner.run([&] {
        ok = frame(*c, 2);
        c->drop();
        ok = ok && c->write([&] { return c->openNow(); }) && frame(*c, 3);
    }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(RecordRules::take(), kNone);
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, 2, 3}));

    // Once the owner has ended, the next to open takes over.
    owner.end();
    OwnerThread next;
    ASSERT_TRUE(next.run([&] {
        c->drop();
        ok = c->write([&] { return c->openNow(); }) && frame(*c, 4);
    }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(RecordRules::take(), kNone);
    c->drop();
    EXPECT_EQ(RecordRules::take(), (Rules{"the link's owner thread"})) << "the new owner lives";
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// The sender of a slow link ends after each hand-back and the next frame
// starts another: the new thread takes over the open device from the one
// that ended, and a use from elsewhere while it lives is reported.
TEST_F(LinkThreadRules, ASenderStartedAgainOwnsTheDeviceAfterTheOneThatEnded) {
    const RecordRules record;
    auto kb = board(0x0002);
    auto c = core(kb);
    LinkSender sender("rules.send", {.frame = [&](const Frame& f) { (void)frame(*c, f.at(0)); },
                                     .idle = {},
                                     .handBack =
                                         [&] {
                                             (void)c->write([&] {
                                                 c->setTakenOver(false);
                                                 return true;
                                             });
                                         }});
    Frame f(kFrameBytes, 0);
    f[0] = 1;
    ASSERT_TRUE(sender.send(f));
    ASSERT_TRUE(sender.waitIdle());
    sender.release();
    f[0] = 2;
    ASSERT_TRUE(sender.send(f));  // a new sender thread on the device still open
    ASSERT_TRUE(sender.waitIdle());
    EXPECT_EQ(RecordRules::take(), kNone);
    EXPECT_EQ(kb->opensEver(), 1) << "the device stayed open from one sender to the next";
    // The sender waits for its next frame: the test's thread is no owner.
    c->drop();
    EXPECT_EQ(RecordRules::take(), (Rules{"the link's owner thread"}));
    sender.stop();
    EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, 2}));
}

TEST_F(LinkThreadRules, TheDevicesCallbacksRunOnTheOwnersLoop) {
    const RecordRules record;
    // (whether the owner's loop runs the callback, what the wrong loop reports)
    const struct {
        const char* what;
        bool onOwnersLoop;
        Rules rules;
    } cases[] = {
        {"input on the owner's loop", true, kNone},
        {"input on another loop", false, {"the owner's run loop"}},
        // The removal drops the device as well, which is the owner's to do.
        {"removal on the owner's loop", true, kNone},
        {"removal on another loop", false, {"the owner's run loop", "the link's owner thread"}},
    };
    uint32_t pid = 0x0010;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const bool removal = std::string(k.what).starts_with("removal");
        auto kb = board(pid++);
        std::vector<Bytes> got;
        auto c = core(kb, {.input = [&](std::span<const uint8_t> r) {
                          got.emplace_back(r.begin(), r.end());
                      }});
        OwnerThread owner;
        bool ok = false;
        ASSERT_TRUE(owner.run([&] { ok = frame(*c, 1); }));
        ASSERT_TRUE(ok);
        if (!k.onOwnersLoop) {
            // The family moved the device's callbacks to the test's loop.
            c->handle()->schedule(platform::RunLoop::current());
        }
        if (removal) {
            kb->unplug();
        } else {
            kb->pushInput(Bytes{0x05, 0x06});
        }
        if (k.onOwnersLoop) {
            ASSERT_TRUE(owner.run([] { platform::RunLoop::current()->runPending(); }));
        } else {
            platform::RunLoop::current()->runPending();
        }
        if (removal) {
            EXPECT_EQ(c->dev(), nullptr) << "the removal came through";
        } else {
            EXPECT_EQ(got, (std::vector<Bytes>{{0x05, 0x06}})) << "the input came through";
        }
        EXPECT_EQ(RecordRules::take(), k.rules);
        ASSERT_TRUE(owner.run([&] { c.reset(); }));
    }
}

TEST_F(LinkThreadRules, TheQuitHandsBackOnlyAfterTheLastWriteOfAnotherThread) {
    const RecordRules record;
    // (whether the owner is inside a write as the quit hands back)
    const struct {
        bool ownerWriting;
        Rules rules;
    } cases[] = {{false, kNone}, {true, {"the quit's hand-back after the last write"}}};
    uint32_t pid = 0x0020;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ownerWriting);
        platform::WillTerminate::resetForTesting();
        auto kb = board(pid++);
        auto c = core(kb);
        testing_support::Gate inWrite, go;
        OwnerThread owner;
        const testing_support::AtExit letGo([&] { go.open(); });
        bool ok = false;
        ASSERT_TRUE(owner.run([&] { ok = frame(*c, 1); }));
        ASSERT_TRUE(ok);
        if (k.ownerWriting) {
            // A write that touches no device: it only keeps its pass.
            owner.post([&] {
                (void)c->write([&] {
                    inWrite.open();
                    return go.wait("the test to let the write go");
                });
            });
            ASSERT_TRUE(inWrite.wait("the owner to be inside its write"));
        }
        // The test's thread hands back, as a quit thread does.
        c->quitNow();
        EXPECT_EQ(RecordRules::take(), k.rules);
        EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, kHandBack})) << "handed back all the same";
        EXPECT_EQ(kb->openCount(), 0);
        go.open();
        // After the quit the owner's writes stop at the fence, unreported.
        ASSERT_TRUE(owner.run([&] { ok = frame(*c, 2); }));
        EXPECT_FALSE(ok);
        EXPECT_EQ(RecordRules::take(), kNone);
        EXPECT_EQ(firsts(*kb), (std::vector<uint8_t>{1, kHandBack}));
    }
}

// The GUI thread is the main thread while it runs the Qt event loop; a
// write there ends the process naming the rule, as every broken rule does
// without a handler of a test's own.
TEST_F(LinkThreadRules, TheGuiThreadDoesNoDeviceIo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Inside the event loop, `asPlayer`: whether the main thread stands for
    // a player there, as tests step players on it.
    const auto inEventLoop = [this](bool asPlayer) {
        static int argc = 1;
        static char name[] = "link_thread_rules";
        static char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        auto kb = board(0x0030);
        auto c = core(kb);
        // Outside the event loop the main thread is no GUI thread.
        if (!frame(*c, 1)) std::_Exit(2);
        c->drop();
        clock.advance(1.0);  // the retry gap
        QTimer::singleShot(0, &app, [&] {
            std::optional<platform::PlayerThreadScope> player;
            if (asPlayer) player.emplace();
            const bool ok = frame(*c, 2);
            c->drop();
            QCoreApplication::exit(ok ? 0 : 3);
        });
        std::_Exit(QCoreApplication::exec());
    };
    EXPECT_DEATH(inEventLoop(false), "called off its thread \\(off the GUI thread\\)");
    EXPECT_EXIT(inEventLoop(true), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovik
