#include "drivers/common/quit_hand_back.h"

#include <condition_variable>
#include <mutex>

#include "log/lights_log.h"
#include "platform/threads/thread_util.h"
#include "platform/session/will_terminate.h"

namespace ovik {

// --- the fence ------------------------------------------------------------------

namespace {

constexpr uint32_t kClosed = 1;
constexpr uint32_t kOnePass = 2;

}  // namespace

WriteFence::Pass& WriteFence::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        leave();
        fence_ = other.fence_;
        other.fence_ = nullptr;
    }
    return *this;
}

void WriteFence::Pass::leave() {
    if (fence_ != nullptr) fence_->state_.fetch_sub(kOnePass, std::memory_order_acq_rel);
    fence_ = nullptr;
}

WriteFence::Pass WriteFence::enter() {
    // Counted before the closed bit is looked at, in the same word: once the
    // quit saw the fence closed and idle, no pass can have slipped out.
    const uint32_t before = state_.fetch_add(kOnePass, std::memory_order_acq_rel);
    if ((before & kClosed) != 0) {
        state_.fetch_sub(kOnePass, std::memory_order_acq_rel);
        return Pass();
    }
    return Pass(this);
}

void WriteFence::close() {
    state_.fetch_or(kClosed, std::memory_order_acq_rel);
}

bool WriteFence::closed() const {
    return (state_.load(std::memory_order_acquire) & kClosed) != 0;
}

bool WriteFence::idle() const {
    return state_.load(std::memory_order_acquire) < kOnePass;
}

void WriteFence::reopenForTesting() {
    state_.fetch_and(~kClosed, std::memory_order_acq_rel);
}

// --- the hand-back at quit --------------------------------------------------------

namespace {

struct Entry {
    std::string tag;
    std::shared_ptr<WriteFence> fence;
    std::function<void()> handBack;
    std::mutex mu;  // guards running and retired
    std::condition_variable idle;
    bool running = false;
    bool retired = false;
};

// What the link holds: dropping it retires the entry, after a hand-back that
// runs just then.
struct Enrolment {
    std::shared_ptr<Entry> entry;
    ~Enrolment() {
        std::unique_lock lock(entry->mu);
        entry->retired = true;
        entry->idle.wait(lock, [this] { return !entry->running; });
    }
};

struct Registry {
    std::mutex mu;  // guards entries and observer
    std::vector<std::weak_ptr<Entry>> entries;
    platform::WillTerminate::Token observer;
};

Registry& registry() {
    // Never destroyed: hand-back threads left running may outlive statics.
    static Registry* r = new Registry;
    return *r;
}

// One quit: which hand-backs finished, shared with their threads.
struct Round {
    std::mutex mu;  // guards finished, order and over
    std::vector<bool> finished;
    std::vector<std::string> order;
    bool over = false;  // run() has returned: onDone is told nothing more
    QuitHandBack::DoneHook onDone;
};

void handBackOn(const std::shared_ptr<Entry>& e) {
    {
        std::lock_guard lock(e->mu);
        if (e->retired) return;
        e->running = true;
    }
    if (e->handBack) e->handBack();
    {
        std::lock_guard lock(e->mu);
        e->running = false;
    }
    e->idle.notify_all();
}

void finish(Round& round, size_t i, const std::string& tag) {
    std::lock_guard lock(round.mu);
    round.finished[i] = true;
    round.order.push_back(tag);
    // Under the lock, so that none is told after run() returned.
    if (!round.over && round.onDone) round.onDone(tag);
}

}  // namespace

QuitHandBack::Token QuitHandBack::enrol(std::string tag, std::shared_ptr<WriteFence> fence,
                                        std::function<void()> handBack) {
    auto entry = std::make_shared<Entry>();
    entry->tag = std::move(tag);
    entry->fence = std::move(fence);
    entry->handBack = std::move(handBack);
    // After the quit no player writes again.
    if (entry->fence && platform::WillTerminate::posted()) entry->fence->close();
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    std::erase_if(r.entries, [](const std::weak_ptr<Entry>& w) { return w.expired(); });
    r.entries.push_back(entry);
    if (!platform::WillTerminate::observing(r.observer)) {
        r.observer = platform::WillTerminate::observeFirst(
            [] { (void)QuitHandBack::run(platform::Clock::system()); });
    }
    auto token = std::make_shared<Enrolment>();
    token->entry = std::move(entry);
    return token;
}

QuitHandBack::Outcome QuitHandBack::run(platform::Clock& time, double drainWait, double budget,
                                        DoneHook onDone) {
    std::vector<std::shared_ptr<Entry>> jobs;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mu);
        for (const auto& w : r.entries) {
            if (auto e = w.lock()) jobs.push_back(std::move(e));
        }
    }
    // Every player at once stops starting writes.
    for (const auto& e : jobs) {
        if (e->fence) e->fence->close();
    }
    auto round = std::make_shared<Round>();
    round->finished.assign(jobs.size(), false);
    round->onDone = std::move(onDone);
    enum class Job { waiting, started, busy };
    std::vector<Job> state(jobs.size(), Job::waiting);
    Outcome out;
    const double start = time.now();
    for (;;) {
        const double elapsed = time.now() - start;
        size_t settled = 0;
        for (size_t i = 0; i < jobs.size(); ++i) {
            if (state[i] == Job::waiting && (!jobs[i]->fence || jobs[i]->fence->idle())) {
                state[i] = Job::started;
                auto job = [e = jobs[i], round, i] {
                    handBackOn(e);
                    finish(*round, i, e->tag);
                };
                // Detached from its start: a stuck board must not hold the
                // quit, and a hand-back that ends at once leaves no handle
                // behind for this loop to touch.
                if (!platform::startDetached("ovik.quit", job)) job();  // no thread: here, then
            } else if (state[i] == Job::waiting && elapsed >= drainWait) {
                state[i] = Job::busy;
                out.busy.push_back(jobs[i]->tag);
                LightsLog::write("[" + jobs[i]->tag +
                                 "] 退出 Ovik:这块键盘还在写,等不到它停下,没有交还"
                                 "(拔插一次 USB 线即可恢复)");
            }
        }
        {
            std::lock_guard lock(round->mu);
            for (size_t i = 0; i < jobs.size(); ++i) {
                if (state[i] == Job::busy || round->finished[i]) ++settled;
            }
        }
        if (settled == jobs.size() || elapsed >= budget) break;
        time.sleepFor(0.001);
    }
    std::lock_guard lock(round->mu);
    round->over = true;
    out.done = round->order;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (state[i] != Job::started || round->finished[i]) continue;
        out.unfinished.push_back(jobs[i]->tag);
        LightsLog::write("[" + jobs[i]->tag + "] 退出 Ovik:交还没有及时做完,不再等它");
    }
    return out;
}

}  // namespace ovik
