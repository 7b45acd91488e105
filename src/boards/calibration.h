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
#include "boards/key_map.h"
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

// LED slot -> HID usage measured there (-1: an LED that lit a key sending no
// usage).
using Map = std::map<int64_t, int64_t>;
// (LED index, source slot): the LED shows the colour of the source slot.
using Extras = std::vector<std::pair<int64_t, int64_t>>;
// Reported HID usage -> declared HID usage.
using Aliases = std::map<int64_t, int64_t>;

// Where the calibration of this board lives.
std::filesystem::path url(const std::string& id);

// The calibration map, or nothing when there is no usable file.
std::optional<Map> load(const std::string& id);
// Why the board's file is there but not used (unreadable, not a calibration,
// no usable LED in it); none without a file, with a usable one, or with one
// already built into the declared map.
std::optional<std::string> problem(const std::string& id);

// The declared keys rewritten by the board's calibration; unchanged without one.
KeySlots apply(const std::string& id, const KeySlots& declared);

// Modifiers found under another modifier's usage: reported -> declared usage.
Aliases aliases(const std::string& id, const KeySlots& declared);

// LEDs that belong to no key, or are a key's second LED, with the slot whose
// colour they show.
Extras extras(const std::string& id, const KeySlots& templ);

// The link wrapped in an ExtraLink when the calibration names extra LEDs,
// else the link itself.
std::shared_ptr<FrameLink> wrap(const std::string& id, std::shared_ptr<FrameLink> link,
                                const KeySlots& templ);

// Boards whose calibration has since been built into their declared map:
// board id -> time stamp ("yyyy-MM-dd HH:mm"); files not later than it are
// ignored.
const std::map<std::string, std::string>& folded();

// Boards whose driver already drives some extra LEDs itself: board id -> those
// LED indices, which the calibration must not add again. Built once from the
// bundle's key maps.
const std::map<std::string, std::set<int64_t>>& builtin();
// The same table read through `finder`.
std::map<std::string, std::set<int64_t>> readBuiltin(const KeyMap::Finder& finder);

}  // namespace Calibration

}  // namespace ovik
