/*
 * Offers the simulated ATK keyboards as one family. The id list and the factory both read
 * SimAtk::boards(), so each listed id can also be made.
 */
#include "drivers/atk/sim/sim_atk.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily atkSimFamily() {
    SimFamily f{"ATK raw HID", {}, {}};
    for (const auto& [id, profile] : SimAtk::boards()) f.boardIds.push_back(id);
    f.make = [](platform::SimHid& hid, const std::string& boardId) -> std::unique_ptr<SimBoard> {
        for (const auto& [id, profile] : SimAtk::boards()) {
            if (id == boardId) return std::make_unique<SimAtk>(hid, profile);
        }
        // An id outside this family yields no board.
        return nullptr;
    };
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> atkSimFamilies() {
    return {givenBackByAWrite(atkSimFamily())};
}

}  // namespace ovik::sim
