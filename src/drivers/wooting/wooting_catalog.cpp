/*
 * Turns the protocol's model rows into catalogue entries: boards() joins a row to its loaded key
 * map and makes entries for three consecutive product ids, and wooting() keeps the list. An entry
 * makes its link and looks for the keyboard through lambdas, which hold their own copies of what
 * they need.
 */
#include "drivers/wooting/wooting_catalog.h"

#include "boards/extra_link.h"
#include "drivers/common/text_format.h"
#include "drivers/wooting/wooting_link.h"
#include "drivers/wooting/wooting_proto.h"

namespace ovik::catalog {

namespace {

// Three boards per model row (gamepad modes 0, 1, 2), in table order.
std::vector<std::shared_ptr<const Board>> boards() {
    std::vector<std::shared_ptr<const Board>> out;
    for (const WootingProto::Model& m : WootingProto::models()) {
        const auto it = WootingProto::maps().find(m.map);
        const UnitKeyMap::Loaded empty;
        // A map name missing from maps() falls back to a default-built map, so end() is not
        // dereferenced.
        const UnitKeyMap::Loaded& map = it == WootingProto::maps().end() ? empty : it->second;
        for (int k = 0; k < 3; ++k) {
            const int64_t pid = m.base + k;
            // Mode 0 keeps the bare row id, the others append their product id: base 0x1300 gives
            // wooting-60he, wooting-60he-1301 and wooting-60he-1302.
            const std::string id = k == 0 ? m.id : m.id + format("-%04x", unsigned(pid));
            const ExtraLeds extra = map.extra;
            auto b = std::make_shared<Board>(
                id, m.title, map.keys, WootingProto::vid, int(pid), -1,
                "lights.wooting-" + m.group + ".",
                [m, pid, extra]() -> std::shared_ptr<FrameLink> {
                    auto link = std::make_shared<WootingLink>(m, pid);
                    if (extra.empty()) return link;
                    return std::make_shared<ExtraLink>(link, extra);
                },
                [pid] { return WootingLink::iface(pid).has_value(); });
            b->withLeds(126);
            out.push_back(std::move(b));
        }
    }
    return out;
}

}  // namespace

const std::vector<std::shared_ptr<const Board>>& wooting() {
    static const std::vector<std::shared_ptr<const Board>> list = boards();
    return list;
}

}  // namespace ovik::catalog
