/*
 * Builds the HOLA87 board list once, on first use, with one entry per product id. Both entries
 * share the key map, LEDs, settings prefix and hint, and differ in product id and board id.
 */
#include "drivers/hola87/hola87_catalog.h"

#include "drivers/hola87/hola87_link.h"

namespace ovik {

namespace Hola87 {

const HidHelpers::KeyMapWithLeds& map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("ausdom_hola87_map");
    return m;
}

}  // namespace Hola87

namespace catalog {

const std::vector<std::shared_ptr<const Board>>& hola87() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const int pid : Hola87::pids) {
            const std::string id = pid == 0xA021 ? "ausdom-hola87" : "ausdom-hola87-old";
            // Both lambdas capture by value because the board outlives this loop pass: one makes a
            // link for this product id, the other looks for its interface.
            auto b = std::make_shared<Board>(
                id, "HOLA87 三模", Hola87::map().keys, Hola87::vid, pid, -1,
                "lights.ausdom-hola87.",
                [pid, id]() -> std::shared_ptr<FrameLink> {
                    return std::make_shared<Hola87Link>(pid, id);
                },
                [pid] { return Hola87::isPresent(pid); });
            b->withLeds(Hola87::map().leds).hinted(Hola87::hint);
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

}  // namespace catalog

}  // namespace ovik
