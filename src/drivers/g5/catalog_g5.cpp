/*
 * Turns the G5 model records into catalogue boards. Each function builds its board on first call
 * and then returns a reference to the same shared pointer, so callers share one board per model.
 * The RK G98 has no G5Profile and is put together by hand from the RkG98 functions.
 */
#include "drivers/g5/catalog_g5.h"

#include "drivers/feature/f87pro_link.h"
#include "drivers/g5/b75.h"

namespace ovik::catalog {

namespace {

std::shared_ptr<const Board> entry(const G5Profile& def, const char* title) {
    return def.board(title);
}

}  // namespace

const std::shared_ptr<const Board>& b75() {
    static const auto b = entry(B75::def(), "B75");
    return b;
}

const std::shared_ptr<const Board>& lingbaoK98Pro() {
    static const auto b = entry(B75::lingbaoK98Pro(), "K98 Pro · 带屏");
    return b;
}

const std::shared_ptr<const Board>& mchoseZ75() {
    static const auto b = entry(B75::mchoseZ75(), "迈从 Z75");
    return b;
}

const std::shared_ptr<const Board>& rkT75() {
    static const auto b = entry(B75::rkT75(), "RK T75");
    return b;
}

const std::shared_ptr<const Board>& vgnV98v3() {
    static const auto b = entry(B75::vgnV98v3(), "V98Pro V3");
    return b;
}

const std::shared_ptr<const Board>& vgnV98v3b() {
    // Has the same title as vgnV98v3, so the two boards are told apart by tag and product id.
    static const auto b = entry(B75::vgnV98v3b(), "V98Pro V3");
    return b;
}

const std::shared_ptr<const Board>& mchoseG98Pro() {
    static const auto b = entry(B75::mchoseG98Pro(), "迈从 G98 Pro · 测试");
    return b;
}

const std::shared_ptr<const Board>& rkR87ProRF() {
    static const auto b = entry(B75::rkR87ProRF(), "RK R87 Pro · 测试");
    return b;
}

const std::shared_ptr<const Board>& rkG98() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            RkG98::tag, "RK G98 · 彩光", RkG98::keys(), RkG98::vid, RkG98::pid, -1,
            "lights.rk-g98.", []() -> std::shared_ptr<FrameLink> { return RkG98::link(); },
            [] { return RkG98::iface() != nullptr; });
        // The LED count is set while the board is still mutable; after the return it is reachable
        // only as const.
        board->withLeds(126);
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

}  // namespace ovik::catalog
