/*
 * Builds the ZH980's one shared board entry, which ties its id, key map and the KT68's USB ids to
 * a link factory and a presence check.
 */
#include "drivers/zh980/zh980_catalog.h"

#include "drivers/sonix/sonix_link.h"
#include "drivers/zh980/zh980_link.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& zh980Sonix() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            Zh980Sonix::id, "ZH980 · 实验测试", Zh980Sonix::keys(), KT68::vid, KT68::pid, -1,
            "lights.zh980sonix.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<Zh980SonixLink>(); },
            [] { return Zh980Sonix::iface() != nullptr; });
        // 128 LEDs cover slots 0 to 127; Zh980Sonix::buffer fills entries 1 to 127.
        board->withLeds(128).named("ZUOHE980").hinted(Zh980Sonix::hint);
        // The experimental board never brings its last effect back by itself.
        board->resumesByItself = false;
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
