/*
 * Builds the family entry for the simulated RK98 keyboards: a table of options keyed by id, whose
 * entries differ in product id, handed to the shared family helper.
 */
#include "drivers/rk/sim/sim_rk98.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- RK98: one simulated keyboard per product id.

Profiles<SimRK98::Options> rk98Profiles() {
    Profiles<SimRK98::Options> profiles;
    for (const auto& [id, pid] : {std::pair<const char*, uint32_t>{"rk98", 0x00C1},
                                  {"rk98-0173", 0x0173},
                                  {"rk98-01af", 0x01AF}}) {
        // Fields other than the product id keep their defaults.
        SimRK98::Options o;
        o.pid = pid;
        profiles.emplace(id, o);
    }
    return profiles;
}

}  // namespace

SimFamily rk98SimFamily() {
    return family<SimRK98>("RK98", rk98Profiles());
}

}  // namespace ovik::sim
