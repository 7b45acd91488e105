#include "drivers/win60se/sim/sim_win60se.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily win60seSimFamily() {
    return {"WIN 60 SE",
            {"aula-win60se"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "aula-win60se") return nullptr;
                return std::make_unique<SimWin60Se>(hid);
            }};
}

}  // namespace ovik::sim
