#include "player/boot_anim.h"

#include "platform/clock.h"

namespace ovik::BootAnim {

bool Tracker::isRunning() const {
    std::lock_guard g(lk_);
    return running_;
}

void Tracker::cancel() {
    std::lock_guard g(lk_);
    running_ = false;
}

void Tracker::quietNow() {
    std::lock_guard g(lk_);
    quiet_ = true;
    prevUp_ = false;
    downSince_ = 0;
}

void Tracker::mix(Frame& /*frame*/, double /*brightness*/) {
    std::lock_guard g(lk_);
    running_ = false;
}

void Tracker::afterSend(bool up, const std::string& /*boardId*/) {
    std::lock_guard g(lk_);
    if (up) {
        // The wake count is taken into account here once wakes are observed.
        prevUp_ = true;
        everUp_ = true;
        quiet_ = false;
        downSince_ = 0;
    } else {
        if (downSince_ == 0) downSince_ = platform::Clock::system().now();
        quiet_ = false;
        prevUp_ = false;
    }
}

}  // namespace ovik::BootAnim
