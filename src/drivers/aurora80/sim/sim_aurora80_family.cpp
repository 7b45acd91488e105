#include "drivers/aurora80/sim/sim_aurora80.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily aurora80SimFamily() {
    return {"Aurora80",
            {"aurora80", "pmo-p75"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                for (const auto& [known, profile] : SimAurora80::boards()) {
                    if (known == id) return std::make_unique<SimAurora80>(hid, profile);
                }
                return nullptr;
            }};
}

}  // namespace ovik::sim
