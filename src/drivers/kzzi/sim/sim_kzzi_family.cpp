#include "drivers/kzzi/sim/sim_kzzi.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily kzziSimFamily() {
    return {"KZZI i98",
            {"kzzi-i98"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "kzzi-i98") return nullptr;
                return std::make_unique<SimKzzi>(hid);
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> kzziSimFamilies() {
    return {kzziSimFamily()};
}

}  // namespace ovik::sim
