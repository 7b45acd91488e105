#pragma once

#include "drivers/aula/aa35_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik::Nova98Rx {

// The dongle's lighting interface: the first on 0C45:FEFC 0xFF80/1 whose
// product name, trimmed and upper-cased, is "AULA NOVA98 DONGLE" and whose
// output reports are exactly 32 bytes.
platform::HidDeviceRef iface();
// The dongle is attached and the NOVA98 is not plugged in by cable.
bool isPresent();
// The compensation setting: true unless the user stored false.
bool compensationOn();

}  // namespace ovik::Nova98Rx
