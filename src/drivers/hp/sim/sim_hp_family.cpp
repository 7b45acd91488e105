#include "drivers/hp/sim/sim_hp.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily hpSimFamily() {
    return {"HP GT06",
            {"hp-gt06", "hp-gt06-24g"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "hp-gt06" && id != "hp-gt06-24g") return nullptr;
                return std::make_unique<SimHpGt06>(hid,
                                                   SimHpProfile{.receiver = id == "hp-gt06-24g"});
            },
            {},
            {},
            // It takes 5-6-5-bit colours in at most 49 colour groups, so a key
            // shows its group's colour.
            {.bits = {5, 6, 5}, .slack = 32}};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> hpSimFamilies() {
    return {hpSimFamily()};
}

}  // namespace ovik::sim
