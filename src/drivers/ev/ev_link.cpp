/*
 * Carries packets to and from the EV keyboards and decides which keyboard model a HID device is.
 * The first half is the EvIO channel: one input callback per open handle feeds a tap, the tap fans
 * reports out to the channels' queues, and q() or ack() picks the matching one while running the
 * run loop. The second half finds devices: a finder lists the interfaces with the right ids and
 * returns the first whose product text passes the model's name test, or null. Since several models
 * share the same ids, the name tests must stay mutually exclusive.
 */
#include "drivers/ev/ev_link.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "log/lights_log.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/io_fail.h"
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
    // Reports may come with or without the leading id. A 63-byte one gets 0x04 in front and
    // becomes 64 bytes, so the checks on bytes 0, 3 and 7 in ack() work for both forms.
    if (r.size() == 63) r.insert(r.begin(), 0x04);
    std::vector<std::shared_ptr<EvIO::Queue>> live;
    {
        std::lock_guard hold(tapLock);
        auto tap = weakTap.lock();
        // The tap is gone once its table entry has been pruned; a report that still arrives then
        // is ignored.
        if (!tap) return;
        for (const auto& w : tap->sinks) {
            if (auto q = w.lock()) live.push_back(std::move(q));
        }
    }
    // Runs without tapLock, so pushing and waking do not hold up channels that are opening or
    // finishing. The strong references in live keep the queues valid meanwhile.
    for (const auto& q : live) {
        q->replies.push(r);
        if (q->time) q->time->wake();
    }
}

}  // namespace

