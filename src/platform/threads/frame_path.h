#pragma once

// What every frame of a playing board runs. The player thread wakes 40 times
// a second after a sleep long enough for most of its code to have left the
// caches, so a frame costs more by the code lines it touches than by the
// instructions it runs. Functions marked with this go to one section,
// "ovik_frame_text", which the program's link puts at the very start of its
// code (cmake/frame_text.ld): one stretch that warmFramePath() can hand to
// the processor in a single sweep on each wake. Only functions defined out
// of line in a source file can take it (an inline one lives in a section of
// its own). Their rare branches (opening a device, a log line) belong in
// cold helpers outside it, so the stretch stays small.
#if defined(__GNUC__)
#define OVIK_FRAME_PATH __attribute__((hot, section("ovik_frame_text")))
#else
#define OVIK_FRAME_PATH
#endif

namespace ovik::platform {

// The frame path's code, [begin, end); empty where the program has none.
struct CodeSpan {
    const char* begin = nullptr;
    const char* end = nullptr;
};
CodeSpan framePathCode();

// Asks the processor to fetch the frame path's code into its second-level
// cache, every line of it at once. A frame that starts cold otherwise stalls
// on each of its few hundred code lines one after the other; the sweep's
// fetches overlap, so the whole stretch comes in for the price of a few of
// those stalls. Called by a player thread when its sleep ends.
void warmFramePath();

}  // namespace ovik::platform
