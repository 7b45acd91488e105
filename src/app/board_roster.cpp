/*
 * Holds the controllers in a vector kept sorted by rank, with the player pointers and the ranks in
 * two more vectors that share its indexes. The constructor fills them from the fixed boards, and
 * ask() then sends each later entry's question through offMain_. An answer returns on the main
 * queue to answered(), which joins the new boards and reports them. No controller is ever removed,
 * so the raw pointers in players_ stay good as long as the roster lives.
 */
#include "app/board_roster.h"

#include <algorithm>
#include <utility>

#include "lights/lights.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/thread_check.h"

namespace ovik {

BoardRoster::BoardRoster(const std::vector<std::shared_ptr<const Board>>& fixed,
                         std::vector<Later> later, LightPlayer::Env playerEnv, OffMain offMain)
    : playerEnv_(std::move(playerEnv)),
      offMain_(std::move(offMain)),
      later_(std::move(later)),
      asking_(later_.size(), false),
      askAgain_(later_.size(), false),
      self_(std::make_shared<BoardRoster*>(this)) {
    lights_.reserve(fixed.size());
    players_.reserve(fixed.size());
    ranks_.reserve(fixed.size());
    // The 1 sorts a fixed board after later boards of the same index. An entry with `at` 2 gives
    // {2, 0, entry, seq}, which falls between {1, 1, 0, 0} and {2, 1, 0, 0}.
    for (size_t i = 0; i < fixed.size(); ++i) add(fixed[i], Rank{i, 1, 0, 0});
}

BoardRoster::~BoardRoster() = default;

std::vector<std::shared_ptr<const Board>> BoardRoster::boards() const {
    std::vector<std::shared_ptr<const Board>> out;
    out.reserve(lights_.size());
    for (const auto& l : lights_) out.push_back(l->board);
    return out;
}

// All three vectors must grow at the same index, or lights() and players() no longer match.
void BoardRoster::add(std::shared_ptr<const Board> board, Rank rank) {
    const auto at = std::upper_bound(ranks_.begin(), ranks_.end(), rank);
    const auto i = at - ranks_.begin();
    auto l = Lights::make(std::move(board), playerEnv_);
    // The player's address is read before l is moved from.
    players_.insert(players_.begin() + i, l->player.get());
    lights_.insert(lights_.begin() + i, std::move(l));
    ranks_.insert(at, rank);
}

void BoardRoster::ask() {
    platform::assertMainThread();
    for (size_t e = 0; e < later_.size(); ++e) askOne(e);
}

void BoardRoster::askOne(size_t entry) {
    if (asking_[entry]) {
        askAgain_[entry] = true;
        return;
    }
    asking_[entry] = true;
    // Asking lists and opens devices, which a slow device or hub makes take
    // long: never here.
    offMain_([entry, ask = later_[entry].ask, weak = std::weak_ptr<BoardRoster*>(self_)] {
        // The job works on its own copy of `ask` and never touches the roster, which belongs to
        // the main thread.
        auto found = ask ? ask() : std::vector<std::shared_ptr<const Board>>{};
        platform::dispatchMain([entry, weak, found = std::move(found)] {
            if (const auto self = weak.lock()) (*self)->answered(entry, found);
        });
    });
}

void BoardRoster::answered(size_t entry, const std::vector<std::shared_ptr<const Board>>& found) {
    asking_[entry] = false;
    const auto added = join(entry, found);
    // The devices changed while the ask ran: it may have missed that.
    if (askAgain_[entry]) {
        askAgain_[entry] = false;
        askOne(entry);
    }
    // Told last, when the new controllers are already in lights().
    if (!added.empty() && joined_) joined_(added);
}

std::vector<std::shared_ptr<Lights>> BoardRoster::join(
    size_t entry, const std::vector<std::shared_ptr<const Board>>& found) {
    std::vector<std::shared_ptr<Lights>> added;
    if (entry >= later_.size()) return added;
    for (const auto& board : found) {
        if (!board) continue;
        // Checked against the grown list for each board, so an id repeated within one answer joins
        // once.
        const bool known = std::ranges::any_of(
            lights_, [&](const std::shared_ptr<Lights>& l) { return l->board->id == board->id; });
        if (known) continue;
        // After every board this entry added before.
        size_t seq = 0;
        // With two boards of this entry already in, seq becomes 2, behind 0 and 1.
        for (const Rank& r : ranks_) {
            if (std::get<1>(r) == 0 && std::get<2>(r) == entry) ++seq;
        }
        add(board, Rank{later_[entry].at, 0, entry, seq});
        for (const auto& l : lights_) {
            if (l->board == board) added.push_back(l);
        }
    }
    return added;
}

bool BoardRoster::keepPresent(const std::vector<std::shared_ptr<Lights>>& present) {
    std::set<const Lights*> kept;
    // Compared as sets, so a scan that finds the same controllers in another order counts as
    // unchanged.
    for (const auto& l : present) kept.insert(l.get());
    if (kept == presentKept_) return false;
    presentKept_ = std::move(kept);
    return true;
}

std::shared_ptr<Lights> BoardRoster::firstPresent() const {
    for (const auto& l : lights_) {
        if (presentKept_.contains(l.get())) return l;
    }
    return nullptr;
}

}  // namespace ovik
