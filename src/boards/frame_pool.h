#pragma once

#include "boards/frame_link.h"

namespace ovik::FramePool {

// A few spare frame buffers per thread. Renderers return their frames by
// value; they take the frame from here, and the player hands each frame back
// once it has shipped it, so a thread that renders frame after frame (a base
// and an overlay each time) allocates nothing for them.

// kFrameBytes zeros, in one of this thread's spare buffers when there is one.
Frame take();
// Keeps the frame's storage as a spare of this thread (a few at most; more
// are released).
void giveBack(Frame&& frame);

}  // namespace ovik::FramePool
