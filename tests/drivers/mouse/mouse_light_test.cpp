// The mouse light follower, pass by pass on a fake clock against the
// simulated mouse: sampling and smoothing, which keyboard it follows, the
// switch, the shared receiver's online check, write errors, sleep and wake,
// and the status texts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "drivers/driver_log.h"
#include "drivers/mouse/mouse_link.h"
#include "drivers/mouse/sim/sim_mouse.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/sleep_watch.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"
#include "support/deadline.h"
#include "support/held_latch.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimMouse;
using Rgb = std::array<uint8_t, 3>;

TEST(MouseLightMath, WeightedAverageAndSmoothing) {
    Frame black(kFrameBytes, 0);
    EXPECT_EQ(MouseLight::wavg(black, {0, 1, 2}), (std::array<double, 3>{0, 0, 0}));
    Frame f(kFrameBytes, 0);
    std::vector<int64_t> keys;
    for (int s = 0; s < 20; ++s) {
        keys.push_back(s);
        f[size_t(s) * 3] = f[size_t(s) * 3 + 1] = f[size_t(s) * 3 + 2] = 8;
    }
    f[30] = 255;
    f[31] = f[32] = 0;
    const auto c = MouseLight::wavg(f, keys);
    EXPECT_GT(c[0], 150);
    EXPECT_LT(c[1], 10);
    // Slots beyond the frame are left out.
    EXPECT_EQ(MouseLight::wavg(Frame(6, 255), {0, 1, 2})[0], 255);
    EXPECT_NEAR(MouseLight::smoothK(0.04), 0.45, 1e-12);
    EXPECT_EQ(MouseLight::smoothK(0), 0);
    EXPECT_EQ(MouseLight::smoothK(-1), 0);
    EXPECT_NEAR(MouseLight::smoothK(5), 1 - std::pow(0.55, 25), 1e-12);
}

class MouseLightTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
    std::vector<MouseSource> boards;

    void SetUp() override { MouseLight::setFollow(true); }
    void TearDown() override { platform::settings().remove("mouse.follow"); }

    std::unique_ptr<MouseLight> follower() {
        return std::make_unique<MouseLight>(
            [this] {
                std::vector<MouseLight::Reader> out;
                for (size_t i = 0; i < boards.size(); ++i)
                    out.push_back([this, i] { return boards[i]; });
                return out;
            },
            time, false);
    }
    MouseSource board(const std::string& id, Rgb c, bool live = true) {
        MouseSource s;
        s.id = id;
        s.title = "Board " + id;
        s.live = live;
        s.frame.assign(kFrameBytes, 0);
        for (int k = 0; k < 4; ++k) {
            s.keys.push_back({k, "k", 4, {double(k), 0, 1, 1}});
            std::copy(c.begin(), c.end(), s.frame.begin() + k * 3);
        }
        s.sentAt = clock.now();
        return s;
    }
    // Runs passes, moving the clock by each pass's sleep.
    void run(MouseLight& m, int passes) {
        for (int i = 0; i < passes; ++i) {
            for (auto& b : boards) b.sentAt = clock.now();
            const double s = m.pass();
            if (s < 0) return;
            clock.advance(s);
        }
    }
};

TEST_F(MouseLightTest, FollowsTheFirstPlayingKeyboard) {
    SimMouse mouse(*hid);
    boards = {board("a", {0, 0, 0}, false), board("b", {200, 10, 0}), board("c", {0, 0, 255})};
    auto m = follower();
    m->probe();
    EXPECT_TRUE(m->present());
    run(*m, 1);
    // The first colour is written without smoothing.
    EXPECT_EQ(mouse.color(), (Rgb{200, 10, 0}));
    EXPECT_EQ(mouse.bad(), 0);
    const auto ui = m->ui();
    EXPECT_EQ(ui.conn, "有线");
    EXPECT_EQ(ui.src, "Board b");
    EXPECT_EQ(ui.color, (Rgb{200, 10, 0}));
    // A new colour is approached smoothly, step by step.
    boards[1] = board("b", {0, 0, 200});
    run(*m, 1);
    const Rgb mid = mouse.color();
    EXPECT_LT(mid[2], 200);
    EXPECT_GT(mid[2], 0);
    run(*m, 100);
    EXPECT_EQ(mouse.color(), (Rgb{0, 0, 200}));
    // An unchanged colour is not written again within a second.
    const int n = mouse.colorWrites();
    run(*m, 10);
    EXPECT_LE(mouse.colorWrites(), n + 1);
    EXPECT_TRUE(log.has("[mouse] 打开 0B05:1A66(有线,报告号 0)"));
}

