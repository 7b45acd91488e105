#include "drivers/zh980/sim/sim_zh980.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily zh980SimFamily() {
    return family<SimZh980>("ZH980", Profiles<SimZh980Profile>{{"zuohe-zh980-sonix", {}}});
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> zh980SimFamilies() {
    return {zh980SimFamily()};
}

}  // namespace ovik::sim
