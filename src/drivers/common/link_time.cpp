#include "drivers/common/link_time.h"

#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/run_loop.h"

namespace ovik {

namespace {

// Set while this thread is inside SystemLinkTime::runLoop: only then may a
// callback end the slice. A stop() outside a slice would be kept by the run
// loop and cut the player's next wait short.
thread_local bool tInSlice = false;

class SystemLinkTime final : public LinkTime {
  public:
    double now() const override { return platform::Clock::system().now(); }
    void pace(double seconds) override {
        platform::Clock& c = platform::Clock::system();
        const double t0 = c.now();
        platform::RunLoop::current()->runFor(seconds);
        // A run loop woken early (a stop, an empty post) leaves the rest of
        // the wait to a plain sleep.
        const double left = seconds - (c.now() - t0);
        if (left > 0.001) c.sleepFor(left);
    }
    void runLoop(double seconds) override {
        tInSlice = true;
        platform::RunLoop::current()->runFor(seconds);
        tInSlice = false;
    }
    void sleep(double seconds) override { platform::Clock::system().sleepFor(seconds); }
    void wake() override {
        if (tInSlice) platform::RunLoop::current()->stop();
    }
};

class ClockLinkTime final : public LinkTime {
  public:
    explicit ClockLinkTime(platform::Clock& clock) : clock_(clock) {}
    double now() const override;
    void pace(double seconds) override { wait(seconds); }
    void runLoop(double seconds) override { wait(seconds); }
    void sleep(double seconds) override { clock_.sleepFor(seconds); }

  private:
    void wait(double seconds) {
        platform::RunLoop::current()->runPending();
        clock_.sleepFor(seconds);
    }

    platform::Clock& clock_;
};

// A link reads its time for every report of every frame.
OVIK_FRAME_PATH double ClockLinkTime::now() const {
    return clock_.now();
}

}  // namespace

OVIK_FRAME_PATH void LinkTime::waitUntil(std::condition_variable& cv,
                                         std::unique_lock<std::mutex>& lock, double deadline,
                                         const std::function<bool()>& done) {
    const double left = deadline - now();
    if (left > 0) cv.wait_for(lock, std::chrono::duration<double>(left), done);
}

std::shared_ptr<LinkTime> LinkTime::system() {
    static const std::shared_ptr<LinkTime> shared = std::make_shared<SystemLinkTime>();
    return shared;
}

std::shared_ptr<LinkTime> LinkTime::on(platform::Clock& clock) {
    if (&clock == &platform::Clock::system()) return system();
    return std::make_shared<ClockLinkTime>(clock);
}

}  // namespace ovik
