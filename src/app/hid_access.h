#pragma once

namespace ovik::Hidpp {

// Access to HID input for the tray and the menu: whether the hidraw nodes
// are open to us, and telling the user how to open them.
// Whether HID input can be read (the hidraw nodes are open to us).
bool hasAccess();
// Asks for access and answers whether it is granted. Nothing can be granted
// from inside the program here: the first refusal writes how to install the
// udev rule to standard error and the log.
bool requestAccess();
// Shows how to grant access (the udev rule) in a window.
void openPrivacySettings();

}  // namespace ovik::Hidpp
