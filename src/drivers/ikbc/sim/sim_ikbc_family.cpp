#include "drivers/ikbc/sim/sim_ikbc.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily ikbcSimFamily() {
    return family<SimIkbc>("ikbc", Profiles<SimIkbcProfile>{{"ikbc-108s", {}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> ikbcSimFamilies() {
    return {ikbcSimFamily()};
}

}  // namespace ovik::sim
