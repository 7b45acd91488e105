#include "drivers/aula/sim/sim_aa35_rx.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- The 2.4 GHz receivers that take AA 35 packets.

Profiles<SimAa35RxProfile> aa35Profiles() {
    return {{"yunzii-al98pro-24g", SimAa35RxProfile::al98()},
            {"aula-nova98-24g", SimAa35RxProfile::nova98()}};
}

}  // namespace

SimFamily aa35RxSimFamily() {
    return family<SimAa35Rx>("AA 35 接收器", aa35Profiles());
}

}  // namespace ovik::sim
