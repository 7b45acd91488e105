/*
 * Lists the simulated 0xDD keyboards and hands them out as one family. flAlphaProfiles() turns
 * each table row into a profile, filling its keys from the named key map, and flAlphaSimFamily()
 * pairs those profiles with SimFlAlpha.
 */
#include "boards/unit_key_map.h"
#include "drivers/flalpha/sim/sim_flalpha.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- 0xDD frames: the probing boards light by their own key table, the
// others by the key map's slots.

Profiles<SimFlAlphaProfile> flAlphaProfiles() {
    // leds sets the length of the simulated wire frame, so it has to agree with the model's frame
    // size: 112 LEDs make 336 bytes and 73 make 219, the ddBytes of RkK99 and VgnFlash68.
    struct Row {
        const char* id;
        uint32_t vid, pid;
        const char* product;
        const char* map;
        int leds;
        bool scrambled;
    };
    static constexpr Row rows[] = {
        {"fl-alpha75he", 0x19F5, 0xFB84, "FL Alpha75 HE", "alpha75he_map", 128, true},
        {"fl-alpha75he-fb93", 0x19F5, 0xFB93, "FL Alpha75 HE", "alpha75he_map", 128, true},
        {"rk-k99", 0x19F5, 0xA01C, "RK K99", "rk_k99_map", 112, true},
        {"rk-k99-a049", 0x19F5, 0xA049, "RK K99", "rk_k99_map", 112, true},
        {"rk-r87prov2", 0x19F5, 0xA021, "RK R87 Pro V2", "rk_r87prov2_map", 128, true},
        {"hacker75m", 0x19F5, 0xFC20, "Hacker75M", "hacker75m_map", 128, true},
        {"vgn-flash68", 0x391D, 0x2007, "VGN Flash68", "vgn_flash68_map", 73, false},
        {"vgn-flash68-2011", 0x391D, 0x2011, "VGN Flash68", "vgn_flash68_map", 73, false},
        {"vgn-flash68-2009", 0x391D, 0x2009, "VGN Flash68+", "vgn_flash68_map", 73, false},
        {"readson-hw108", 0x258A, 0x0049, "ZXW HW108", "hw108_map", 128, false},
        {"agx60", 0xFEED, 0x5EE4, "CNCLVTT AGX60", "agx60_map", 128, false},
    };
    Profiles<SimFlAlphaProfile> profiles;
    for (const Row& r : rows) {
        // The output report size is not part of a row and stays at the profile's default of 64,
        // the packet size onReport() insists on.
        SimFlAlphaProfile s;
        s.vid = r.vid;
        s.pid = r.pid;
        s.product = r.product;
        s.leds = r.leds;
        s.scrambled = r.scrambled;
        // Rows that differ only in their USB ids name the same map and so get the same keys.
        for (const KeySlot& k : UnitKeyMap::load(r.map).keys) s.keys.emplace_back(k.slot, k.code);
        profiles.emplace(r.id, std::move(s));
    }
    return profiles;
}

SimFamily flAlphaSimFamily() {
    return family<SimFlAlpha>("0xDD", flAlphaProfiles());
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> flalphaSimFamilies() {
    return {flAlphaSimFamily()};
}

}  // namespace ovik::sim
