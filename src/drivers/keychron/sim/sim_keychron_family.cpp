#include "drivers/keychron/sim/sim_keychron.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// The Keychron boards as their firmware reports itself: product id, name
// and LED count.
Profiles<SimKeychronProfile> keychronProfiles() {
    Profiles<SimKeychronProfile> profiles;
    // Each answers the LED-table read with its layout's own numbering and
    // the key-code reads with its layout's usages.
    const auto profile = [](uint32_t pid, const char* product, int leds,
                            const std::vector<SimKeychronKey>& layout) {
        SimKeychronProfile s;
        s.pid = pid;
        s.product = product;
        s.leds = leds;
        s.table = SimKeychron::ledTable(layout);
        s.keyCodes = SimKeychron::keyCodes(layout);
        return s;
    };
    profiles.emplace("q6ultra", profile(0x1260, "Keychron Q6 Ultra", 108, SimKeychron::q6Ultra()));
    profiles.emplace("z5ultra", profile(0x0B50, "Keychron Z5 Ultra", 101, SimKeychron::z5Ultra()));
    profiles.emplace("z5ultra-24g",
                     profile(0xD028, "Keychron Ultra-Link 8K", 101, SimKeychron::z5Ultra()));
    profiles.emplace("k15max", profile(0x0AF0, "Keychron K15 Max", 89, SimKeychron::k15Max(false)));
    profiles.emplace("k15max-iso",
                     profile(0x0AF1, "Keychron K15 Max", 90, SimKeychron::k15Max(true)));
    return profiles;
}

SimFamily keychronSimFamily() {
    SimFamily f = family<SimKeychron>("Keychron", keychronProfiles());
    // The keyboards take hue, saturation and value bytes: a few steps off in
    // a channel after the round trip.
    f.shown = {.slack = 4};
    f.keyboard = keyboards<SimKeychronProfile>(
        keychronProfiles(),
        [](const std::string&, const SimKeychronProfile& p) -> std::optional<SimKeyboardProfile> {
            return SimKeychron::keyboardProfile(p);
        });
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> keychronSimFamilies() {
    return {givenBackByAWrite(keychronSimFamily())};
}

}  // namespace ovik::sim
