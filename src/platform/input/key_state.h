#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ovik::platform {

// The keys held down now on the keyboards of this seat, as evdev KEY_*
// codes, each once: the kernel's key state of every keyboard event node this
// user may read, whether or not the tap has it taken over (a macro recording
// leaves these out until they have been let go). A node that does not open
// adds nothing; in a snapshot run no node is opened. It opens device nodes:
// not on the GUI thread.
std::vector<uint16_t> heldKeyCodes();

// Tests: the answer heldKeyCodes() gives instead of reading the nodes; none
// goes back to reading them.
void setHeldKeysForTesting(std::optional<std::vector<uint16_t>> codes);

// The Linux reading (keytap_evdev.cpp).
std::vector<uint16_t> evdevHeldKeyCodes();

}  // namespace ovik::platform
