#include "sim/sim_atk.h"
#include "sim/sim_board.h"
#include "sim/sim_ipi.h"

#include "drivers/nuvoton/cmk87_boards.h"
#include "drivers/qmk/qmk_boards.h"
#include "sim/sim_nuvoton.h"
#include "sim/sim_signalrgb.h"
#include "sim/sim_eweadn.h"
#include "sim/sim_logitech.h"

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

std::unique_ptr<SimBoard> makeSignalRGB(platform::SimHid& hid, const std::string& id) {
    SimSignalRGBSpec s;
    if (id == "halo96") {
        s = {.vid = Halo96::vid,
             .pid = Halo96::pid,
             .product = "Halo96 V2",
             .ledCount = int(Halo96::ledCount())};
    } else if (id == "nut108") {
        s = {.vid = Nut108::vid, .pid = Nut108::pid, .product = "NUT108",
             .ledCount = int(Nut108::ledCount)};
    } else if (id == "nut65") {
        s = {.vid = Nut65::vid, .pid = Nut65::pid, .product = "NUT65",
             .ledCount = int(Nut65::ledCount)};
    } else {
        return nullptr;
    }
    return std::make_unique<SimSignalRGB>(hid, s);
}

std::unique_ptr<SimBoard> makeNuvoton(platform::SimHid& hid, const std::string& id) {
    SimNuvotonSpec s;
    if (id == "cmk87" || id == "cmk87win") {
        const NuvotonIds ids = id == "cmk87" ? CMK87::mac : CMK87::win;
        s = {.vid = uint32_t(ids.vid), .pid = uint32_t(ids.pid),
             .model = "NUVOTON,KB,1.02,2024,K217"};
    } else if (id == "fl980" || id == "fl980mac") {
        const NuvotonIds ids = id == "fl980" ? FL980::win : CMK87::mac;
        s = {.vid = uint32_t(ids.vid), .pid = uint32_t(ids.pid),
             .model = "NUVOTON,KB,1.05,2024,K220"};
    } else if (id == "nuvoton-7372") {
        // A keyboard the model table does not know: the generic full size.
        s = {.vid = 0x0416, .pid = 0x7372, .product = "USB Keyboard",
             .model = "NUVOTON,KB,1.00,2024,SIM100 RGB"};
    } else {
        return nullptr;
    }
    return std::make_unique<SimNuvoton>(hid, s);
}

}  // namespace

const std::vector<SimFamily>& simFamilies() {
    // One row per protocol family, in the order families joined the program.
    static const std::vector<SimFamily> families = {
        atkFamily(),
        ipiFamily(),
        {"SignalRGB", {"halo96", "nut108", "nut65"}, makeSignalRGB},
        {"Nuvoton", {"cmk87", "cmk87win", "fl980", "fl980mac", "nuvoton-7372"}, makeNuvoton},
        {"eweadn", simEweadnIds(),
         [](platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimBoard> {
             const auto spec = simEweadnSpec(id);
             if (!spec) return nullptr;
             return std::make_unique<SimEweadn>(hid, *spec);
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
             SimG610Spec spec;
             spec.pid = id == "g610" ? 0xC333 : 0xC338;
             return std::make_unique<SimG610>(hid, spec);
         }},
    };
    return families;
}

}  // namespace ovik::sim
