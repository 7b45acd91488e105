#pragma once

#include <cstdio>
#include <string>

namespace ovik {

// printf-style formatting into a string, for log lines with hex codes and
// counts; the arguments are plain numbers and C strings.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

}  // namespace ovik
