#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"

namespace ovik {

// What the keyboard families offer the catalogue: single boards by their
// catalogue id and lists of a family's models by a name of the list. Each
// family fills it from its own folder; the menu order then takes the entries
// by name, so the order names no family's code and a family adds its boards
// without touching anyone else's files.
//
// Filled once, then only read: any thread may read a filled shelf. The
// boards themselves are made only when arrange() asks for them, by their
// family's catalogue functions.
class BoardShelf {
  public:
    using MakeBoard = std::function<std::shared_ptr<const Board>()>;
    using MakeList = std::function<std::vector<std::shared_ptr<const Board>>()>;

    // One place of the menu order: a single board by its id, or a list of
    // boards by its name.
    struct Place {
        enum class Kind { Board, List };
        Kind kind;
        std::string_view name;
    };

    // Registers the board with catalogue id `id`. An id the shelf holds
    // already is refused (see refused()) and the first registration stays.
    void board(std::string id, MakeBoard make);
    // Registers a list of boards under `name`; a name the shelf holds a list
    // of already is refused the same way.
    void list(std::string name, MakeList make);

    // The boards of `order`, each list's boards in its place. A place the
    // shelf does not hold gives nothing.
    std::vector<std::shared_ptr<const Board>> arrange(std::span<const Place> order) const;

    // Every place the shelf holds, boards first, each kind by name.
    std::vector<Place> places() const;
    // Whether the shelf holds `place`.
    bool holds(const Place& place) const;
    // The names the shelf refused as already held, in the order they came.
    const std::vector<std::string>& refused() const { return refused_; }

  private:
    std::map<std::string, MakeBoard, std::less<>> boards_;
    std::map<std::string, MakeList, std::less<>> lists_;
    std::vector<std::string> refused_;
};

// The menu order's places, one a line.
constexpr BoardShelf::Place boardPlace(std::string_view id) {
    return {BoardShelf::Place::Kind::Board, id};
}
constexpr BoardShelf::Place listPlace(std::string_view name) {
    return {BoardShelf::Place::Kind::List, name};
}

}  // namespace ovik
