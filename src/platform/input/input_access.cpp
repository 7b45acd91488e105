#include "platform/input/input_access.h"

#include <atomic>
#include <mutex>

#include "platform/input/keytap.h"

namespace ovik::platform {

namespace {
// -1: check the devices; 0 or 1: the answer a test set.
std::atomic<int> forced{-1};
std::mutex problemMu;  // guards forcedProblem
std::string forcedProblem;
}  // namespace

bool inputAccessGranted() {
    const int f = forced.load();
    if (f >= 0) return f == 1;
    // The virtual keyboard opens and at least one keyboard can be taken.
    return keyTapAccess().ok();
}

std::string inputAccessProblem() {
    const int f = forced.load();
    if (f == 1) return {};
    if (f == 0) {
        std::lock_guard lock(problemMu);
        return forcedProblem;
    }
    const KeyTapAccess a = keyTapAccess();
    return a.ok() ? std::string() : a.detail;
}

void setInputAccessForTesting(bool granted, std::string problem) {
    {
        std::lock_guard lock(problemMu);
        forcedProblem = std::move(problem);
    }
    forced.store(granted ? 1 : 0);
}

void resetInputAccessForTesting() {
    forced.store(-1);
}

}  // namespace ovik::platform
