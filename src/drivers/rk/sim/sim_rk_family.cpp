/*
 * Gathers the simulated RK boards into one list: the RK98 profiles and the single RK R98. Both
 * builders are local to the file, and rkSimFamilies() calls them afresh and returns their results
 * in a fixed order, RK98 first.
 */
#include "drivers/rk/sim/sim_rk98.h"
#include "drivers/rk/sim/sim_rk_r98.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- RK98: one simulated keyboard per product id.

Profiles<SimRK98::Options> rk98Profiles() {
    Profiles<SimRK98::Options> profiles;
    for (const auto& [id, pid] : {std::pair<const char*, uint32_t>{"rk98", 0x00C1},
                                  {"rk98-0173", 0x0173},
                                  {"rk98-01af", 0x01AF}}) {
        SimRK98::Options o;
        o.pid = pid;
        profiles.emplace(id, o);
    }
    return profiles;
}

SimFamily rk98SimFamily() {
    return family<SimRK98>("RK98", rk98Profiles());
}

SimFamily rkR98SimFamily() {
    return {"RK R98",
            {"rk-r98"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                // An id that is not in the list above gives a null pointer, not a default board.
                if (id != "rk-r98") return nullptr;
                return std::make_unique<SimRkR98>(hid);
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> rkSimFamilies() {
    return {rk98SimFamily(), rkR98SimFamily()};
}

}  // namespace ovik::sim
