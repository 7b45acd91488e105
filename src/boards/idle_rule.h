#pragma once

#include <string>

namespace ovik {

// How long a keyboard may go untouched before it counts as idle, as its
// family declares it: the setting that holds its idle minutes, and whether
// it sleeps by itself when left alone (a wireless keyboard), which makes
// its minutes 2 while none are stored.
struct IdleRule {
    std::string minutesKey;
    bool wireless = false;

    // The rule of a keyboard that declares nothing: its minutes under
    // "lights.<id>.idleMinutes", none unless stored.
    static IdleRule plain(const std::string& id) {
        return {"lights." + id + ".idleMinutes", false};
    }
    bool operator==(const IdleRule&) const = default;
};

// A keyboard as the key activity tracks it: its id there and its rule.
struct IdleSubject {
    std::string id;  // empty: nothing is tracked
    IdleRule rule;
};

}  // namespace ovik
