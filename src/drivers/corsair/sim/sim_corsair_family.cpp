#include "drivers/corsair/sim/sim_corsair.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily corsairSimFamily() {
    return family<SimCorsair>("Corsair",
                              Profiles<SimCorsairProfile>{{"corsair-k70mk2", SimCorsair::k70()},
                                                          {"corsair-k100", SimCorsair::k100()}});
}

}  // namespace ovik::sim
