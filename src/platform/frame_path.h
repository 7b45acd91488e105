#pragma once

// What every frame of a playing board runs. The player thread wakes 40 times
// a second after a sleep long enough for most of its code to have left the
// caches, so a frame costs more by the code pages it touches than by the
// instructions it runs. Functions marked with this go to the compiler's hot
// text, which the linker keeps together: a frame then touches a few code
// pages instead of dozens spread over the whole program.
#if defined(__GNUC__)
#define OVIK_FRAME_PATH __attribute__((hot))
#else
#define OVIK_FRAME_PATH
#endif
