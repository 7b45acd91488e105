#include "platform/run_loop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/main_queue.h"

namespace ovik::platform {

namespace {

// Longest single wait; a longer runFor() is simply capped, which keeps the
// deadline arithmetic far from overflow.
constexpr double kMaxRunSeconds = 1e6;

bool onProcessMainThread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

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
            if (isMain_ && !mainWakePending_) {
                mainWakePending_ = true;
                wakeMain = true;
            }
        }
        cv_.notify_all();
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

    size_t runFor(double seconds) override { return runFor(seconds, nullptr); }

    size_t runFor(double seconds, const std::function<bool()>& done) override {
        if (std::this_thread::get_id() != owner_) return 0;
        const double span = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxRunSeconds)
                                                   : (seconds > 0 ? kMaxRunSeconds : 0.0);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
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
                lock.unlock();
                fn();
                fn = nullptr;  // captured state goes before the lock is taken again
                ++ran;
                if (done && done()) break;
                lock.lock();
                continue;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            if (done) {
                // Asked without the loop's lock: `done` may post.
                lock.unlock();
                const bool over = done();
                lock.lock();
                if (over) break;
                if (!queue_.empty()) continue;
            }
            cv_.wait_until(lock, deadline);
        }
        return ran;
    }

    size_t runPending() override {
        if (std::this_thread::get_id() != owner_) return 0;
        std::unique_lock lock(mu_);
        // Only what is queued now: work that posts more work cannot keep
        // this call going.
        size_t left = queue_.size();
        size_t ran = 0;
        while (left > 0 && !queue_.empty()) {
            std::function<void()> fn = std::move(queue_.front());
            queue_.pop_front();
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
        cv_.notify_all();
    }

    // The owning thread ends: nothing will run the loop again, so queued
    // work is dropped and later posts are refused.
    void retire() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mu_);
            retired_ = true;
            dropped.swap(queue_);
        }
        // Destroyed outside the lock: captured objects may post elsewhere.
        dropped.clear();
    }

private:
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
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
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

std::shared_ptr<RunLoop> RunLoop::current() {
    if (!t_loop.loop) t_loop.loop = std::make_shared<ThreadRunLoop>(onProcessMainThread());
    return t_loop.loop;
}

}  // namespace ovik::platform