TEST_F(MouseLightTest, StaleFramesSwitchOffAndNoKeyboard) {
    SimMouse mouse(*hid);
    boards = {board("b", {10, 200, 10})};
    auto m = follower();
    m->probe();
    run(*m, 3);
    EXPECT_EQ(mouse.device()->openCount(), 1);
    // The switch off closes at once and the status says so.
    MouseLight::setFollow(false);
    run(*m, 1);
    EXPECT_EQ(mouse.device()->openCount(), 0);
    EXPECT_EQ(m->ui().status, "已关闭，鼠标显示它自己的灯效");
    MouseLight::setFollow(true);
    run(*m, 2);
    EXPECT_EQ(mouse.device()->openCount(), 1);
    // No keyboard playing: after 3 s the device closes.
    boards[0].live = false;
    for (int i = 0; i < 60; ++i) clock.advance(m->pass());
    EXPECT_EQ(mouse.device()->openCount(), 0);
    EXPECT_EQ(m->ui().status, "没有键盘在播放灯效，鼠标停在最后的颜色");
    EXPECT_EQ(log.count("[mouse] 没有键盘在播放,停发"), 1);
}

TEST_F(MouseLightTest, SharedReceiverOnlineCheck) {
    SimMouse mouse(*hid, {.pid = 0x1ACE, .rid = 3, .online = false});
    boards = {board("b", {255, 0, 0})};
    auto m = follower();
    m->probe();
    run(*m, 1);
    EXPECT_EQ(mouse.colorWrites(), 0);
    EXPECT_EQ(m->ui().status, "鼠标在休眠，动一下鼠标唤醒它");
    EXPECT_TRUE(log.has("[mouse] 打开 0B05:1ACE(2.4G 接收器,报告号 3) 型号 KERIS AP"));
    EXPECT_EQ(log.count("[mouse] Omni:鼠标不在线(回包 [4]≠1),先不发"), 1);
    mouse.setOnline(true);
    run(*m, 8);  // asked again after 2 s
    EXPECT_EQ(log.count("[mouse] Omni:鼠标在线"), 1);
    EXPECT_EQ(mouse.color(), (Rgb{255, 0, 0}));
    EXPECT_EQ(mouse.bad(), 0);
}

TEST_F(MouseLightTest, WriteErrorReconnectsAndWakeReopens) {
    SimMouse mouse(*hid);
    boards = {board("b", {0, 255, 0})};
    auto m = follower();
    m->probe();
    run(*m, 1);
    mouse.device()->failWrites(HidResult::error, 1);
    boards[0] = board("b", {255, 255, 255});
    EXPECT_EQ(m->pass(), 2);
    EXPECT_EQ(m->ui().status.rfind("发送出错 发送失败 E", 0), 0u);
    clock.advance(2);
    run(*m, 1);
    EXPECT_EQ(mouse.device()->opensEver(), 2);
    // Sleep stops the writes and closes; wake opens afresh.
    clock.advance(10);
    m->suspend("电脑睡眠");
    EXPECT_EQ(mouse.device()->openCount(), 0);
    EXPECT_EQ(m->pass(), 0.3);
    EXPECT_EQ(m->ui().status, "电脑睡眠中");
    m->woke();
    run(*m, 1);
    EXPECT_EQ(mouse.device()->opensEver(), 3);
    m->shutdown();
    EXPECT_LT(m->pass(), 0);
    EXPECT_EQ(mouse.device()->openCount(), 0);
}

