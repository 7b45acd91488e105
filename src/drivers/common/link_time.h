#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ovik {

namespace platform {
class Clock;
}

// The clock the device links and battery scans read and the three ways they
// wait, behind one small interface so that tests run them on a fake clock
// without waiting for real.
//
// The program uses system(): wall-clock seconds, the calling thread's run
// loop (then a sleep for what is left) for waits inside a frame, slices of
// that run loop for reply waits and a plain sleep for the fixed gaps.
class LinkTime {
  public:
    virtual ~LinkTime() = default;

    // Seconds on the link's clock (the same base as platform::Clock).
    virtual double now() const = 0;
    // A wait inside the link's own work that keeps the thread's HID
    // callbacks flowing: the thread's run loop turns for the whole wait.
    virtual void pace(double seconds) = 0;
    // Runs the current thread's run loop for at most `seconds`; returns
    // earlier when a callback it runs calls wake().
    virtual void runLoop(double seconds) = 0;
    // Blocks the thread for `seconds`, callbacks or not.
    virtual void sleep(double seconds) = 0;
    // Called from an input callback: the reply a runLoop() slice waits for
    // has come, so the slice may end now.
    virtual void wake() {}
    // The wait of a link's own helper thread (a keeper between its repeats):
    // until `done()` holds or the link's clock reaches `deadline`. `lock`
    // holds the mutex that guards what `done` reads, and `cv` is notified
    // when that changes. By default a plain timed wait on `cv`.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           double deadline, const std::function<bool()>& done);

    // The real clock and waits, shared by every link.
    static std::shared_ptr<LinkTime> system();
    // The link time of a link that keeps its time on `clock` (which must
    // outlive it): system() for the real clock; otherwise every wait lets
    // the thread's run loop deliver what is queued, then waits on `clock`.
    static std::shared_ptr<LinkTime> on(platform::Clock& clock);

    // "The distant past" of the links' time fields: before any real time.
    static constexpr double past = -1e18;
};

}  // namespace ovik
