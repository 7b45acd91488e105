#pragma once

#include "platform/hid/hid_service.h"

namespace ovik {

// The lighting interface of a whole-frame keyboard with these ids: the one a
// link holds now (BYGate), else the first interface on the vendor page whose
// feature reports take a whole frame. Opens nothing.
platform::HidDeviceRef featureInterface(int vid, int pid);

}  // namespace ovik
