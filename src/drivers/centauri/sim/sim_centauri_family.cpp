/*
 * Describes the Centauri 80 family to the simulator registry: the ids it knows and two factories,
 * one for the lighting device and one for the plain keyboard. Both look the id up in
 * SimCentauri::boards(), so a new board needs an entry there as well as in the id list here.
 */
#include "drivers/centauri/sim/sim_centauri.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- Centauri 80 family: its keys come in the boot layout.
SimFamily centauriSimFamily() {
    SimFamily f{"Centauri80",
                {"centauri80", "made68v2", "made68ultra"},
                [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                    for (const auto& [known, profile] : SimCentauri::boards()) {
                        if (known == id) return std::make_unique<SimCentauri>(hid, profile);
                    }
                    // An id that boards() does not list gives null, as in the keyboard factory
                    // below.
                    return nullptr;
                }};
    f.keyboard = [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimKeyboard> {
        for (const auto& [known, profile] : SimCentauri::boards()) {
            if (known != id) continue;
            SimKeyboardProfile k;
            // Vendor, product id and name are those of the lighting device, so both show up as the
            // same keyboard.
            k.vid = profile.vid;
            k.pid = profile.pid;
            k.product = profile.product;
            k.layout = SimKeyboardProfile::Layout::boot;
            return std::make_unique<SimKeyboard>(hid, k);
        }
        return nullptr;
    };
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> centauriSimFamilies() {
    return {centauriSimFamily()};
}

}  // namespace ovik::sim
