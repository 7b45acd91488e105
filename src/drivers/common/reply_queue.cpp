/*
 * Input reports pass here from the thread that delivers them to the one that waits for answers.
 * push() copies a report into a recycled buffer, lets the filter judge it, trims the queue to its
 * limit and signals kept_, on which waitPop() and waitTake() sleep. Refused, pushed-out, cleared
 * and counted reports give their buffers back through spareLocked(), while pop() and waitPop()
 * hand theirs to the caller for good.
 */
#include "drivers/common/reply_queue.h"

#include <algorithm>

#include "drivers/common/link_time.h"
#include "platform/threads/frame_path.h"

namespace ovik {

OVIK_FRAME_PATH void ReplyQueue::push(std::span<const uint8_t> report) {
    {
        std::lock_guard hold(mu_);
        Bytes r;
        if (!spare_.empty()) {
            r = std::move(spare_.back());
            spare_.pop_back();
        }
        // assign() overwrites what the recycled buffer held and reuses its capacity, so it
        // allocates only when this report is longer than the buffer has room for.
        r.assign(report.begin(), report.end());
        // A refused report returns before the notify below, so it wakes no waiter.
        if (keep_ && !keep_(r)) {
            spareLocked(std::move(r));
            return;
        }
        reports_.push_back(std::move(r));
        // With a limit of 2, a third report pushes out the first and leaves the second and third.
        while (reports_.size() > limit_) {
            spareLocked(std::move(reports_.front()));
            reports_.pop_front();
        }
    }
    // Signalled after the lock is released, so a woken waiter need not block on it again.
    kept_.notify_all();
}

OVIK_FRAME_PATH void ReplyQueue::spareLocked(Bytes&& b) {
    // When the spares are full, `b` is not moved from and its memory goes with the caller's
    // object.
    if (spare_.size() < limit_) spare_.push_back(std::move(b));
}

void ReplyQueue::keepOnly(Match keep) {
    std::lock_guard hold(mu_);
    keep_ = std::move(keep);
}

OVIK_FRAME_PATH void ReplyQueue::clear() {
    std::lock_guard hold(mu_);
    for (Bytes& r : reports_) spareLocked(std::move(r));
    reports_.clear();
}

size_t ReplyQueue::size() const {
    std::lock_guard hold(mu_);
    return reports_.size();
}

std::optional<ReplyQueue::Bytes> ReplyQueue::find(const Match& match) const {
    std::lock_guard hold(mu_);
    for (const Bytes& r : reports_) {
        // `match` runs under the lock, which is not recursive, so it must not call back into the
        // queue.
        if (match(r)) return r;
    }
    return std::nullopt;
}

size_t ReplyQueue::count(const Match& match) const {
    std::lock_guard hold(mu_);
    return size_t(std::count_if(reports_.begin(), reports_.end(), match));
}

std::optional<ReplyQueue::Bytes> ReplyQueue::front() const {
    std::lock_guard hold(mu_);
    if (reports_.empty()) return std::nullopt;
    return reports_.front();
}

std::optional<ReplyQueue::Bytes> ReplyQueue::pop() {
    std::lock_guard hold(mu_);
    if (reports_.empty()) return std::nullopt;
    Bytes r = std::move(reports_.front());
    reports_.pop_front();
    return r;
}

OVIK_FRAME_PATH std::optional<ReplyQueue::Bytes> ReplyQueue::waitPop(LinkTime& time,
                                                                     double deadline) {
    std::unique_lock hold(mu_);
    time.waitUntil(kept_, hold, deadline, [this] { return !reports_.empty(); });
    // What decides is whether the queue is empty, not how the wait ended: a report that arrived
    // just at the deadline is still handed out.
    if (reports_.empty()) return std::nullopt;
    Bytes r = std::move(reports_.front());
    reports_.pop_front();
    return r;
}

OVIK_FRAME_PATH bool ReplyQueue::waitTake(LinkTime& time, double deadline) {
    std::unique_lock hold(mu_);
    if (reports_.empty()) {
        time.waitUntil(kept_, hold, deadline, [this] { return !reports_.empty(); });
        if (reports_.empty()) return false;
    }
    // Unlike waitPop(), the buffer returns to the spares, so push() can use it again.
    spareLocked(std::move(reports_.front()));
    reports_.pop_front();
    return true;
}

std::function<void(std::span<const uint8_t>)> ReplyQueue::intake(LinkTime& time) {
    return [this, &time](std::span<const uint8_t> report) {
        // The report is queued before the wake, so the woken waiter finds it.
        push(report);
        time.wake();
    };
}

std::function<void(std::span<const uint8_t>)> ReplyQueue::intake(LinkTime& time,
                                                                 const size_t& cap) {
    return [this, &time, &cap](std::span<const uint8_t> report) {
        // With a cap of 64, a report of 65 bytes loses its last one and one of 8 stays whole;
        // first() must not be asked for more than the span holds.
        push(report.first(std::min(report.size(), cap)));
        time.wake();
    };
}

std::vector<ReplyQueue::Bytes> ReplyQueue::all() const {
    std::lock_guard hold(mu_);
    return {reports_.begin(), reports_.end()};
}

platform::HidResult writePadded(platform::HidHandle& device, std::span<const uint8_t> command,
                                size_t length, uint8_t reportId) {
    std::vector<uint8_t> report(length, 0);
    std::copy_n(command.begin(), std::min(command.size(), length), report.begin());
    return device.setReport(platform::HidReportType::output, reportId, report);
}

std::function<void(std::span<const uint8_t>)> latestReply(std::vector<uint8_t>& reply,
                                                          LinkTime& time) {
    return [&reply, &time](std::span<const uint8_t> report) {
        // There is no lock around `reply`, so it must be read on the thread that runs the hook.
        reply.assign(report.begin(), report.end());
        time.wake();
    };
}

}  // namespace ovik
