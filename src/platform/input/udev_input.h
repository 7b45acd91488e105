#pragma once

struct udev_device;

namespace ovik::platform {

// Whether a udev device is a keyboard's event node ("eventN" with
// ID_INPUT_KEYBOARD=1): the test the tap takes keyboards by, shared with the
// attach and removal watch so both agree on what a keyboard is.
bool isKeyboardNode(udev_device* d);

}  // namespace ovik::platform
