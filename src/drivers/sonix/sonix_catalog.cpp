/*
 * Turns a row of model data into a Board whose factory makes an F98WiredLink with that model's key
 * map, finder and status rules. Each accessor keeps its board in a function-local static, so the
 * row is built on the first call and later calls return the same pointer. build() is the shared
 * path; the F98 by cable assembles its board directly, since it relies on the link's default
 * options.
 */
#include "drivers/sonix/sonix_catalog.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "boards/key_map.h"
#include "drivers/common/usage_hint.h"
#include "drivers/sonix/f98_wired_link.h"
#include "drivers/sonix/sonix_link.h"

namespace ovik::catalog {

namespace {

// One row of the catalogue.
struct Row {
    // Used three times by build(): as the board's id, as the link's log tag and inside the
    // "lights.<id>." prefix, so changing it changes all three.
    std::string id;
    std::string title;
    int vid;
    int pid;
    std::function<const KeySlots&()> keys;
    std::optional<std::string> named;  // exact product name for key capture
    std::optional<std::string> like;   // product fragment for key capture
    // Byte of the start command that carries the packet count; the rows here use 8 or 9.
    int countAt;
    bool readyAt4;
    bool waitReady;
    // Must be set: a link without a finder falls back to the F98's own matching and could drive an
    // F98 with this model's key map.
    F98WiredLink::Finder find;
    Board::Presence isPresent;
    // Null means no hint; the default lets a row simply end before it.
    const char* hint = nullptr;
};

std::shared_ptr<const Board> build(Row row) {
    const KeySlots& keys = row.keys();
    // The matching is only the link's fallback; as every row below brings a finder, the finder
    // decides which interface is opened.
    F98WiredLink::Options link{.keys = keys,
                               .matching = AulaWired::matching(),
                               .tag = row.id,
                               .countAt = row.countAt,
                               .readyAt4 = row.readyAt4,
                               .find = row.find,
                               .waitReady = row.waitReady};
    // The factory captures the options by value, so it doesn't depend on `row`, and each call
    // makes a new link from the same settings.
    auto board = std::make_shared<Board>(
        row.id, row.title, keys, row.vid, row.pid, /*nkroID=*/1, "lights." + row.id + ".",
        [link] { return std::make_shared<F98WiredLink>(link); }, row.isPresent);
    // Room for indices 0 to 127, which covers the LEDs 1 to 127 that the link sends.
    board->withLeds(128);
    if (row.named) board->named(*row.named);
    if (row.like) board->like(*row.like);
    if (row.hint) board->hinted(row.hint);
    return board;
}

}  // namespace

const std::shared_ptr<const Board>& f98wired() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "f98wired", "F98Pro V3", KeyMap::f98(), AulaWired::vid, AulaWired::pid, /*nkroID=*/1,
            "lights.f98wired.",
            []() -> std::shared_ptr<FrameLink> {
                // Every other option keeps the link's defaults: the F98's own
                // interface, tag "f98wired", the count at byte 9, waiting for ready.
                return std::make_shared<F98WiredLink>(F98WiredLink::Options{.keys = KeyMap::f98()});
            },
            [] { return AulaWired::isPresent(); });
        // No bar effects on the cable: only the receiver's board "f98" has a
        // bar mode, and the menu lists no such board.
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& kt68() {
    // No capture name is given, neither exact nor as a fragment, so build() calls neither named()
    // nor like().
    static const auto b = build({"kt68", "KT68", KT68::vid, KT68::pid, KT68::keys, std::nullopt,
                                 std::nullopt, 8, true, true, KT68::iface, KT68::isPresent});
    return b;
}

const std::shared_ptr<const Board>& ak650() {
    // Shares the KT68's id pair, so the product fragment and its own finder are what set it apart.
    static const auto b = build({"ak650", "AK650", KT68::vid, KT68::pid, AK650::keys, std::nullopt,
                                 "AK650", 8, true, true, AK650::iface, AK650::isPresent});
    return b;
}

const std::shared_ptr<const Board>& vk99v1() {
    // Matched for key capture by the exact product name, while the VK75 below, on the same id
    // pair, uses its name as a fragment.
    static const auto b =
        build({VK99V1::id, "VK99", KT68::vid, KT68::pid, VK99V1::keys, VK99V1::product,
               std::nullopt, 8, true, true, VK99V1::iface, VK99V1::isPresent, UsageHint::valkyrie});
    return b;
}

const std::shared_ptr<const Board>& valkyrie75() {
    static const auto b =
        build({Valkyrie75::id, "瓦尔基里 VK75 三模一代 · 测试", KT68::vid, KT68::pid,
               Valkyrie75::keys, std::nullopt, Valkyrie75::product, 8, true, true,
               Valkyrie75::iface, Valkyrie75::isPresent, UsageHint::valkyrie});
    return b;
}

const std::shared_ptr<const Board>& nova75() {
    // With waitReady false the link reads the status once after the start command and sends the
    // table whatever it says; a frame without ready is still counted in the link's statistics.
    static const auto b =
        build({"nova75", "NOVA75", AulaWired::vid, AulaWired::pid, Nova75::keys, std::nullopt,
               "NOVA75", 9, false, false, Nova75::iface, Nova75::isPresent});
    return b;
}

const std::shared_ptr<const Board>& ajazzAk980() {
    static const auto b = build({"ajazz-ak980", "AK980", AK980::vid, AK980::pid, AK980::keys,
                                 AK980::product, std::nullopt, 9, false, false, AK980::iface,
                                 AK980::isPresent, "只支持插线；先退出黑爵驱动；灯位不对请用校准"});
    return b;
}

const std::shared_ptr<const Board>& langtuLt104() {
    // Ready may come in status byte 4 here, and the link waits for it with up to 10 more reads, 1
    // ms apart, before the table goes out regardless.
    static const auto b = build({"langtu-lt104", "狼途 LT104", LangtuLT104::vid, LangtuLT104::pid,
                                 LangtuLT104::keys, LangtuLT104::product, std::nullopt, 8, true,
                                 true, LangtuLT104::iface, LangtuLT104::isPresent,
                                 "只支持插线（拨到有线档）；先退出狼途驱动；单模有线版（1A2C:8780）"
                                 "不支持；灯位不对请用校准"});
    return b;
}

const std::shared_ptr<const Board>& aulaS87pro() {
    // Has the same ids and count byte as the NOVA75 but does wait for ready, so the two rows
    // aren't interchangeable.
    static const auto b =
        build({"aula-s87pro", "S87 Pro · 测试", AulaWired::vid, AulaWired::pid, AulaS87Pro::keys,
               std::nullopt, "S87", 9, false, true, AulaS87Pro::iface, AulaS87Pro::isPresent});
    return b;
}

}  // namespace ovik::catalog
