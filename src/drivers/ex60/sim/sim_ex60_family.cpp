#include "drivers/ex60/sim/sim_ex60.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily ex60SimFamily() {
    return {"EX60",
            {"ex60"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "ex60") return nullptr;
                return std::make_unique<SimEx60>(hid);
            },
            {},
            {},
            // It takes hue, saturation and value bytes: a few steps off in a
            // channel after the round trip.
            {.slack = 4}};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> ex60SimFamilies() {
    return {givenBackByAWrite(ex60SimFamily())};
}

}  // namespace ovik::sim
