#include "drivers/ev/sim/sim_ev.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily evSimFamily() {
    return {"EV",
            [] {
                std::vector<std::string> ids;
                for (const auto& [id, profile] : SimEv::boards()) ids.push_back(id);
                return ids;
            }(),
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                for (const auto& [known, profile] : SimEv::boards()) {
                    if (known == id) return std::make_unique<SimEv>(hid, profile);
                }
                return nullptr;
            }};
}

}  // namespace ovik::sim
