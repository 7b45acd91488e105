/*
 * Plays macros as jobs on a serial queue and lets other threads stop them. startMacro() expands an
 * action into events, wraps them in a KMRunLoop and queues a job; runJob() then pulls, waits for
 * and posts one event at a time until next() has none left. A stop only sets a flag and wakes the
 * wait: the job itself posts the releases, so posting stays on the loop queue. jobsLock_ guards
 * the list and each job's own lock its cursor, and neither is held while an event is posted.
 */
#include "keymap/km_player.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "keymap/km_tables.h"

namespace ovik {

using KMMacro::Ev;
using KMMacro::Kind;

namespace {

std::string modeOf(const std::optional<KMRepeat>& r) {
    return r ? r->mode : std::string("count");
}

int64_t countOf(const std::optional<KMRepeat>& r) {
    // No repeat or no count means one pass; a count of 0 becomes 1 and 5000 becomes 999.
    if (!r || !r->count) return 1;
    return std::clamp<int64_t>(*r->count, 1, 999);
}

}  // namespace

// ---------------------------------------------------------------- run loop

KMRunLoop::KMRunLoop(std::vector<Ev> e, const std::optional<KMRepeat>& repeat, int64_t interval)
    : evs(std::move(e)), gap(std::clamp<int64_t>(interval, 1, 10000)) {
    // Only count mode gets a limit. In the other modes passes stays empty, which is what marks a
    // job as looping.
    if (!repeat || repeat->mode == "count") passes = countOf(repeat);
}

std::optional<Ev> KMRunLoop::next() {
    if (evs.empty()) return std::nullopt;
    // The releases are worked out once, from what this pass has handed out, and then served one
    // per call. flushed also tells withdraw() that events now come from the tail.
    if (stopping && !flushed) {
        flushed = true;
        tail = KMLoopLogic::release(posted);
        posted.clear();
    }
    if (!tail.empty()) {
        const Ev ev = tail.front();
        tail.erase(tail.begin());
        return ev;
    }
    if (stopping) return std::nullopt;
    // The end of a pass is noticed on the call after its last event: with passes = 2, the call
    // after the second round returns none. posted starts empty again, so a stop looks only at the
    // current pass. idx is already back at 0, so the caller must quit at the first none.
    if (idx >= evs.size()) {
        ++pass;
        idx = 0;
        posted.clear();
        if (passes && pass >= *passes) return std::nullopt;
    }
    Ev ev = evs[idx];
    // ev is a copy, so the gap replaces the first event's own wait without changing evs.
    if (idx == 0 && pass > 0) ev.waitMs = gap;
    ++idx;
    posted.push_back(ev);
    return ev;
}

bool KMRunLoop::withdraw(const Ev& ev) {
    // Once the releases are being served nothing may be taken back, or a key would stay pressed.
    if (flushed || posted.empty() || !(posted.back() == ev)) return false;
    posted.pop_back();
    return true;
}

// ---------------------------------------------------------------- logic

namespace KMLoopLogic {

// Auto-repeats neither start nor stop anything. hold starts on the press and stops on the release,
// toggle alternates, and count starts another run on each fresh press even while one is running.
Cmd onKey(bool down, bool rep, const std::optional<KMRepeat>& repeat, bool running) {
    const std::string mode = modeOf(repeat);
    const bool fresh = down && !rep;
    if (mode == "hold") {
        if (fresh) return running ? Cmd{} : Cmd{Cmd::Kind::start, std::nullopt};
        if (!down && running) return Cmd{Cmd::Kind::stop, std::nullopt};
        return Cmd{};
    }
    if (!fresh) return Cmd{};
    if (mode == "toggle") {
        return running ? Cmd{Cmd::Kind::stop, std::nullopt} : Cmd{Cmd::Kind::start, std::nullopt};
    }
    if (mode == "count") return Cmd{Cmd::Kind::start, countOf(repeat)};
    return Cmd{Cmd::Kind::start, std::nullopt};
}

std::vector<Ev> release(const std::vector<Ev>& evs) {
    std::vector<int64_t> held;
    std::map<int64_t, uint64_t> flagsAt;
    uint64_t last = 0;
    for (const Ev& e : evs) {
        switch (e.kind) {
            case Kind::flags:
                last = e.flags;
                break;
            case Kind::down:
                if (std::find(held.begin(), held.end(), e.vk) == held.end()) held.push_back(e.vk);
                flagsAt[e.vk] = e.flags;
                break;
            case Kind::up:
                held.erase(std::remove(held.begin(), held.end(), e.vk), held.end());
                break;
        }
    }
    std::vector<Ev> out;
    for (int64_t vk : held) out.push_back({vk, Kind::up, flagsAt[vk], 0});
    const auto& info = KMModKeys::info();
    for (int64_t u = 0xE0; u <= 0xE7; ++u) {
        const auto it = info.find(u);
        if (it == info.end() || (last & it->second.deviceBit) == 0) continue;
        const std::optional<int64_t> vk = KMKeys::vk(u);
        if (!vk) continue;
        last &= ~it->second.deviceBit;
        // The shared flag may go only with the last key of its kind. With both Shifts held,
        // releasing 0xE1 clears just its device bit and keeps the Shift flag; releasing 0xE5 then
        // clears both.
        bool sameKindHeld = false;
        for (const auto& [other, oi] : info) {
            if (oi.flag == it->second.flag && (last & oi.deviceBit) != 0) sameKindHeld = true;
        }
        if (!sameKindHeld) last &= ~it->second.flag;
        out.push_back({*vk, Kind::flags, last, 0});
    }
    return out;
}

}  // namespace KMLoopLogic

bool KMEscCounter::press(double t) {
    // A press exactly 3.0 s old still counts: presses at 0, 1.5 and 3.0 trigger, while 0, 1.5 and
    // 3.1 leave only two in the list. It is emptied on success, so a fourth press starts a new
    // count.
    std::erase_if(times, [t](double e) { return t - e > 3.0; });
    times.push_back(t);
    if (times.size() >= 3) {
        times.clear();
        return true;
    }
    return false;
}

namespace KMHudNote {

namespace {
Show& slot() {
    static Show s;
    return s;
}
}  // namespace

void setHandler(Show show) {
    slot() = std::move(show);
}

void show(const std::string& title, const std::string& symbol, const std::string& text) {
    if (const Show& s = slot()) s(title, symbol, text);
}

}  // namespace KMHudNote

// ---------------------------------------------------------------- player

KMPlayer::KMPlayer(Env env) : env_(std::move(env)) {}

KMPlayer::~KMPlayer() {
    // Queued and playing jobs end at once, letting go of what they hold;
    // the queue's destructor then drains them.
    std::lock_guard lock(jobsLock_);
    for (const auto& j : jobs_) stopJob(*j);
}

void KMPlayer::say(const std::string& line) const {
    if (env_.log) env_.log(line);
}

void KMPlayer::hud(const std::string& title, const std::string& symbol,
                   const std::string& text) const {
    if (!env_.hud) return;
    // Captured by value, because toMain may run the block after this call has returned.
    auto show = [h = env_.hud, title, symbol, text] { h(title, symbol, text); };
    if (env_.toMain) {
        env_.toMain(std::move(show));
    } else {
        show();
    }
}

void KMPlayer::stopJob(Job& job) {
    {
        // The flag changes under the lock so that a waiting job can't miss the stop between its
        // check and going to sleep. Callers must have let go of job.lock before, as the mutex is
        // not recursive.
        std::lock_guard lock(job.lock);
        job.loop.stop();
    }
    job.wake.notify_all();
}

void KMPlayer::startMacro(const KMAction& action, const std::string& owner) {
    if (!action.steps || action.steps->empty()) return;
    // A hand-edited interval of zero or less would make a macro spin.
    const int64_t interval = kmEffectiveInterval(action.interval);
    std::vector<Ev> evs = KMMacro::expand(*action.steps, interval);
    const size_t nEvs = evs.size();
    KMRunLoop loop(std::move(evs), action.repeat, interval);
    const std::optional<int64_t> passes = loop.passes;
    const std::string mode = modeOf(action.repeat);
    auto job = std::make_shared<Job>(std::move(loop), owner, action.macroName().value_or("宏"),
                                     mode == "toggle");
    {
        std::lock_guard lock(jobsLock_);
        // A new macro ends every looping one, so it does not wait behind it.
        for (const auto& j : jobs_) {
            bool looping;
            {
                std::lock_guard jl(j->lock);
                looping = !j->loop.passes;
            }
            // Jobs with a pass count play on, and the new one queues behind them. A stopped job
            // stays in jobs_ until it has ended and still counts towards maxJobs.
            if (looping) stopJob(*j);
        }
        if (jobs_.size() >= maxJobs) {
            say("[改键] 宏排队太多,这次不放");
            return;
        }
        jobs_.push_back(job);
    }
    const std::string repeatText = mode == "hold" ? "按住循环"
                                   : mode == "toggle"
                                       ? "循环到再按一次"
                                       : "放 " + std::to_string(passes.value_or(1)) + " 遍";
    say("[改键] 宏「" + job->name + "」开始:" + std::to_string(action.steps->size()) + " 步 / " +
        std::to_string(nEvs) + " 个事件,每步间隔 " + std::to_string(interval) + "ms," + repeatText);
    // Sent before the job is queued, so that it goes out ahead of the note about the job's end.
    if (job->toggle) hud(job->name, "repeat", "宏 循环中 · 再按一次停止");
    loopQ_.async([this, job] { runJob(job); });
}

void KMPlayer::runJob(const std::shared_ptr<Job>& job) {
    auto next = [&job] {
        std::lock_guard lock(job->lock);
        return job->loop.next();
    };
    auto stopping = [&job] {
        std::lock_guard lock(job->lock);
        return job->loop.stopping;
    };
    std::optional<Ev> ev = next();
    while (ev) {
        if (ev->waitMs >= 1 && !stopping()) {
            const double seconds = static_cast<double>(ev->waitMs) / 1000.0;
            if (env_.wait) {
                env_.wait(seconds, stopping);
            } else {
                std::unique_lock lock(job->lock);
                job->wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&job] { return job->loop.stopping; });
            }
        }
        bool withdrawn = false;
        {
            // A stop may have come during the wait. With down A posted and up A pending, up A is
            // withdrawn and next() supplies a release for A instead; a pending down A is dropped
            // and needs no release.
            std::lock_guard lock(job->lock);
            if (job->loop.stopping) withdrawn = job->loop.withdraw(*ev);
        }
        if (!withdrawn && env_.post) env_.post(*ev);
        ev = next();
    }
    {
        std::lock_guard lock(jobsLock_);
        std::erase(jobs_, job);
    }
    int64_t passes;
    bool stopped;
    {
        std::lock_guard lock(job->lock);
        // Only completed passes count: a stop in the middle of the third reports 2.
        passes = job->loop.pass;
        stopped = job->loop.stopping;
    }
    say("[改键] 宏「" + job->name + "」结束(放了 " + std::to_string(passes) + " 遍" +
        (stopped ? ",中途叫停,已补发松开" : "") + ")");
    if (job->toggle) hud(job->name, "stop.fill", "宏 已停止");
}

