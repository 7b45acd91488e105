#include "boards/game_eco.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "log/lights_log.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

constexpr const char* kSettingKey = "lights.gameEco";
constexpr double kPollSeconds = 2.0;
constexpr size_t kSamplesKept = 6;  // with the 2 s poll, about 10 s of CPU use
constexpr double kMinSpan = 0.5;    // seconds the samples must span to give a figure

double processCpuSeconds() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1'000'000.0;
}

int onlineCores() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

std::string cpuText(double cpu) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Ovik CPU %.1f%%", cpu);
    return buf;
}

}  // namespace

// ------------------------------------------------------------------ poller

GameEcoPoller::GameEcoPoller(Env env)
    : clock_(env.clock ? *env.clock : platform::Clock::system()),
      env_(std::move(env)),
      gameLink_(env_.gameLink) {}

void GameEcoPoller::setGameLink(std::function<bool()> fn) {
    std::lock_guard g(lk_);
    gameLink_ = std::move(fn);
}

void GameEcoPoller::sampleCpu() {
    const double used = env_.cpuSeconds ? env_.cpuSeconds() : processCpuSeconds();
    const double now = clock_.now();
    std::lock_guard g(lk_);
    if (cores_ == 0 || now - coresAt_ >= kCoresEvery || now < coresAt_) {
        cores_ = std::max(1, env_.cores ? env_.cores() : onlineCores());
        coresAt_ = now;
    }
    const int cores = cores_;
    samples_.push_back({now, used});
    while (samples_.size() > kSamplesKept) samples_.pop_front();
    const Sample& oldest = samples_.front();
    if (now - oldest.time > kMinSpan) {
        cpu_ = (used - oldest.value) / (now - oldest.time) / cores * 100;
    }
}

std::string GameEcoPoller::reason(bool enabled) {
    if (!enabled) return {};
    std::function<bool()> gameLink;
    {
        std::lock_guard g(lk_);
        gameLink = gameLink_;
    }
    if (gameLink && gameLink()) return "游戏联动对局中";

    std::shared_ptr<platform::FrontWindowService> windows =
        env_.windows ? env_.windows : platform::frontWindows();
    const auto front = windows->front();
    // Our own windows (the lights page on a large screen) and the desktop
    // never count.
    const int64_t self = env_.pid != 0 ? env_.pid : int64_t(getpid());
    if (!front || front->pid == self || !front->normal) return {};
    bool covers = front->fullScreen;
    for (const platform::ScreenSize& s : windows->screens()) {
        if (front->width >= s.width && front->height >= s.height) covers = true;
    }
    if (!covers) return {};
    return "全屏窗口 · " + (front->app.empty() ? std::string("?") : front->app);
}

void GameEcoPoller::poll() {
    platform::assertMainThread();
    sampleCpu();
    const bool on = GameEco::enabled();
    const std::string why = reason(on);
    std::string line;
    {
        std::lock_guard g(lk_);
        if (!why.empty()) {
            misses_ = 0;
            if (!active_) {
                active_ = true;
                reason_ = why;
                line = "[游戏降载] 进入游戏降载(" + why + "):灯效约 20 帧/秒、播放线程降优先级;" +
                       cpuText(cpu_);
            }
        } else if (active_) {
            ++misses_;
            if (!on || misses_ >= 2) {
                active_ = false;
                misses_ = 0;
                line = "[游戏降载] 退出游戏降载(" +
                       std::string(on ? "前台不再是全屏窗口" : "开关关了") + ",进入时:" + reason_ +
                       "):灯效恢复原帧率;" + cpuText(cpu_);
            }
        }
    }
    if (!line.empty()) LightsLog::write(std::move(line));
}

OVIK_FRAME_PATH bool GameEcoPoller::active() const {
    return active_.load(std::memory_order_relaxed);
}

double GameEcoPoller::cpu() const {
    std::lock_guard g(lk_);
    return cpu_;
}

double GameEcoPoller::stretch(double interval, double max) const {
    return active() ? std::min(2 * interval, max) : interval;
}

