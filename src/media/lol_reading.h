#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovik {

// What one answer of the game client's live data says, read from its JSON
// body without any state of the poll: the player's names, health, mana,
// death and the match events. The body comes from a local network port, so
// any bytes may arrive; anything that is not a usable match state reads as
// absent, and every number handed on is finite.
struct LoLReading {
    struct Event {
        long long id = 0;
        std::optional<std::string> name;    // "EventName"
        std::optional<std::string> killer;  // "KillerName"
        std::optional<std::string> acer;    // "Acer"
        std::optional<std::string> dragonType;
        std::optional<double> killStreak;
    };

    // The names the active player goes by (riot id parts included).
    std::set<std::string> names;
    // Health 0..1 while alive.
    double hp = 1;
    // Mana 0..1 when the champion has a resource.
    std::optional<double> mana;
    // Dead, with the seconds left to respawn (0 when not given).
    bool dead = false;
    double respawnLeft = 0;
    // Events with a usable id, in the order of the body.
    std::vector<Event> events;
};

// Bodies over `cap` bytes are refused unread.
std::optional<LoLReading> readLoLBody(const std::string& body, size_t cap);

}  // namespace ovik
