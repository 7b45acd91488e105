/*
 * Keeps a brightness factor per settings prefix in a mutex-guarded map in front of the settings
 * store and scales LED bytes by it. get() fills the map from the store on a miss; set() updates
 * the map, then the store. Both pass the value through limit(), so the map holds only factors from
 * 0 to 2.
 */
#include "boards/strip_bright.h"

#include <algorithm>
#include <cmath>

#include "boards/round_byte.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

struct Cache {
    std::mutex lock;                        // guards factors
    std::map<std::string, double> factors;  // settings prefix -> factor
};

// Built on first use, so drivers may ask from any static initialiser.
Cache& cache() {
    static Cache c;
    return c;
}

double limit(double v) {
    // Not-a-number is tested first because clamp's comparisons would let it through.
    return std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 2.0);
}

}  // namespace

double StripBright::get(const std::string& prefix) {
    Cache& c = cache();
    std::lock_guard lock(c.lock);
    auto it = c.factors.find(prefix);
    if (it != c.factors.end()) return it->second;
    const double f = limit(platform::settings().number(prefix + kField, 1.0));
    c.factors.emplace(prefix, f);
    return f;
}

void StripBright::set(const std::string& prefix, double value) {
    const double f = limit(value);
    {
        // The lock ends with this block, so a get() on another thread doesn't wait for the store
        // write.
        Cache& c = cache();
        std::lock_guard lock(c.lock);
        c.factors[prefix] = f;
    }
    platform::settings().set(prefix + kField, f);
}

void StripBright::scaleLed(std::span<uint8_t> frame, int64_t led, double f) {
    // Counts whole triples only: a 7-byte frame has LEDs 0 and 1, and LED 2 is skipped.
    if (led < 0 || led >= static_cast<int64_t>(frame.size() / 3)) return;
    const auto p = static_cast<size_t>(led) * 3;
    for (size_t c = p; c < p + 3; ++c) frame[c] = roundToByte(frame[c] * f);
}

bool StripBright::shown(const std::optional<SideBar>& side, const std::function<bool()>& stripCard,
                        const std::function<bool()>& k99FwSeen) {
    if (side) {
        if (side->cmd != SideBar::fwCmd) return true;
        // Calling an empty std::function would throw, so a missing check counts as no.
        return k99FwSeen && k99FwSeen();
    }
    return stripCard && stripCard();
}

}  // namespace ovik
