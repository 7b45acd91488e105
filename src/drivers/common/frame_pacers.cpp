#include "drivers/common/frame_pacers.h"

#include <chrono>
#include <thread>
#include <utility>

namespace ovik {

namespace {

// Seconds on the monotonic clock, which stands still while the machine
// sleeps, like the uptime the slots are meant to be measured on.
double uptime() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepThread(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

NexusFramePacer::Now orUptime(NexusFramePacer::Now now) {
    return now ? std::move(now) : NexusFramePacer::Now(uptime);
}

NexusFramePacer::Wait orSleep(NexusFramePacer::Wait wait) {
    return wait ? std::move(wait) : NexusFramePacer::Wait(sleepThread);
}

// Waits out what is left of the slot that began at `last`, then starts a new
// slot at the clock's reading after the wait.
void nextSlot(std::optional<double>& last, const NexusFramePacer::Now& now,
              const NexusFramePacer::Wait& wait) {
    const double t = now();
    if (last) {
        const double remaining = *last - t + NexusFramePacer::interval;
        if (remaining > 0) wait(remaining);
    }
    last = now();
}

}  // namespace

NexusFramePacer::NexusFramePacer(Now now, Wait wait)
    : now_(orUptime(std::move(now))), wait_(orSleep(std::move(wait))) {}

void NexusFramePacer::startSlot() {
    nextSlot(lastStart_, now_, wait_);
}

Dk108FramePacer::Dk108FramePacer(Now now, Wait wait)
    : now_(orUptime(std::move(now))), wait_(orSleep(std::move(wait))) {}

void Dk108FramePacer::pace() {
    nextSlot(last_, now_, wait_);
}

}  // namespace ovik
