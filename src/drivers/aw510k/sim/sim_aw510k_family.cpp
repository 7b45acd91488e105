#include "drivers/aw510k/sim/sim_aw510k.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily aw510kSimFamily() {
    return family<SimAw510k>("AW510K", Profiles<SimAw510kProfile>{{"alienware-aw510k", {}}});
}

}  // namespace ovik::sim
