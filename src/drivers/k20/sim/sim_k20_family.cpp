#include "drivers/k20/sim/sim_k20.h"
#include "sim/sim_family.h"

namespace ovik::sim {

// The desktop speaker: not a keyboard, it stands beside them.
SimFamily k20SimFamily() {
    return {"K20 GT",
            {"k20gt"},
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                if (id != "k20gt") return nullptr;
                return std::make_unique<SimK20>(hid);
            }};
}

}  // namespace ovik::sim
