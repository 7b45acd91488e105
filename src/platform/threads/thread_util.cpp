#include "platform/threads/thread_util.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace ovik::platform {

namespace {

constexpr size_t kMaxNameBytes = 15;
// Modest on purpose: above every normal thread, well below audio servers.
constexpr int kRoundRobinPriority = 10;
// How far the fallback lowers the nice value at most.
constexpr int kBestNice = -10;

pid_t currentTid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The nice value the thread had before makeCurrentThreadRealtime() changed
// it, so makeCurrentThreadStandard() can put it back.
thread_local bool t_savedNiceValid = false;
thread_local int t_savedNice = 0;

std::atomic<unsigned> g_modesReported{0};  // one bit per RealtimeMode already reported

bool markFirst(RealtimeMode mode) {
    const unsigned bit = 1u << static_cast<unsigned>(mode);
    return (g_modesReported.fetch_or(bit) & bit) == 0;
}

bool readNice(int* out) {
    errno = 0;
    const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()));
    if (n == -1 && errno != 0) return false;
    *out = n;
    return true;
}

bool writeNice(int nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()), nice) == 0;
}

}  // namespace

std::string threadNameCut(std::string_view name) {
    if (name.size() <= kMaxNameBytes) return std::string(name);
    size_t cut = kMaxNameBytes;
    // Step back over continuation bytes (10xxxxxx) so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

void setCurrentThreadName(std::string_view name) {
    const std::string cut = threadNameCut(name);
    // Failure only leaves the old name; nothing depends on it.
    (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

bool startDetached(std::string_view name, std::function<void()> fn) {
    struct Start {
        std::string name;
        std::function<void()> fn;
    };
    auto* start = new Start{threadNameCut(name), std::move(fn)};
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) {
        delete start;
        return false;
    }
    (void)::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id{};
    const int err = ::pthread_create(
        &id, &attr,
        [](void* arg) -> void* {
            std::unique_ptr<Start> s(static_cast<Start*>(arg));
            setCurrentThreadName(s->name);
            s->fn();
            return nullptr;
        },
        start);
    (void)::pthread_attr_destroy(&attr);
    if (err != 0) {
        delete start;
        return false;
    }
    return true;
}

std::string RealtimeResult::describe() const {
    switch (mode) {
        case RealtimeMode::RoundRobin:
            return "SCHED_RR " + std::to_string(priority);
        case RealtimeMode::Nice:
            return "nice " + std::to_string(priority) + " (SCHED_RR: " + std::strerror(rrError) +
                   ")";
        case RealtimeMode::Unchanged:
            return "unchanged (SCHED_RR: " + std::string(std::strerror(rrError)) +
                   "; nice: " + std::strerror(niceError) + ")";
    }
    return {};
}

RealtimeResult makeCurrentThreadRealtime() {
    RealtimeResult r;
    int nice = 0;
    if (!t_savedNiceValid && readNice(&nice)) {
        t_savedNice = nice;
        t_savedNiceValid = true;
    }

    // Without CAP_SYS_NICE the priority must stay within RLIMIT_RTPRIO.
    int prio = kRoundRobinPriority;
    rlimit rl{};
    if (::getrlimit(RLIMIT_RTPRIO, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0 &&
        rl.rlim_cur < static_cast<rlim_t>(prio)) {
        prio = static_cast<int>(rl.rlim_cur);
    }
    sched_param sp{};
    sp.sched_priority = prio;
    r.rrError = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &sp);
    if (r.rrError == 0) {
        r.mode = RealtimeMode::RoundRobin;
        r.priority = prio;
        r.firstOfMode = markFirst(r.mode);
        return r;
    }

    // Fallback: the lowest nice value RLIMIT_NICE allows (20 - limit), no
    // lower than kBestNice, if that is better than what the thread has.
    const int base = t_savedNiceValid ? t_savedNice : 0;
    int target = kBestNice;
    if (::getrlimit(RLIMIT_NICE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        target = std::max(kBestNice, 20 - static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 40)));
    }
    if (base <= kBestNice) {
        // Already as favoured as the fallback would make it.
        target = base;
    } else if (writeNice(kBestNice)) {
        // Privileged processes ignore the limit.
        target = kBestNice;
    } else {
        const int firstError = errno;
        if (!(target < base && target > kBestNice && writeNice(target))) {
            r.niceError = firstError;
            r.mode = RealtimeMode::Unchanged;
            r.firstOfMode = markFirst(r.mode);
            return r;
        }
    }
    r.mode = RealtimeMode::Nice;
    r.priority = target;
    r.firstOfMode = markFirst(r.mode);
    return r;
}

StandardResult makeCurrentThreadStandard() {
    StandardResult r;
    sched_param sp{};
    sp.sched_priority = 0;
    const int err = ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &sp);
    if (err != 0) {
        r.error = err;
        return r;
    }
    // Raising the nice value back is always allowed.
    if (t_savedNiceValid && !writeNice(t_savedNice)) {
        r.error = errno;
        return r;
    }
    r.ok = true;
    return r;
}

bool setCurrentThreadPriority(ThreadPriority priority) {
    int policy = 0;
    sched_param sp{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &sp) != 0) return false;
    if (policy == SCHED_RR || policy == SCHED_FIFO) return true;
    const int want = priority == ThreadPriority::batch ? SCHED_BATCH : SCHED_OTHER;
    if (policy == want) return true;
    sp.sched_priority = 0;
    return ::pthread_setschedparam(::pthread_self(), want, &sp) == 0;
}

}  // namespace ovik::platform
