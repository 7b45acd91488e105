#include "drivers/gts68/sim/sim_gts68.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily gts68SimFamily() {
    return family<SimGts68>("GTS68", Profiles<SimGts68Profile>{{"gts68", {.pid = 0xAB17}},
                                                               {"gts68pro", {.pid = 0xAB18}}});
}

}  // namespace ovik::sim
