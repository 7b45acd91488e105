/*
 * Builds log text and normalises names by value, with no shared state.
 */
#include "drivers/aula/aula_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace ovik::aula {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n));
        // The extra byte is the string's own terminator: "%02X" with 10 measures 2 and writes
        // within 3.
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for negative chars.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

namespace {

std::string trimmedBy(const std::string& s, const char* set) {
    const size_t a = s.find_first_not_of(set);
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(set);
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string trimmed(const std::string& s) {
    return trimmedBy(s, " \t\n\r\v\f");
}

std::string trimmedBlanks(const std::string& s) {
    return trimmedBy(s, " \t");
}

}  // namespace ovik::aula
