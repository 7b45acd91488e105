#include "drivers/ikbc/sim/sim_ikbc.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily ikbcSimFamily() {
    return family<SimIkbc>("ikbc", Profiles<SimIkbcProfile>{{"ikbc-108s", {}}});
}

}  // namespace ovik::sim
