#include "drivers/royuan/sim/sim_royuan.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily royuanSimFamily() {
    return {"Royuan",
            {"royuan"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "royuan") return nullptr;
                return std::make_unique<SimRoyuan>(hid);
            }};
}

}  // namespace ovik::sim
