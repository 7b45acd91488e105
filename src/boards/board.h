#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/side_bar.h"

namespace ovik {

struct HiveZone;  // a light-strip zone; defined with the light strips

// One supported keyboard model, as one way of reaching it (the same keyboard
// through its receiver and over its cable is two boards). Built once by the
// catalogue with the constructor and a chain of builders; nothing changes it
// afterwards, so every thread reads it without locks.
class Board {
public:
    using LinkFactory = std::function<std::shared_ptr<FrameLink>()>;
    using Presence = std::function<bool()>;
    using Alias = std::map<int64_t, int64_t>;  // reported HID usage -> usage whose slot it lights

    Board(std::string id, std::string title, KeySlots keys, int vid, int pid, int nkroID,
          std::string prefix, LinkFactory makeLink, Presence isPresent);

    const std::string id;
    const std::string title;
    const int vid;
    const int pid;       // 0: key capture matches any product of the vendor
    const int nkroID;    // -1: no NKRO report
    const std::string prefix;
    const KeySlots baseKeys;  // as declared; the calibration's template
    const KeySlots keys;      // after calibration
    const Alias keyAlias;

    int64_t leds = 128;
    std::optional<std::string> product;
    std::optional<std::string> productLike;  // fragments joined by '|'
    bool mono = false;
    std::optional<SideBar> side;
    std::vector<std::shared_ptr<const HiveZone>> strips;

    const LinkFactory makeLink;
    const Presence isPresent;

    // Builders: each sets one field and returns this same board.
    Board& named(std::string p);
    Board& like(std::string p);
    Board& withLeds(int64_t n);
    Board& whiteOnly();
    Board& withSide(SideBar s);
    Board& withStrips(std::vector<std::shared_ptr<const HiveZone>> z);

    bool supportsBars() const { return id == "f98"; }
    bool sameKeyboard(const Board& other) const;
    // The link the player uses: the driver's link with the board's extras.
    std::shared_ptr<FrameLink> calLink() const;

    // Keyboards that swap usages in Mac mode: board id -> alias table.
    static const std::map<std::string, Alias>& macModeAlias();
};

}  // namespace ovik
