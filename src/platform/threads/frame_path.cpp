#include "platform/threads/frame_path.h"

// The linker names the bounds of a section whose name is a C identifier.
// Weak, so that a program without any frame path code still links.
extern "C" {
extern const char __start_ovik_frame_text[] __attribute__((weak));
extern const char __stop_ovik_frame_text[] __attribute__((weak));
}

namespace ovik::platform {

OVIK_FRAME_PATH CodeSpan framePathCode() {
    if (__start_ovik_frame_text == nullptr || __stop_ovik_frame_text == nullptr) return {};
    return {__start_ovik_frame_text, __stop_ovik_frame_text};
}

OVIK_FRAME_PATH void warmFramePath() {
    constexpr long kLine = 64;
    const CodeSpan code = framePathCode();
    const long lines = (code.end - code.begin + kLine - 1) / kLine;
    // Read, kept in the second-level cache and below: code is fetched into
    // its own first-level cache from there. Four lines a turn keep the
    // loop's own instructions few beside the fetches.
    long i = 0;
    for (; i + 4 <= lines; i += 4) {
        __builtin_prefetch(code.begin + i * kLine, 0, 2);
        __builtin_prefetch(code.begin + (i + 1) * kLine, 0, 2);
        __builtin_prefetch(code.begin + (i + 2) * kLine, 0, 2);
        __builtin_prefetch(code.begin + (i + 3) * kLine, 0, 2);
    }
    for (; i < lines; ++i) __builtin_prefetch(code.begin + i * kLine, 0, 2);
}

}  // namespace ovik::platform
