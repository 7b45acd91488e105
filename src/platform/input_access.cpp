#include "platform/input_access.h"

#include <unistd.h>

#include <atomic>

namespace ovik::platform {

namespace {
// -1: check the devices; 0 or 1: the answer a test set.
std::atomic<int> forced{-1};
}  // namespace

bool inputAccessGranted() {
    const int f = forced.load();
    if (f >= 0) return f == 1;
    return ::access("/dev/uinput", W_OK) == 0;
}

void setInputAccessForTesting(bool granted) {
    forced.store(granted ? 1 : 0);
}

void resetInputAccessForTesting() {
    forced.store(-1);
}

}  // namespace ovik::platform
