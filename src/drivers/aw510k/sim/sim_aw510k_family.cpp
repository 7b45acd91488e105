#include "drivers/aw510k/sim/sim_aw510k.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily aw510kSimFamily() {
    return family<SimAw510k>("AW510K", Profiles<SimAw510kProfile>{{"alienware-aw510k", {}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> aw510kSimFamilies() {
    return {aw510kSimFamily()};
}

}  // namespace ovik::sim
