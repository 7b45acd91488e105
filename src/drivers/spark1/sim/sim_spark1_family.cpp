#include "boards/unit_key_map.h"
#include "drivers/spark1/sim/sim_spark1.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- Aurora 65 NearLink: its key matrix holds the key values of its map.

Profiles<SimSpark1Profile> spark1Profiles() {
    SimSpark1Profile s;
    for (const KeySlot& k : UnitKeyMap::load("aurora65sl_map").keys) {
        if (k.slot >= 1 && k.slot <= 119) s.values.push_back(uint8_t(k.slot));
        if (k.slot >= 120 && k.slot <= 127) s.values.push_back(uint8_t(k.slot + 104));
    }
    return {{"aurora65sl", s}};
}

SimFamily spark1SimFamily() {
    return family<SimSpark1>("星闪", spark1Profiles());
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> spark1SimFamilies() {
    return {givenBackByAWrite(spark1SimFamily())};
}

}  // namespace ovik::sim
