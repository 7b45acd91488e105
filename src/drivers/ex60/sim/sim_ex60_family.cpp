#include "drivers/ex60/sim/sim_ex60.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily ex60SimFamily() {
    return {"EX60",
            {"ex60"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "ex60") return nullptr;
                return std::make_unique<SimEx60>(hid);
            }};
}

}  // namespace ovik::sim
