#pragma once

#include <cstddef>
#include <cstdint>

namespace ovik::platform {

// A playing board's thread wakes 40 times a second after a sleep long
// enough for the machine to have forgotten where the program's code lies:
// each frame then pays a page-table walk for each of the dozens of code
// pages it runs. Huge pages map the same code with a few entries. The system
// keeps a program's own file-backed code on small pages, so the whole 2 MiB
// stretches of it are copied onto anonymous memory that asks for huge
// pages, made read-and-run only, and put in place of the file's pages at the
// same addresses: every address and every byte of the code stays as it was.
//
// Done only where the system grants huge pages to memory that asks for them
// (`THP` "always" or "madvise"), not under the thread checker, and not when
// a profiler must name the code (see codeStaysOnFile). Returns
// the bytes moved; 0 when nothing was (no whole 2 MiB stretch, no huge
// pages, or any step failed, in which case the file's pages stay as they
// were). Safe while other threads run: the copy holds the very bytes they
// run, and the swap is one system call, during which a thread that touches
// the code waits for the new pages.
size_t moveCodeToHugePages();

// The huge pages are resident as a whole (about the size of the code), while
// the file's pages cost only what has run; with no board playing the tray
// alone would pay for all of it. So the program arms the move at its start
// (moveCodeWhenPlaying) and the first player thread to start asks for it
// (playerStarting): it happens once, then. Without the arming,
// playerStarting does nothing (tests' players, tools). Any thread.
void moveCodeWhenPlaying();
void playerStarting();

// The part of the text segment [start, end) that huge pages of `huge` bytes
// can hold: every whole aligned stretch. Empty (first == second) when none.
struct Stretch {
    uintptr_t first = 0, second = 0;
};
Stretch hugeStretch(uintptr_t start, uintptr_t end, size_t huge);

// Where the running program's own machine code lies (its loaded segment that
// may run); empty when it cannot be found.
Stretch programCode();

// Whether the system's setting for transparent huge pages (the text of
// /sys/kernel/mm/transparent_hugepage/enabled, the chosen word in brackets)
// grants them to memory that asks.
bool hugePagesOnRequest(const char* setting);

// Profilers name code by the file its mapping comes from, so a moved copy
// shows as nameless: the code stays on the file's pages under valgrind
// (its preload library in `ldPreload`) and whenever OVIK_FILE_CODE is set
// (`fileCode` non-null), for a profile taken with perf.
bool codeStaysOnFile(const char* ldPreload, const char* fileCode);

}  // namespace ovik::platform
