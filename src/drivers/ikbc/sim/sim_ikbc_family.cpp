#include "drivers/ikbc/sim/sim_ikbc.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily ikbcSimFamily() {
    // Out of the box in an effect of its own: the link switches it to the
    // music effect and owes the way back.
    return family<SimIkbc>("ikbc", Profiles<SimIkbcProfile>{{"ikbc-108s", {.mode = 0x01}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> ikbcSimFamilies() {
    return {givenBackByAWrite(ikbcSimFamily())};
}

}  // namespace ovik::sim
