#include "platform/threads/serial_queue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "platform/threads/thread_util.h"

namespace ovik::platform {

namespace {
// The longest single wait of the worker, far from any overflow.
constexpr double kMaxWait = 86400.0;
}  // namespace

SerialQueue::SerialQueue(std::string label, Clock& clock)
    : label_(std::move(label)), clock_(clock) {
    // The id is stored before the thread can run any work, so isCurrent()
    // is right from the first item on.
    std::unique_lock lock(mu_);
    worker_ = std::thread([this] { run(); });
    workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mu_);
        if (state_ == State::Running) state_ = State::Draining;
        promoteDueLocked();
    }
    cv_.notify_all();
    // Never destroyed by its own work (see the header): joining would wait
    // for ourselves.
    if (worker_.joinable()) worker_.join();
}

void SerialQueue::promoteDueLocked() {
    // The clock is asked only when delayed work waits: an idle queue that
    // outlives the clock at process exit never touches it.
    if (!delayed_.empty()) promoteDueLocked(clock_.now());
}

void SerialQueue::promoteDueLocked(double now) {
    auto firstNotDue = std::find_if(delayed_.begin(), delayed_.end(),
                                    [now](const Delayed& d) { return d.due > now; });
    for (auto it = delayed_.begin(); it != firstNotDue; ++it) ready_.push_back(std::move(it->fn));
    delayed_.erase(delayed_.begin(), firstNotDue);
}

void SerialQueue::async(std::function<void()> fn) {
    if (!fn) return;
    {
        std::lock_guard lock(mu_);
        if (state_ != State::Running) return;
        promoteDueLocked();
        ready_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

bool SerialQueue::sync(std::function<void()> fn) {
    if (!fn) return false;
    if (isCurrent()) {
        if (state() != State::Running) return false;
        fn();
        return true;
    }
    std::mutex doneMu;  // guards done
    std::condition_variable doneCv;
    bool done = false;
    {
        std::lock_guard lock(mu_);
        if (state_ != State::Running) return false;
        promoteDueLocked();
        // Work accepted while running always runs: destruction drains.
        ready_.push_back([&fn, &doneMu, &doneCv, &done] {
            fn();
            std::lock_guard l(doneMu);
            done = true;
            doneCv.notify_all();
        });
    }
    cv_.notify_all();
    std::unique_lock l(doneMu);
    doneCv.wait(l, [&] { return done; });
    return true;
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> fn) {
    if (!fn) return;
    {
        std::lock_guard lock(mu_);
        if (state_ != State::Running) return;
        const double now = clock_.now();
        promoteDueLocked(now);
        const double wait = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
        Delayed d{now + wait, std::move(fn)};
        // After every item due at the same time: equal times keep submission order.
        auto pos =
            std::upper_bound(delayed_.begin(), delayed_.end(), d,
                             [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
        delayed_.insert(pos, std::move(d));
        // Work whose time has already come goes on at once.
        promoteDueLocked(now);
    }
    cv_.notify_all();
}

bool SerialQueue::drainFor(double seconds) {
    if (isCurrent()) return false;  // it would wait for itself
    std::unique_lock lock(mu_);
    if (state_ == State::Running) state_ = State::Draining;
    promoteDueLocked();
    cv_.notify_all();
    const auto wait = std::chrono::duration<double>(std::clamp(seconds, 0.0, kMaxWait));
    if (!cv_.wait_for(lock, wait, [this] { return state_ == State::Stopped; })) return false;
    lock.unlock();
    if (worker_.joinable()) worker_.join();
    return true;
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == workerId_;
}

SerialQueue::State SerialQueue::state() const {
    std::lock_guard lock(mu_);
    return state_;
}

size_t SerialQueue::delayedCount() const {
    std::lock_guard lock(mu_);
    return delayed_.size();
}

void SerialQueue::run() {
    setCurrentThreadName(label_);
    std::unique_lock lock(mu_);
    for (;;) {
        promoteDueLocked();
        if (!ready_.empty()) {
            std::function<void()> fn = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            fn();
            fn = nullptr;  // captured state goes before the lock is taken again
            lock.lock();
            continue;
        }
        if (state_ != State::Running) break;
        if (delayed_.empty()) {
            cv_.wait(lock);
        } else {
            // The wait is in real time; with a fake clock the next submission
            // (or the destructor) wakes the worker, and a fake clock's far-off
            // time is re-checked at least every second. On the system clock
            // the wait runs to the due time: an idle poller waking every
            // second for nothing is a cost paid all day.
            const double cap = &clock_ == &Clock::system() ? kMaxWait : 1.0;
            const double wait = std::clamp(delayed_.front().due - clock_.now(), 0.0, cap);
            cv_.wait_for(lock, std::chrono::duration<double>(wait));
        }
    }
    // Delayed work that never came due is dropped without running.
    delayed_.clear();
    state_ = State::Stopped;
    cv_.notify_all();  // a drainFor() waits for this
}

namespace {

struct SharedQueues {
    std::mutex mu;  // guards queues
    // Never destroyed: work may still run while the process ends.
    std::map<std::string, SerialQueue*> queues;
};

SharedQueues& sharedQueues() {
    static auto* q = new SharedQueues;
    return *q;
}

}  // namespace

SerialQueue& sharedQueue(const std::string& label) {
    SharedQueues& s = sharedQueues();
    std::lock_guard lock(s.mu);
    SerialQueue*& q = s.queues[label];
    if (q == nullptr) q = new SerialQueue(label);
    return *q;
}

bool drainSharedQueues(double seconds) {
    std::vector<SerialQueue*> queues;
    {
        SharedQueues& s = sharedQueues();
        std::lock_guard lock(s.mu);
        for (const auto& [label, q] : s.queues) queues.push_back(q);
    }
    // One deadline for all: each queue gets what the ones before left.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool all = true;
    for (SerialQueue* q : queues) {
        const double left =
            std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (!q->drainFor(std::max(0.0, left))) all = false;
    }
    return all;
}

}  // namespace ovik::platform
