#include "drivers/common/quit_hand_back.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "log/lights_log.h"
#include "platform/hid/io_progress.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/thread_util.h"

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

OVIK_FRAME_PATH void WriteFence::Pass::leave() {
    if (fence_ != nullptr) fence_->state_.fetch_sub(kOnePass, std::memory_order_acq_rel);
    fence_ = nullptr;
}

OVIK_FRAME_PATH WriteFence::Pass WriteFence::enter() {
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
    platform::IoProgress::Counter progress;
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

void handBackOn(const std::shared_ptr<Entry>& e, platform::IoProgress::Counter progress) {
    {
        std::lock_guard lock(e->mu);
        if (e->retired) return;
        e->running = true;
    }
    {
        // The quit watches what this thread's exchanges get answered.
        const platform::IoProgress::Scope counted(std::move(progress));
        if (e->handBack) e->handBack();
    }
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
                                        std::function<void()> handBack,
                                        platform::IoProgress::Counter progress) {
    auto entry = std::make_shared<Entry>();
    entry->tag = std::move(tag);
    entry->fence = std::move(fence);
    entry->handBack = std::move(handBack);
    if (!progress) {
        progress = entry->fence ? entry->fence->progress() : platform::IoProgress::make();
    }
    entry->progress = std::move(progress);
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

QuitHandBack::Outcome QuitHandBack::run(platform::Clock& time, double cap, DoneHook onDone,
                                        double stallWait) {
    std::vector<std::shared_ptr<Entry>> jobs;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mu);
        for (const auto& w : r.entries) {
            auto e = w.lock();
            if (!e) continue;
            // One withdrawn lives on only while an earlier quit's hand-back
            // thread lets go of it: it is no board of this quit, and would
            // be counted done without being handed back.
            bool retired = false;
            {
                std::lock_guard entryLock(e->mu);
                retired = e->retired;
            }
            if (!retired) jobs.push_back(std::move(e));
        }
    }
    // Every player at once stops starting writes.
    for (const auto& e : jobs) {
        if (e->fence) e->fence->close();
    }
    auto round = std::make_shared<Round>();
    round->finished.assign(jobs.size(), false);
    round->onDone = std::move(onDone);
    enum class Job { waiting, started, busy, givenUp };
    std::vector<Job> state(jobs.size(), Job::waiting);
    const double start = time.now();
    // What each board's exchanges showed when it last had none of its own
    // left unanswered: its silence runs from then.
    struct Watch {
        platform::IoProgress::Seen seen;
        double since = 0;
    };
    std::vector<Watch> watch(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        watch[i] = {platform::IoProgress::look(jobs[i]->progress), start};
    }
    // Silent: an exchange of the board's own is still open, or ended
    // unanswered, and nothing was answered since, for stallWait. A board
    // that asks its keyboard nothing just then is not silent.
    const auto silent = [&](size_t i, double now) {
        const platform::IoProgress::Seen s = platform::IoProgress::look(jobs[i]->progress);
        Watch& w = watch[i];
        if (s.answered != w.seen.answered || (s.open == 0 && s.unanswered == w.seen.unanswered)) {
            w.seen = s;
            w.since = now;
            return false;
        }
        return now - w.since >= stallWait;
    };
    Outcome out;
    const auto giveUp = [&](size_t i) {
        state[i] = Job::givenUp;
        out.unfinished.push_back(jobs[i]->tag);
        LightsLog::write("[" + jobs[i]->tag +
                         "] 退出 Ovik:交还没有及时做完,不再等它;没交还完的下次启动时再交还");
    };
    const auto busy = [&](size_t i) {
        state[i] = Job::busy;
        out.busy.push_back(jobs[i]->tag);
        LightsLog::write("[" + jobs[i]->tag +
                         "] 退出 Ovik:这块键盘还在写,等不到它停下,这次没有交还;下次启动时再交还");
    };
    for (;;) {
        const double now = time.now();
        const double elapsed = now - start;
        std::vector<bool> finished;
        {
            std::lock_guard lock(round->mu);
            finished = round->finished;
        }
        size_t settled = 0;
        for (size_t i = 0; i < jobs.size(); ++i) {
            if (state[i] == Job::waiting && (!jobs[i]->fence || jobs[i]->fence->idle())) {
                state[i] = Job::started;
                auto job = [e = jobs[i], round, i] {
                    handBackOn(e, e->progress);
                    finish(*round, i, e->tag);
                };
                // Detached from its start: a stuck board must not hold the
                // quit, and a hand-back that ends at once leaves no handle
                // behind for this loop to touch.
                if (!platform::startDetached("ovik.quit", job)) job();  // no thread: here, then
                std::lock_guard lock(round->mu);
                finished[i] = round->finished[i];
            } else if (state[i] == Job::waiting && silent(i, now)) {
                // Its player's write waits on a keyboard that stopped answering.
                busy(i);
            } else if (state[i] == Job::started && !finished[i] && silent(i, now)) {
                // One that ended since the look above is done, not given up.
                bool ended = false;
                {
                    std::lock_guard lock(round->mu);
                    ended = round->finished[i];
                }
                if (ended) {
                    finished[i] = true;
                } else {
                    giveUp(i);
                }
            }
            if (state[i] == Job::busy || state[i] == Job::givenUp ||
                (state[i] == Job::started && finished[i])) {
                ++settled;
            }
        }
        if (settled == jobs.size() || elapsed >= cap) break;
        time.sleepFor(0.001);
    }
    std::lock_guard lock(round->mu);
    round->over = true;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Still writing, or still handing back, at the cap.
        if (state[i] == Job::waiting) busy(i);
        if (state[i] == Job::started && !round->finished[i]) giveUp(i);
    }
    // One given up stays so, as its log line says, even when it ended in the
    // last moments.
    for (const std::string& tag : round->order) {
        if (std::find(out.unfinished.begin(), out.unfinished.end(), tag) == out.unfinished.end())
            out.done.push_back(tag);
    }
    return out;
}

}  // namespace ovik
