#include "drivers/k20/sim/sim_k20.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// The desktop speaker: not a keyboard, it stands beside them.
SimFamily k20SimFamily() {
    return {"K20 GT",
            {"k20gt"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "k20gt") return nullptr;
                return std::make_unique<SimK20>(hid);
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> k20SimFamilies() {
    return {k20SimFamily()};
}

}  // namespace ovik::sim