// Joins the tap of this handle or creates it. Only the channel that creates the tap registers the
// callback, because a second registration is not needed to reach the new queue.
EvIO::EvIO(platform::HidHandleRef d, Log log, std::shared_ptr<LinkTime> time)
    : d_(std::move(d)),
      log_(log ? std::move(log)
               : Log([](const std::string& m) { LightsLog::write("[evision] " + m); })),
      time_(std::move(time)),
      queue_(std::make_shared<Queue>()) {
    queue_->time = time_;
    bool fresh = false;
    std::shared_ptr<Tap> tap;
    {
        std::lock_guard hold(tapLock);
        auto& m = taps();
        for (auto it = m.begin(); it != m.end();) {
            // Must come before the lookup below: a closed handle's address may be reused, and its
            // leftover entry would make the new handle look as if it already had a callback.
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
    // Ties the handle to the run loop of the constructing thread, which is why that same thread
    // has to do the waiting.
    d_->schedule(platform::RunLoop::current());
}

EvIO::~EvIO() {
    if (!finished_) finish();
}

// May be called more than once; the flag makes later calls, including the destructor's, do
// nothing. The queue leaves the tap before the handle is unscheduled.
void EvIO::finish() {
    if (finished_) return;
    finished_ = true;
    {
        std::lock_guard hold(tapLock);
        auto& m = taps();
        auto it = m.find(d_.get());
        if (it != m.end()) {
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
    return queue_->replies.pop();
}

void EvIO::clear() {
    queue_->replies.clear();
}

std::optional<EvIO::Bytes> EvIO::first() const {
    return queue_->replies.front();
}

void EvIO::drain() {
    time_->runLoop(0);
    clear();
}

// Returns the matching reply, or nullopt when sending fails or time runs out. With quiet set, a
// successful exchange is not logged, but failures and time-outs still are.
std::optional<EvIO::Bytes> EvIO::q(const Bytes& pkt, const std::string& label, double sec,
                                   bool quiet) {
    time_->runLoop(0.005);
    // Emptied before the write, never after it, or a fast reply to this packet could be thrown
    // away.
    clear();
    const int n = pkt.size() > 4 ? pkt[4] + 8 : int(pkt.size());
    const platform::HidResult r = write(pkt);
    if (r != platform::HidResult::ok) {
        log_(label + " 发 " + Lio87Proto::hex(pkt, n) + " · " + sendFailText(r));
        return std::nullopt;
    }
    // Counted from after the write, so the time spent sending does not shorten the wait.
    const double deadline = time_->now() + sec;
    while (time_->now() < deadline) {
        time_->runLoop(0.002);
        // Takes out all that has arrived in this slice; reports that do not answer pkt are dropped
        // on the way.
        while (auto rep = take()) {
            if (Lio87Proto::isReply(*rep, pkt)) {
                if (!quiet)
                    log_(label + " 发 " + Lio87Proto::hex(pkt, n) + " · 回 " +
                         Lio87Proto::hex(*rep, n));
                return rep;
            }
        }
    }
    log_(label + " 发 " + Lio87Proto::hex(pkt, n) + " · " + std::to_string(int(sec * 1000 + 1e-9)) +
         "ms 没等到回包");
    return std::nullopt;
}

// Neither writes nor clears: the caller has already sent pkt, and an acknowledgement queued since
// then still counts.
EvIO::Ack EvIO::ack(const Bytes& pkt, bool strictOff, double sec) {
    const double deadline = time_->now() + sec;
    Ack out;
    for (;;) {
        if (auto r = take()) {
            // Other traffic, such as configuration replies, is dropped here without being counted
            // in offMiss. The size check comes first because byte 7 is read below.
            if (r->size() >= 8 && (*r)[0] == 0x04 && (*r)[3] == Lio87Proto::stream) {
                if (Lio87Proto::isStreamReply(*r, pkt, strictOff)) {
                    out.st = (*r)[7];
                    out.last = std::move(r);
                    return out;
                }
                ++out.offMiss;
                // Kept so that after a time-out the caller can still see the last acknowledgement
                // that did not match.
                out.last = std::move(r);
            }
            continue;
        }
        const double remaining = deadline - time_->now();
        if (remaining <= 0) {
            out.st = -1;
            return out;
        }
        // The final slice is cut to the time left: with 0.5 ms remaining it waits 0.5 ms, not 2.
        time_->runLoop(std::min(0.002, remaining));
    }
}

namespace EvName {

std::string upper(const std::string& product) {
    std::string s = product;
    // The cast matters for names with non-ASCII bytes: toupper is undefined for negative values
    // other than EOF.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string compact(const std::string& product) {
    std::string s = upper(product);
    std::erase(s, ' ');
    return s;
}

bool crush80(const std::string& product) {
    // Static, so the pattern is compiled once. It accepts "Crush 80", "crush-80" and "CRUSH80",
    // and is run on the raw name.
    static const std::regex re("crush\\s*-?\\s*80", std::regex::icase);
    return std::regex_search(product, re);
}

}  // namespace EvName

namespace {

// Case-sensitive, so the callers pass upper-case parts and text from upper() or compact().
bool has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

std::vector<platform::HidDeviceRef> shared320F() {
    return HidHelpers::ifaces(Vgn98::vid, Vgn98::pid, Vgn98::page, Vgn98::usage);
}

template <typename Test>
platform::HidDeviceRef firstOf(const std::vector<platform::HidDeviceRef>& list, Test test) {
    for (const auto& d : list) {
        if (test(HidHelpers::product(d))) return d;
    }
    return nullptr;
}

std::mutex unknownLock;  // guards loggedUnknown()
std::set<std::string>& loggedUnknown() {
    static std::set<std::string> s;
    return s;
}

}  // namespace

// ------------------------------------------------------------------ Vgn98

const std::vector<std::pair<int, int>>& Vgn98::twins() {
    // Pairs of slot and source: slot 78 copies slot 13, 79 copies 14 and 81 copies 29.
    static const std::vector<std::pair<int, int>> t = {{78, 13}, {79, 14}, {81, 29}};
    return t;
}

bool Vgn98::isV98(const std::string& product) {
    const std::string c = EvName::compact(product);
    // Matches both generations, since "V98Pro V2" contains V98PRO as well; isV2 separates them.
    // The other terms turn away different models that may carry the same text.
    return has(c, "V98PRO") && !has(c, "RECCAZR") && !has(c, "R102") && !Lio87::isLio87(product) &&
           !has(EvName::upper(product), "RAINY") && !EvName::crush80(product) && !has(c, "V75X");
}

bool Vgn98::isV2(const std::string& product) {
    return has(EvName::compact(product), "V98PROV2");
}

// The loop only reports unknown names and has no influence on the result. The device is picked at
// the end, where the V2 marker must agree with v2: a lone "V98Pro V2" gives null for v2 = false.
platform::HidDeviceRef Vgn98::iface(bool v2) {
    const auto list = shared320F();
    for (const auto& d : list) {
        const std::string name = HidHelpers::product(d);
        if (isV98(name)) continue;
        const std::string c = EvName::compact(name);
        // Names of the other keyboards known to share these ids are skipped, as their own finders
        // handle them. A V98PRO name that also contains R102 is not skipped and gets logged.
        if (has(c, "GEEK") || has(c, "LIO87") || has(c, "LEO87") ||
            has(EvName::upper(name), "RAINY") || EvName::crush80(name) || has(c, "V75X")) {
            continue;
        }
        bool fresh = false;
        {
            std::lock_guard hold(unknownLock);
            // insert() reports true the first time a name is seen, so repeated presence checks do
            // not fill the log. The lock is released before writing.
            fresh = loggedUnknown().insert(name).second;
        }
        if (fresh) {
            LightsLog::write("[vgn98] 320F:5055 产品名 \"" + name +
                             "\" 不是 VGN V98Pro(也不是 Lio87 / 雨75 / Crush 80 / "
                             "V75X),不接、不切模式不写记录");
        }
    }
    return firstOf(list, [v2](const std::string& n) { return isV98(n) && isV2(n) == v2; });
}

void Vgn98::resetUnknownForTesting() {
    std::lock_guard hold(unknownLock);
    loggedUnknown().clear();
}

const HidHelpers::KeyMapWithLeds& Vgn98::map() {
    // Loaded on the first call and kept, so the returned reference stays valid for the rest of the
    // run.
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("vgn98v1_map");
    return m;
}

const HidHelpers::KeyMapWithLeds& Vgn98::mapV2() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("vgn98v2_map");
    return m;
}

void Vgn98::fillTwins(std::vector<uint8_t>& frame) {
    for (const auto& [slot, src] : twins()) {
        // Both slots must lie fully inside the frame. The pair 78 and 13 needs 3 * 79 = 237 bytes;
        // in a shorter frame that pair is skipped and the others are still tried.
        if (frame.size() < size_t(3 * (std::max(slot, src) + 1))) continue;
        // Copies the three colour bytes, for example 39 to 41 into 234 to 236. No source is itself
        // a twin slot, so the order of the pairs does not matter.
        for (int c = 0; c < 3; ++c) frame[size_t(3 * slot + c)] = frame[size_t(3 * src + c)];
    }
}

// ------------------------------------------------------------------ others

bool Lio87::isLio87(const std::string& product) {
    const std::string c = EvName::compact(product);
    return has(c, "GEEK") || has(c, "LIO87") || has(c, "LEO87");
}
platform::HidDeviceRef Lio87::iface() {
    return firstOf(shared320F(), isLio87);
}
const HidHelpers::KeyMapWithLeds& Lio87::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("lio87_map");
    return m;
}

bool Rainy75::isRainy75(const std::string& product) {
    return has(EvName::upper(product), "RAINY");
}
platform::HidDeviceRef Rainy75::iface() {
    return firstOf(shared320F(), isRainy75);
}
const HidHelpers::KeyMapWithLeds& Rainy75::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("wobkey_rainy75_map");
    return m;
}
void Rainy75::capsLamp(std::vector<uint8_t>& frame, bool capsOn) {
    // Slot 45 starts at byte 3 * 45 = 135, so at least 138 bytes are needed. With Caps Lock off
    // the frame keeps its own colour for the key.
    if (!capsOn || frame.size() <= 137) return;
    frame[135] = frame[136] = frame[137] = 255;
}

bool Crush80::isCrush80(const std::string& product) {
    return EvName::crush80(product);
}
platform::HidDeviceRef Crush80::iface() {
    return firstOf(shared320F(), isCrush80);
}
const HidHelpers::KeyMapWithLeds& Crush80::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("crush80_map");
    return m;
}

