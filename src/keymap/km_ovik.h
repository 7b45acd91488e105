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
// key-cap labels and picker groups. Constant data.
namespace KMOvik {

struct Row {
    std::string id;
    std::string title;
    std::string shortLabel;
    std::string group;
};

// The 32 commands, in the order every list shows them.
const std::vector<Row>& list();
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
