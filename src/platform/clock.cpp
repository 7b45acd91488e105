#include "platform/clock.h"

#include <chrono>
#include <thread>

#include "platform/frame_path.h"

namespace ovik::platform {

namespace {
class SystemClock final : public Clock {
public:
    OVIK_FRAME_PATH double now() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    void sleepFor(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};
}  // namespace

Clock& Clock::system() {
    // Never destroyed: detached threads (players, queues) may still read the
    // time while the process runs its exit handlers.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

}  // namespace ovik::platform
