#include "drivers/razer/razer_catalog.h"

#include "drivers/common/template_map.h"
#include "drivers/razer/razer_link.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& razerV3ProTkl() {
    static const std::shared_ptr<const Board> b = [] {
        const auto map = KeyTemplate::load("razer_v3pro_tkl_map");
        const RazerKb::Extra extra(map.extra.begin(), map.extra.end());
        auto board = std::make_shared<Board>(
            "razer-v3pro-tkl", "雷蛇猎魂光蛛 V3 Pro TKL", map.keys, RazerKb::vid, RazerKb::pid, -1,
            "lights.razer-v3pro-tkl.",
            [extra]() -> std::shared_ptr<FrameLink> {
                return std::make_shared<RazerKbLink>("razer-v3pro-tkl", extra);
            },
            [] { return RazerKb::iface() != nullptr; });
        board->withLeds(RazerKb::maxLeds).hinted(RazerKb::hint);
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
