#include "drivers/common/throttle.h"

namespace ovik {

Throttle::Throttle(double gap, platform::Clock& clock, Later later)
    : gap_(gap), clock_(clock), later_(std::move(later)) {}

Throttle::~Throttle() {
    if (cancelPending_) cancelPending_();
}

void Throttle::run(std::function<void()> fn) {
    if (cancelPending_) {
        cancelPending_();
        cancelPending_ = nullptr;
    }
    const double now = clock_.now();
    const double since = now - last_;
    if (!ranOnce_ || since >= gap_ || since < 0) {
        ranOnce_ = true;
        last_ = now;
        fn();
        return;
    }
    cancelPending_ = later_(gap_ - since, [this, fn = std::move(fn)] {
        // The cancel handle may own this very closure: keep both alive until
        // the run is over.
        const std::function<void()> run = fn;
        const std::function<void()> keep = std::move(cancelPending_);
        cancelPending_ = nullptr;
        last_ = clock_.now();
        run();
    });
}

}  // namespace ovik
