#include "drivers/qmk/sim/sim_signalrgb.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

std::unique_ptr<SimBoard> makeSignalRGB(platform::SimHid& hid, const std::string& id) {
    SimSignalRGBProfile s;
    if (id == "halo96") {
        // 99 LEDs, as its key map "halo96v2_map" counts them.
        s = {.vid = 0x19F5, .pid = 0x3302, .product = "Halo96 V2", .ledCount = 99};
    } else if (id == "nut108") {
        s = {.vid = 0x342D, .pid = 0xE554, .product = "NUT108", .ledCount = 230};
    } else if (id == "nut65") {
        s = {.vid = 0x342D, .pid = 0xE51A, .product = "NUT65", .ledCount = 151};
    } else {
        return nullptr;
    }
    return std::make_unique<SimSignalRGB>(hid, s);
}

SimFamily signalRgbSimFamily() {
    return {"SignalRGB", {"halo96", "nut108", "nut65"}, makeSignalRGB};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> qmkSimFamilies() {
    return {givenBackByAWrite(signalRgbSimFamily())};
}

}  // namespace ovik::sim
