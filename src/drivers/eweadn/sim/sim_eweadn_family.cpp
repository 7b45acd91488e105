#include "drivers/eweadn/sim/sim_eweadn.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily eweadnSimFamily() {
    return {"eweadn", simEweadnIds(),
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                const auto profile = simEweadnProfile(id);
                if (!profile) return nullptr;
                return std::make_unique<SimEweadn>(hid, *profile);
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> eweadnSimFamilies() {
    return {givenBackByAWrite(eweadnSimFamily())};
}

}  // namespace ovik::sim
