#pragma once

#include <string>

namespace ovik {

// A note a driver publishes for one of its boards; the lights page draws it
// over the keyboard preview while now is before `until` (seconds since 1970).
struct Notice {
    std::string title;
    std::string detail;
    double until = 0;
};

}  // namespace ovik
