#include "platform/input_access.h"

#include <atomic>

#include "platform/keytap.h"

namespace ovik::platform {

namespace {
// -1: check the devices; 0 or 1: the answer a test set.
std::atomic<int> forced{-1};
}  // namespace

bool inputAccessGranted() {
    const int f = forced.load();
    if (f >= 0) return f == 1;
    // The virtual keyboard opens and at least one keyboard can be taken.
    return keyTapAccess().ok();
}

void setInputAccessForTesting(bool granted) {
    forced.store(granted ? 1 : 0);
}

void resetInputAccessForTesting() {
    forced.store(-1);
}

}  // namespace ovik::platform
