#include "drivers/aula/link_time.h"

#include "platform/clock.h"
#include "platform/run_loop.h"
#include "player/light_player.h"

namespace ovik {

namespace {

// Set while this thread is inside SystemLinkTime::runLoop: only then may a
// callback end the slice. A stop() outside a slice would be kept by the run
// loop and cut the player's next wait short.
thread_local bool tInSlice = false;

class SystemLinkTime final : public LinkTime {
  public:
    double now() const override { return platform::Clock::system().now(); }
    void pace(double seconds) override { LightPlayer::pace(seconds); }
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

}  // namespace

std::shared_ptr<LinkTime> LinkTime::system() {
    static const std::shared_ptr<LinkTime> shared = std::make_shared<SystemLinkTime>();
    return shared;
}

}  // namespace ovik
