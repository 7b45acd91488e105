#include "drivers/razer/sim/sim_razer.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily razerSimFamily() {
    return family<SimRazer>("Razer", Profiles<SimRazerProfile>{{"razer-v3pro-tkl", {}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> razerSimFamilies() {
    return {givenBackByAWrite(razerSimFamily())};
}

}  // namespace ovik::sim
