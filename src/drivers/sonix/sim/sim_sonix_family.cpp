#include "drivers/sonix/sim/sim_sonix.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- Sonix wired keyboards on page 0xFF13, told apart by product name.

SimSonixProfile sonix(uint32_t vid, uint32_t pid, std::string product, bool readyAt4) {
    SimSonixProfile s;
    s.vid = vid;
    s.pid = pid;
    s.product = std::move(product);
    s.readyAt4 = readyAt4;
    return s;
}

Profiles<SimSonixProfile> sonixProfiles() {
    return {
        {"f98wired", SimSonixProfile{}},
        {"kt68", sonix(0x05AC, 0x024F, "KT68", true)},
        {"ak650", sonix(0x05AC, 0x024F, "AK650", true)},
        {"valkyrie-vk99v1", sonix(0x05AC, 0x024F, "Valkyrie-99", true)},
        {"valkyrie-vk75v1", sonix(0x05AC, 0x024F, "Valkyrie 75", true)},
        {"nova75", sonix(0x0C45, 0x800A, "NOVA75", false)},
        {"ajazz-ak980", sonix(0x0C45, 0x8006, "AK980", false)},
        {"langtu-lt104", sonix(0x0C45, 0x8009, "LT104", true)},
        {"aula-s87pro", sonix(0x0C45, 0x800A, "AULA S87 Pro", false)},
    };
}

SimFamily sonixSimFamily() {
    return family<SimSonix>("Sonix", sonixProfiles());
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> sonixSimFamilies() {
    return {sonixSimFamily()};
}

}  // namespace ovik::sim
