/*
 * Makes the catalogue entries of the IPI-chip keyboards. The helper entry builds a Board whose
 * link factory makes a K98ProLink; the boards differ in product id, key map, Flags, presence check
 * and hint. Each accessor keeps its Board in a function-local static, so later calls share the one
 * built first.
 */
#include "drivers/ipi/ipi_catalog.h"

#include "drivers/ipi/ipi_link.h"
#include "drivers/ipi/k98pro_link.h"

namespace ovik::catalog {

namespace {

constexpr int64_t kLeds = 104;

// All false means the K98 Pro. The link itself raises ipi for the other three flags, and hero for
// h84.
struct Flags {
    bool ipi = false, hero = false, a75 = false, h84 = false;
};

std::shared_ptr<const Board> entry(const std::string& id, const std::string& title, int pid,
                                   const KeySlots& keys, Flags f, Board::Presence present,
                                   const char* hint = nullptr) {
    // The factory keeps a reference to the key map, so keys must outlive the Board; the maps
    // passed below are function-local statics. The id and the flags are copied.
    auto b = std::make_shared<Board>(
        id, title, keys, K98Pro::vid, pid, -1, "lights." + id + ".",
        [&keys, id, f]() -> std::shared_ptr<FrameLink> {
            return std::make_shared<K98ProLink>(keys, id, f.ipi, f.hero, f.a75, f.h84);
        },
        std::move(present));
    b->withLeds(kLeds);
    if (hint) b->hinted(hint);
    return b;
}

}  // namespace

const std::shared_ptr<const Board>& k98pro() {
    static const auto b = entry("k98pro", "K98 Pro", K98Pro::pid, K98Pro::keys(), {},
                                [] { return K98Pro::isPresent(); });
    return b;
}

const std::shared_ptr<const Board>& aurora65() {
    static const auto b = entry(Aurora65::tag, "极光65", Aurora65::pid, Aurora65::keys(),
                                {.ipi = true}, [] { return Aurora65::isPresent(); });
    return b;
}

const std::shared_ptr<const Board>& hero68he() {
    static const auto b = entry(
        Hero68::tag, "HERO 68 HE", Hero68::pid, Hero68::keys(), {.ipi = true, .hero = true},
        [] { return Hero68::isPresent(); }, "只支持插线；用前先关掉狼蛛官方驱动");
    return b;
}

const std::shared_ptr<const Board>& hero84he() {
    // The HERO 68 HE has the same product id, so the presence check tells the two apart by Product
    // name.
    static const auto b =
        entry(Hero84::tag, "HERO 84 HE", Hero84::pid, Hero84::keys(),
              {.ipi = true, .hero = true, .h84 = true}, [] { return Hero84::isPresent(); });
    return b;
}

const std::shared_ptr<const Board>& aurora75pp() {
    static const auto b = entry(
        Aurora75pp::tag, "极光75 PRO+", Aurora75pp::pid, Aurora75pp::keys(),
        {.ipi = true, .a75 = true}, [] { return Aurora75pp::isPresent(); },
        "只支持插线；用前先关掉 IPI 官方驱动 / 网页驱动的页面");
    return b;
}

}  // namespace ovik::catalog
