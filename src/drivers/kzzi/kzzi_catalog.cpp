/*
 * Builds the i98's key map and board entry on first call and hands out the same objects
 * afterwards; the entry carries a factory that makes a new I98Link per call and the presence test.
 */
#include "drivers/kzzi/kzzi_catalog.h"

#include "drivers/common/hid_helpers.h"
#include "drivers/kzzi/kzzi_link.h"

namespace ovik {

namespace KzziI98 {

const KeySlots& keys() {
    static const KeySlots k = HidHelpers::map("kzzi_i98_map").keys;
    return k;
}

}  // namespace KzziI98

namespace catalog {

const std::shared_ptr<const Board>& kzziI98() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "kzzi-i98", "i98 · RAM实时测试", KzziI98::keys(), KzziI98::vid, KzziI98::pid, -1,
            "lights.kzzi-i98.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<I98Link>(); },
            [] { return KzziI98::isPresent(); });
        // Three colour bytes for each of the 126 LEDs make the 378 bytes that pack() can carry.
        board->withLeds(126);
        // Its picture lives in RAM and fades unless resent often.
        board->quickStill = true;
        board->latencyStats = true;
        return board;
    }();
    return b;
}

}  // namespace catalog

}  // namespace ovik
