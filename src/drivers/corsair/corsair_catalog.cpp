/*
 * Builds the shared Board objects for two Corsair keyboards, joining each one's key map, USB ids
 * and link factory. A board is made on the first call and handed out by reference from then on, so
 * its callers share one object.
 */
#include "drivers/corsair/corsair_catalog.h"

#include "drivers/corsair/corsair_k100_link.h"
#include "drivers/corsair/corsair_k70_link.h"
#include "drivers/corsair/corsair_proto.h"

namespace ovik::catalog {

// k70Pid() runs while the board is built, so the first call already searches the HID devices and
// the board keeps that id. The last lambda searches again each time it runs.
const std::shared_ptr<const Board>& corsairK70mk2() {
    static const std::shared_ptr<const Board> b = [] {
        const Corsair::Map& map = Corsair::k70Map();
        auto board = std::make_shared<Board>(
            "corsair-k70mk2", "海盗船 K70 RGB MK.2", map.keys, Corsair::vid, Corsair::k70Pid(), -1,
            "lights.corsair-k70mk2.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<CorsairK70Link>(); },
            [] { return Corsair::k70Iface() != nullptr; });
        board->withLeds(int64_t(map.keys.size())).hinted(Corsair::hint);
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& corsairK100() {
    static const std::shared_ptr<const Board> b = [] {
        const Corsair::Map& map = Corsair::k100Map();
        auto board = std::make_shared<Board>(
            "corsair-k100", "海盗船 K100 RGB", map.keys, Corsair::vid, Corsair::k100Pid(), -1,
            "lights.corsair-k100.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<CorsairK100Link>(); },
            [] { return Corsair::k100Iface() != nullptr; });
        board->withLeds(int64_t(map.keys.size())).hinted(Corsair::hint);
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
