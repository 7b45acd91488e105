#include <iterator>

#include "drivers/mad60q/sim/sim_mad60q.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// The MAD60Q-family boards: LEDs per key and counts as their key maps
// number them. The Quattro reports its 283 positions in the wide layout of
// its information block (type 4) and mixes neighbour keys into border LEDs,
// so its keys show their frame colours only where no neighbour is lit.
Profiles<SimMad60QProfile> mad60qProfiles() {
    Profiles<SimMad60QProfile> profiles;
    const auto profile = [](uint32_t pid, const char* product, int count, int perKey,
                            int type = 1) {
        SimMad60QProfile s;
        s.pid = pid;
        s.product = product;
        s.type = type;
        s.count = count;
        s.perKey = perKey;
        return s;
    };
    profiles.emplace("mad60q", profile(0x3213, "MAD LIGHT 60 Quattro", 283, 4, 4));
    profiles.emplace("titan68", profile(0x31D1, "TITAN68 Turbo", 72, 1));
    // The MAD 75 Dual lights each key from above and below, row by row: a
    // row's upper LEDs left to right, then its lower ones; Space has five in
    // each half. Its rows hold 16, 15, 15, 14, 14 and 10 keys, Space fourth
    // in the last.
    SimMad60QProfile dual = profile(0x3292, "MAD 75 Dual", 176, 2);
    {
        const int rows[] = {16, 15, 15, 14, 14, 10};
        uint16_t at = 0;
        for (size_t r = 0; r < std::size(rows); ++r) {
            uint16_t half = 0;
            for (int i = 0; i < rows[r]; ++i) {
                dual.keyPosition.push_back(uint16_t(at + half));
                const bool space = r == std::size(rows) - 1 && i == 3;
                half = uint16_t(half + (space ? 5 : 1));
            }
            at = uint16_t(at + 2 * half);
        }
    }
    profiles.emplace("mad75dual", dual);
    profiles.emplace("mad60v2", profile(0x32BD, "MAD 60 V2", 65, 1));
    profiles.emplace("mad68v2", profile(0x3261, "MAD 68 V2", 72, 1));
    profiles.emplace("mad68v2-3265", profile(0x3265, "MAD 68 V2 Dual", 144, 2));
    return profiles;
}

SimFamily mad60qSimFamily() {
    return family<SimMad60Q>("MAD60Q", mad60qProfiles());
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> mad60qSimFamilies() {
    return {givenBackByAWrite(mad60qSimFamily())};
}

}  // namespace ovik::sim
