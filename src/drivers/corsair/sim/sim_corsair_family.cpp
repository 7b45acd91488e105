#include "drivers/corsair/sim/sim_corsair.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily corsairSimFamily() {
    return family<SimCorsair>("Corsair",
                              Profiles<SimCorsairProfile>{{"corsair-k70mk2", SimCorsair::k70()},
                                                          {"corsair-k100", SimCorsair::k100()}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> corsairSimFamilies() {
    return {givenBackByAWrite(corsairSimFamily())};
}

}  // namespace ovik::sim
