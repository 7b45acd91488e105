/*
 * Builds the shared board entry from the key map, the USB ids, a factory for its link and a
 * presence check that looks for the lighting interface. The function-local static makes concurrent
 * first calls wait for one construction.
 */
#include "drivers/aw510k/aw510k_catalog.h"

#include "boards/unit_key_map.h"
#include "drivers/aw510k/aw510k_link.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& aw510k() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "alienware-aw510k", "外星人 AW510K", UnitKeyMap::load("alienware_aw510k_map").keys,
            AW510K::vid, AW510K::pid, -1, "lights.alienware-aw510k.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<AW510KLink>(); },
            [] { return AW510K::iface() != nullptr; });
        board->withLeds(int64_t(AW510K::ledCount)).hinted(AW510K::hint);
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
