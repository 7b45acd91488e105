#include "drivers/mouse/sim/sim_mouse.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// The gaming mouse the follower drives, on its cable or behind either
// receiver; it stands beside a keyboard, whose lighting it follows.
SimFamily mouseSimFamily() {
    return family<SimMouse>("鼠标", Profiles<SimMouseProfile>{
                                        {"asus-keris-ap", {.pid = 0x1A66}},
                                        {"asus-keris-ap-omni", {.pid = 0x1ACE, .rid = 3}},
                                        {"asus-keris-ap-rx24", {.pid = 0x1A68}},
                                    });
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> mouseSimFamilies() {
    return {mouseSimFamily()};
}

}  // namespace ovik::sim
