#include "drivers/wooting/sim/sim_wooting.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// The Wooting boards in gamepad mode 0, on current firmware.
Profiles<SimWootingProfile> wootingProfiles() {
    Profiles<SimWootingProfile> profiles;
    const std::pair<const char*, uint32_t> rows[] = {
        {"wooting-60he", 0x1300},      {"wooting-60he-arm", 0x1310}, {"wooting-60heplus", 0x1320},
        {"wooting-60hev2", 0x1340},    {"wooting-80he", 0x1400},     {"wooting-twohe", 0x1220},
        {"wooting-twohe-arm", 0x1230}, {"wooting-two", 0x1200},      {"wooting-twole", 0x1210}};
    for (const auto& [id, pid] : rows) {
        SimWootingProfile s;
        s.pid = pid;
        s.product = std::string("Wooting ") + id;
        profiles.emplace(id, s);
    }
    return profiles;
}

SimFamily wootingSimFamily() {
    SimFamily f = family<SimWooting>("Wooting", wootingProfiles());
    // The keyboards take 5-6-5-bit colours.
    f.shown = {.bits = {5, 6, 5}};
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> wootingSimFamilies() {
    return {givenBackByAWrite(wootingSimFamily())};
}

}  // namespace ovik::sim
