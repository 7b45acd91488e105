#include "drivers/logitech/sim/sim_logitech.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily g813SimFamily() {
    return {"logitech-g813",
            {"g813"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "g813") return nullptr;
                return std::make_unique<SimG813>(hid);
            },
            {},
            {},
            // It leaves out changes below 6 in a channel until its refresh a
            // second later.
            {.slack = 5}};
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

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> logitechSimFamilies() {
    return {givenBackByAWrite(g813SimFamily()), g610SimFamily()};
}

}  // namespace ovik::sim
