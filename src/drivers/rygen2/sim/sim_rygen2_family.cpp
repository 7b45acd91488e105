/*
 * Offers the RyGen2 profiles as simulated devices: both the listed ids and the factory read
 * SimRyGen2::boards(), so an id taken from the list also finds its profile when the board is made.
 */
#include "drivers/rygen2/sim/sim_rygen2.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily ryGen2SimFamily() {
    return {"RyGen2",
            [] {
                std::vector<std::string> ids;
                for (const auto& [id, profile] : SimRyGen2::boards()) ids.push_back(id);
                return ids;
            }(),
            [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
                for (const auto& [known, profile] : SimRyGen2::boards()) {
                    if (known == id) return std::make_unique<SimRyGen2>(hid, profile);
                }
                // An id without a profile gives null rather than a default board.
                return nullptr;
            }};
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> rygen2SimFamilies() {
    return {givenBackByAWrite(ryGen2SimFamily())};
}

}  // namespace ovik::sim
