#include "platform/frame_path.h"

// The linker names the bounds of a section whose name is a C identifier.
// Weak, so that a program without any frame path code still links.
extern "C" {
extern const char __start_ovik_frame_text[] __attribute__((weak));
extern const char __stop_ovik_frame_text[] __attribute__((weak));
}

namespace ovik::platform {

CodeSpan framePathCode() {
    if (__start_ovik_frame_text == nullptr || __stop_ovik_frame_text == nullptr) return {};
    return {__start_ovik_frame_text, __stop_ovik_frame_text};
}

OVIK_FRAME_PATH void warmFramePath() {
    constexpr long kLine = 64;
    const char* const end = __stop_ovik_frame_text;
    for (const char* p = __start_ovik_frame_text; p != nullptr && p < end; p += kLine) {
        // Read, kept in the second-level cache and below: code is fetched
        // into its own first-level cache from there.
        __builtin_prefetch(p, 0, 2);
    }
}

}  // namespace ovik::platform
