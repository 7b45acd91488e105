/*
 * Trims and upper-cases strings byte by byte, without regard to multi-byte characters.
 */
#include "drivers/common/text_trim.h"

#include <cctype>

namespace ovik {

std::string upper(std::string s) {
    // The cast matters: toupper() is undefined for negative values, which bytes above 127 are
    // where char is signed.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

namespace {

std::string trimmedBy(const std::string& s, const char* set) {
    const size_t a = s.find_first_not_of(set);
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(set);
    // For "  ab ", a is 2 and b is 3, so two characters are kept.
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string trimmed(const std::string& s) {
    return trimmedBy(s, " \t\n\r\v\f");
}

std::string trimmedBlanks(const std::string& s) {
    return trimmedBy(s, " \t");
}

}  // namespace ovik
