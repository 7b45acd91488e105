#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keymap/km_config.h"

namespace ovik {

// The program's own lighting commands a remapped key can fire: ids, titles,
// key-cap labels, picker groups and what each does. Constant data; the
// lights carry the commands out by their action.
namespace KMOvik {

// What a command does on the keyboard it acts on.
enum class Action {
    favorite,      // plays the next or previous favourite (else recent) effect
    effect,        // plays the next or previous effect of the list
    randomEffect,  // plays an effect of the list picked at random
    pause,         // stops the effect, or goes on with the last one
    freeze,        // holds the picture, or lets it run on
    markFavorite,  // adds the playing effect to the favourites, or takes it off
    brightness,    // moves the brightness slider a step
    saturation,    // moves the saturation slider a step
    speed,         // moves the speed slider a step
    lightsOff,     // darkens the keys, or lights them again
    palette,       // steps the playing effect's colours
    keyLeds,       // switches the key lights of a board with light strips
    stripZone,     // switches one light-strip zone (`zone`)
    flipH,         // the transforms: each flip, reversed play, the cycle, none
    flipV,
    reverse,
    nextTransform,
    clearTransform,
    overlay,      // switches the key-press overlay
    overlayStep,  // plays the next or previous overlay
    overlayOnly,  // shows the overlay alone, or over the effect
    music,        // switches the automatic step to music effects
    game,         // switches the game layer
    openLights,   // opens the keyboard's lights window
};

struct Row {
    std::string id;
    std::string title;
    std::string shortLabel;
    std::string group;
    Action action = Action::openLights;
    // The way a stepping or level command goes: 1 next or up, -1 previous
    // or down, 0 neither.
    int step = 0;
    // The light-strip zone a strip command switches; empty for the others.
    std::string zone;
    // The only boards that offer the command; empty: every board.
    std::set<std::string> boards;
};

// The 32 commands, in the order every list shows them.
const std::vector<Row>& list();
// The command with this id; null for an id no command has.
const Row* find(const std::string& id);
// The commands a board offers: every row, less the board-only commands of
// other boards (no board: less all of them).
std::vector<Row> list(const std::optional<std::string>& boardId);
// Commands only some boards offer, with the ids of those boards.
const std::map<std::string, std::set<std::string>>& boardOnly();
// The light-strip zone a strip command switches.
const std::map<std::string, std::string>& zoneOf();

// A suggested function layer: commands on keys whose legends fit them.
struct Recommended {
    int64_t usage = 0;
    std::string action;
};
const std::vector<Recommended>& recommended();

// One row of a recommendation checked against a keyboard's profile.
struct Plan {
    int64_t usage = 0;
    std::string action;
    std::optional<std::string> skip;  // why the row is not applied; none: apply it
    bool operator==(const Plan&) const = default;
};
// Every recommended row, in order, with the reason it cannot be applied to
// this layer: the key is the layer key, the keyboard lacks it (`keys` none:
// not known), or the layer already has an action there. Changes nothing.
std::vector<Plan> plan(const KMActionMap& fn, int64_t layerKey,
                       const std::optional<std::set<int64_t>>& keys);

// Where a fired command goes: the command id and the profile of the key.
// Empty until the application sets it at launch. Main thread.
using Handler =
    std::function<void(const std::string& id, const std::optional<std::string>& profile)>;
void setHandler(Handler h);
const Handler& handler();
// A command fired by a key (main thread): the log line, then the handler
// when one is set.
void fire(const std::string& id, const std::optional<std::string>& profile,
          const std::function<void(const std::string&)>& log);
// The picker groups, in order.
const std::vector<std::string>& groups();
// The row's title, or the id itself.
std::string title(const std::string& id);
// The row's key-cap label, or "Ovik".
std::string shortLabel(const std::string& id);
// The row's group, or "其他".
std::string group(const std::string& id);

}  // namespace KMOvik

}  // namespace ovik
