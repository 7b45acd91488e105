#include "boards/frame_pool.h"

#include <array>
#include <cstddef>
#include <utility>

#include "platform/threads/frame_path.h"

namespace ovik::FramePool {

namespace {

// A base, an overlay and a frozen copy in flight at once, with one to spare.
constexpr size_t kSpares = 4;

struct Spares {
    std::array<Frame, kSpares> frames;
    size_t count = 0;
};

thread_local Spares spares;

}  // namespace

OVIK_FRAME_PATH Frame take() {
    Frame frame;
    if (spares.count > 0) frame = std::move(spares.frames[--spares.count]);
    frame.assign(kFrameBytes, 0);
    return frame;
}

OVIK_FRAME_PATH void giveBack(Frame&& frame) {
    if (frame.capacity() < kFrameBytes || spares.count == kSpares) return;
    spares.frames[spares.count++] = std::move(frame);
}

}  // namespace ovik::FramePool
