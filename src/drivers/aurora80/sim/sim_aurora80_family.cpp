#include "drivers/aurora80/sim/sim_aurora80.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily aurora80SimFamily() {
    return {"Aurora80",
            {"aurora80", "pmo-p75"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                for (const auto& [known, profile] : SimAurora80::boards()) {
                    if (known == id) return std::make_unique<SimAurora80>(hid, profile);
                }
                return nullptr;
            },
            {},
            {},
            // The keyboards take 5-6-5-bit colours.
            {.bits = {5, 6, 5}}};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> aurora80SimFamilies() {
    return {givenBackByAWrite(aurora80SimFamily())};
}

}  // namespace ovik::sim
