// Report descriptors are read from every HID device plugged in: parsing one
// must never crash or read out of bounds, whatever the device sends.
#include <cstdint>
#include <span>

#include "platform/hid/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ovik::platform::parseHidDescriptor(std::span<const uint8_t>(data, size));
    return 0;
}
