#include "platform/threads/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "platform/threads/frame_path.h"

namespace ovik::platform {

namespace {
class SystemClock final : public Clock {
  public:
    OVIK_FRAME_PATH double now() const override {
        // The C library's call straight away: system_clock::now() is this
        // same read behind one more library's code, which every frame would
        // fetch again after its sleep.
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    void sleepFor(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};
}  // namespace

OVIK_FRAME_PATH Clock& Clock::system() {
    // Never destroyed: detached threads (players, queues) may still read the
    // time while the process runs its exit handlers.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

}  // namespace ovik::platform
