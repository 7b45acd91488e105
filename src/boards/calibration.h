#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

namespace ovik {

// A board's measured key map, as the calibration window stores it in
// id + "-calibration.json" in the data folder, and what follows from it: the
// calibrated key slots, aliases for modifiers the keyboard reports under
// another modifier's usage, and extra LEDs that mirror a key's colour.
//
// Every call reads the file afresh; a board without a usable file behaves
// exactly as declared. Safe to call from any thread.
namespace Calibration {

// What a board's family declares about its calibration (Board::calibration).
struct Traits {
    // When the board's measured map was built into its declared one
    // ("yyyy-MM-dd HH:mm"): a file whose time is not later is ignored, so it
    // is not applied twice. None: never.
    std::optional<std::string> foldedAt;
    // LEDs the driver already lights itself, which the calibration must not
    // add again.
    std::set<int64_t> ownLeds;
    // The first LED the calibration walk asks: those before it are no key.
    int64_t firstSlot = 0;

    bool operator==(const Traits&) const = default;
};

// LED slot -> HID usage measured there (-1: an LED that lit a key sending no
// usage).
using Map = std::map<int64_t, int64_t>;
// (LED index, source slot): the LED shows the colour of the source slot.
using Extras = std::vector<std::pair<int64_t, int64_t>>;
// Reported HID usage -> declared HID usage.
using Aliases = std::map<int64_t, int64_t>;

// Where the calibration of this board lives.
std::filesystem::path url(const std::string& id);

// The board's key among the stores' damage notes (StoreFile::noteDamage),
// and the user's word for what its file holds.
inline std::string damageKey(const std::string& id) {
    return "calibration." + id;
}
inline constexpr const char* damageWhat = "灯位校准";

// Each call below takes the board's id and what its family declares about
// its calibration (a board that declares nothing: the defaults).

// The calibration map, or nothing when there is no usable file.
std::optional<Map> load(const std::string& id, const Traits& traits = {});
// Why the board's file is there but not used (unreadable, not a calibration,
// no usable LED in it); none without a file, with a usable one, or with one
// already built into the declared map.
std::optional<std::string> problem(const std::string& id, const Traits& traits = {});

// The declared keys rewritten by the board's calibration; unchanged without one.
KeySlots apply(const std::string& id, const KeySlots& declared, const Traits& traits = {});

// Modifiers found under another modifier's usage: reported -> declared usage.
Aliases aliases(const std::string& id, const KeySlots& declared, const Traits& traits = {});

// LEDs that belong to no key, or are a key's second LED, with the slot whose
// colour they show; none of the LEDs the driver lights itself.
Extras extras(const std::string& id, const KeySlots& templ, const Traits& traits = {});

// The link wrapped in an ExtraLink when the calibration names extra LEDs,
// else the link itself.
std::shared_ptr<FrameLink> wrap(const std::string& id, std::shared_ptr<FrameLink> link,
                                const KeySlots& templ, const Traits& traits = {});

}  // namespace Calibration

}  // namespace ovik