std::string GameEcoPoller::tail() const {
    std::lock_guard g(lk_);
    return ";" + cpuText(cpu_) + (active_ ? ",游戏降载中" : "");
}

// ------------------------------------------------------------------ GameEco

namespace {

// Once: kept out of the frame path's code.
[[gnu::cold]] GameEcoPoller* makePoller() {
    return new GameEcoPoller(GameEcoPoller::Env{});
}

}  // namespace

OVIK_FRAME_PATH GameEcoPoller& GameEco::poller() {
    // Lives as long as the process, like the timer that polls it.
    static GameEcoPoller* p = makePoller();
    return *p;
}

bool GameEco::enabled() {
    return platform::settings().boolean(kSettingKey, true);
}

void GameEco::setEnabled(bool on) {
    platform::assertMainThread();
    platform::settings().set(kSettingKey, on);
    LightsLog::write(std::string("[游戏降载] 游戏时降低灯效占用 → ") + (on ? "开" : "关"));
    poller().poll();
}

namespace {

// The poll runs while frames are made: a program whose boards are all away
// or stopped asks nothing and keeps no timer.
struct Demand {
    std::atomic<bool> allowed{false};  // start() was called
    std::atomic<bool> asked{false};    // a question since the last poll
    std::atomic<bool> running{false};  // the timer runs, or its start is queued
    QTimer* timer = nullptr;           // main thread
    int quiet = 0;                     // polls in a row nobody asked about; main thread
};

Demand& demand() {
    // Never destroyed: player threads ask until the process ends.
    static Demand* const d = new Demand();
    return *d;
}

}  // namespace

void GameEco::pollStep() {
    platform::assertMainThread();
    Demand& d = demand();
    poller().poll();
    if (d.asked.exchange(false, std::memory_order_relaxed)) {
        d.quiet = 0;
        return;
    }
    if (++d.quiet < kQuietPolls) return;
    // The next question starts it again.
    if (d.timer != nullptr) d.timer->stop();
    d.running.store(false, std::memory_order_release);
}

namespace {

void startPolling() {
    Demand& d = demand();
    if (QCoreApplication::instance() == nullptr) {
        d.running.store(false, std::memory_order_release);
        return;
    }
    if (d.timer == nullptr) {
        d.timer = new QTimer(QCoreApplication::instance());
        // On the second, so the poll shares its wake-up with the program's
        // other periodic chores.
        d.timer->setTimerType(Qt::VeryCoarseTimer);
        d.timer->setInterval(int(kPollSeconds * 1000));
        QObject::connect(d.timer, &QTimer::timeout, [] { GameEco::pollStep(); });
    }
    d.quiet = 0;
    d.timer->start();
}

// The first question while the poll is off starts it: kept out of the frame
// path's code.
[[gnu::cold]] void startAsked(Demand& d) {
    // Without an application there is no event loop to run a timer.
    if (QCoreApplication::instance() == nullptr) return;
    if (d.running.exchange(true, std::memory_order_acq_rel)) return;
    platform::dispatchMain([] { startPolling(); });
}

// A question from a frame path: notes it and starts the poll when it is off.
OVIK_FRAME_PATH void asked() {
    Demand& d = demand();
    if (!d.asked.load(std::memory_order_relaxed)) d.asked.store(true, std::memory_order_relaxed);
    if (d.running.load(std::memory_order_acquire) || !d.allowed.load(std::memory_order_relaxed)) {
        return;
    }
    startAsked(d);
}

}  // namespace

void GameEco::start() {
    if (platform::OvikRun::snapshot()) return;
    demand().allowed.store(true, std::memory_order_relaxed);
}

void GameEco::start(std::function<bool()> gameLink) {
    poller().setGameLink(std::move(gameLink));
    start();
}

bool GameEco::polling() {
    platform::assertMainThread();
    const Demand& d = demand();
    return d.timer != nullptr && d.timer->isActive();
}

OVIK_FRAME_PATH bool GameEco::active() {
    asked();
    return poller().active();
}

double GameEco::stretch(double interval, double max) {
    asked();
    return poller().stretch(interval, max);
}

std::string GameEco::tail() {
    return poller().tail();
}

}  // namespace ovik
