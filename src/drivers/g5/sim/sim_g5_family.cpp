#include <array>

#include "drivers/g5/sim/sim_g5_kb.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- G5 keyboards (vendor 258A): the psd record they answer and their
// colour order.

SimG5Kb::Options g5(uint32_t pid, std::array<uint8_t, 6> psd, std::array<int, 3> order) {
    SimG5Kb::Options o;
    o.vid = 0x258A;
    o.pid = pid;
    o.psd = psd;
    o.order = order;
    return o;
}

Profiles<SimG5Kb::Options> g5Profiles() {
    constexpr std::array<int, 3> rgb = {0, 1, 2}, grb = {1, 0, 2};
    // The B75 answers no record of its own: its model number 18 stands in
    // the last two bytes.
    return {
        {"ilovbee-b75", g5(0x01E7, {0x00, 0x00, 0x00, 0x00, 0x00, 0x12}, grb)},
        {"lingbao-k98pro", g5(0x019D, {0x06, 0x00, 0x00, 0x00, 0x00, 0x42}, rgb)},
        {"mchose-z75", g5(0x01B9, {0x0A, 0x00, 0x00, 0x00, 0x00, 0x01}, rgb)},
        {"rk-t75", g5(0x01F4, {0x0A, 0x00, 0x00, 0x00, 0x00, 0x15}, grb)},
        {"vgn-v98pro-v3", g5(0x024E, {0x0A, 0x00, 0x00, 0x00, 0x00, 0x2C}, rgb)},
        {"vgn-v98pro-v3b", g5(0x027E, {0x0A, 0x00, 0x00, 0x00, 0x00, 0x2C}, rgb)},
        {"mchose-g98pro", g5(0x01B9, {0x0A, 0x00, 0x00, 0x00, 0x00, 0x03}, rgb)},
        {"rk-r87pro-rf", g5(0x01CB, {0x0A, 0x00, 0x00, 0x00, 0x00, 0x04}, grb)},
    };
}

SimFamily g5KbSimFamily() {
    SimFamily f = family<SimG5Kb>("G5", g5Profiles());
    // The links skip a frame that differs from the one before by at most 2
    // in every channel until their keep-alive, so the keyboard may still
    // show that one.
    f.shown = {.slack = 2};
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> g5SimFamilies() {
    return {g5KbSimFamily()};
}

}  // namespace ovik::sim