void KMPlayer::stopMacro(const std::string& owner, const std::string& reason) {
    int stopped = 0;
    {
        std::lock_guard lock(jobsLock_);
        for (const auto& j : jobs_) {
            if (j->owner != owner) continue;
            {
                std::lock_guard jl(j->lock);
                // Skipping jobs that are already stopping keeps a repeated call from logging the
                // stop again.
                if (j->loop.stopping) continue;
            }
            stopJob(*j);
            ++stopped;
        }
    }
    if (stopped > 0) say("[改键] 宏停止:" + reason);
}

void KMPlayer::stopLoop(const std::string& reason, bool wait) {
    int stopped = 0;
    {
        std::lock_guard lock(jobsLock_);
        for (const auto& j : jobs_) {
            {
                std::lock_guard jl(j->lock);
                if (j->loop.stopping) continue;
            }
            stopJob(*j);
            ++stopped;
        }
    }
    if (stopped == 0) return;
    say("[改键] 宏全部停下:" + reason);
    if (!wait) return;
    // The stopped jobs post their releases and end before this block runs.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    // Shared with the queued block, because the wait below gives up after 500 ms and the block may
    // run when this frame is gone.
    auto flag = std::make_shared<bool>(false);
    loopQ_.async([done, flag] {
        {
            std::lock_guard l(done->first);
            *flag = true;
        }
        done->second.notify_all();
    });
    std::unique_lock l(done->first);
    done->second.wait_for(l, std::chrono::milliseconds(500), [&flag] { return *flag; });
}

void KMPlayer::runMacro(const KMAction& action) {
    KMAction once = action;
    // Without a repeat, modeOf() gives count and countOf() gives 1.
    once.repeat.reset();
    startMacro(once, "试运行");
}

bool KMPlayer::macroRunning(const std::string& owner) const {
    std::lock_guard lock(jobsLock_);
    for (const auto& j : jobs_) {
        if (j->owner != owner) continue;
        std::lock_guard jl(j->lock);
        // A job that is still posting its releases no longer counts as running here, though
        // macroBusy() still sees it.
        if (!j->loop.stopping) return true;
    }
    return false;
}

bool KMPlayer::macroBusy() const {
    std::lock_guard lock(jobsLock_);
    return !jobs_.empty();
}

bool KMPlayer::escPressed(double t) {
    // Presses while no job exists are not recorded, so they can't add up to a stop of the next
    // macro.
    if (!macroBusy()) return false;
    if (!esc_.press(t)) return false;
    stopLoop("连按 3 次 Esc", false);
    return true;
}

// The queue is serial, so the empty block runs after all earlier jobs. A looping macro has to be
// stopped first, or this never returns.
void KMPlayer::drain() {
    (void)loopQ_.sync([] {});
}

}  // namespace ovik
