#include "drivers/hola87/sim/sim_hola87.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily hola87SimFamily() {
    return family<SimHola87>("HOLA87",
                             Profiles<SimHola87Profile>{{"ausdom-hola87", {.pid = 0xA021}},
                                                        {"ausdom-hola87-old", {.pid = 0xAFFF}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> hola87SimFamilies() {
    return {hola87SimFamily()};
}

}  // namespace ovik::sim
