#include "sim/sim_board.h"

namespace ovik::sim {

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
    };
    return families;
}

}  // namespace ovik::sim
