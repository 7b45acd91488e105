/*
 * Builds the MX BOARD 2.0S entry and its key map, each a function-local static made at the first
 * call and shared by later callers.
 */
#include "drivers/cherry/cherry_catalog.h"

#include "drivers/cherry/cherry_link.h"

namespace ovik {

namespace Cherry20 {

const HidHelpers::KeyMapWithLeds& map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("cherry20s_map");
    return m;
}

}  // namespace Cherry20

namespace catalog {

const std::shared_ptr<const Board>& cherry20s() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "cherry-mx20s", "MX BOARD 2.0S", Cherry20::map().keys, Cherry20::vid, Cherry20::pid, -1,
            "lights.cherry-mx20s.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<Cherry20Link>(); },
            [] { return Cherry20::isPresent(); });
        // 128 LEDs of three colour bytes make 384, the size of Cherry20::frameBytes.
        board->withLeds(128).hinted("只支持插线；用前先退出 CHERRY Utility");
        return board;
    }();
    return b;
}

}  // namespace catalog

}  // namespace ovik
