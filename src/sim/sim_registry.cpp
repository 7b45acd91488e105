#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "boards/unit_key_map.h"
#include "drivers/aula/aa35_table.h"
#include "drivers/aula/aula_wired_models.h"
#include "drivers/aula/nova98.h"
#include "drivers/feature/models_258a.h"
#include "drivers/fly75/fly75.h"
#include "drivers/g5/b75.h"
#include "drivers/nuvoton/cmk87_boards.h"
#include "drivers/qmk/qmk_boards.h"
#include "sim/sim_aa35_rx.h"
#include "sim/sim_asus.h"
#include "sim/sim_atk.h"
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

std::unique_ptr<SimBoard> makeSignalRGB(platform::SimHid& hid, const std::string& id) {
    SimSignalRGBProfile s;
    if (id == "halo96") {
        s = {.vid = Halo96::vid,
             .pid = Halo96::pid,
             .product = "Halo96 V2",
             .ledCount = int(Halo96::ledCount())};
    } else if (id == "nut108") {
        s = {.vid = Nut108::vid,
             .pid = Nut108::pid,
             .product = "NUT108",
             .ledCount = int(Nut108::ledCount)};
    } else if (id == "nut65") {
        s = {.vid = Nut65::vid,
             .pid = Nut65::pid,
             .product = "NUT65",
             .ledCount = int(Nut65::ledCount)};
    } else {
        return nullptr;
    }
    return std::make_unique<SimSignalRGB>(hid, s);
}

