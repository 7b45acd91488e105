#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace ovik::platform {

// A per-thread run loop. Work posted to a thread's loop (input-report and
// removal callbacks of devices that thread scheduled, replies, timers) runs
// on that thread, and only while the thread runs its loop: a player waits in
// it until its next frame is due, a link waiting for a reply runs it in 1 to
// 2 ms slices.
// The main thread's loop also runs from the Qt event loop: posting to it
// wakes the main queue, as callbacks scheduled on the main run loop expect.
class RunLoop {
  public:
    // This thread's loop, created on first use; it lives as long as the
    // thread or the last holder of the pointer. Once its thread has ended,
    // work posted to it is dropped.
    static std::shared_ptr<RunLoop> current();

    virtual ~RunLoop() = default;
    // Queue work for the loop's thread; callable from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Queues work without rousing a sleeping thread: it runs, in order with
    // everything else posted, the next time the loop runs anyway (its wait
    // ends, other work is posted, runPending()). For work that may wait for
    // a thread that wakes on its own soon, such as key reports for a player
    // that renders every few milliseconds. On the main thread it is post().
    virtual void postQuiet(std::function<void()> fn) = 0;
    // Run posted work on the calling thread (which must own the loop) until
    // `seconds` have passed or stop() is called; returns the number of items
    // run. Work already queued runs even when `seconds` is 0. An infinite
    // `seconds` (or one beyond 30 years) sets no deadline: the thread sleeps
    // until work is posted or stop() comes, and wakes for nothing else.
    virtual size_t runFor(double seconds) = 0;
    // The same, but also returns as soon as `done` holds: it is asked before
    // the loop waits and after every item it runs, so a thread can sleep
    // until a deadline and still wake for the one piece of work that matters
    // (work posted from elsewhere is what wakes it).
    virtual size_t runFor(double seconds, const std::function<bool()>& done) = 0;
    // Run what is queued now, without waiting; returns the number run.
    virtual size_t runPending() = 0;
    // Makes a runFor() in progress return after its current item. A stop()
    // that comes while no runFor() runs is kept: the next runFor() returns at
    // once, so a thread told to stop just before it waits is not missed.
    virtual void stop() = 0;

    // For tests: called on a loop's thread each time it is about to sleep in
    // runFor(), with how long the sleep may last in seconds (infinity: until
    // work or a stop comes). It runs without the loop's lock, so it may post
    // or stop; a stop it makes ends the sleep at once. Process-wide; null
    // removes it. Returns the hook it replaces.
    using SleepHook = void (*)(double seconds);
    static SleepHook setSleepHookForTesting(SleepHook hook);
};

}  // namespace ovik::platform
