#include "drivers/feature/sim/sim_feature_kb.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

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

SimFamily featureKbSimFamily() {
    SimFamily f = family<SimFeatureKb>("258A", featureProfiles());
    // The links skip a frame that differs from the one before by at most 2
    // in every channel until their keep-alive, so the keyboard may still
    // show that one.
    f.shown = {.slack = 2};
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> featureSimFamilies() {
    return {featureKbSimFamily()};
}

}  // namespace ovik::sim
