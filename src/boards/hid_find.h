#pragma once

#include <vector>

#include "platform/hid/hid_service.h"

namespace ovik {

// The one way the program looks for connected HID interfaces: device links,
// key capture and presence tests all ask here, so that snapshot mode keeps
// every one of them away from real devices.
namespace HIDFind {

// The interfaces present now that match `matching` (a field left empty
// matches every value), in no particular order. Nothing in snapshot mode.
// Opens nothing; callable from any thread.
std::vector<platform::HidDeviceRef> devices(const platform::HidMatch& matching);

}  // namespace HIDFind

}  // namespace ovik
