#pragma once

#include "platform/hid/sim_hid.h"

namespace ovik::sim {

// The program let go of every handle it had on the keyboard itself: none is
// open, and none was left for the end of the process to close. For a family
// whose hand-back ends by closing, a hand-back cut short never got there.
inline bool closedByTheProgram(const platform::SimDevice& dev) {
    return dev.openCount() == 0 && dev.closedForHolders() == 0;
}

// The hand-back of the families whose links write nothing when they let a
// keyboard go: they stop writing and close the interface, or leave that to
// the end of the process, and the keyboard's own lighting is left to the
// keyboard. Such a keyboard is handed back once it took frames and no handle
// is open on it any more (every frame needs an open handle, so the closing
// came after the last frame).
inline bool handedBackByClosing(const platform::SimDevice& dev, int frames) {
    return frames > 0 && dev.openCount() == 0;
}

}  // namespace ovik::sim
