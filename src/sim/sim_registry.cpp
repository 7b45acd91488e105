#include <array>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "boards/unit_key_map.h"
#include "sim/sim_aa35_rx.h"
#include "sim/sim_asus.h"
#include "sim/sim_atk.h"
#include "sim/sim_aula_rx.h"
#include "sim/sim_aula_wired.h"
#include "sim/sim_aurora80.h"
#include "sim/sim_aw510k.h"
#include "sim/sim_board.h"
#include "sim/sim_centauri.h"
#include "sim/sim_cherry20.h"
#include "sim/sim_corsair.h"
#include "sim/sim_ev.h"
#include "sim/sim_eweadn.h"
#include "sim/sim_ex60.h"
#include "sim/sim_feature_kb.h"
#include "sim/sim_flalpha.h"
#include "sim/sim_fly75.h"
#include "sim/sim_g5_kb.h"
#include "sim/sim_gts68.h"
#include "sim/sim_hola87.h"
#include "sim/sim_hp.h"
#include "sim/sim_ikbc.h"
#include "sim/sim_ipi.h"
#include "sim/sim_k20.h"
#include "sim/sim_k99.h"
#include "sim/sim_keychron.h"
#include "sim/sim_kzzi.h"
#include "sim/sim_logitech.h"
#include "sim/sim_mad60he.h"
#include "sim/sim_mad60q.h"
#include "sim/sim_mouse.h"
#include "sim/sim_nuvoton.h"
#include "sim/sim_razer.h"
#include "sim/sim_rk98.h"
#include "sim/sim_rk_r98.h"
#include "sim/sim_royuan.h"
#include "sim/sim_rygen2.h"
#include "sim/sim_signalrgb.h"
#include "sim/sim_smart875.h"
#include "sim/sim_sonix.h"
#include "sim/sim_spark1.h"
#include "sim/sim_win60se.h"
#include "sim/sim_wooting.h"
#include "sim/sim_zh980.h"

