#pragma once

#include <functional>

#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"

namespace ovik::testing_support {

// Runs work that goes back and forth between a serial queue and the main
// thread to its end: each turn waits for the queue to finish what it holds,
// then runs what it handed to the main thread. Stops once `finished` says so
// (at most `turns` turns; the caller checks `finished` itself).
inline void settle(platform::SerialQueue& q, const std::function<bool()>& finished,
                   int turns = 16) {
    for (int i = 0; i < turns && !finished(); ++i) {
        (void)q.sync([] {});
        platform::drainMainQueue();
    }
}

}  // namespace ovik::testing_support
