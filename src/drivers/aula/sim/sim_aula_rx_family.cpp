#include "drivers/aula/sim/sim_aula_rx.h"
#include "sim/sim_family.h"

namespace ovik::sim {

// --- The F98 Pro's 2.4 GHz receiver: no frames, only the battery, the
// keyboard's clock and its own lighting; its keyboard's keys come in the
// boot layout.
SimFamily f98RxSimFamily() {
    SimFamily f = family<SimAulaRx>("F98 接收器", Profiles<SimAulaRxProfile>{{"f98", {}}});
    f.keyboard = [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimKeyboard> {
        if (id != "f98") return nullptr;
        return std::make_unique<SimKeyboard>(hid, SimAulaRx::keyboardProfile({}));
    };
    return f;
}

}  // namespace ovik::sim
