#include "sim/sim_board.h"
#include "sim/sim_eweadn.h"

namespace ovik::sim {

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        {"eweadn", simEweadnIds(),
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             const auto spec = simEweadnSpec(id);
             if (!spec) return nullptr;
             return std::make_unique<SimEweadn>(hid, *spec);
         }},
    };
    return families;
}

}  // namespace ovik::sim
