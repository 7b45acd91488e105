#include "sim/sim_board.h"

#include "sim/sim_feature_kb.h"
#include "sim/sim_k99.h"
#include "sim/sim_rk98.h"

namespace ovik::sim {

namespace {

struct K99Row {
    const char* id;
    uint32_t pid;
    const char* product;
};

// Boards of the MCHOSE protocol on their cable: the same simulated keyboard
// with each board's ids.
constexpr K99Row kK99Cable[] = {
    {"ace75", 0x303C, "ACE 75"},          {"ace75k16", 0x301D, "ACE 75"},
    {"ace68iii", 0x3003, "ACE 68"},       {"ace68v2", 0x3024, "ACE 68 V2"},
    {"ace68turbo", 0x3028, "ACE 68 Turbo"}, {"ace68turbo16k", 0x3026, "ACE 68 Turbo"},
    {"ace68gt", 0x3007, "ACE 68 GT"},     {"ace68air2", 0x300A, "ACE 68 Air 2"},
    {"g87v2", 0x2015, "G87 V2"},
};
// The same on the other vendor id.
constexpr K99Row kK99Cable41E4[] = {
    {"ace68", 0x2114, "ACE 68"},
    {"ace68pro", 0x2116, "ACE 68 Pro"},
    {"ace68airii", 0x2120, "ACE 68 Air II"},
    {"ace68airiii", 0x2132, "ACE 68 Air III"},
};

std::unique_ptr<SimBoard> makeK99(platform::SimHid& hid, const std::string& id) {
    auto cable = [&](uint32_t vid, const K99Row& row) {
        SimK99Spec s = SimK99::cableSpec();
        s.vid = vid;
        s.pid = row.pid;
        s.product = row.product;
        return std::make_unique<SimK99>(hid, s);
    };
    for (const auto& row : kK99Cable)
        if (id == row.id) return cable(0x3837, row);
    for (const auto& row : kK99Cable41E4)
        if (id == row.id) return cable(0x41E4, row);
    if (id == "g87v2rx") {
        SimK99Spec s = SimK99::receiverSpec();
        s.product = "G87 V2 2.4G";
        return std::make_unique<SimK99>(hid, s);
    }
    return nullptr;
}

std::unique_ptr<SimBoard> makeFeature(platform::SimHid& hid, const std::string& id) {
    SimFeatureKb::Options o;
    o.model = std::nullopt;
    if (id == "g87v1") {
        o.vid = 0x41E4;
        o.pid = 0x2201;
    } else if (id == "g87v2k1") {
        o.vid = 0x3837;
        o.pid = 0x201A;
        o.reportId = 0x09;
    } else if (id == "gk102") {
        o.vid = 0x258A;
        o.pid = 0x0049;
        o.reportId = 0x08;
        o.featureSize = 382;
        o.headLength = 4;
    } else {
        return nullptr;
    }
    return std::make_unique<SimFeatureKb>(hid, o);
}

std::unique_ptr<SimBoard> makeRK98(platform::SimHid& hid, const std::string& id) {
    SimRK98::Options o;
    if (id == "rk98") {
        o.pid = 0x00C1;
    } else if (id == "rk98-0173") {
        o.pid = 0x0173;
    } else if (id == "rk98-01af") {
        o.pid = 0x01AF;
    } else {
        return nullptr;
    }
    return std::make_unique<SimRK98>(hid, o);
}

}  // namespace

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        {"MCHOSE",
         {"ace75", "ace75k16", "ace68", "ace68pro", "ace68iii", "ace68v2", "ace68turbo",
          "ace68turbo16k", "ace68gt", "ace68airii", "ace68airiii", "ace68air2", "g87v2",
          "g87v2rx"},
         makeK99},
        {"258A whole-frame", {"g87v1", "g87v2k1", "gk102"}, makeFeature},
        {"RK98", {"rk98", "rk98-0173", "rk98-01af"}, makeRK98},
    };
    return families;
}

}  // namespace ovik::sim
