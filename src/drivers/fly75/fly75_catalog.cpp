/*
 * Turns each Fly75 model into a Board that can create its link and tell whether the keyboard is
 * present.
 */
#include "drivers/fly75/fly75_catalog.h"

#include "drivers/common/hid_helpers.h"
#include "drivers/fly75/fly75_link.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& fly75() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const Fly75::Model& m : Fly75::models()) {
            KeySlots keys = HidHelpers::map(m.map).keys;
            // Stays empty when the map's object cannot be loaded; the board is still made.
            ExtraLeds extra;
            if (auto obj = KeyMap::loadObject(m.map)) extra = KeyMap::extraOf(*obj);
            // The hooks capture copies, because the loop's locals are gone once the list is built.
            auto b = std::make_shared<Board>(
                m.id, m.title, keys, m.vid, m.pid, -1, "lights." + m.id + ".",
                [m, keys, extra]() -> std::shared_ptr<FrameLink> {
                    return std::make_shared<Fly75Link>(m, keys, extra);
                },
                [m] { return Fly75::isPresent(m); });
            b->withLeds(Fly75::ledCount(m.map));
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
