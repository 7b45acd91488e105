#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "boards/board.h"
#include "player/light_player.h"

namespace ovik {

class Lights;

// The application's lights controllers, one per catalogue board, in the
// catalogue's order, and which of them the last presence scan found.
//
// The boards made from tables are there from the start. The boards of the
// entries that only the devices can tell (which keyboards answer, what model
// they report) join later: each such entry is asked off the main thread, and
// the boards its answer names join at the entry's place in the order, once
// and for good (a keyboard that goes is absent, as any board is). The entries
// are asked again with ask() whenever the devices change.
//
// Main thread only, the asks excepted, which run wherever `offMain` puts
// them; their answers come back through the main queue and are dropped once
// the roster is gone.
class BoardRoster {
  public:
    // One entry whose boards the devices tell: its boards go before the
    // `at`th board made from tables (at the end when `at` is that count).
    struct Later {
        size_t at = 0;
        std::function<std::vector<std::shared_ptr<const Board>>()> ask;
    };
    using OffMain = std::function<void(std::function<void()>)>;
    // Told on the main thread of the controllers an answer added.
    using Joined = std::function<void(const std::vector<std::shared_ptr<Lights>>& added)>;

    BoardRoster(const std::vector<std::shared_ptr<const Board>>& fixed, std::vector<Later> later,
                LightPlayer::Env playerEnv, OffMain offMain);
    ~BoardRoster();
    BoardRoster(const BoardRoster&) = delete;
    BoardRoster& operator=(const BoardRoster&) = delete;

    const std::vector<std::shared_ptr<Lights>>& lights() const { return lights_; }
    // Each controller's player, side by side with lights(), to be matched
    // without a look at the controllers.
    const std::vector<const LightPlayer*>& players() const { return players_; }
    // The boards of lights(), in its order.
    std::vector<std::shared_ptr<const Board>> boards() const;

    // Asks every later entry, one ask of an entry at a time: a call while
    // one is out makes one more when it is back. Nothing to do without
    // later entries.
    void ask();
    // What hears of boards that joined; none: nobody.
    void onJoined(Joined joined) { joined_ = std::move(joined); }
    // Adds the boards of `found` (the answer of later entry `entry`) that
    // no controller has yet, by id, at the entry's place; the controllers
    // made, in order.
    std::vector<std::shared_ptr<Lights>> join(
        size_t entry, const std::vector<std::shared_ptr<const Board>>& found);

    // Keeps the boards a fresh presence scan found; true when that changed
    // what was kept. The menu and the page openers read these.
    bool keepPresent(const std::vector<std::shared_ptr<Lights>>& present);
    bool presentKept(const Lights* l) const { return presentKept_.contains(l); }
    // The first board kept as present, in catalogue order; null when none.
    std::shared_ptr<Lights> firstPresent() const;

  private:
    // Where a controller stands in the order: a board made from tables by
    // its index; a later entry's board before the board at its entry's
    // `at`, by entry, then in the order it joined.
    using Rank = std::tuple<size_t, int, size_t, size_t>;
    void add(std::shared_ptr<const Board> board, Rank rank);
    void askOne(size_t entry);
    void answered(size_t entry, const std::vector<std::shared_ptr<const Board>>& found);

    LightPlayer::Env playerEnv_;
    OffMain offMain_;
    std::vector<Later> later_;
    std::vector<std::shared_ptr<Lights>> lights_;
    std::vector<const LightPlayer*> players_;
    std::vector<Rank> ranks_;  // side by side with lights_
    std::set<const Lights*> presentKept_;
    // Per later entry: an ask is out, and one more is wanted after it.
    std::vector<bool> asking_, askAgain_;
    Joined joined_;
    // Answers hold it weakly: one that comes after the roster went is dropped.
    std::shared_ptr<BoardRoster*> self_;
};

}  // namespace ovik
