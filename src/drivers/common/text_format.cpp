/*
 * Formats in two passes: the first only measures, the second writes into a string of that size.
 */
#include "drivers/common/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace ovik {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up `args`, so the second needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    // An empty result or a formatting error (negative) gives an empty string.
    if (n > 0) {
        out.resize(size_t(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

}  // namespace ovik
