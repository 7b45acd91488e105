/*
 * Builds the two board entries, each in a function-local static whose lambda runs once, even if
 * several threads ask first at the same time. Both go through entry(), which joins the key map,
 * the product id and a factory for links.
 */
#include "drivers/aurora80/aurora80_catalog.h"

#include "drivers/aurora80/aurora80_link.h"

namespace ovik::catalog {

namespace {

std::shared_ptr<Board> entry(const char* id, const char* title,
                             const HidHelpers::KeyMapWithLeds& map, int pid,
                             Aurora80Link::Options o, Board::Presence present) {
    // The factory holds its own copy of the options, so every call makes a new link from the same
    // settings.
    auto b = std::make_shared<Board>(
        id, title, map.keys, Aurora80::vid, pid, -1, std::string("lights.") + id + ".",
        [o]() -> std::shared_ptr<FrameLink> { return std::make_shared<Aurora80Link>(o); },
        std::move(present));
    b->withLeds(map.leds);
    return b;
}

}  // namespace

const std::shared_ptr<const Board>& aurora80() {
    static const std::shared_ptr<const Board> b = [] {
        Aurora80Link::Options o = Aurora80Link::aurora80Defaults();
        // The product id is fixed when the board is built, but the presence function looks for the
        // device again whenever it is called.
        auto board = entry("aurora80", "极光80", Aurora80::map(), Aurora80::foundPid(), o,
                           [] { return Aurora80::isPresent(); });
        board->withStripCard();
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& pmoP75() {
    static const std::shared_ptr<const Board> b = [] {
        const auto& map = PmoP75::map();
        Aurora80Link::Options o;
        o.tag = PmoP75::tag;
        o.find = [] { return PmoP75::iface(); };
        o.leds = map.leds;
        // The LEDs round the board (80 to 106) show the average key colour.
        o.sideAvg = std::pair<int64_t, int64_t>{80, 107};
        for (const auto& k : map.keys) o.keyLeds.push_back(k.slot);
        o.rewrite = true;
        auto board = entry(PmoP75::tag, "PMO P75", map, PmoP75::foundPid(), o,
                           [] { return PmoP75::isPresent(); });
        // The board can be changed only here, since callers get it as const.
        board->hinted(PmoP75::hint);
        board->withStripCard();
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
