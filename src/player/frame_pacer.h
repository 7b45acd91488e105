#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ovik {

namespace platform {
class Clock;
class RunLoop;
}  // namespace platform

// The waits of a player thread. The thread sleeps once per step, in its run
// loop, until an absolute deadline: key reports wake it only to be decoded
// (they go into the frame rendered at the deadline), and only a command
// (wake()) ends a rest early.
//
// Everything but wake() is the player thread's: the thread that steps the
// player (a test's, inside its step). wake() is any thread's.
class FramePacer {
  public:
    explicit FramePacer(platform::Clock& clock);
    // Waits in the run loop for as long as `clock` says is left, as on the
    // real clock, whatever clock it is (tests of those waits).
    static FramePacer timedByRunLoop(platform::Clock& clock) { return FramePacer(clock, true); }
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // A step begins: commands from here on end its rest early.
    void beginStep() { stepWakes_ = wakes_.load(std::memory_order_acquire); }
    // Takes this thread's run loop on first use and lets commands reach it.
    void takeLoop();
    // Runs what the run loop has queued (key reports that came after the
    // last wait ended: they go into this frame).
    void runPending();

    // Ends a frame step: the next frame is due `interval` after the deadline
    // this one was due at, at least `least` from now; `s0` is when this frame
    // was shipped.
    void frameWait(double interval, double least, double s0);
    // Waits out a pause of `seconds` that any command cuts short.
    void rest(double seconds);
    // Waits `seconds` from now; no command cuts it short.
    void waitFor(double seconds);

    // Ends a rest in progress (any thread): the command has changed what the
    // next step does.
    void wake();

  private:
    FramePacer(platform::Clock& clock, bool realClock);
    [[gnu::cold]] void takeLoopFirst();
    void waitUntil(double due, bool wakeable);

    platform::Clock& clock_;                   // C
    const bool realClock_;                     // C: waits may run the run loop for real time
    std::shared_ptr<platform::RunLoop> loop_;  // T: the player thread's loop, taken on first use
    // Commands given so far that end a rest, and the count when the current
    // step began.
    std::atomic<uint64_t> wakes_{0};
    uint64_t stepWakes_ = 0;  // T
    // Where the last wait ended: its deadline, or when a command cut it
    // short; 0 before the first. The next frame's deadline counts from it.
    double lastDue_ = 0;                           // T
    mutable std::mutex wakeLock_;                  // guards wakeLoop_
    std::shared_ptr<platform::RunLoop> wakeLoop_;  // loop_, for wake()
};

}  // namespace ovik