// The machine's sleep and wake reach the follower through the watch: sleep
// stops the writes and closes the mouse at once; the wake reopens it three
// seconds later, its first colour unsmoothed.
TEST_F(MouseLightTest, SleepAndWakeNoticesStopAndReopen) {
    SimMouse mouse(*hid);
    platform::FakeSleepWatch watch;
    std::vector<std::pair<double, std::function<void()>>> later;
    boards = {board("b", {0, 0, 255})};
    auto m = std::make_unique<MouseLight>(
        [this] {
            std::vector<MouseLight::Reader> out;
            for (size_t i = 0; i < boards.size(); ++i)
                out.push_back([this, i] { return boards[i]; });
            return out;
        },
        time, false,
        MouseLight::Notices{.sleep = &watch, .later = [&](double s, std::function<void()> fn) {
                                later.emplace_back(s, std::move(fn));
                            }});
    m->probe();
    run(*m, 3);
    ASSERT_EQ(mouse.device()->openCount(), 1);
    EXPECT_EQ(mouse.color(), (Rgb{0, 0, 255}));

    watch.sleep();
    EXPECT_EQ(mouse.device()->openCount(), 0);
    EXPECT_EQ(m->pass(), 0.3);
    EXPECT_EQ(m->ui().status, "电脑睡眠中");
    EXPECT_TRUE(log.has("[mouse] 电脑睡眠,停发"));

    // Awake, but not yet reopened: that waits for the delayed work.
    watch.wake();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].first, 3.0);
    boards[0] = board("b", {255, 0, 0});
    EXPECT_EQ(m->pass(), 0.3);
    EXPECT_EQ(mouse.device()->opensEver(), 1);
    later[0].second();
    run(*m, 1);
    EXPECT_EQ(mouse.device()->opensEver(), 2);
    EXPECT_EQ(mouse.color(), (Rgb{255, 0, 0}));  // not blended with the blue before sleep

    // Once the follower is gone, the watch's handlers and a wake still
    // waiting do nothing.
    watch.wake();
    m.reset();
    watch.sleep();
    ASSERT_EQ(later.size(), 2u);
    later[1].second();
    EXPECT_EQ(mouse.device()->openCount(), 0);
}

// The follower's own thread on the real clock, each of its rests between
// passes held until the test ends it: the test knows the follower sits
// between two passes, the mouse open and nobody touching it.
class HeldRests final : public LinkTime {
  public:
    double now() const override { return real_->now(); }
    void pace(double seconds) override { real_->pace(seconds); }
    void runLoop(double seconds) override { real_->runLoop(seconds); }
    void sleep(double /*seconds*/) override {
        std::unique_lock l(mu_);
        const int mine = ++entered_;
        cv_.notify_all();
        testing_support::waitOn(
            cv_, l, [&] { return free_ || ended_ >= mine; }, "the test to end a rest");
    }
    // Until the follower has begun its n-th rest.
    bool waitForRest(int n) {
        std::unique_lock l(mu_);
        return testing_support::waitOn(
            cv_, l, [&] { return entered_ >= n; }, "the follower's rest " + std::to_string(n));
    }
    void endOne() {
        std::lock_guard l(mu_);
        ++ended_;
        cv_.notify_all();
    }
    void endAll() {
        std::lock_guard l(mu_);
        free_ = true;
        cv_.notify_all();
    }

  private:
    const std::shared_ptr<LinkTime> real_ = LinkTime::system();
    std::mutex mu_;  // guards entered_, ended_, free_
    std::condition_variable cv_;
    int entered_ = 0;
    int ended_ = 0;
    bool free_ = false;
};