namespace ovik::sim {

namespace {

SimFamily atkFamily() {
    SimFamily f{"ATK raw HID", {}, {}};
    for (const auto& [id, profile] : SimAtk::boards()) f.boardIds.push_back(id);
    f.make = [](platform::SimHid& hid, const std::string& boardId) -> std::unique_ptr<SimBoard> {
        for (const auto& [id, profile] : SimAtk::boards()) {
            if (id == boardId) return std::make_unique<SimAtk>(hid, profile);
        }
        return nullptr;
    };
    return f;
}

SimFamily ipiFamily() {
    static const std::pair<const char*, SimIpiProfile (*)()> profiles[] = {
        {"k98pro", SimIpi::k98pro},         {"aurora65", SimIpi::aurora65},
        {"hero68he", SimIpi::hero68he},     {"hero84he", SimIpi::hero84he},
        {"aurora75pp", SimIpi::aurora75pp},
    };
    SimFamily f{"IPI", {}, {}};
    for (const auto& [id, profile] : profiles) f.boardIds.push_back(id);
    f.make = [](platform::SimHid& hid, const std::string& boardId) -> std::unique_ptr<SimBoard> {
        for (const auto& [id, profile] : profiles) {
            if (boardId == id) return std::make_unique<SimIpi>(hid, profile());
        }
        return nullptr;
    };
    return f;
}

// Every id, product name, model answer and LED count below is the board's
// own, written out here from its catalogue entry and model table: the
// simulated keyboards take nothing from the drivers they check, so a wrong
// id or model number in a driver makes its board go missing here instead of
// being mirrored. Key maps come from the bundle's resource files, which
// describe the keyboards themselves.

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

// Each family's profiles by board id: the ids, product names and usages that
// board's link and presence test look for, and the replies its link waits
// for (acknowledgements, model numbers, identity records).
template <typename Profile>
using Profiles = std::map<std::string, Profile>;

template <typename Profile>
std::vector<std::string> idsOf(const Profiles<Profile>& profiles) {
    std::vector<std::string> ids;
    for (const auto& [id, profile] : profiles) ids.push_back(id);
    return ids;
}

template <typename Device, typename Profile>
SimFamily family(std::string name, Profiles<Profile> profiles) {
    auto ids = idsOf(profiles);
    return SimFamily{
        std::move(name), std::move(ids),
        [profiles = std::move(profiles)](platform::SimHid& hid,
                                         const std::string& id) -> std::unique_ptr<SimBoard> {
            const auto it = profiles.find(id);
            if (it == profiles.end()) return nullptr;
            return std::make_unique<Device>(hid, it->second);
        }};
}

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

// --- 258A whole-frame keyboards: one id, told apart by the model they answer.

SimFeatureKb::Options byModel(std::optional<int> model, uint32_t pid = 0x010C) {
    SimFeatureKb::Options o;
    o.pid = pid;
    o.model = model;
    return o;
}

// Boards that answer no model query: only their ids and report id tell them.
SimFeatureKb::Options byVidPid(uint32_t vid, uint32_t pid, uint8_t reportId = 0x06) {
    SimFeatureKb::Options o;
    o.vid = vid;
    o.pid = pid;
    o.model = std::nullopt;
    o.reportId = reportId;
    return o;
}

// The GK102 takes the short frame head on report 8 of 382 bytes.
SimFeatureKb::Options gk102() {
    SimFeatureKb::Options o = byVidPid(0x258A, 0x0049, 0x08);
    o.featureSize = 382;
    o.headLength = 4;
    return o;
}

Profiles<SimFeatureKb::Options> featureProfiles() {
    // The model number each board answers the model query with (the first
    // of its model's numbers); the K98 is told by its product id.
    return {
        {"f87pro", byModel(0x010B)},
        {"aula-f99", byModel(0x00A4)},
        {"aula-f75", byModel(0x005C)},
        {"leobog-hi98", byModel(0x0121)},
        {"leobog-hi8", byModel(0x00CA)},
        {"sg75", byModel(0x01B2)},
        {"leobog-hi75", byModel(0x009B)},
        {"lingbao-k98", byModel(0x0212)},
        {"k99v2", byModel(0x01DF)},
        {"kx75", byModel(0x01C7)},
        {"mchose-g98", byModel(0x0132)},
        {"ausdom-h75", byModel(0x031A)},
        {"mxrskey-scc100", byModel(0x01CF)},
        {"k98", byModel(std::nullopt, 0x0195)},
        {"k98-027d", byModel(std::nullopt, 0x027D)},
        {"g87v1", byVidPid(0x41E4, 0x2201)},
        {"g87v2k1", byVidPid(0x3837, 0x201A, 0x09)},
        {"gk102", gk102()},
    };
}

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

// --- The 2.4 GHz receivers that take AA 35 packets.

Profiles<SimAa35RxProfile> aa35Profiles() {
    return {{"yunzii-al98pro-24g", SimAa35RxProfile::al98()},
            {"aula-nova98-24g", SimAa35RxProfile::nova98()}};
}

// --- RK98: one simulated keyboard per product id.

Profiles<SimRK98::Options> rk98Profiles() {
    Profiles<SimRK98::Options> profiles;
    for (const auto& [id, pid] : {std::pair<const char*, uint32_t>{"rk98", 0x00C1},
                                  {"rk98-0173", 0x0173},
                                  {"rk98-01af", 0x01AF}}) {
        SimRK98::Options o;
        o.pid = pid;
        profiles.emplace(id, o);
    }
    return profiles;
}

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

// The Wooting boards in gamepad mode 0, on current firmware.
Profiles<SimWootingProfile> wootingProfiles() {
    Profiles<SimWootingProfile> profiles;
    const std::pair<const char*, uint32_t> rows[] = {
        {"wooting-60he", 0x1300},      {"wooting-60he-arm", 0x1310}, {"wooting-60heplus", 0x1320},
        {"wooting-60hev2", 0x1340},    {"wooting-80he", 0x1400},     {"wooting-twohe", 0x1220},
        {"wooting-twohe-arm", 0x1230}, {"wooting-two", 0x1200},      {"wooting-twole", 0x1210}};
    for (const auto& [id, pid] : rows) {
        SimWootingProfile s;
        s.pid = pid;
        s.product = std::string("Wooting ") + id;
        profiles.emplace(id, s);
    }
    return profiles;
}

// The MAD60Q-family boards: LEDs per key and counts as their key maps
// number them. The Quattro reports its 283 positions in the wide layout of
// its information block (type 4) and mixes neighbour keys into border LEDs,
// so its keys show their frame colours only where no neighbour is lit.
Profiles<SimMad60QProfile> mad60qProfiles() {
    Profiles<SimMad60QProfile> profiles;
    const auto profile = [](uint32_t pid, const char* product, int count, int perKey,
                            int type = 1) {
        SimMad60QProfile s;
        s.pid = pid;
        s.product = product;
        s.type = type;
        s.count = count;
        s.perKey = perKey;
        return s;
    };
    profiles.emplace("mad60q", profile(0x3213, "MAD LIGHT 60 Quattro", 283, 4, 4));
    profiles.emplace("titan68", profile(0x31D1, "TITAN68 Turbo", 72, 1));
    // The MAD 75 Dual lights each key from above and below, row by row: a
    // row's upper LEDs left to right, then its lower ones; Space has five in
    // each half. Its rows hold 16, 15, 15, 14, 14 and 10 keys, Space fourth
    // in the last.
    SimMad60QProfile dual = profile(0x3292, "MAD 75 Dual", 176, 2);
    {
        const int rows[] = {16, 15, 15, 14, 14, 10};
        uint16_t at = 0;
        for (size_t r = 0; r < std::size(rows); ++r) {
            uint16_t half = 0;
            for (int i = 0; i < rows[r]; ++i) {
                dual.keyPosition.push_back(uint16_t(at + half));
                const bool space = r == std::size(rows) - 1 && i == 3;
                half = uint16_t(half + (space ? 5 : 1));
            }
            at = uint16_t(at + 2 * half);
        }
    }
    profiles.emplace("mad75dual", dual);
    profiles.emplace("mad60v2", profile(0x32BD, "MAD 60 V2", 65, 1));
    profiles.emplace("mad68v2", profile(0x3261, "MAD 68 V2", 72, 1));
    profiles.emplace("mad68v2-3265", profile(0x3265, "MAD 68 V2 Dual", 144, 2));
    return profiles;
}

// The MAD 60 HE on each of its product ids, and the ATK RS7 (first version).
Profiles<SimMad60HeProfile> mad60heProfiles() {
    Profiles<SimMad60HeProfile> profiles;
    for (const uint32_t pid :
         {0x1054u, 0x11C2u, 0x1202u, 0x1055u, 0x1056u, 0x105Du, 0x1121u, 0x1122u}) {
        char id[16];
        std::snprintf(id, sizeof id, "mad60he-%04x", unsigned(pid));
        SimMad60HeProfile s;
        s.pid = pid;
        profiles.emplace(id, s);
    }
    SimMad60HeProfile rs7;
    rs7.pid = 0x1044;
    rs7.product = "ATK RS7";
    rs7.rows = 6;
    rs7.cols = 16;
    profiles.emplace("atk-rs7v1", rs7);
    return profiles;
}

// --- 0xDD frames: the probing boards light by their own key table, the
// others by the key map's slots.

Profiles<SimFlAlphaProfile> flAlphaProfiles() {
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
        SimFlAlphaProfile s;
        s.vid = r.vid;
        s.pid = r.pid;
        s.product = r.product;
        s.leds = r.leds;
        s.scrambled = r.scrambled;
        for (const KeySlot& k : UnitKeyMap::load(r.map).keys) s.keys.emplace_back(k.slot, k.code);
        profiles.emplace(r.id, std::move(s));
    }
    return profiles;
}

// --- ASUS: the wired ROG boards, the AZOTH behind its Omni receiver, the TX75.

Profiles<SimAsusProfile> asusProfiles() {
    using Kind = SimAsusProfile::Kind;
    return {
        {"asus-azoth", {.kind = Kind::rog, .pid = 0x1A83, .product = "ROG AZOTH"}},
        {"asus-falchion-hfx",
         {.kind = Kind::rog, .pid = 0x1B7E, .product = "ROG FALCHION ACE HFX"}},
        {"asus-scope2", {.kind = Kind::rog, .pid = 0x1AB5, .product = "ROG STRIX SCOPE II"}},
        {"asus-scope2-1ab3", {.kind = Kind::rog, .pid = 0x1AB3, .product = "ROG STRIX SCOPE II"}},
        {"asus-azoth-omni", {.kind = Kind::omni, .pid = 0x1ACE, .product = "ROG OMNI RECEIVER"}},
        {"asus-tx75", {.kind = Kind::tx75, .pid = 0x1D68, .product = "TX75"}},
    };
}

// --- Aurora 65 NearLink: its key matrix holds the key values of its map.

Profiles<SimSpark1Profile> spark1Profiles() {
    SimSpark1Profile s;
    for (const KeySlot& k : UnitKeyMap::load("aurora65sl_map").keys) {
        if (k.slot >= 1 && k.slot <= 119) s.values.push_back(uint8_t(k.slot));
        if (k.slot >= 120 && k.slot <= 127) s.values.push_back(uint8_t(k.slot + 104));
    }
    return {{"aurora65sl", s}};
}

// The keyboard interface of each board of `profiles` that `keys` gives one.
template <typename Profile>
SimKeyboardFactory keyboards(Profiles<Profile> profiles,
                             std::function<std::optional<SimKeyboardProfile>(
                                 const std::string& id, const Profile&)> keys) {
    return [profiles = std::move(profiles), keys = std::move(keys)](
               platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimKeyboard> {
        const auto it = profiles.find(id);
        if (it == profiles.end()) return nullptr;
        auto k = keys(id, it->second);
        return k ? std::make_unique<SimKeyboard>(hid, *k) : nullptr;
    };
}

// --- MCHOSE: the K99 V3 on its receiver and its cable reports its keys as
// the bitmap report 1.
SimFamily mchoseFamily() {
    SimFamily f = family<SimK99>("MCHOSE", k99Profiles());
    f.variantOf = {{"k99wired-sidefw", "k99wired"}};
    f.keyboard = keyboards<SimK99Profile>(
        k99Profiles(),
        [](const std::string& id, const SimK99Profile& p) -> std::optional<SimKeyboardProfile> {
            if (id != "k99" && id != "k99wired" && id != "k99wired-sidefw") return std::nullopt;
            return SimK99::keyboardProfile(p);
        });
    return f;
}

SimFamily keychronFamily() {
    SimFamily f = family<SimKeychron>("Keychron", keychronProfiles());
    f.keyboard = keyboards<SimKeychronProfile>(
        keychronProfiles(),
        [](const std::string&, const SimKeychronProfile& p) -> std::optional<SimKeyboardProfile> {
            return SimKeychron::keyboardProfile(p);
        });
    return f;
}

// --- The F98 Pro's 2.4 GHz receiver: no frames, only the battery, the
// keyboard's clock and its own lighting; its keyboard's keys come in the
// boot layout.
SimFamily f98RxFamily() {
    SimFamily f = family<SimAulaRx>("F98 接收器", Profiles<SimAulaRxProfile>{{"f98", {}}});
    f.keyboard = [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimKeyboard> {
        if (id != "f98") return nullptr;
        return std::make_unique<SimKeyboard>(hid, SimAulaRx::keyboardProfile({}));
    };
    return f;
}

// --- Centauri 80 family: its keys come in the boot layout.
SimFamily centauriFamily() {
    SimFamily f{"Centauri80",
                {"centauri80", "made68v2", "made68ultra"},
                [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                    for (const auto& [known, profile] : SimCentauri::boards()) {
                        if (known == id) return std::make_unique<SimCentauri>(hid, profile);
                    }
                    return nullptr;
                }};
    f.keyboard = [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimKeyboard> {
        for (const auto& [known, profile] : SimCentauri::boards()) {
            if (known != id) continue;
            SimKeyboardProfile k;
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

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        mchoseFamily(),
        family<SimSonix>("Sonix", sonixProfiles()),
        family<SimFeatureKb>("258A", featureProfiles()),
        family<SimG5Kb>("G5", g5Profiles()),
        family<SimAulaWired>("AULA 有线", aulaWiredProfiles()),
        family<SimAa35Rx>("AA 35 接收器", aa35Profiles()),
        family<SimRK98>("RK98", rk98Profiles()),
        atkFamily(),
        ipiFamily(),
        family<SimFlAlpha>("0xDD", flAlphaProfiles()),
        family<SimAsus>("ASUS", asusProfiles()),
        family<SimSpark1>("星闪", spark1Profiles()),
        family<SimHola87>("HOLA87",
                          Profiles<SimHola87Profile>{{"ausdom-hola87", {.pid = 0xA021}},
                                                     {"ausdom-hola87-old", {.pid = 0xAFFF}}}),
        family<SimZh980>("ZH980", Profiles<SimZh980Profile>{{"zuohe-zh980-sonix", {}}}),
        family<SimIkbc>("ikbc", Profiles<SimIkbcProfile>{{"ikbc-108s", {}}}),
        family<SimRazer>("Razer", Profiles<SimRazerProfile>{{"razer-v3pro-tkl", {}}}),
        family<SimCherry20>("Cherry", Profiles<SimCherry20Profile>{{"cherry-mx20s", {}}}),
        family<SimAw510k>("AW510K", Profiles<SimAw510kProfile>{{"alienware-aw510k", {}}}),
        family<SimMad60He>("MAD60 HE", mad60heProfiles()),
        family<SimCorsair>("Corsair",
                           Profiles<SimCorsairProfile>{{"corsair-k70mk2", SimCorsair::k70()},
                                                       {"corsair-k100", SimCorsair::k100()}}),
        family<SimGts68>("GTS68", Profiles<SimGts68Profile>{{"gts68", {.pid = 0xAB17}},
                                                            {"gts68pro", {.pid = 0xAB18}}}),
        family<SimSmart875>("SMART875 VIA",
                            Profiles<SimSmart875Profile>{{"smart875via", {.pid = 0x6390}},
                                                         {"smart875via-b", {.pid = 0x6391}}}),
        {"SignalRGB", {"halo96", "nut108", "nut65"}, makeSignalRGB},
        {"Nuvoton", {"cmk87", "cmk87win", "fl980", "fl980mac", "nuvoton-7372"}, makeNuvoton},
        {"eweadn", simEweadnIds(),
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             const auto profile = simEweadnProfile(id);
             if (!profile) return nullptr;
             return std::make_unique<SimEweadn>(hid, *profile);
         }},
        {"logitech-g813",
         {"g813"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "g813") return nullptr;
             return std::make_unique<SimG813>(hid);
         }},
        {"logitech-g610",
         {"g610", "g610r"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "g610" && id != "g610r") return nullptr;
             SimG610Profile profile;
             profile.pid = id == "g610" ? 0xC333 : 0xC338;
             return std::make_unique<SimG610>(hid, profile);
         }},
        // The gaming mouse the follower drives, on its cable or behind either
        // receiver; it stands beside a keyboard, whose lighting it follows.
        family<SimMouse>("鼠标",
                         Profiles<SimMouseProfile>{
                             {"asus-keris-ap", {.pid = 0x1A66}},
                             {"asus-keris-ap-omni", {.pid = 0x1ACE, .rid = 3}},
                             {"asus-keris-ap-rx24", {.pid = 0x1A68}},
                         }),
        keychronFamily(),
        family<SimWooting>("Wooting", wootingProfiles()),
        family<SimMad60Q>("MAD60Q", mad60qProfiles()),
        {"WIN 60 SE",
         {"aula-win60se"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "aula-win60se") return nullptr;
             return std::make_unique<SimWin60Se>(hid);
         }},
        {"EX60",
         {"ex60"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "ex60") return nullptr;
             return std::make_unique<SimEx60>(hid);
         }},
        {"RK R98",
         {"rk-r98"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "rk-r98") return nullptr;
             return std::make_unique<SimRkR98>(hid);
         }},
        {"HP GT06",
         {"hp-gt06", "hp-gt06-24g"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "hp-gt06" && id != "hp-gt06-24g") return nullptr;
             return std::make_unique<SimHpGt06>(hid, SimHpProfile{.receiver = id == "hp-gt06-24g"});
         }},
        centauriFamily(),
        {"Aurora80",
         {"aurora80", "pmo-p75"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             for (const auto& [known, profile] : SimAurora80::boards()) {
                 if (known == id) return std::make_unique<SimAurora80>(hid, profile);
             }
             return nullptr;
         }},
        {"RyGen2",
         [] {
             std::vector<std::string> ids;
             for (const auto& [id, profile] : SimRyGen2::boards()) ids.push_back(id);
             return ids;
         }(),
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             for (const auto& [known, profile] : SimRyGen2::boards()) {
                 if (known == id) return std::make_unique<SimRyGen2>(hid, profile);
             }
             return nullptr;
         }},
        {"KZZI i98",
         {"kzzi-i98"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "kzzi-i98") return nullptr;
             return std::make_unique<SimKzzi>(hid);
         }},
        {"Royuan",
         {"royuan"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "royuan") return nullptr;
             return std::make_unique<SimRoyuan>(hid);
         }},
        family<SimFly75>("Fly75",
                         Profiles<SimFly75Profile>{
                             {"fly75tm", {.vid = 0x39C6, .pid = 0x51DA}},
                             {"fly75", {.vid = 0x39C6, .pid = 0x51DE}},
                             {"bk75", {.vid = 0x39C6, .pid = 0x51D7}},
                             {"fly75b", {.vid = 0x5590, .pid = 0x1677}},
                             {"fly75v2", {.vid = 0x457B, .pid = 0x1645}},
                             {"bk75c", {.vid = 0x457B, .pid = 0x166A}},
                             {"fly75v2b", {.vid = 0x457B, .pid = 0x1762}},
                         }),
        // The desktop speaker: not a keyboard, it stands beside them.
        {"K20 GT",
         {"k20gt"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             if (id != "k20gt") return nullptr;
             return std::make_unique<SimK20>(hid);
         }},
        {"EV",
         [] {
             std::vector<std::string> ids;
             for (const auto& [id, profile] : SimEv::boards()) ids.push_back(id);
             return ids;
         }(),
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             for (const auto& [known, profile] : SimEv::boards()) {
                 if (known == id) return std::make_unique<SimEv>(hid, profile);
             }
             return nullptr;
         }},
        f98RxFamily(),
    };
    return families;
}

}  // namespace ovik::sim
