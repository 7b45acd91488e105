#include "sim/sim_board.h"
#include "sim/sim_logitech.h"

namespace ovik::sim {

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        {"logitech-g813",
         {"g813"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "g813") return nullptr;
             return std::make_unique<SimG813>(hid);
         }},
        {"logitech-g610",
         {"g610", "g610r"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "g610" && id != "g610r") return nullptr;
             SimG610Spec spec;
             spec.pid = id == "g610" ? 0xC333 : 0xC338;
             return std::make_unique<SimG610>(hid, spec);
         }},
    };
    return families;
}

}  // namespace ovik::sim
