/*
 * Defines the G5 model records and builds the catalogue boards from them, adding the usage hint
 * shown for each. A board function takes its record, lets G5Profile::board make the board,
 * attaches the hint and keeps the result for later calls. The RK G98 has no record and is built
 * directly from the RkG98 functions. Boards keep pointers into their records, so both live until
 * the program ends.
 */
#include "drivers/g5/g5_catalog.h"

#include "drivers/common/template_map.h"
#include "drivers/common/usage_hint.h"
#include "drivers/feature/f87pro_link.h"

namespace ovik {

namespace {

// Fills in what the records have in common, the vendor id and a keep-alive of 1.0. The key map is
// taken by value and moved in, so a caller can pass a fresh map or a copy of another record's.
G5Profile record(int pid, const char* tag, KeySlots keys, std::optional<G5Model::Psd> psd,
                 int model, double minGap, std::array<int, 3> order) {
    return G5Profile{.vid = B75::vid,
                     .pid = pid,
                     .tag = tag,
                     .keys = std::move(keys),
                     .psd = psd,
                     .model = model,
                     .minGap = minGap,
                     .keepAlive = 1.0,
                     .order = order};
}

KeySlots mapKeys(const char* name) {
    return KeyTemplate::load(name).keys;
}

constexpr std::array<int, 3> kRgb = {0, 1, 2};
// Red and green trade places compared with kRgb; blue stays third.
constexpr std::array<int, 3> kGrb = {1, 0, 2};

}  // namespace

namespace B75 {

const G5Profile& def() {
    // This record has no psd, so G5Profile::answers compares the model number, 18, and accepts any
    // psd that carries it.
    static const G5Profile s =
        record(pid, tag, mapKeys("b75_map"), std::nullopt, model, 0.04, kGrb);
    return s;
}

const G5Profile& lingbaoK98Pro() {
    // The last psd byte equals the model number here as in the other records with a psd: 0x42 is
    // 66. The two are given separately, so a new record must keep them in step. The minimum gap is
    // 0.05, against 0.04 in the others.
    static const G5Profile s =
        record(0x019D, "lingbao-k98pro", mapKeys("lingbao_k98pro_map"),
               G5Model::Psd{0x06, 0x00, 0x00, 0x00, 0x00, 0x42}, 66, 0.05, kRgb);
    return s;
}

const G5Profile& mchoseZ75() {
    static const G5Profile s =
        record(0x01B9, "mchose-z75", mapKeys("z75_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x01}, 1, 0.04, kRgb);
    return s;
}

const G5Profile& mchoseZ75S() {
    // The Z75, Z75S and G98 Pro all use product id 0x01B9, so the ids alone cannot choose between
    // them and the psd has to. Keys are copied from the Z75 record, which loads its template once
    // for both.
    static const G5Profile s =
        record(0x01B9, "mchose-z75s", mchoseZ75().keys,
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x09}, 9, 0.04, kRgb);
    return s;
}

const G5Profile& rkT75() {
    static const G5Profile s =
        record(0x01F4, "rk-t75", mapKeys("rk_t75_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x15}, 21, 0.04, kGrb);
    return s;
}

const G5Profile& mchoseG98Pro() {
    static const G5Profile s =
        record(0x01B9, "mchose-g98pro", mapKeys("g98pro_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x03}, 3, 0.04, kRgb);
    return s;
}

const G5Profile& rkR87ProRF() {
    static const G5Profile s =
        record(0x01CB, "rk-r87pro-rf", mapKeys("rk_r87pro_rf_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x04}, 4, 0.04, kGrb);
    return s;
}

const G5Profile& vgnV98v3() {
    static const G5Profile s =
        record(0x024E, "vgn-v98pro-v3", mapKeys("vgn98v3_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x2C}, 44, 0.04, kRgb);
    return s;
}

const G5Profile& vgnV98v3b() {
    // Differs from vgnV98v3 in product id and tag only; a change to that record's key map reaches
    // this one as well.
    static const G5Profile s =
        record(0x027E, "vgn-v98pro-v3b", vgnV98v3().keys,
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x2C}, 44, 0.04, kRgb);
    return s;
}

}  // namespace B75

namespace catalog {

namespace {

// The hint is added before the board becomes const, since callers of the catalogue cannot change
// it afterwards.
std::shared_ptr<const Board> entry(const G5Profile& def, const char* title, const char* hint) {
    auto board = def.board(title);
    board->hinted(hint);
    return board;
}

// Cable-only RK boards: stop before the cable comes out.
constexpr const char* kRkT75 = "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动；拔线前先点「停止」";
constexpr const char* kRkR87 =
    "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动（桌面版和网页版都关）；拔线前先点「停止」";
// Adjacent literals join into one string, so the text runs on without a break or space. Both
// V98Pro V3 boards use it.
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
        // The two lambdas run later, when a link is wanted or presence is checked. The presence
        // check goes through RkG98::iface, so it may open the keyboard and query its psd, and is
        // not a mere lookup of ids.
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

}  // namespace catalog

}  // namespace ovik
