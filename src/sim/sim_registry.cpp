#include "sim/sim_atk.h"
#include "sim/sim_board.h"
#include "sim/sim_ipi.h"

namespace ovik::sim {

namespace {

SimFamily atkFamily() {
    SimFamily f{"ATK raw HID", {}, {}};
    for (const auto& [id, spec] : SimAtk::boards()) f.boardIds.push_back(id);
    f.make = [](platform::SimHid& hid, const std::string& boardId) -> std::unique_ptr<SimBoard> {
        for (const auto& [id, spec] : SimAtk::boards()) {
            if (id == boardId) return std::make_unique<SimAtk>(hid, spec);
        }
        return nullptr;
    };
    return f;
}

SimFamily ipiFamily() {
    static const std::pair<const char*, SimIpiSpec (*)()> specs[] = {
        {"k98pro", SimIpi::k98pro},         {"aurora65", SimIpi::aurora65},
        {"hero68he", SimIpi::hero68he},     {"hero84he", SimIpi::hero84he},
        {"aurora75pp", SimIpi::aurora75pp},
    };
    SimFamily f{"IPI", {}, {}};
    for (const auto& [id, spec] : specs) f.boardIds.push_back(id);
    f.make = [](platform::SimHid& hid, const std::string& boardId) -> std::unique_ptr<SimBoard> {
        for (const auto& [id, spec] : specs) {
            if (boardId == id) return std::make_unique<SimIpi>(hid, spec());
        }
        return nullptr;
    };
    return f;
}

}  // namespace

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        atkFamily(),
        ipiFamily(),
    };
    return families;
}

}  // namespace ovik::sim
