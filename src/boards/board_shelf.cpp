/*
 * Keeps maker functions by name in two maps and calls them only when boards or queries are asked
 * for. Registration fills the maps; arrange() and layOut() then walk an order and get each place's
 * boards through make(). Nothing made is kept, so each call runs the makers again.
 */
#include "boards/board_shelf.h"

#include <utility>

namespace ovik {

void BoardShelf::board(std::string id, MakeBoard make) {
    if (boards_.count(id) != 0) {
        // Both kinds share this list, so a refused name doesn't tell whether it was a board or a
        // list.
        refused_.push_back(std::move(id));
        return;
    }
    boards_.emplace(std::move(id), std::move(make));
}

void BoardShelf::list(std::string name, MakeList make) {
    if (lists_.count(name) != 0) {
        refused_.push_back(std::move(name));
        return;
    }
    lists_.emplace(std::move(name), std::move(make));
}

void BoardShelf::receiver(MakeQuery make) {
    receivers_.push_back(std::move(make));
}

std::vector<ReceiverQuery> BoardShelf::receivers() const {
    std::vector<ReceiverQuery> out;
    out.reserve(receivers_.size());
    for (const MakeQuery& make : receivers_) out.push_back(make());
    return out;
}

std::vector<std::shared_ptr<const Board>> BoardShelf::make(const Place& p) const {
    if (p.kind == Place::Kind::Board) {
        const auto it = boards_.find(p.name);
        if (it == boards_.end()) return {};
        return {it->second()};
    }
    const auto it = lists_.find(p.name);
    if (it == lists_.end()) return {};
    return it->second();
}

std::vector<std::shared_ptr<const Board>> BoardShelf::arrange(std::span<const Place> order) const {
    std::vector<std::shared_ptr<const Board>> out;
    for (const Place& p : order) {
        auto boards = make(p);
        out.insert(out.end(), boards.begin(), boards.end());
    }
    return out;
}

BoardShelf::Layout BoardShelf::layOut(std::span<const Place> order) const {
    Layout out;
    for (const Place& p : order) {
        // Without this check, an unheld place that asks devices would still land in `later`.
        if (!holds(p)) continue;
        if (p.asksDevices) {
            // The index counts fixed boards only: after a list of three, two asking places in a
            // row both get 3, whatever follows.
            out.later.push_back({p, out.fixed.size()});
            continue;
        }
        auto boards = make(p);
        out.fixed.insert(out.fixed.end(), boards.begin(), boards.end());
    }
    return out;
}

std::vector<BoardShelf::Place> BoardShelf::places() const {
    std::vector<Place> out;
    // Each place's name views the map's own key, so it must not outlive the shelf; `asksDevices`
    // stays false here.
    for (const auto& [id, entry] : boards_) out.push_back(boardPlace(id));
    for (const auto& [name, entry] : lists_) out.push_back(listPlace(name));
    return out;
}

bool BoardShelf::holds(const Place& place) const {
    return place.kind == Place::Kind::Board ? boards_.count(place.name) != 0
                                            : lists_.count(place.name) != 0;
}

}  // namespace ovik
