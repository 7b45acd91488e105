#pragma once

#include <string>

namespace ovik::platform {

// Whether the program may grab keyboards and post key events of its own (the
// event tap and the remapping it performs): read access to the input event
// devices and write access to the virtual-input device. Tests set the answer.
bool inputAccessGranted();
// Why not, for a person (which node did not open, and the udev rule that
// grants it); empty when access is there. It checks the devices again.
std::string inputAccessProblem();
// Tests: a fixed answer instead of the check, and the reason given with a
// refusal; reset() goes back to checking.
void setInputAccessForTesting(bool granted, std::string problem = {});
void resetInputAccessForTesting();

}  // namespace ovik::platform
