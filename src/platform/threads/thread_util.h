#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ovik::platform {

// Linux keeps at most 15 bytes of a thread name; this is `name` cut to that,
// never in the middle of a UTF-8 character. The name is for people reading
// `top -H` or a debugger: nothing in the program reads names back.
std::string threadNameCut(std::string_view name);
// Names the calling thread (cut as above).
void setCurrentThreadName(std::string_view name);

// Runs `fn` on a new thread named `name` that nobody joins: it is detached
// from its start, so the caller never touches the thread's handle after the
// thread may have ended. False when no thread could be had; `fn` did not run.
[[nodiscard]] bool startDetached(std::string_view name, std::function<void()> fn);

// The scheduling a player thread got from makeCurrentThreadRealtime().
enum class RealtimeMode {
    RoundRobin,  // SCHED_RR
    Nice,        // SCHED_RR refused; fell back to a lower nice value
    Unchanged,   // neither was allowed; the thread runs as before
};

struct RealtimeResult {
    RealtimeMode mode = RealtimeMode::Unchanged;
    int priority = 0;   // the SCHED_RR priority, or the nice value reached
    int rrError = 0;    // errno of the SCHED_RR attempt (0 when it worked)
    int niceError = 0;  // errno of the nice attempt (0 when it worked or was not tried)
    // True the first time in this process that this mode came out: the caller
    // logs the outcome then and stays quiet on every later call.
    bool firstOfMode = false;
    // One line for the log, e.g. "SCHED_RR 10" or "nice -10 (SCHED_RR: ...)".
    std::string describe() const;
};

// Gives the calling thread real-time scheduling: SCHED_RR when the system
// allows it (CAP_SYS_NICE or RLIMIT_RTPRIO), else the lowest nice value it
// may reach down to -10, else nothing. Platform code does not log; the caller
// decides what to write.
[[nodiscard]] RealtimeResult makeCurrentThreadRealtime();

struct StandardResult {
    bool ok = false;
    int error = 0;  // errno when !ok
};
// Puts the calling thread back on SCHED_OTHER with the nice value it had
// before makeCurrentThreadRealtime().
[[nodiscard]] StandardResult makeCurrentThreadStandard();

// Thread priorities, mapped onto fair-share policies: interactive and normal
// work on SCHED_OTHER, batch work on SCHED_BATCH (Linux lets a thread move
// between the two freely, so the priority can go back up later). A thread on
// a real-time policy keeps it: the priority changes nothing there.
enum class ThreadPriority { interactive, normal, batch };
[[nodiscard]] bool setCurrentThreadPriority(ThreadPriority priority);

}  // namespace ovik::platform
