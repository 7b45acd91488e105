/*
 * Describes the EX60 as one shared Board that ties its key map and USB ids to a link factory, a
 * presence check and a timed notice.
 */
#include "drivers/ex60/ex60_catalog.h"

#include "drivers/ex60/ex60_link.h"
#include "drivers/ex60/ex60_proto.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& ex60() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "ex60", "EX60", EX60::map().keys, EX60::vid, EX60::pid, -1, "lights.ex60.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<EX60Link>(); },
            [] { return EX60::isPresent(); });
        // The link lights the ring LEDs of the map's extra list itself.
        board->lightsItsOwnLeds(EX60::extraLeds(EX60::map()));
        // EX60Link::start sets the notice's end 8 seconds ahead and handBack resets it to 0, so
        // the time is read on each call.
        board->withLeds(EX60::leds).withNotice([]() -> std::optional<Notice> {
            const EX60::Note& n = EX60::note();
            return Notice{n.first, n.second, EX60::noteUntil()};
        });
        // Shared as const from here, so all set-up comes before.
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

}  // namespace ovik::catalog
