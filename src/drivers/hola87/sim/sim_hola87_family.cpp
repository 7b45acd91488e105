#include "drivers/hola87/sim/sim_hola87.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily hola87SimFamily() {
    return family<SimHola87>("HOLA87",
                             Profiles<SimHola87Profile>{{"ausdom-hola87", {.pid = 0xA021}},
                                                        {"ausdom-hola87-old", {.pid = 0xAFFF}}});
}

}  // namespace ovik::sim
