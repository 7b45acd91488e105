#include "drivers/k99/sim/sim_k99.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

// --- MCHOSE protocol: cable keyboards ack every report; the receivers take
// key reports without a word and answer only the battery query.

// A receiver whose keyboard is in reach: 85 %, not charging.
SimK99Profile inReach(SimK99Profile s) {
    s.battery = 0x55;
    return s;
}

Profiles<SimK99Profile> k99Profiles() {
    SimK99Profile mix87 = SimK99::cableProfile();
    mix87.pid = 0x300D;
    mix87.product = "MIX87";
    SimK99Profile mix87v1 = SimK99::cableProfile();
    mix87v1.vid = 0x41E4;
    mix87v1.pid = 0x2122;
    mix87v1.product = "MIX87";
    SimK99Profile k99rx = inReach(SimK99::receiverProfile());
    k99rx.product = "MCHOSE K99 2.4G";
    k99rx.stocked = true;
    SimK99Profile k99wired = SimK99::cableProfile();
    k99wired.stocked = true;
    SimK99Profile k99sideFw = SimK99::sideFirmwareProfile();
    k99sideFw.stocked = true;
    Profiles<SimK99Profile> profiles = {{"k99", k99rx},
                                        {"k99wired", k99wired},
                                        {"k99wired-sidefw", k99sideFw},
                                        {"mix87", mix87},
                                        {"mix87v1", mix87v1}};
    // The ACE and G87 boards on their cables, on either vendor id.
    struct Cable {
        const char* id;
        uint32_t vid, pid;
        const char* product;
    };
    static constexpr Cable cables[] = {
        {"ace75", 0x3837, 0x303C, "ACE 75"},
        {"ace75k16", 0x3837, 0x301D, "ACE 75"},
        {"ace68iii", 0x3837, 0x3003, "ACE 68"},
        {"ace68v2", 0x3837, 0x3024, "ACE 68 V2"},
        {"ace68turbo", 0x3837, 0x3028, "ACE 68 Turbo"},
        {"ace68turbo16k", 0x3837, 0x3026, "ACE 68 Turbo"},
        {"ace68gt", 0x3837, 0x3007, "ACE 68 GT"},
        {"ace68air2", 0x3837, 0x300A, "ACE 68 Air 2"},
        {"g87v2", 0x3837, 0x2015, "G87 V2"},
        {"ace68", 0x41E4, 0x2114, "ACE 68"},
        {"ace68pro", 0x41E4, 0x2116, "ACE 68 Pro"},
        {"ace68airii", 0x41E4, 0x2120, "ACE 68 Air II"},
        {"ace68airiii", 0x41E4, 0x2132, "ACE 68 Air III"},
    };
    for (const Cable& c : cables) {
        SimK99Profile s = SimK99::cableProfile();
        s.vid = c.vid;
        s.pid = c.pid;
        s.product = c.product;
        profiles.emplace(c.id, s);
    }
    SimK99Profile g87rx = inReach(SimK99::receiverProfile());
    g87rx.product = "G87 V2 2.4G";
    profiles.emplace("g87v2rx", g87rx);
    return profiles;
}

// --- MCHOSE: the K99 V3 on its receiver and its cable reports its keys as
// the bitmap report 1.
SimFamily mchoseSimFamily() {
    SimFamily f = family<SimK99>("MCHOSE", k99Profiles());
    f.variantOf = {{"k99wired-sidefw", "k99wired"}};
    // The links may dither low levels over time, so a key may show one step
    // off the frame it was last sent.
    f.shown = {.slack = 1};
    f.keyboard = keyboards<SimK99Profile>(
        k99Profiles(),
        [](const std::string& id, const SimK99Profile& p) -> std::optional<SimKeyboardProfile> {
            if (id != "k99" && id != "k99wired" && id != "k99wired-sidefw") return std::nullopt;
            return SimK99::keyboardProfile(p);
        });
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> k99SimFamilies() {
    return {mchoseSimFamily()};
}

}  // namespace ovik::sim
