#include "drivers/atk/sim/sim_atk.h"
#include "sim/sim_family.h"

namespace ovik::sim {

SimFamily atkSimFamily() {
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

}  // namespace ovik::sim
