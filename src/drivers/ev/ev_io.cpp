/*
 * Sends packets to an EV keyboard and matches the input reports that come back to the call waiting
 * for them. A report enters through the handle's single input callback, deliver() copies it into
 * the queue of each channel open on that handle, and q() or ack() takes it out between runs of the
 * run loop. The tap table is shared by all channels under tapLock, a queue has its own rlock, and
 * the two are never held together. Reports that match nothing are discarded, so overlapping
 * exchanges on one channel would lose each other's replies.
 */
#include "drivers/ev/ev_io.h"

#include <map>

#include "drivers/common/io_fail.h"
#include "boards/lights_log.h"
#include "drivers/common/text_format.h"
#include "drivers/ev/lio87_proto.h"

namespace ovik {

namespace {

// One per opened interface: the input callback is registered once, and
// every channel open on that interface receives every report.
struct Tap {
    std::vector<std::weak_ptr<EvIO::Queue>> sinks;  // guarded by tapLock
};

std::mutex tapLock;  // guards taps and every tap's sinks
// Keyed by the handle; an entry whose handle is gone is pruned on the next
// attach, so a tap never keeps an interface open.
std::map<const platform::HidHandle*,
         std::pair<std::weak_ptr<platform::HidHandle>, std::shared_ptr<Tap>>>&
taps() {
    static std::map<const platform::HidHandle*,
                    std::pair<std::weak_ptr<platform::HidHandle>, std::shared_ptr<Tap>>>
        m;
    return m;
}

void deliver(const std::weak_ptr<Tap>& weakTap, std::span<const uint8_t> report) {
    EvIO::Bytes r(report.begin(), report.end());
    // A 63-byte report lacks its id, so 0x04 goes in front to make the offsets fit: the status at
    // index 6 moves to index 7, where ack() reads it.
    if (r.size() == 63) r.insert(r.begin(), 0x04);
    // Strong references are gathered under tapLock and used after its release, so a channel
    // destroyed meanwhile cannot free a queue that is being filled.
    std::vector<std::shared_ptr<EvIO::Queue>> live;
    {
        std::lock_guard hold(tapLock);
        auto tap = weakTap.lock();
        if (!tap) return;
        for (const auto& w : tap->sinks) {
            if (auto q = w.lock()) live.push_back(std::move(q));
        }
    }
    for (const auto& q : live) {
        {
            std::lock_guard hold(q->rlock);
            if (q->replies.size() >= EvIO::kQueueMax) q->replies.pop_front();
            q->replies.push_back(r);
        }
        if (q->time) q->time->wake();
    }
}

}  // namespace

EvIO::EvIO(platform::HidHandleRef d, Log log, std::shared_ptr<LinkTime> time)
    : d_(std::move(d)),
      log_(log ? std::move(log)
               : Log([](const std::string& m) { LightsLog::write("[evision] " + m); })),
      time_(std::move(time)),
      queue_(std::make_shared<Queue>()) {
    // Set before the queue joins the sinks, since deliver() may read it from then on.
    queue_->time = time_;
    bool fresh = false;
    std::shared_ptr<Tap> tap;
    {
        std::lock_guard hold(tapLock);
        auto& m = taps();
        for (auto it = m.begin(); it != m.end();) {
            // Pruning also keeps a new handle that reuses an old address from finding the old tap,
            // which would leave it without a callback.
            it = it->second.first.expired() ? m.erase(it) : std::next(it);
        }
        auto it = m.find(d_.get());
        if (it == m.end()) {
            tap = std::make_shared<Tap>();
            m[d_.get()] = {d_, tap};
            fresh = true;
        } else {
            tap = it->second.second;
        }
        std::erase_if(tap->sinks, [](const auto& w) { return w.expired(); });
        tap->sinks.push_back(queue_);
    }
    if (fresh) {
        d_->setInputCallback([weak = std::weak_ptr<Tap>(tap)](uint8_t, std::span<const uint8_t> r) {
            deliver(weak, r);
        });
    }
    d_->schedule(platform::RunLoop::current());
}

EvIO::~EvIO() {
    if (!finished_) finish();
}

void EvIO::finish() {
    if (finished_) return;
    finished_ = true;
    {
        std::lock_guard hold(tapLock);
        auto& m = taps();
        auto it = m.find(d_.get());
        if (it != m.end()) {
            // The tap itself stays in the table, so a later channel on the same open handle joins
            // it without registering a second callback.
            std::erase_if(it->second.second->sinks, [this](const auto& w) {
                auto q = w.lock();
                return !q || q == queue_;
            });
        }
    }
    d_->unschedule();
}

platform::HidResult EvIO::write(const Bytes& pkt) const {
    return d_->setReport(platform::HidReportType::output, 0x04, pkt);
}

std::optional<EvIO::Bytes> EvIO::take() {
    std::lock_guard hold(queue_->rlock);
    if (queue_->replies.empty()) return std::nullopt;
    Bytes r = std::move(queue_->replies.front());
    queue_->replies.pop_front();
    return r;
}

void EvIO::clear() {
    std::lock_guard hold(queue_->rlock);
    queue_->replies.clear();
}

std::optional<EvIO::Bytes> EvIO::first() const {
    std::lock_guard hold(queue_->rlock);
    if (queue_->replies.empty()) return std::nullopt;
    return queue_->replies.front();
}

void EvIO::drain() {
    // A zero-length run lets pending reports arrive before the queue is emptied.
    time_->runLoop(0);
    clear();
}

std::optional<EvIO::Bytes> EvIO::q(const Bytes& pkt, const std::string& label, double sec,
                                   bool quiet) {
    // Late replies to an earlier packet get 5 ms to arrive and are then dropped, so they are not
    // taken for the answer to this one.
    time_->runLoop(0.005);
    clear();
    // Number of bytes to show in the log, not to send: with pkt[4] = 16, n is 24.
    const int n = pkt.size() > 4 ? pkt[4] + 8 : int(pkt.size());
    const platform::HidResult r = write(pkt);
    if (r != platform::HidResult::ok) {
        log_(label + " 发 " + Lio87Proto::hex(pkt, n) +
             format(" · 发送失败 %s", ioFailText(r).c_str()));
        return std::nullopt;
    }
    const double deadline = time_->now() + sec;
    while (time_->now() < deadline) {
        time_->runLoop(0.002);
        while (auto rep = take()) {
            if (Lio87Proto::isReply(*rep, pkt)) {
                if (!quiet)
                    log_(label + " 发 " + Lio87Proto::hex(pkt, n) + " · 回 " +
                         Lio87Proto::hex(*rep, n));
                return rep;
            }
        }
    }
    // The 1e-9 stops truncation from losing a millisecond: 299.9999999999 prints as 300, not 299.
    log_(label + " 发 " + Lio87Proto::hex(pkt, n) + " · " + std::to_string(int(sec * 1000 + 1e-9)) +
         "ms 没等到回包");
    return std::nullopt;
}

EvIO::Ack EvIO::ack(const Bytes& pkt, bool strictOff, double sec) {
    const double deadline = time_->now() + sec;
    Ack out;
    for (;;) {
        // The queue is read before the deadline is checked, so a reply already here is accepted
        // even with sec = 0.
        if (auto r = take()) {
            if (r->size() >= 8 && (*r)[0] == 0x04 && (*r)[3] == Lio87Proto::stream) {
                if (Lio87Proto::isStreamReply(*r, pkt, strictOff)) {
                    out.st = (*r)[7];
                    out.last = std::move(r);
                    return out;
                }
                ++out.offMiss;
                out.last = std::move(r);
            }
            continue;
        }
        const double remaining = deadline - time_->now();
        if (remaining <= 0) {
            out.st = -1;
            return out;
        }
        time_->runLoop(std::min(0.002, remaining));
    }
}

}  // namespace ovik
