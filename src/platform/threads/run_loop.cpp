#include "platform/threads/run_loop.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/threads/frame_path.h"
#include "platform/threads/main_queue.h"

namespace ovik::platform {

namespace {

// Longest wait with a deadline, some 30 years: the deadline's nanoseconds
// stay far from overflow. A longer one, an infinite one included, has no
// deadline at all and ends only on work or a stop, so a thread that waits
// for nothing else never wakes on its own.
constexpr double kMaxRunSeconds = 1e9;

std::atomic<RunLoop::SleepHook> g_sleepHook{nullptr};

bool onProcessMainThread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

// steady_clock's time, read with the C library's call itself: the library
// call behind steady_clock::now() would be one more page for a thread that
// wakes once a frame with its caches gone.
OVIK_FRAME_PATH std::chrono::steady_clock::time_point monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// The loop's thread sleeps on a word that every post() changes, with the
// futex calls themselves: unlike a condition variable's timed wait, a wait
// that simply runs out costs one call and no wake-up of nobody afterwards,
// which matters to a thread that sleeps out every frame.
// `forever`: no deadline; the sleep ends only on a change of the word.
OVIK_FRAME_PATH void sleepOnWord(std::atomic<uint32_t>& word, uint32_t seen,
                                 std::chrono::steady_clock::time_point deadline, bool forever) {
    // steady_clock is CLOCK_MONOTONIC, the clock of a bitset wait.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // Returns early on a change of the word (or before it sleeps, when the
    // word has moved on already), a signal or the deadline; the caller looks
    // again in every case.
    (void)::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, seen,
                    forever ? nullptr : &at, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void wakeWord(std::atomic<uint32_t>& word) {
    (void)::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
                    nullptr, 0);
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

class ThreadRunLoop final : public RunLoop, public std::enable_shared_from_this<ThreadRunLoop> {
  public:
    explicit ThreadRunLoop(bool isMain) : owner_(std::this_thread::get_id()), isMain_(isMain) {}

    void post(std::function<void()> fn) override {
        if (!fn) return;
        bool wakeMain = false;
        {
            std::lock_guard lock(mu_);
            if (retired_) return;
            queue_.push_back(std::move(fn));
            queued_.store(queue_.size(), std::memory_order_release);
            if (isMain_ && !mainWakePending_) {
                mainWakePending_ = true;
                wakeMain = true;
            }
        }
        wake();
        // The main thread mostly sits in the Qt event loop rather than in
        // runFor(): its posted work must also run from there, as callbacks
        // scheduled on the main run loop do. One wake-up is outstanding at a
        // time, however much is posted.
        if (wakeMain) {
            dispatchMain([weak = weak_from_this()] {
                if (auto loop = weak.lock()) loop->mainWake();
            });
        }
    }

    void postQuiet(std::function<void()> fn) override {
        // The main thread mostly waits in the Qt event loop, which nothing
        // but a post reaches.
        if (isMain_) {
            post(std::move(fn));
            return;
        }
        if (!fn) return;
        std::lock_guard lock(mu_);
        if (retired_) return;
        queue_.push_back(std::move(fn));
        queued_.store(queue_.size(), std::memory_order_release);
    }

    size_t runFor(double seconds) override { return runFor(seconds, nullptr); }

    OVIK_FRAME_PATH size_t runFor(double seconds, const std::function<bool()>& done) override {
        if (std::this_thread::get_id() != owner_) return 0;
        // NaN and anything not above 0 wait for nothing.
        const bool forever = seconds > kMaxRunSeconds;
        const double span = forever || !(seconds > 0) ? 0.0 : seconds;
        const auto deadline =
            monotonicNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(span));
        size_t ran = 0;
        std::unique_lock lock(mu_);
        for (;;) {
            if (stopRequested_) {
                stopRequested_ = false;
                break;
            }
            if (!queue_.empty()) {
                std::function<void()> fn = std::move(queue_.front());
                queue_.pop_front();
                queued_.store(queue_.size(), std::memory_order_release);
                lock.unlock();
                fn();
                fn = nullptr;  // captured state goes before the lock is taken again
                ++ran;
                if (done && done()) break;
                lock.lock();
                continue;
            }
            if (!forever && monotonicNow() >= deadline) break;
            if (done) {
                // Asked without the loop's lock: `done` may post.
                lock.unlock();
                const bool over = done();
                lock.lock();
                if (over) break;
                if (!queue_.empty()) continue;
            }
            // Asleep is announced before the word is read, and a poster
            // changes the word before it looks whether to wake: one of the
            // two always sees the other.
            asleep_.store(true);
            const uint32_t seen = word_.load();
            if (queue_.empty() && !stopRequested_) {
                lock.unlock();
                if (const SleepHook hook = g_sleepHook.load(std::memory_order_acquire)) {
                    hook(forever
                             ? std::numeric_limits<double>::infinity()
                             : std::chrono::duration<double>(deadline - monotonicNow()).count());
                }
                sleepOnWord(word_, seen, deadline, forever);
                lock.lock();
            }
            asleep_.store(false);
        }
        return ran;
    }

    OVIK_FRAME_PATH size_t runPending() override {
        if (std::this_thread::get_id() != owner_) return 0;
        // Every frame asks, and mostly nothing is queued: one load instead
        // of the lock. Work posted just after it waits for the next look.
        if (queued_.load(std::memory_order_acquire) == 0) return 0;
        std::unique_lock lock(mu_);
        // Only what is queued now: work that posts more work cannot keep
        // this call going.
        size_t left = queue_.size();
        size_t ran = 0;
        while (left > 0 && !queue_.empty()) {
            std::function<void()> fn = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_release);
            --left;
            lock.unlock();
            fn();
            fn = nullptr;
            ++ran;
            lock.lock();
        }
        return ran;
    }

