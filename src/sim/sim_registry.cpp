#include <utility>
#include <vector>

#include "sim/sim_board.h"
#include "sim/sim_family.h"

namespace ovik::sim {

// Each family folder's registration, <folder>SimFamilies(), one line per
// folder with a sim/sim_<folder>_family.cpp; the build writes the list.
#define OVIK_SIM_FAMILIES(folder) std::vector<SimFamily> folder##SimFamilies();
#include "sim_families.inc"
#undef OVIK_SIM_FAMILIES

const std::vector<SimFamily>& simFamilies() {
    // Named here, not registered by static objects in the families' files:
    // the linker would drop those from the static library. The families are
    // in the order of their folders' names; no board id is known by two of
    // them, so which one is asked first never matters.
    static const std::vector<SimFamily> families = [] {
        std::vector<SimFamily> all;
        const auto take = [&all](std::vector<SimFamily> some) {
            for (SimFamily& f : some) all.push_back(std::move(f));
        };
#define OVIK_SIM_FAMILIES(folder) take(folder##SimFamilies());
#include "sim_families.inc"
#undef OVIK_SIM_FAMILIES
        return all;
    }();
    return families;
}

}  // namespace ovik::sim