bool AtkV75x::isV75x(const std::string& product) {
    return has(EvName::compact(product), "V75X");
}
platform::HidDeviceRef AtkV75x::iface() {
    return firstOf(shared320F(), isV75x);
}
const HidHelpers::KeyMapWithLeds& AtkV75x::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("atk_v75x_map");
    return m;
}

bool AtkZ87::isWired(const std::string& product, bool v2) {
    const std::string c = EvName::compact(product);
    // Names with DONGLE or 2.4G are refused, leaving the wired keyboard. The last test works both
    // ways: "ATK Z87 V2" passes only for v2 = true, "ATK Z87" only for v2 = false.
    return has(c, "Z87") && !has(c, "DONGLE") && !has(c, "2.4G") && has(c, "V2") == v2;
}
// Both the product id and the name must fit the generation, so a device with id 0x1012 whose name
// lacks V2 is not found under either value of v2.
platform::HidDeviceRef AtkZ87::iface(bool v2) {
    return firstOf(HidHelpers::ifaces(vid, v2 ? pidV2 : pid, Vgn98::page, Vgn98::usage),
                   [v2](const std::string& n) { return isWired(n, v2); });
}
const HidHelpers::KeyMapWithLeds& AtkZ87::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("atk_z87_map");
    return m;
}

}  // namespace ovik
