#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <source_location>

#include "platform/input/keytap_fake.h"
#include "support/deadline.h"

namespace ovik::testing_support {

// Waits until the tap thread has taken every key queued on the scripted
// keyboards `s` and waits for more. When that does not happen within
// `limit` (the tap never started, its thread is stuck on an event), fails
// the test at `at`, the line that waited, saying what was left, and returns
// false: the test goes on instead of hanging.
inline bool keysTaken(platform::ScriptedKeySource::State& s,
                      std::chrono::milliseconds limit = kWaitLimit,
                      std::source_location at = std::source_location::current()) {
    if (platform::ScriptedKeySource::waitIdle(s, limit)) return true;
    std::lock_guard lock(s.mu);
    ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line()))
        << "waited " << std::chrono::duration<double>(limit).count()
        << " s in vain for the key tap thread to take every queued key and wait for more: "
        << s.queue.size() << " key(s) still queued, " << (s.wakePending ? "a wake not taken, " : "")
        << "the keyboards " << (s.opened ? "open" : "not open") << ", the tap thread "
        << (s.waiting ? "waiting" : "not waiting") << " for keys";
    return false;
}

}  // namespace ovik::testing_support
