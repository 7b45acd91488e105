#include "drivers/asus/sim/sim_asus.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- ASUS: the wired ROG boards, the AZOTH behind its Omni receiver, the TX75.

Profiles<SimAsusProfile> asusProfiles() {
    using Kind = SimAsusProfile::Kind;
    return {
        {"asus-azoth", {.kind = Kind::rog, .pid = 0x1A83, .product = "ROG AZOTH"}},
        {"asus-falchion-hfx",
         {.kind = Kind::rog, .pid = 0x1B7E, .product = "ROG FALCHION ACE HFX"}},
        {"asus-scope2", {.kind = Kind::rog, .pid = 0x1AB5, .product = "ROG STRIX SCOPE II"}},
        {"asus-scope2-1ab3", {.kind = Kind::rog, .pid = 0x1AB3, .product = "ROG STRIX SCOPE II"}},
        {"asus-azoth-omni", {.kind = Kind::omni, .pid = 0x1ACE, .product = "ROG OMNI RECEIVER"}},
        {"asus-tx75", {.kind = Kind::tx75, .pid = 0x1D68, .product = "TX75"}},
    };
}

SimFamily asusSimFamily() {
    return family<SimAsus>("ASUS", asusProfiles());
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> asusSimFamilies() {
    return {givenBackByAWrite(asusSimFamily())};
}

}  // namespace ovik::sim
