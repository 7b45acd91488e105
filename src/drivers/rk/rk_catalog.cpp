/*
 * Builds the board entry on the first call and returns the same shared object afterwards. The link
 * factory and the presence test are passed as lambdas, so building the entry neither creates a
 * link nor probes the keyboard.
 */
#include "drivers/rk/rk_catalog.h"

#include "drivers/rk/rk_r98_link.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& rkR98() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "rk-r98", "RK R98 · 30fps测试", RkR98::keys(), RkR98::vid, RkR98::pid, -1,
            "lights.rk-r98.", []() -> std::shared_ptr<FrameLink> { return std::make_shared<RkR98Link>(); },
            [] { return RkR98::present(); });
        board->withLeds(126);
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

}  // namespace ovik::catalog
