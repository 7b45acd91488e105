#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/hid/hid_service.h"

namespace ovik {

class LinkTime;

// The input reports a request/reply link has received and not yet used, in
// arrival order. At most `limit` are kept: a device that floods reports
// pushes the oldest out rather than growing the queue. It has a lock of its
// own, so the thread that delivers reports and the one waiting for an answer
// may differ, and a link may wait for the next report to come in.
class ReplyQueue {
  public:
    using Bytes = std::vector<uint8_t>;
    using Match = std::function<bool(const Bytes&)>;

    explicit ReplyQueue(size_t limit) : limit_(limit) {}
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;

    // Keeps the report unless the filter refuses it.
    void push(std::span<const uint8_t> report);
    // From now on only the reports `keep` accepts are kept (empty: every
    // one), as a link that waits for the answer to one request keeps. It
    // runs under the queue's lock and calls nothing of the queue.
    void keepOnly(Match keep);
    void clear();
    size_t size() const;
    // The oldest report that matches, left in the queue.
    std::optional<Bytes> find(const Match& match) const;
    // How many reports match.
    size_t count(const Match& match) const;
    // The oldest report, left in the queue.
    std::optional<Bytes> front() const;
    // Takes the oldest report out.
    std::optional<Bytes> pop();
    // Takes the oldest report out, waiting for one to be kept until
    // `deadline` on `time` at the latest; none when the deadline came
    // first. For a link whose reports come in on another thread (the one
    // reading the device) while it waits: each report kept ends the wait.
    // The lock is let go while it waits.
    std::optional<Bytes> waitPop(LinkTime& time, double deadline);
    // The same wait, for a link that only counts its answers: the oldest
    // report is taken out and dropped, and true tells one came in time.
    bool waitTake(LinkTime& time, double deadline);
    // Every report kept, oldest first, left in the queue.
    std::vector<Bytes> all() const;

    // The input hook (LinkCore::Hooks::input) of a link that waits on
    // `time` for its answers: each report is pushed here and wakes the run
    // loop the link turns while it waits, so the wait ends with it. With
    // `cap`, only the first `cap` bytes of a report are kept: a length the
    // link learns as it opens the device, read at every report. The queue
    // and `time` outlive the hook.
    std::function<void(std::span<const uint8_t>)> intake(LinkTime& time);
    std::function<void(std::span<const uint8_t>)> intake(LinkTime& time, const size_t& cap);

  private:
    const size_t limit_;
    mutable std::mutex mu_;  // guards keep_, reports_ and spare_
    std::condition_variable kept_;  // a report was kept
    Match keep_;
    std::deque<Bytes> reports_;
    // Buffers of reports taken out or pushed away, which the next reports
    // are copied into: a link answered for every report of every frame
    // allocates nothing once it runs. At most `limit` of them.
    std::vector<Bytes> spare_;
    void spareLocked(Bytes&& b);
};

// The input hook (LinkCore::Hooks::input) of a link that waits for one
// answer at a time in `reply`: each report replaces the one kept and wakes
// the run loop the link turns while it waits. `reply` and `time` outlive the
// hook.
std::function<void(std::span<const uint8_t>)> latestReply(std::vector<uint8_t>& reply,
                                                          LinkTime& time);

// Writes `command` as one output report of `length` bytes: zeros after the
// command, a longer command cut at the length.
[[nodiscard]] platform::HidResult writePadded(platform::HidHandle& device,
                                              std::span<const uint8_t> command, size_t length,
                                              uint8_t reportId = 0);

}  // namespace ovik