    void stop() override {
        {
            std::lock_guard lock(mu_);
            stopRequested_ = true;
        }
        wake();
    }

    // The owning thread ends: nothing will run the loop again, so queued
    // work is dropped and later posts are refused.
    void retire() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mu_);
            retired_ = true;
            dropped.swap(queue_);
            queued_.store(0, std::memory_order_release);
        }
        // Destroyed outside the lock: captured objects may post elsewhere.
        dropped.clear();
    }

  private:
    // After a change under mu_: rouses the owner if it sleeps.
    void wake() {
        word_.fetch_add(1);
        if (asleep_.load()) wakeWord(word_);
    }

    void mainWake() {
        {
            std::lock_guard lock(mu_);
            mainWakePending_ = false;
        }
        // drainMainQueue() may be called on another thread; only the owner
        // runs the loop's work.
        if (std::this_thread::get_id() == owner_) runPending();
    }

    const std::thread::id owner_;
    const bool isMain_;
    std::mutex mu_;  // guards queue_, stopRequested_, retired_, mainWakePending_
    // Changed by every post() and stop(); the owner sleeps on it, telling
    // posters so through asleep_.
    std::atomic<uint32_t> word_{0};
    std::atomic<bool> asleep_{false};
    std::deque<std::function<void()>> queue_;
    std::atomic<size_t> queued_{0};  // queue_.size(), kept under mu_, read without it
    bool stopRequested_ = false;
    bool retired_ = false;
    bool mainWakePending_ = false;
};

struct LoopHolder {
    std::shared_ptr<ThreadRunLoop> loop;
    ~LoopHolder() {
        if (loop) loop->retire();
    }
};

thread_local LoopHolder t_loop;

}  // namespace

RunLoop::SleepHook RunLoop::setSleepHookForTesting(SleepHook hook) {
    return g_sleepHook.exchange(hook);
}

std::shared_ptr<RunLoop> RunLoop::current() {
    if (!t_loop.loop) t_loop.loop = std::make_shared<ThreadRunLoop>(onProcessMainThread());
    return t_loop.loop;
}

}  // namespace ovik::platform
