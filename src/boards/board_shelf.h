#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/receiver_query.h"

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
//
// Most entries are made from tables. A few can only be made by asking the
// devices connected now (which keyboards answer, what ids or model they
// report): that is device I/O, so their places in the order say so, layOut()
// leaves them out of the boards it makes, and whoever starts the catalogue
// makes them with make() where device work runs.
class BoardShelf {
  public:
    using MakeBoard = std::function<std::shared_ptr<const Board>()>;
    using MakeList = std::function<std::vector<std::shared_ptr<const Board>>()>;
    using MakeQuery = std::function<ReceiverQuery()>;

    // One place of the menu order: a single board by its id, or a list of
    // boards by its name; `asksDevices` when making its boards asks the
    // devices connected now (never on the GUI thread), instead of only the
    // family's tables.
    struct Place {
        enum class Kind { Board, List };
        Kind kind;
        std::string_view name;
        bool asksDevices = false;
    };

    // Registers the board with catalogue id `id`. An id the shelf holds
    // already is refused (see refused()) and the first registration stays.
    void board(std::string id, MakeBoard make);
    // Registers a list of boards under `name`; a name the shelf holds a list
    // of already is refused the same way.
    void list(std::string name, MakeList make);
    // Registers the battery query of one of the family's 2.4 GHz receivers,
    // which the HID worker runs at every battery scan.
    void receiver(MakeQuery make);
    // Those queries, made now, in the order they were registered.
    std::vector<ReceiverQuery> receivers() const;

    // The boards of `order`, each list's boards in its place, those of the
    // entries that ask the devices included. A place the shelf does not hold
    // gives nothing.
    std::vector<std::shared_ptr<const Board>> arrange(std::span<const Place> order) const;

    // The boards of the places of `order` that ask no device, and where the
    // boards of each place that does go: before fixed[at] (at the end when
    // `at` is fixed.size()), after those of the places before it with the
    // same `at`. Asks no device itself.
    struct Later {
        Place place;
        size_t at = 0;
    };
    struct Layout {
        std::vector<std::shared_ptr<const Board>> fixed;
        std::vector<Later> later;
    };
    Layout layOut(std::span<const Place> order) const;
    // The boards of one place (asking the devices when it does); nothing for
    // a place the shelf does not hold.
    std::vector<std::shared_ptr<const Board>> make(const Place& place) const;

    // Every place the shelf holds, boards first, each kind by name.
    std::vector<Place> places() const;
    // Whether the shelf holds `place`.
    bool holds(const Place& place) const;
    // The names the shelf refused as already held, in the order they came.
    const std::vector<std::string>& refused() const { return refused_; }

  private:
    std::map<std::string, MakeBoard, std::less<>> boards_;
    std::map<std::string, MakeList, std::less<>> lists_;
    std::vector<MakeQuery> receivers_;
    std::vector<std::string> refused_;
};

// The menu order's places, one a line.
constexpr BoardShelf::Place boardPlace(std::string_view id) {
    return {BoardShelf::Place::Kind::Board, id};
}
constexpr BoardShelf::Place listPlace(std::string_view name) {
    return {BoardShelf::Place::Kind::List, name};
}
// The same for an entry whose boards are made by asking the devices.
constexpr BoardShelf::Place askingBoardPlace(std::string_view id) {
    return {BoardShelf::Place::Kind::Board, id, true};
}
constexpr BoardShelf::Place askingListPlace(std::string_view name) {
    return {BoardShelf::Place::Kind::List, name, true};
}

}  // namespace ovik
