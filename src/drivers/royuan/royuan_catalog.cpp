/*
 * Builds the Royuan board on first use and hands out that same shared instance afterwards. The ids
 * are fixed at that moment, while the link's finder and the presence check search for the
 * interface anew on each call.
 */
#include "drivers/royuan/royuan_catalog.h"

#include "drivers/royuan/royuan_link.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& royuan() {
    static const std::shared_ptr<const Board> b = [] {
        const auto [vid, pid] = RoyuanMono::found();
        auto board = std::make_shared<Board>(
            "royuan", "荣源键盘（单色）", RoyuanMono::keys(), vid, pid, -1, "lights.royuan.",
            []() -> std::shared_ptr<FrameLink> {
                return std::make_shared<RoyuanMonoLink>([] { return RoyuanMono::iface(); },
                                                        "royuan");
            },
            [] { return RoyuanMono::isPresent(); });
        board->withLeds(1);
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