std::unique_ptr<SimBoard> makeNuvoton(platform::SimHid& hid, const std::string& id) {
    SimNuvotonProfile s;
    if (id == "cmk87" || id == "cmk87win") {
        const NuvotonIds ids = id == "cmk87" ? CMK87::mac : CMK87::win;
        s = {.vid = uint32_t(ids.vid),
             .pid = uint32_t(ids.pid),
             .model = "NUVOTON,KB,1.02,2024,K217"};
    } else if (id == "fl980" || id == "fl980mac") {
        const NuvotonIds ids = id == "fl980" ? FL980::win : CMK87::mac;
        s = {.vid = uint32_t(ids.vid),
             .pid = uint32_t(ids.pid),
             .model = "NUVOTON,KB,1.05,2024,K220"};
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
    Profiles<SimK99Profile> profiles = {{"k99", k99rx},
                                        {"k99wired", SimK99::cableProfile()},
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
    return {
        {"f87pro", byModel(0x010B)},
        {"aula-f99", byModel(Models258A::aulaF99[0])},
        {"aula-f75", byModel(Models258A::aulaF75[0])},
        {"leobog-hi98", byModel(Models258A::leobogHi98[0])},
        {"leobog-hi8", byModel(Models258A::leobogHi8[0])},
        {"sg75", byModel(Models258A::sg75[0])},
        {"leobog-hi75", byModel(Models258A::leobogHi75[0])},
        {"lingbao-k98", byModel(Models258A::lingbaoK98[0])},
        {"k99v2", byModel(Models258A::k99v2[0])},
        {"kx75", byModel(Models258A::kx75[0])},
        {"mchose-g98", byModel(Models258A::mchoseG98[0])},
        {"ausdom-h75", byModel(Models258A::ausdomH75[0])},
        {"mxrskey-scc100", byModel(Models258A::mxrsScc100[0])},
        {"k98", byModel(std::nullopt, uint32_t(K98::pids[0]))},
        {"k98-027d", byModel(std::nullopt, uint32_t(K98::pids[1]))},
        {"g87v1", byVidPid(0x41E4, 0x2201)},
        {"g87v2k1", byVidPid(0x3837, 0x201A, 0x09)},
        {"gk102", gk102()},
    };
}

// --- G5 keyboards: the psd record they answer and their colour order.

SimG5Kb::Options g5(const G5Profile& model) {
    SimG5Kb::Options o;
    o.vid = uint32_t(model.vid);
    o.pid = uint32_t(model.pid);
    if (model.psd) {
        o.psd = *model.psd;
    } else {
        o.psd = {0, 0, 0, 0, uint8_t(model.model >> 8), uint8_t(model.model & 0xFF)};
    }
    o.order = model.order;
    return o;
}

Profiles<SimG5Kb::Options> g5Profiles() {
    Profiles<SimG5Kb::Options> profiles;
    for (const G5Profile* m :
         {&B75::def(), &B75::lingbaoK98Pro(), &B75::mchoseZ75(), &B75::rkT75(), &B75::vgnV98v3(),
          &B75::vgnV98v3b(), &B75::mchoseG98Pro(), &B75::rkR87ProRF()}) {
        profiles.emplace(m->tag, g5(*m));
    }
    return profiles;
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
        {"aula-f87s", aulaWired(AulaF87S::vid, AulaF87S::pid, AulaF87S::product)},
        {"aula-nova98", aulaWired(Nova98::vid, Nova98::pid, Nova98::product)},
        {"nut87", aulaWired(NUT87::vid, NUT87::pid, "NUT87")},
        {"dk108", aulaWired(DK108::vid, DK108::pid, DK108::product)},
        {"vega108", aulaWired(Vega108::vid, Vega108::pid, Vega108::product)},
        {"ganss-gs3108t-pro", aulaWired(GanssGs3108::vid, GanssGs3108::pid, GanssGs3108::product)},
        {"nut75", aulaWired(NUT75::vid, NUT75::pid, NUT75::product)},
        {"imk-sunny75", aulaWired(Sunny75::vid, Sunny75::pid, "IMK SUNNY75")},
        {"x87", aulaWired(X87::vid, X87::pid, X87::product)},
        {"x75pro", aulaWired(X75Pro::vid, X75Pro::pid, X75Pro::product)},
        {"neo108v2", aulaWired(Neo108::vid, Neo108::v2Pid, Neo108::v2Product)},
        {"aula-mini60", aulaWired(AulaMini60::vid, AulaMini60::defaultPid, "AULA MINI60")},
        {"yunzii-al98pro", aulaWired(AL98Pro::vid, AL98Pro::pid, AL98Pro::product)},
    };
    for (uint32_t pid : F87V2::pids) {
        s.emplace(pid == F87V2::pids[0] ? "f87v2" : withPid("f87v2", pid),
                  aulaWired(F87V2::vid, pid, "F87 Pro V2"));
    }
    for (uint32_t pid : Neo108::pids) {
        s.emplace(pid == Neo108::pids[0] ? "neo108" : withPid("neo108", pid),
                  aulaWired(Neo108::vid, pid, Neo108::product));
    }
    for (uint32_t pid : LangtuT87::pids) {
        s.emplace(pid == LangtuT87::pids[0] ? "langtu-t87" : withPid("langtu-t87", pid),
                  aulaWired(LangtuT87::vid, pid, "Langtu T87-USB"));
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
    const auto profile = [](uint32_t pid, const char* product, int leds) {
        SimKeychronProfile s;
        s.pid = pid;
        s.product = product;
        s.leds = leds;
        return s;
    };
    profiles.emplace("q6ultra", profile(0x1260, "Keychron Q6 Ultra", 108));
    profiles.emplace("z5ultra", profile(0x0B50, "Keychron Z5 Ultra", 101));
    profiles.emplace("z5ultra-24g", profile(0xD028, "Keychron Ultra-Link 8K", 101));
    profiles.emplace("k15max", profile(0x0AF0, "Keychron K15 Max", 89));
    profiles.emplace("k15max-iso", profile(0x0AF1, "Keychron K15 Max", 90));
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

// The MAD60Q-family boards whose LEDs each show one key (the Quattro blends
// neighbours, so it has no stand-in here): LEDs per key and counts as their
// key maps number them.
Profiles<SimMad60QProfile> mad60qProfiles() {
    Profiles<SimMad60QProfile> profiles;
    const auto profile = [](uint32_t pid, const char* product, int count, int perKey) {
        SimMad60QProfile s;
        s.pid = pid;
        s.product = product;
        s.count = count;
        s.perKey = perKey;
        return s;
    };
    profiles.emplace("titan68", profile(0x31D1, "TITAN68 Turbo", 72, 1));
    profiles.emplace("mad75dual", profile(0x3292, "MAD 75 Dual", 176, 2));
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

}  // namespace

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        family<SimK99>("MCHOSE", k99Profiles()),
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
        family<SimKeychron>("Keychron", keychronProfiles()),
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
        {"Centauri80",
         {"centauri80", "made68v2", "made68ultra"},
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             for (const auto& [known, profile] : SimCentauri::boards()) {
                 if (known == id) return std::make_unique<SimCentauri>(hid, profile);
             }
             return nullptr;
         }},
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
        {"Fly75",
         [] {
             std::vector<std::string> ids;
             for (const auto& m : Fly75::models()) ids.push_back(m.id);
             return ids;
         }(),
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             for (const auto& m : Fly75::models()) {
                 if (m.id == id) {
                     return std::make_unique<SimFly75>(
                         hid, SimFly75Profile{.vid = uint32_t(m.vid), .pid = uint32_t(m.pid)});
                 }
             }
             return nullptr;
         }},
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
    };
    return families;
}

}  // namespace ovik::sim
