#include "drivers/nuvoton/sim/sim_nuvoton.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

std::unique_ptr<SimBoard> makeNuvoton(platform::SimHid& hid, const std::string& id) {
    // The CMK87 answers 05AC:024F in Mac mode and 0416:C345 in Windows mode;
    // the FL980 0416:B23C in Windows mode and the CMK87's ids in Mac mode.
    SimNuvotonProfile s;
    if (id == "cmk87") {
        s = {.vid = 0x05AC, .pid = 0x024F, .model = "NUVOTON,KB,1.02,2024,K217"};
    } else if (id == "cmk87win") {
        s = {.vid = 0x0416, .pid = 0xC345, .model = "NUVOTON,KB,1.02,2024,K217"};
    } else if (id == "fl980") {
        s = {.vid = 0x0416, .pid = 0xB23C, .model = "NUVOTON,KB,1.05,2024,K220"};
    } else if (id == "fl980mac") {
        s = {.vid = 0x05AC, .pid = 0x024F, .model = "NUVOTON,KB,1.05,2024,K220"};
    } else if (id == "nuvoton-7372") {
        // A keyboard the model table does not know: the generic full size.
        s = {.vid = 0x0416,
             .pid = 0x7372,
             .product = "USB Keyboard",
             .model = "NUVOTON,KB,1.00,2024,SIM100 RGB"};
    } else {
        return nullptr;
    }
    return std::make_unique<SimNuvoton>(hid, s);
}

SimFamily nuvotonSimFamily() {
    return {"Nuvoton", {"cmk87", "cmk87win", "fl980", "fl980mac", "nuvoton-7372"}, makeNuvoton};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> nuvotonSimFamilies() {
    return {givenBackByAWrite(nuvotonSimFamily())};
}

}  // namespace ovik::sim
