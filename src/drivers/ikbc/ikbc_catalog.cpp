/*
 * Joins the key map, device ids, link factory and issue text into one shared board entry.
 * Function-local statics load the map and build the board on the first call, and later calls
 * return the same objects.
 */
#include "drivers/ikbc/ikbc_catalog.h"

#include "drivers/common/usage_hint.h"
#include "drivers/ikbc/ikbc_link.h"

namespace ovik {

namespace Ikbc108 {

const HidHelpers::KeyMapWithLeds& map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("ikbc_108s_map");
    return m;
}

}  // namespace Ikbc108

namespace catalog {

const std::shared_ptr<const Board>& ikbc108s() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            Ikbc108::tag, "ikbc 108S", Ikbc108::map().keys, Ikbc108::vid, Ikbc108::pid, -1,
            "lights.ikbc-108s.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<Ikbc108Link>(); },
            [] { return Ikbc108::isPresent(); });
        // The callbacks read the issue when called, so the hint follows later changes.
        board->withLeds(Ikbc108::map().leds).hinted([] {
            return UsageHint::withIssue(Ikbc108::hint, Ikbc108::issue());
        });
        board->issue = [] { return Ikbc108::issue(); };
        return board;
    }();
    return b;
}

}  // namespace catalog

}  // namespace ovik
