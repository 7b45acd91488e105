/*
 * Builds the two catalog entries for one keyboard, wired and through the receiver. Both use the
 * same key table and settings prefix but differ in ids, link type and presence test, and each link
 * is made by a factory when the board asks for one.
 */
#include "drivers/hp/hp_catalog.h"

#include "drivers/hp/hp_gt06_link.h"
#include "drivers/hp/hp_gt06_proto.h"
#include "drivers/hp/hp_gt06_rx_link.h"
#include "drivers/hp/hp_link.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& hpGt06() {
    // The static's initialiser runs once even when threads race here, and the returned reference
    // stays valid until the program's static objects are destroyed.
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "hp-gt06", "HP GT06 · 有线测试", HpGt06::keys(), HpGt06Codec::vid, HpGt06Codec::pid, -1,
            "lights.hp-gt06.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<HpGt06Link>(); },
            [] { return HpGt06::isPresent(); });
        // LED 0 is no key: the calibration walk does not ask it.
        board->withLeds(107).calibrationStartsAt(1);
        board->quickStill = true;
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& hpGt06Rx() {
    static const std::shared_ptr<const Board> b = [] {
        // With cable and receiver both plugged in, this entry's presence test fails and the wired
        // one stands alone.
        auto board = std::make_shared<Board>(
            "hp-gt06-24g", "HP GT06 · 2.4G 测试", HpGt06::keys(), HpGt06Rx::vid, HpGt06Rx::pid, -1,
            "lights.hp-gt06.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<HpGt06RxLink>(); },
            [] { return HpGt06Rx::isPresent() && !HpGt06::isPresent(); });
        board->withLeds(107).throughReceiver().calibrationStartsAt(1);
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
