/*
 * Arbitrates who may write to a keyboard: LinkTurns between a link's player and its keeper,
 * ExchangeTurns between users of one interface. A LinkTurns turn starts by setting busy_ under the
 * mutex and lasts across the unlocked device write until end(), keeperNext() or keeperAbandon()
 * clears the flag and wakes takeWaiting(). keeperRepeat() drives a whole keeper turn, from the
 * repeat through the frames the player left meanwhile. ExchangeTurns keeps a set of taken keys,
 * and its move-only Turn erases its key when destroyed.
 */
#include "drivers/common/link_turns.h"

#include <utility>

#include "drivers/common/io_fail.h"
#include "drivers/common/link_core.h"
#include "drivers/common/text_format.h"

namespace ovik {

LinkTurns::Player LinkTurns::playerTake(Bytes& frame) {
    std::lock_guard lock(mu_);
    if (busy_) {
        pending_ = std::move(frame);
        return {};
    }
    busy_ = true;
    // The exchange clears broken_, so one failure is reported to one player turn; the busy path
    // above leaves it set for a later turn.
    return {.taken = true, .broken = std::exchange(broken_, false)};
}

void LinkTurns::takeWaiting() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return !busy_; });
    busy_ = true;
}

void LinkTurns::end() {
    {
        std::lock_guard lock(mu_);
        busy_ = false;
    }
    idle_.notify_all();
}

std::optional<LinkTurns::Bytes> LinkTurns::keeperTake(double now, double still) {
    std::lock_guard lock(mu_);
    // With still = 1 and a last write at 10.0, a call at 10.4 gets nothing and one at 11.0 gets
    // the turn, since the comparison is strict.
    if (busy_ || !prev_ || now - lastWrite_ < still) return std::nullopt;
    busy_ = true;
    return *prev_;
}

bool LinkTurns::keeperTakeOwn(double now, double still) {
    std::lock_guard lock(mu_);
    // Needs no kept frame: before the first stamp lastWrite_ is LinkTime::past, so the age test
    // passes.
    if (busy_ || now - lastWrite_ < still) return false;
    busy_ = true;
    return true;
}

std::optional<LinkTurns::Bytes> LinkTurns::keeperNext() {
    {
        std::lock_guard lock(mu_);
        if (pending_ && !broken_) {
            std::optional<Bytes> next = std::move(pending_);
            // Moving from an optional leaves it engaged; without the reset the next call would
            // return a moved-from frame.
            pending_.reset();
            return next;
        }
        pending_.reset();
        busy_ = false;
    }
    idle_.notify_all();
    return std::nullopt;
}

void LinkTurns::keeperFailed() {
    std::lock_guard lock(mu_);
    // busy_ stays set: the keeper still holds the turn until its next keeperNext(), which drops
    // any pending frame and ends it.
    broken_ = true;
}

void LinkTurns::keeperAbandon() {
    {
        std::lock_guard lock(mu_);
        pending_.reset();
        busy_ = false;
    }
    idle_.notify_all();
}

void LinkTurns::stamp(double now) {
    std::lock_guard lock(mu_);
    // Separate from wrote(): fresh() needs both the time set here and the frame kept there.
    lastWrite_ = now;
}

LinkTurns::Wrote LinkTurns::wrote(Bytes frame) {
    std::lock_guard lock(mu_);
    const bool first = !prev_;
    prev_ = std::move(frame);
    return {.first = first, .frames = ++frames_};
}

void LinkTurns::repeated() {
    std::lock_guard lock(mu_);
    ++repeats_;
}

bool LinkTurns::fresh(const Bytes& frame, double now, double still) const {
    std::lock_guard lock(mu_);
    return prev_ && *prev_ == frame && now - lastWrite_ < still;
}

bool LinkTurns::shows(const Bytes& frame) const {
    std::lock_guard lock(mu_);
    return prev_ && *prev_ == frame;
}

double LinkTurns::lastWrite() const {
    std::lock_guard lock(mu_);
    return lastWrite_;
}

std::optional<double> LinkTurns::dueIn(double now, double still) const {
    std::lock_guard lock(mu_);
    if (!prev_) return std::nullopt;
    // A last write at 10.0 with still = 1 gives 0.6 at 10.4 and -0.5 at 11.5.
    return lastWrite_ + still - now;
}

void LinkTurns::forget() {
    std::lock_guard lock(mu_);
    // busy_ and lastWrite_ stay as they are, so a turn under way must still be ended by its
    // holder.
    prev_.reset();
    pending_.reset();
    broken_ = false;
}

void LinkTurns::resetCounts(bool repeats) {
    std::lock_guard lock(mu_);
    frames_ = 0;
    if (repeats) repeats_ = 0;
}

int LinkTurns::frames() const {
    std::lock_guard lock(mu_);
    return frames_;
}

int LinkTurns::repeats() const {
    std::lock_guard lock(mu_);
    return repeats_;
}

bool LinkTurns::busy() const {
    std::lock_guard lock(mu_);
    return busy_;
}

ExchangeTurns::Turn::Turn(Turn&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

ExchangeTurns::Turn& ExchangeTurns::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        // The key held so far must be released before it is overwritten, or it would stay taken.
        giveBack();
        owner_ = std::exchange(other.owner_, nullptr);
        key_ = std::move(other.key_);
    }
    return *this;
}

void ExchangeTurns::Turn::giveBack() {
    // Emptying owner_ first makes a second call, or the destructor after a move, do nothing. The
    // ExchangeTurns must outlive its turns.
    ExchangeTurns* const owner = std::exchange(owner_, nullptr);
    if (!owner) return;
    std::lock_guard lock(owner->mu_);
    owner->taken_.erase(key_);
}

ExchangeTurns::Turn ExchangeTurns::tryTake(const std::string& key) {
    std::lock_guard lock(mu_);
    if (!taken_.insert(key).second) return {};
    return Turn(this, key);
}

bool ExchangeTurns::taken(const std::string& key) const {
    std::lock_guard lock(mu_);
    return taken_.contains(key);
}

std::string ExchangeTurns::keyOf(const platform::HidDeviceRef& dev) {
    if (!dev) return {};
    const auto& info = dev->info();
    if (!info.path.empty()) return info.path;
    return "#" + std::to_string(info.registryId);
}

void keeperRepeat(LinkCore& core, LinkTurns& turns, double now, double still,
                  const std::function<platform::HidResult(const LinkTurns::Bytes&)>& write,
                  const std::function<void(LinkTurns::Bytes)>& wrote) {
    const auto frame = turns.keeperTake(now, still);
    if (!frame) return;
    const platform::HidResult rc = write(*frame);
    turns.repeated();
    // A failed repeat is only logged; the loop below still runs, because it is what ends the turn.
    if (rc != platform::HidResult::ok && !core.cutShort(rc))
        core.log(format("补发失败 %s", ioFailText(rc).c_str()));
    // Then the frame the player left meanwhile (the newest), until none is
    // left.
    while (auto next = turns.keeperNext()) {
        const platform::HidResult sent = write(*next);
        if (sent == platform::HidResult::ok) {
            wrote(std::move(*next));
            continue;
        }
        if (core.cutShort(sent)) {
            // This already ends the turn, so the loop must break: another keeperNext() could clear
            // a turn the player has taken since.
            turns.keeperAbandon();
            break;
        }
        // The player's next frame reconnects (giving back first, where its
        // link does).
        core.logSendFailed(sent, LinkCore::kReconnect);
        // No break here: the loop's next keeperNext() sees the failure, returns none and gives up
        // the turn.
        turns.keeperFailed();
    }
}

}  // namespace ovik
