#include "drivers/ipi/sim/sim_ipi.h"
#include "sim/sim_family.h"

namespace ovik::sim {

namespace {

SimFamily ipiSimFamily() {
    static const std::pair<const char*, SimIpiProfile (*)()> profiles[] = {
        {"k98pro", SimIpi::k98pro},         {"aurora65", SimIpi::aurora65},
        {"hero68he", SimIpi::hero68he},     {"hero84he", SimIpi::hero84he},
        {"aurora75pp", SimIpi::aurora75pp},
    };
    SimFamily f{"IPI", {}, {}};
    for (const auto& [id, profile] : profiles) f.boardIds.push_back(id);
    // The links send a palette whose depth shrinks with the number of
    // colours in the frame: within one palette step.
    f.shown = {.slack = 16};
    f.make = [](platform::SimHid& hid, const std::string& boardId) -> std::unique_ptr<SimBoard> {
        for (const auto& [id, profile] : profiles) {
            if (boardId == id) return std::make_unique<SimIpi>(hid, profile());
        }
        return nullptr;
    };
    return f;
}

}  // namespace

// The family's simulated devices, as the registry lists them
// (sim/sim_registry.cpp).
std::vector<SimFamily> ipiSimFamilies() {
    return {ipiSimFamily()};
}

}  // namespace ovik::sim
