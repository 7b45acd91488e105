#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovik::UnplugHint {

// Driver families that keep their own usage hint (or a note of the moment
// that goes after it).
enum class Family {
    zh980Sonix,
    ev,
    spark1,
    aw510k,
    razer,
    tx75,
    aura,
    corsair,
    smart875via,
    pmoP75,
    mad60he,
    rs7v1,
    ikbc108,
    hola87,
};

// Where the family texts come from. An empty function, or one that answers
// none, means the family has no such text.
struct Sources {
    // The family's usage hint for a board id (the ASUS family answers per id).
    std::function<std::optional<std::string>(Family, const std::string& id)> hint;
    // A note of the moment: the official driver the EV family last saw
    // running, the current problem of the Spark1 and ikbc families.
    std::function<std::optional<std::string>(Family)> note;
    // Whether a board id belongs to the EV family.
    std::function<bool(const std::string& id)> isEv;
    // Board id prefixes of the ASUS keyboard models.
    std::function<std::vector<std::string>()> auraIds;
};

// The sources of the families the program has.
const Sources& programSources();

// One short usage hint for a board (only by cable, close the maker's driver
// first, stop before unplugging ...), or none. Computed anew at every call,
// so notes of the moment are current. Main thread.
std::optional<std::string> of(const std::string& boardId, const Sources& sources = programSources());

// Boards whose only hint is the reminder to stop before unplugging.
const std::set<std::string>& ids();

}  // namespace ovik::UnplugHint
