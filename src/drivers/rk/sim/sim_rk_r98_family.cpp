/*
 * Describes the RK R98 family, whose single id builds a simulated board with default options;
 * other ids give null.
 */
#include "drivers/rk/sim/sim_rk_r98.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily rkR98SimFamily() {
    return {"RK R98",
            {"rk-r98"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "rk-r98") return nullptr;
                return std::make_unique<SimRkR98>(hid);
            }};
}

}  // namespace ovik::sim
