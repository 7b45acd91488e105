/*
 * Offers the simulated EV keyboards to the registry as one family: a list of board ids, built when
 * the family is made, and a factory that looks an id up in the same SimEv::boards() table and
 * returns null when it isn't there.
 */
#include "drivers/ev/sim/sim_ev.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily evSimFamily() {
    return {"EV",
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
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> evSimFamilies() {
    return {givenBackByAWrite(evSimFamily())};
}

}  // namespace ovik::sim
