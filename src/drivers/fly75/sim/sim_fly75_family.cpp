/*
 * Lists the simulated keyboards of the Fly75 family, pairing each profile name with the USB ids
 * its device is added under.
 */
#include "drivers/fly75/sim/sim_fly75.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily fly75SimFamily() {
    // Each entry sets only vid and pid, so the other profile fields keep their defaults: 6 rows,
    // 17 columns, mask 0x02, protocol V1.00 and an answered layout query.
    return family<SimFly75>("Fly75", Profiles<SimFly75Profile>{
                                         {"fly75tm", {.vid = 0x39C6, .pid = 0x51DA}},
                                         {"fly75", {.vid = 0x39C6, .pid = 0x51DE}},
                                         {"bk75", {.vid = 0x39C6, .pid = 0x51D7}},
                                         {"fly75b", {.vid = 0x5590, .pid = 0x1677}},
                                         {"fly75v2", {.vid = 0x457B, .pid = 0x1645}},
                                         {"bk75c", {.vid = 0x457B, .pid = 0x166A}},
                                         {"fly75v2b", {.vid = 0x457B, .pid = 0x1762}},
                                     });
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> fly75SimFamilies() {
    return {fly75SimFamily()};
}

}  // namespace ovik::sim