// The machine's sleep is heard on the GUI thread while the follower rests
// between passes with the mouse open: the GUI thread leaves the mouse alone
// (every exchange held, its own counted), and the follower's next pass
// closes it, writing nothing. After the wake the follower opens it afresh.
TEST_F(MouseLightTest, TheSleepLeavesClosingTheMouseToTheFollower) {
    SimMouse mouse(*hid);
    platform::FakeSleepWatch watch;
    std::vector<std::function<void()>> later;
    const auto rests = std::make_shared<HeldRests>();
    auto m = std::make_unique<MouseLight>(
        [rests] {
            return std::vector<MouseLight::Reader>{[rests] {
                MouseSource s;
                s.id = "b";
                s.title = "Board b";
                s.live = true;
                s.frame.assign(kFrameBytes, 0);
                for (int k = 0; k < 4; ++k) {
                    s.keys.push_back({k, "k", 4, {double(k), 0, 1, 1}});
                    s.frame[size_t(k) * 3] = 255;
                }
                s.sentAt = rests->now();
                return s;
            }};
        },
        rests, true,
        MouseLight::Notices{.sleep = &watch, .later = [&](double, std::function<void()> fn) {
                                later.push_back(std::move(fn));
                            }});
    // Lets the follower's rests go before the follower is joined.
    const testing_support::AtExit freeRests([&] { rests->endAll(); });
    m->probe();
    ASSERT_TRUE(rests->waitForRest(1));
    ASSERT_EQ(mouse.device()->openCount(), 1);
    ASSERT_EQ(mouse.colorWrites(), 1);
    EXPECT_EQ(mouse.color(), (Rgb{255, 0, 0}));

    {
        const testing_support::HeldLatch latch(*hid);
        latch->guard(std::this_thread::get_id());
        watch.sleep();
        EXPECT_EQ(latch->guardedHits(), 0u) << latch->firstGuardedHit();
    }
    rests->endOne();
    ASSERT_TRUE(rests->waitForRest(2));
    EXPECT_EQ(mouse.device()->openCount(), 0) << "the follower's pass closed the mouse";
    EXPECT_EQ(mouse.colorWrites(), 1) << "nothing written once the machine sleeps";
    EXPECT_EQ(log.count("[mouse] 电脑睡眠,停发"), 1);
    EXPECT_EQ(m->ui().status, "电脑睡眠中");

    watch.wake();
    ASSERT_EQ(later.size(), 1u);
    later[0]();
    rests->endOne();
    ASSERT_TRUE(rests->waitForRest(3));
    EXPECT_EQ(mouse.device()->opensEver(), 2);
    EXPECT_EQ(mouse.device()->openCount(), 1);
    EXPECT_EQ(mouse.colorWrites(), 2);
}

// A sleep or the quit that comes while a pass is in the middle of a write
// (held there by the latch) returns at once instead of waiting for the
// mouse: the pass writes nothing more, closes the mouse as it ends and says
// why, and the next pass rests or ends.
struct DuringAWrite {
    bool quit;
    const char* line;  // logged once the pass let go; empty: none
    double nextPass;   // what the pass after it answers
};

class MouseLightDuringAWrite : public MouseLightTest,
                               public testing::WithParamInterface<DuringAWrite> {};

