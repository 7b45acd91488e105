#include "drivers/cherry/sim/sim_cherry20.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily cherry20SimFamily() {
    return family<SimCherry20>("Cherry", Profiles<SimCherry20Profile>{{"cherry-mx20s", {}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> cherrySimFamilies() {
    return {cherry20SimFamily()};
}

}  // namespace ovik::sim
