#include <cstdio>

#include "drivers/aula/sim/sim_aa35_rx.h"
#include "drivers/aula/sim/sim_aula_rx.h"
#include "drivers/aula/sim/sim_aula_wired.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- AULA-chip keyboards on their cable (page 0xFF68).

SimAulaWiredProfile aulaWired(uint32_t vid, uint32_t pid, std::string product,
                              uint32_t version = 0x0100) {
    SimAulaWiredProfile s;
    s.vid = vid;
    s.pid = pid;
    s.product = std::move(product);
    s.version = version;
    return s;
}

std::string withPid(const char* base, uint32_t pid) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", unsigned(pid));
    return std::string(base) + "-" + hex;
}

Profiles<SimAulaWiredProfile> aulaWiredProfiles() {
    Profiles<SimAulaWiredProfile> s = {
        {"aula-f87s", aulaWired(0x38A6, 0x2908, "AULA F87S 8K")},
        {"aula-nova98", aulaWired(0x38A6, 0x273B, "AULA NOVA98")},
        {"nut87", aulaWired(0x0C45, 0x880C, "NUT87")},
        {"dk108", aulaWired(0x0C45, 0x8801, "DK108")},
        {"vega108", aulaWired(0x0C45, 0x8802, "VEGA108")},
        {"ganss-gs3108t-pro", aulaWired(0x05AC, 0x024F, "GS3108T-PRO")},
        {"nut75", aulaWired(0x0C45, 0x880C, "NUT75")},
        {"imk-sunny75", aulaWired(0x0C45, 0x8063, "IMK SUNNY75")},
        {"x87", aulaWired(0x0C45, 0x8006, "X87")},
        {"x75pro", aulaWired(0x0C45, 0x8006, "X75 Pro")},
        {"neo108v2", aulaWired(0x0C45, 0x80C2, "NEO108-V2")},
        {"aula-mini60", aulaWired(0x0C45, 0x80A2, "AULA MINI60")},
        {"yunzii-al98pro", aulaWired(0x38A6, 0x273D, "YUNZII AL98 PRO")},
    };
    for (uint32_t pid :
         {0x2710u, 0x2748u, 0x2736u, 0x2711u, 0x2746u, 0x2737u, 0x2712u, 0x2738u, 0x2747u}) {
        s.emplace(pid == 0x2710 ? "f87v2" : withPid("f87v2", pid),
                  aulaWired(0x38A6, pid, "F87 Pro V2"));
    }
    // The NEO108's name has the digit 0 after "NE".
    for (uint32_t pid : {0x8006u, 0x8007u}) {
        s.emplace(pid == 0x8006 ? "neo108" : withPid("neo108", pid),
                  aulaWired(0x0C45, pid, "NE0108 Gaming Keyboard"));
    }
    for (uint32_t pid : {0x8006u, 0x8008u, 0x80A1u}) {
        s.emplace(pid == 0x8006 ? "langtu-t87" : withPid("langtu-t87", pid),
                  aulaWired(0x0C45, pid, "Langtu T87-USB"));
    }
    return s;
}

SimFamily aulaWiredSimFamily() {
    return family<SimAulaWired>("AULA 有线", aulaWiredProfiles());
}

// --- The 2.4 GHz receivers that take AA 35 packets.

Profiles<SimAa35RxProfile> aa35Profiles() {
    return {{"yunzii-al98pro-24g", SimAa35RxProfile::al98()},
            {"aula-nova98-24g", SimAa35RxProfile::nova98()}};
}

SimFamily aa35RxSimFamily() {
    SimFamily f = family<SimAa35Rx>("AA 35 接收器", aa35Profiles());
    // The receivers take 5-6-5-bit colours.
    f.shown = {.bits = {5, 6, 5}};
    return f;
}

// --- The F98 Pro's 2.4 GHz receiver: no frames, only the battery, the
// keyboard's clock and its own lighting; its keyboard's keys come in the
// boot layout.
SimFamily f98RxSimFamily() {
    SimFamily f = family<SimAulaRx>("F98 接收器", Profiles<SimAulaRxProfile>{{"f98", {}}});
    f.keyboard = [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimKeyboard> {
        if (id != "f98") return nullptr;
        return std::make_unique<SimKeyboard>(hid, SimAulaRx::keyboardProfile({}));
    };
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> aulaSimFamilies() {
    return {aulaWiredSimFamily(), aa35RxSimFamily(), f98RxSimFamily()};
}

}  // namespace ovik::sim
