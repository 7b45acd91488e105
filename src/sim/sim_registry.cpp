#include "sim/sim_board.h"
#include "sim/sim_rk_r98.h"

namespace ovik::sim {

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        {"RK R98", {"rk-r98"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "rk-r98") return nullptr;
             return std::make_unique<SimRkR98>(hid);
         }},
    };
    return families;
}

}  // namespace ovik::sim
