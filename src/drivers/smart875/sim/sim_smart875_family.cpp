#include "drivers/smart875/sim/sim_smart875.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily smart875SimFamily() {
    return family<SimSmart875>("SMART875 VIA",
                               Profiles<SimSmart875Profile>{{"smart875via", {.pid = 0x6390}},
                                                            {"smart875via-b", {.pid = 0x6391}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> smart875SimFamilies() {
    return {givenBackByAWrite(smart875SimFamily())};
}

}  // namespace ovik::sim
