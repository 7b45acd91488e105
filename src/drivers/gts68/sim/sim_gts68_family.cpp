#include "drivers/gts68/sim/sim_gts68.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily gts68SimFamily() {
    return family<SimGts68>("GTS68", Profiles<SimGts68Profile>{{"gts68", {.pid = 0xAB17}},
                                                               {"gts68pro", {.pid = 0xAB18}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> gts68SimFamilies() {
    return {gts68SimFamily()};
}

}  // namespace ovik::sim
