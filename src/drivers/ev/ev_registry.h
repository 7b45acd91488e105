#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/ev/ev_soft_mode.h"

namespace ovik {

// The one software-mode controller of each EV model driven in software mode,
// the lookup by board id, and the detection of the makers' own lighting
// programs running beside this one.
struct EvRegistry {
    static const std::shared_ptr<EvSoftModeImpl>& lio87();
    static const std::shared_ptr<EvSoftModeImpl>& v75x();
    static const std::shared_ptr<EvSoftModeImpl>& v98();
    static const std::shared_ptr<EvSoftModeImpl>& crush80();
    static const std::shared_ptr<EvSoftModeImpl>& z87();
    static const std::shared_ptr<EvSoftModeImpl>& z87v2();
    // The six, in this order: lio87, v75x, v98, crush80, z87, z87v2.
    static const std::vector<std::shared_ptr<EvSoftModeImpl>>& all();
    // The controller of a board id, or null ("vgn98v2" and "wobkey-rainy75"
    // have none).
    static std::shared_ptr<EvSoftModeImpl> of(const std::string& boardId);
    // Makes the controllers reachable through EvModes (boards/ev_modes.h).
    static void install();

    static const std::string& hint();
    // A board's usage hint, followed by the maker program last seen running
    // ("。刚才检测到在运行：…"); none for boards without a controller.
    static std::optional<std::string> usageHint(const std::string& boardId);
    // One detection: the hits, also kept in officialSeen() (none when empty).
    static std::vector<std::string> officialRunning();
    static std::optional<std::string> officialSeen();

    // Where the running programs' names come from: two or more names per
    // program (its command name, its program file). By default the process
    // list under /proc; tests install their own.
    using Programs = std::function<std::vector<std::string>()>;
    static void setPrograms(Programs fn);
    static std::vector<std::string> procPrograms(const std::string& procRoot = "/proc");
};

}  // namespace ovik
