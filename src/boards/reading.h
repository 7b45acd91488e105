#pragma once

#include <optional>
#include <string>

namespace ovik {

// One battery reading of a wireless keyboard or mouse, as every battery source
// produces it and the status menu shows it. A plain value: readers fill it on
// their own threads and hand copies to the main thread.
struct Reading {
    // Which reader produced a reading.
    enum class Source { hidpp, mchose, aula, ble };

    std::string name;                   // device name shown to the user; the merge key
    int percent = 0;                    // charge as the source reports it
    std::optional<std::string> detail;  // e.g. "3.912 V", "充电中"
    bool isMouse = false;
    bool estimated = false;  // computed from a voltage, not reported by the device
    double updated = 0;      // when it was taken, seconds since 1970 (the Clock's time)
    bool stale = false;      // set by the merge when the device missed the latest pass
    Source source = Source::hidpp;

    bool operator==(const Reading&) const = default;
};

}  // namespace ovik
