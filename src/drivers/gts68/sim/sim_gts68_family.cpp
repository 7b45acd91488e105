#include "drivers/gts68/sim/sim_gts68.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily gts68SimFamily() {
    SimFamily f = family<SimGts68>("GTS68", Profiles<SimGts68Profile>{{"gts68", {.pid = 0xAB17}},
                                                                      {"gts68pro", {.pid = 0xAB18}}});
    // It takes hue, saturation and value bytes: a few steps off in a channel
    // after the round trip.
    f.shown = {.slack = 4};
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> gts68SimFamilies() {
    return {givenBackByAWrite(gts68SimFamily())};
}

}  // namespace ovik::sim
