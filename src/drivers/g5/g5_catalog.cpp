#include "drivers/g5/g5_catalog.h"

#include "drivers/common/usage_hint.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/g5/b75.h"

namespace ovik::catalog {

namespace {

std::shared_ptr<const Board> entry(const G5Profile& def, const char* title, const char* hint) {
    auto board = def.board(title);
    board->hinted(hint);
    return board;
}

// Cable-only RK boards: stop before the cable comes out.
constexpr const char* kRkT75 = "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动；拔线前先点「停止」";
constexpr const char* kRkR87 =
    "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动（桌面版和网页版都关）；拔线前先点「停止」";
constexpr const char* kVgnV3 =
    "只支持插线，2.4G 不支持；先关掉 VGN V HUB 网页 / 桌面驱动；空格下面那颗灯是键盘单独的装饰灯"
    "（不在逐键灯里），Ovik 控制不了，要关或换颜色请用 VGN 驱动";

}  // namespace

const std::shared_ptr<const Board>& b75() {
    static const auto b = entry(B75::def(), "B75", UsageHint::stopBeforeUnplug);
    return b;
}

const std::shared_ptr<const Board>& lingbaoK98Pro() {
    static const auto b =
        entry(B75::lingbaoK98Pro(), "K98 Pro · 带屏",
              "只支持插线，2.4G 接收器不支持；先退出凌豹驱动；颜色顺序或灯位不对的话请用校准；"
              "拔线前先点「停止」，避免键盘卡住");
    return b;
}

const std::shared_ptr<const Board>& mchoseZ75() {
    static const auto b = entry(B75::mchoseZ75(), "迈从 Z75", UsageHint::mchoseWired);
    return b;
}

const std::shared_ptr<const Board>& rkT75() {
    static const auto b = entry(B75::rkT75(), "RK T75", kRkT75);
    return b;
}

const std::shared_ptr<const Board>& vgnV98v3() {
    static const auto b = entry(B75::vgnV98v3(), "V98Pro V3", kVgnV3);
    return b;
}

const std::shared_ptr<const Board>& vgnV98v3b() {
    static const auto b = entry(B75::vgnV98v3b(), "V98Pro V3", kVgnV3);
    return b;
}

const std::shared_ptr<const Board>& mchoseG98Pro() {
    static const auto b = entry(B75::mchoseG98Pro(), "迈从 G98 Pro · 测试", UsageHint::mchoseWired);
    return b;
}

const std::shared_ptr<const Board>& rkR87ProRF() {
    static const auto b = entry(B75::rkR87ProRF(), "RK R87 Pro · 测试", kRkR87);
    return b;
}

const std::shared_ptr<const Board>& rkG98() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            RkG98::tag, "RK G98 · 彩光", RkG98::keys(), RkG98::vid, RkG98::pid, -1,
            "lights.rk-g98.", []() -> std::shared_ptr<FrameLink> { return RkG98::link(); },
            [] { return RkG98::iface() != nullptr; });
        board->withLeds(126).hinted(UsageHint::stopBeforeUnplug);
        // Its link wants a clip paced to its own frame interval.
        board->clipsAtLinkPace = true;
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

}  // namespace ovik::catalog
