/*
 * Builds the menu's Board objects from the Centauri models. Each public function keeps one board
 * in a function-local static, so its first call loads the model and looks for the connected
 * product id, and later calls return the same object.
 */
#include "drivers/centauri/centauri_catalog.h"

#include "drivers/centauri/centauri_link.h"
#include "drivers/centauri/centauri_proto.h"

namespace ovik::catalog {

namespace {

std::shared_ptr<const Board> entry(const char* id, const char* title, const CentauriModel& m,
                                   int pid, const char* prefix, Centauri80Link::Finder find,
                                   Board::Presence present, bool strips) {
    Centauri80Link::Options o;
    o.tag = id;
    o.find = std::move(find);
    o.leds = m.map.leds;
    o.extra = m.extra;
    // Makes the link send its two start reports before the first frame of a connection.
    o.start = true;
    // total counts every LED in a frame, leds only those of the key map; without a strip table the
    // two are equal.
    o.total = m.sendLeds;
    o.blend = m.blend;
    auto b = std::make_shared<Board>(
        id, title, m.map.keys, m.vid, pid, -1, prefix,
        [o]() -> std::shared_ptr<FrameLink> { return Centauri80Link::make(o); },
        std::move(present));
    b->withLeds(m.map.leds);
    if (strips && !m.zones.empty()) b->withStrips(m.zones);
    // Their key-to-light delay is what these boards are watched for.
    b->latencyStats = true;
    return b;
}

}  // namespace

const std::shared_ptr<const Board>& centauri80() {
    static const std::shared_ptr<const Board> b = entry(
        "centauri80", "奇点80", Centauri80::model(), Centauri80::foundPid(), "lights.centauri80.",
        [] { return Centauri80::iface(); }, [] { return Centauri80::isPresent(); }, true);
    return b;
}

const std::shared_ptr<const Board>& made68v2() {
    static const std::shared_ptr<const Board> b = entry(
        "made68v2", "MADE68 V2", Made68V2::model(), Made68V2::foundPid(), "lights.made68v2.",
        [] { return Made68V2::iface(); }, [] { return Made68V2::isPresent(); }, true);
    return b;
}

const std::shared_ptr<const Board>& made68ultra() {
    static const std::shared_ptr<const Board> b = entry(
        "made68ultra", "MADE68 Ultra", Made68Ultra::model(), Made68Ultra::foundPid(),
        "lights.made68ultra.", [] { return Made68Ultra::iface(); },
        [] { return Made68Ultra::isPresent(); }, false);
    return b;
}

}  // namespace ovik::catalog
