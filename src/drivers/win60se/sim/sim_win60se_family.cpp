#include "drivers/win60se/sim/sim_win60se.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily win60seSimFamily() {
    return {"WIN 60 SE",
            {"aula-win60se"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "aula-win60se") return nullptr;
                return std::make_unique<SimWin60Se>(hid);
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> win60seSimFamilies() {
    return {win60seSimFamily()};
}

}  // namespace ovik::sim
