#include "drivers/logitech/sim/sim_logitech.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily g813SimFamily() {
    return {"logitech-g813",
            {"g813"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "g813") return nullptr;
                return std::make_unique<SimG813>(hid);
            }};
}

SimFamily g610SimFamily() {
    return {"logitech-g610",
            {"g610", "g610r"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "g610" && id != "g610r") return nullptr;
                SimG610Profile profile;
                profile.pid = id == "g610" ? 0xC333 : 0xC338;
                return std::make_unique<SimG610>(hid, profile);
            }};
}

}  // namespace ovik::sim
