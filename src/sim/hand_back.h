#pragma once

#include "platform/hid/sim_hid.h"

namespace ovik::sim {

// The hand-back of the families whose links write nothing when they let a
// keyboard go: they stop writing and close the interface, and the keyboard's
// own lighting is left to the keyboard. Such a keyboard is handed back once
// it took frames and no handle is open on it any more (every frame needs an
// open handle, so the closing came after the last frame).
inline bool handedBackByClosing(const platform::SimDevice& dev, int frames) {
    return frames > 0 && dev.openCount() == 0;
}

}  // namespace ovik::sim