TEST_P(MouseLightDuringAWrite, SleepOrQuitDoesNotWaitForTheMouse) {
    const DuringAWrite c = GetParam();
    {
        SimMouse mouse(*hid);
        boards = {board("b", {0, 255, 0})};
        auto m = follower();
        m->probe();
        run(*m, 1);
        ASSERT_EQ(mouse.device()->openCount(), 1);
        const int before = mouse.colorWrites();
        const int said = log.count("停发");

        // Lets go on every way out, before what waits on it goes.
        const testing_support::HeldLatch latch(*hid);
        latch->guard(std::this_thread::get_id());
        boards[0] = board("b", {255, 0, 0});
        testing_support::JoinedThread follower([&] { latch->release(); }, [&] { (void)m->pass(); });
        ASSERT_TRUE(latch->waitForWaiting(1)) << "the pass's write waits on the latch";

        // From a thread of its own, so that a call that waits for the pass
        // fails the test instead of hanging it; its exchanges are counted,
        // not held.
        std::mutex mu;
        std::condition_variable cv;
        bool returned = false;
        testing_support::JoinedThread asker([&] { latch->release(); },
                                            [&] {
                                                latch->guard(std::this_thread::get_id());
                                                if (c.quit) {
                                                    m->shutdown();
                                                } else {
                                                    m->suspend("电脑睡眠");
                                                }
                                                std::lock_guard lock(mu);
                                                returned = true;
                                                cv.notify_all();
                                            });
        bool returnedHeld = false;
        {
            // A safety net, not a measure: the call takes no time at all.
            std::unique_lock lock(mu);
            returnedHeld = cv.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
        }
        const size_t waitedOn = latch->guardedHits();
        const int openDuring = mouse.device()->openCount();
        latch->release();
        asker.join();
        follower.join();
        hid->setLatch(nullptr);

        EXPECT_TRUE(returnedHeld) << "the call waited for the pass's write";
        EXPECT_EQ(waitedOn, 0u) << latch->firstGuardedHit();
        EXPECT_EQ(openDuring, 1) << "the pass still had the mouse";
        EXPECT_EQ(mouse.colorWrites(), before + 1) << "the write on its way went out";
        EXPECT_EQ(mouse.device()->openCount(), 0) << "closed as the pass ended";
        if (*c.line) {
            EXPECT_TRUE(log.has(c.line));
        }
        EXPECT_EQ(log.count("停发") - said, *c.line ? 1 : 0);
        EXPECT_EQ(m->pass(), c.nextPass);
        EXPECT_EQ(mouse.colorWrites(), before + 1) << "nothing written after";
        EXPECT_EQ(mouse.device()->opensEver(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(SleepAndQuit, MouseLightDuringAWrite,
                         testing::Values(DuringAWrite{false, "[mouse] 电脑睡眠,停发", 0.3},
                                         DuringAWrite{true, "", -1}),
                         [](const testing::TestParamInfo<DuringAWrite>& info) {
                             return std::string(info.param.quit ? "quit" : "sleep");
                         });

// The snapshot run mode's sample values: a connected mouse following a
// keyboard, with no device touched.
TEST_F(MouseLightTest, SnapshotFakeShowsAFollowingMouseWithoutADevice) {
    SimMouse mouse(*hid);
    auto m = follower();
    m->snapshotFake();
    EXPECT_TRUE(m->present());
    ASSERT_TRUE(m->presentConn());
    EXPECT_EQ(m->presentConn()->kind, "usb");
    const MouseLight::UI ui = m->ui();
    EXPECT_EQ(ui.conn, "有线");
    EXPECT_EQ(ui.color, (Rgb{0x00, 0xC2, 0xFF}));
    EXPECT_EQ(ui.src, "K99 V3");
    EXPECT_EQ(ui.fps, 60);
    EXPECT_EQ(ui.status, "正在跟随「K99 V3」· 60 帧/秒");
    EXPECT_EQ(mouse.device()->opensEver(), 0);
}

TEST_F(MouseLightTest, NoMouse) {
    auto m = follower();
    m->probe();
    EXPECT_FALSE(m->present());
    EXPECT_EQ(m->ui().status, "没有连接支持的鼠标");
    SimMouse mouse(*hid, {.pid = 0x1A68});
    m->probe();
    EXPECT_TRUE(m->present());
    EXPECT_EQ(m->presentConn()->kind, "rx24");
    EXPECT_TRUE(log.has("[mouse] 找到鼠标 0B05:1A68(2.4G 接收器)"));
    mouse.device()->unplug();
    m->probe();
    EXPECT_TRUE(log.has("[mouse] 鼠标不见了"));
}

}  // namespace
}  // namespace ovik
