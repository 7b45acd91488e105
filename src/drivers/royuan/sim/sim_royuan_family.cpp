#include "drivers/royuan/sim/sim_royuan.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily royuanSimFamily() {
    return {"Royuan",
            {"royuan"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "royuan") return nullptr;
                return std::make_unique<SimRoyuan>(hid);
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> royuanSimFamilies() {
    return {givenBackByAWrite(royuanSimFamily())};
}

}  // namespace ovik::sim
