#include <cstdio>

#include "drivers/mad60he/sim/sim_mad60he.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// The MAD 60 HE on each of its product ids, and the ATK RS7 (first version).
Profiles<SimMad60HeProfile> mad60heProfiles() {
    Profiles<SimMad60HeProfile> profiles;
    for (const uint32_t pid :
         {0x1054u, 0x11C2u, 0x1202u, 0x1055u, 0x1056u, 0x105Du, 0x1121u, 0x1122u}) {
        char id[16];
        std::snprintf(id, sizeof id, "mad60he-%04x", unsigned(pid));
        SimMad60HeProfile s;
        s.pid = pid;
        profiles.emplace(id, s);
    }
    SimMad60HeProfile rs7;
    rs7.pid = 0x1044;
    rs7.product = "ATK RS7";
    rs7.rows = 6;
    rs7.cols = 16;
    profiles.emplace("atk-rs7v1", rs7);
    return profiles;
}

SimFamily mad60heSimFamily() {
    return family<SimMad60He>("MAD60 HE", mad60heProfiles());
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> mad60heSimFamilies() {
    return {givenBackByAWrite(mad60heSimFamily())};
}

}  // namespace ovik::sim
