#include <vector>

#include "sim/sim_board.h"
#include "sim/sim_family.h"

namespace ovik::sim {

const std::vector<SimFamily>& simFamilies() {
    // Named here, not registered by static objects in the families' files:
    // the linker would drop those from the static library.
    static const std::vector<SimFamily> families = {
#define OVIK_SIM_FAMILY(name) name##SimFamily(),
#include "sim/sim_families.def"
#undef OVIK_SIM_FAMILY
    };
    return families;
}

}  // namespace ovik::sim
