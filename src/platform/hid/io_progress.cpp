#include "platform/hid/io_progress.h"

#include <utility>

#include "platform/threads/frame_path.h"

namespace ovik::platform {

namespace {

thread_local IoProgress::Counter tCounter;

}  // namespace

IoProgress::Scope::Scope(Counter counter) : before_(std::exchange(tCounter, std::move(counter))) {}

IoProgress::Scope::~Scope() {
    tCounter = std::move(before_);
}

IoProgress::Counter IoProgress::current() {
    return tCounter;
}

OVIK_FRAME_PATH void IoProgress::note() {
    // Most threads count nowhere: a frame's writes cost one test.
    if (tCounter) tCounter->fetch_add(1, std::memory_order_relaxed);
}

}  // namespace ovik::platform
