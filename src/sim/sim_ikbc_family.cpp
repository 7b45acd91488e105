/*
 * Builds the family entry for SimIkbc, with one default-valued profile under ikbc-108s.
 */
#include "sim/sim_family.h"
#include "sim/sim_ikbc.h"

namespace ovik::sim {

SimFamily ikbcSimFamily() {
    return family<SimIkbc>("ikbc", Profiles<SimIkbcProfile>{{"ikbc-108s", {}}});
}

}  // namespace ovik::sim
