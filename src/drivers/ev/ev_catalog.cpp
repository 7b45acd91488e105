/*
 * Builds the Board objects for the EV keyboards and hands them out as references to function-local
 * statics, so a board is made on the first call and the same object comes back afterwards. entry()
 * does the common construction. softEntry() builds on it for boards whose link and endPlayMode
 * hook share one EvSoftModeImpl. vgn98v2 and rainy75 call entry() directly, bring their own link
 * factory and get no such hook here. Most of these boards share one vendor and product id, so a
 * presence test by product name goes into each entry.
 */
#include "drivers/ev/ev_catalog.h"

#include "boards/key_fit.h"
#include "drivers/ev/ev_link.h"
#include "drivers/ev/ev_mode_link.h"
#include "drivers/ev/vgn98_link.h"

namespace ovik::catalog {

namespace {

using Link = std::shared_ptr<FrameLink>;

std::shared_ptr<Board> entry(const char* id, const char* title,
                             const HidHelpers::KeyMapWithLeds& map, int vid, int pid,
                             const char* prefix, int64_t leds, Board::LinkFactory makeLink,
                             Board::Presence present) {
    EvRegistry::install();
    auto b = std::make_shared<Board>(id, title, map.keys, vid, pid, -1, prefix, std::move(makeLink),
                                     std::move(present));
    // The id is copied into a std::string because the hint callback outlives this call. The hint
    // text is looked up when the callback runs, not while the board is built.
    b->withLeds(leds).hinted(
        [boardId = std::string(id)] { return EvRegistry::usageHint(boardId); });
    return b;
}

// A board driven in software mode through `mode`: its link takes the mode
// over, and the player ends it once playback stopped, except while the
// calibration window drives the keyboard.
std::shared_ptr<Board> softEntry(const char* id, const char* title,
                                       const HidHelpers::KeyMapWithLeds& map, int vid, int pid,
                                       const char* prefix, int64_t leds,
                                       const std::shared_ptr<EvSoftModeImpl>& mode,
                                       Board::Presence present) {
    // The factory captures the controller by shared_ptr, so the links it makes drive the same mode
    // that endPlayMode below ends.
    auto b = entry(
        id, title, map, vid, pid, prefix, leds,
        [mode]() -> Link { return std::make_shared<Vgn98Link>(mode); }, std::move(present));
    b->endPlayMode = [mode] {
        // While calibrating is set the answer is false and the mode stays on; otherwise endNow
        // runs first and the answer is true.
        if (mode->calibrating.load()) return false;
        mode->endNow("停止灯效");
        return true;
    };
    return b;
}

}  // namespace

const std::shared_ptr<const Board>& vgn98() {
    static const std::shared_ptr<const Board> b = [] {
        // Sits inside the static's initializer, so it runs once, and before softEntry reads the
        // keys of the same map.
        KeyFit::heartAs(Vgn98::map().keys, {{84, 230}});
        auto board = softEntry("vgn98", "V98Pro", Vgn98::map(), Vgn98::vid, Vgn98::pid,
                               "lights.vgn98.", Vgn98::map().leds, EvRegistry::v98(),
                               [] { return Vgn98::isPresent(false); });
        // Its measured map is part of its declared one since then.
        board->calibrationFoldedAt("2026-10-24 16:33");
        // The board stays mutable up to here because calibrationFoldedAt is called on it after
        // construction; callers then get a const view.
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

const std::shared_ptr<const Board>& vgn98v2() {
    static const std::shared_ptr<const Board> b = entry(
        "vgn98v2", "V98Pro V2", Vgn98::mapV2(), Vgn98::vid, Vgn98::pid, "lights.vgn98v2.", 128,
        []() -> Link { return Vgn98Link::v2(true); }, [] { return Vgn98::isPresent(true); });
    return b;
}

const std::shared_ptr<const Board>& lio87() {
    // Passes the Vgn98 ids because this keyboard shares them; Lio87::isPresent tells it apart by
    // name.
    static const std::shared_ptr<const Board> b = softEntry(
        "geekelite-lio87", "Lio87", Lio87::map(), Vgn98::vid, Vgn98::pid, "lights.geekelite-lio87.",
        EvStream::lio87().leds, EvRegistry::lio87(), [] { return Lio87::isPresent(); });
    return b;
}

const std::shared_ptr<const Board>& atkV75x() {
    static const std::shared_ptr<const Board> b =
        softEntry("atk-v75x", "V75X", AtkV75x::map(), Vgn98::vid, Vgn98::pid, "lights.atk-v75x.",
                  EvStream::v75x().leds, EvRegistry::v75x(), [] { return AtkV75x::isPresent(); });
    return b;
}

const std::shared_ptr<const Board>& atkZ87() {
    static const std::shared_ptr<const Board> b =
        softEntry("atk-z87", "ATK Z87", AtkZ87::map(), AtkZ87::vid, AtkZ87::pid, "lights.atk-z87.",
                  AtkZ87::map().leds, EvRegistry::z87(), [] { return AtkZ87::isPresent(false); });
    return b;
}

// The V2 has its own product id, controller and presence test, while the map and LED count are
// those of the Z87.
const std::shared_ptr<const Board>& atkZ87v2() {
    // Shares the Z87's title and settings.
    static const std::shared_ptr<const Board> b = softEntry(
        "atk-z87v2", "ATK Z87", AtkZ87::map(), AtkZ87::vid, AtkZ87::pidV2, "lights.atk-z87.",
        AtkZ87::map().leds, EvRegistry::z87v2(), [] { return AtkZ87::isPresent(true); });
    return b;
}

const std::shared_ptr<const Board>& rainy75() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = entry("wobkey-rainy75", "雨75", Rainy75::map(), Vgn98::vid, Vgn98::pid,
                           "lights.wobkey-rainy75.", 128,
                           []() -> Link { return Vgn98Link::rainy75(); },
                           [] { return Rainy75::isPresent(); });
        // Its measured map is part of its declared one since then.
        board->calibrationFoldedAt("2026-10-28 19:24");
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

const std::shared_ptr<const Board>& crush80() {
    static const std::shared_ptr<const Board> b =
        softEntry("wobkey-crush80", "Crush 80", Crush80::map(), Vgn98::vid, Vgn98::pid,
                  "lights.wobkey-crush80.", EvStream::crush80().leds, EvRegistry::crush80(),
                  [] { return Crush80::isPresent(); });
    return b;
}

}  // namespace ovik::catalog
