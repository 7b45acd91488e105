#pragma once

// <version> says whether the standard library has std::source_location: not
// every pairing of compiler and library does (libstdc++ 12 offers it only to
// a compiler with __builtin_source_location, which clang 14 lacks).
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace ovik::platform {

// The place of a call, as the checks report it: std::source_location where
// the library has it, otherwise BuiltinCallSite, which takes the same three
// facts from the compiler's builtins (gcc and clang both evaluate them, in a
// default argument, at the caller's call).
class BuiltinCallSite {
  public:
    static constexpr BuiltinCallSite current(const char* file = __builtin_FILE(),
                                             unsigned line = __builtin_LINE(),
                                             const char* function = __builtin_FUNCTION()) noexcept {
        BuiltinCallSite here;
        here.file_ = file;
        here.line_ = line;
        here.function_ = function;
        return here;
    }
    constexpr BuiltinCallSite() noexcept = default;
    [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
    [[nodiscard]] constexpr unsigned line() const noexcept { return line_; }
    [[nodiscard]] constexpr const char* function_name() const noexcept { return function_; }

  private:
    const char* file_ = "";
    unsigned line_ = 0;
    const char* function_ = "";
};

#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;
#else
using CallSite = BuiltinCallSite;
#endif

// The thread rules the comments state ("main thread", "player thread", "not
// on the queue's thread"), checked in debug builds. In a release build every
// check is an empty inline function and costs nothing.
//
// The main thread is the process's first thread, the one that makes the Qt
// application and runs its event loop. A player thread is one that called
// markPlayerThread(): a board's player marks its thread before it renders or
// sends the first frame.
//
// A broken rule calls the failure handler, which by default writes the rule
// and the place to stderr and aborts, so a call from the wrong thread fails
// the test that makes it. Tests of the checks themselves put their own
// handler in place. The handler is process-wide and may be called on any
// thread.

#ifdef NDEBUG
inline constexpr bool kThreadChecks = false;
#else
inline constexpr bool kThreadChecks = true;
#endif

// True on the process's first thread.
[[nodiscard]] bool isMainThread();
// Marks (or unmarks) the calling thread as a board's player thread.
void markPlayerThread(bool on = true);
[[nodiscard]] bool isPlayerThread();

using ThreadCheckFailure = void (*)(const char* rule, const CallSite& where);
// Puts `handler` in place of the current one (null: the default, which
// aborts) and returns the one it replaces.
ThreadCheckFailure setThreadCheckFailure(ThreadCheckFailure handler);
// Reports a broken rule through the handler.
void threadCheckFailed(const char* rule, const CallSite& where);

inline void assertMainThread(
    [[maybe_unused]] CallSite where = CallSite::current()) {
    if constexpr (kThreadChecks) {
        if (!isMainThread()) threadCheckFailed("main thread", where);
    }
}

// For work that blocks (device I/O, file writes, waiting on another thread):
// anywhere but on the main thread.
inline void assertNotMainThread(
    [[maybe_unused]] CallSite where = CallSite::current()) {
    if constexpr (kThreadChecks) {
        if (isMainThread()) threadCheckFailed("off the main thread", where);
    }
}

inline void assertPlayerThread(
    [[maybe_unused]] CallSite where = CallSite::current()) {
    if constexpr (kThreadChecks) {
        if (!isPlayerThread()) threadCheckFailed("player thread", where);
    }
}

// For calls that wait for the player thread or take its work from outside
// (the playback commands): any thread but a player's.
inline void assertNotPlayerThread(
    [[maybe_unused]] CallSite where = CallSite::current()) {
    if constexpr (kThreadChecks) {
        if (isPlayerThread()) threadCheckFailed("any thread but the player's", where);
    }
}

// Marks the calling thread as a player thread while it lives, and puts the
// previous mark back after: for a frame step run on a thread that is not a
// player's own (tests step players on theirs).
class PlayerThreadScope {
  public:
    PlayerThreadScope() : before_(isPlayerThread()) { markPlayerThread(true); }
    ~PlayerThreadScope() { markPlayerThread(before_); }
    PlayerThreadScope(const PlayerThreadScope&) = delete;
    PlayerThreadScope& operator=(const PlayerThreadScope&) = delete;

  private:
    bool before_;
};

// For calls that wait on a queue (any thread but the queue's own, whose wait
// would never end): `onQueue` is the queue's isCurrent().
inline void assertNotOnQueue(
    [[maybe_unused]] bool onQueue,
    [[maybe_unused]] CallSite where = CallSite::current()) {
    if constexpr (kThreadChecks) {
        if (onQueue) threadCheckFailed("not on the queue's own thread", where);
    }
}

}  // namespace ovik::platform
