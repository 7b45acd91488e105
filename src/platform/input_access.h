#pragma once

namespace ovik::platform {

// Whether the program may grab keyboards and post key events of its own (the
// event tap and the remapping it performs): read access to the input event
// devices and write access to the virtual-input device. Tests set the answer.
bool inputAccessGranted();
// Tests: a fixed answer instead of the check; reset() goes back to checking.
void setInputAccessForTesting(bool granted);
void resetInputAccessForTesting();

}  // namespace ovik::platform
