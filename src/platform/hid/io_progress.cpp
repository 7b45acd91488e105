#include "platform/hid/io_progress.h"

#include <utility>

#include "platform/threads/frame_path.h"

namespace ovik::platform {

namespace {

thread_local IoProgress::Counter tCounter;

}  // namespace

IoProgress::Seen IoProgress::look(const Counter& counter) {
    if (!counter) return {};
    return {counter->answered.load(std::memory_order_acquire),
            counter->unanswered.load(std::memory_order_acquire),
            counter->open.load(std::memory_order_acquire)};
}

IoProgress::Scope::Scope(Counter counter) : before_(std::exchange(tCounter, std::move(counter))) {}

IoProgress::Scope::~Scope() {
    tCounter = std::move(before_);
}

// Most threads count nowhere: a frame's writes cost one test each way.
OVIK_FRAME_PATH IoProgress::Exchange::Exchange() : counter_(tCounter) {
    if (counter_) counter_->open.fetch_add(1, std::memory_order_acq_rel);
}

OVIK_FRAME_PATH IoProgress::Exchange::~Exchange() {
    if (!counter_) return;
    // The outcome is counted before the exchange stops being open, so a
    // look never finds it neither open nor counted.
    if (answered_) {
        counter_->answered.fetch_add(1, std::memory_order_acq_rel);
    } else {
        counter_->unanswered.fetch_add(1, std::memory_order_acq_rel);
    }
    counter_->open.fetch_sub(1, std::memory_order_acq_rel);
}

IoProgress::Counter IoProgress::current() {
    return tCounter;
}

OVIK_FRAME_PATH void IoProgress::note() {
    if (tCounter) tCounter->answered.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace ovik::platform
