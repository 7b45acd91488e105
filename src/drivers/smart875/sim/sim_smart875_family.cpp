#include "drivers/smart875/sim/sim_smart875.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily smart875SimFamily() {
    return family<SimSmart875>("SMART875 VIA",
                               Profiles<SimSmart875Profile>{{"smart875via", {.pid = 0x6390}},
                                                            {"smart875via-b", {.pid = 0x6391}}});
}

}  // namespace ovik::sim
