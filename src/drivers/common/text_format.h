#pragma once

#include <string>

namespace ovik {

// printf-style formatting into a string, for log lines with hex codes and
// counts; the arguments are plain numbers and C strings. Declared as printf
// is, so the compiler checks every call's arguments against its format.
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);

}  // namespace ovik
