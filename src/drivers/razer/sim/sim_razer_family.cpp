#include "drivers/razer/sim/sim_razer.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily razerSimFamily() {
    return family<SimRazer>("Razer", Profiles<SimRazerProfile>{{"razer-v3pro-tkl", {}}});
}

}  // namespace ovik::sim
