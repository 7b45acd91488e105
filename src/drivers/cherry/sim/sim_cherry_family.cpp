#include "drivers/cherry/sim/sim_cherry20.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily cherry20SimFamily() {
    return family<SimCherry20>("Cherry", Profiles<SimCherry20Profile>{{"cherry-mx20s", {}}});
}

}  // namespace ovik::sim
