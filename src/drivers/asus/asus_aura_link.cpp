#include "drivers/asus/asus_aura_link.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "drivers/common/io_fail.h"
#include "drivers/common/link_turns.h"
#include "boards/calibration.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "boards/presence_news.h"
#include "drivers/common/text_format.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

using platform::HidDeviceRef;
using platform::HidProperty;
using platform::HidReportType;
using platform::HidResult;

namespace AuraKb {

HidDeviceRef iface(int pid) {
    for (const auto& d : HidFind::devices({.vendorId = uint32_t(vid),
                         .productId = uint32_t(pid),
                         .primaryUsagePage = 0xFF00,
                         .primaryUsage = 1})) {
        const auto& info = d->info();
        if (info.has(HidProperty::maxOutputReportSize) && info.maxOutputReportSize >= 64) return d;
    }
    return nullptr;
}

HidDeviceRef omniIface(uint32_t page) {
    for (const auto& d : HidFind::devices({.vendorId = uint32_t(vid),
                         .productId = uint32_t(omniPid),
                         .deviceUsagePage = page})) {
        const auto& info = d->info();
        if (info.has(HidProperty::maxOutputReportSize) && info.maxOutputReportSize >= 64) return d;
    }
    return nullptr;
}

std::optional<int> omniQueryPid(const HidDeviceRef& receiver, LinkTime& time) {
    std::optional<int> result;
    // A thread of its own stands in for a private run-loop mode: only this
    // interface's reports are served while the query waits.
    std::thread worker([&] {
        platform::HidHandleRef h = platform::hidOpen(receiver);
        if (!h) return;
        auto box = std::make_shared<std::optional<int>>();
        h->setInputCallback([box, &time](uint8_t reportId, std::span<const uint8_t> report) {
            if (auto pid = omniPaired(reportId, report)) {
                *box = pid;
                time.wake();
            }
        });
        h->schedule(platform::RunLoop::current());
        if (h->setReport(HidReportType::output, 1, omniAsk()) == HidResult::ok) {
            const double deadline = time.now() + 0.4;
            for (;;) {
                if (*box) break;
                const double now = time.now();
                if (now >= deadline) break;
                time.runLoop(std::min(0.02, deadline - now));
            }
            if (*box) result = *box;
        }
        h->setInputCallback({});
        h->unschedule();
        h->close();
    });
    worker.join();
    return result;
}

namespace {

struct OmniCache {
    // The receiver while a query talks to it. A caller that finds it taken
    // does not wait for that exchange: the presence test on its worker and a
    // link opening the receiver for a frame never hold each other up.
    ExchangeTurns queries;
    std::mutex lock;                  // guards every field below; never held while asking
    std::map<uint64_t, int> seen;     // receiver registry id -> paired product id
    double retryAt = LinkTime::past;  // no unasked query before this
    bool asking = false;              // a query for the presence test is on its way
    OmniExecutor executor;            // where the presence test has it asked; none: omniQueue()
};

OmniCache& omni() {
    static OmniCache c;
    return c;
}

// Where the presence test has the receiver asked: the query waits up to
// 0.4 s for an answer, and the presence test runs on the main thread.
platform::SerialQueue& omniQueue() {
    static platform::SerialQueue* q = new platform::SerialQueue("ovik.asus.omni");
    return *q;
}

// The stored answer for the receiver, when there is one.
std::optional<bool> storedAnswer(OmniCache& c, uint64_t key) {
    if (auto it = c.seen.find(key); it != c.seen.end()) return it->second == omniAzoth;
    return std::nullopt;
}

}  // namespace

OmniAnswer omniAsk(bool fresh, LinkTime& time) {
    const HidDeviceRef q = omniIface(0xFF02);
    if (!q) return OmniAnswer::other;
    const uint64_t key = q->info().registryId;
    OmniCache& c = omni();
    const auto trusted = [&]() -> std::optional<OmniAnswer> {
        std::lock_guard lock(c.lock);
        if (auto known = storedAnswer(c, key))
            return *known ? OmniAnswer::azoth : OmniAnswer::other;
        if (time.now() < c.retryAt) return OmniAnswer::other;
        return std::nullopt;
    };
    if (!fresh) {
        if (auto answer = trusted()) return *answer;
    }
    const ExchangeTurns::Turn turn = c.queries.tryTake(q);
    if (!turn) return OmniAnswer::busy;
    // Another thread may have asked just before.
    if (!fresh) {
        if (auto answer = trusted()) return *answer;
    }
    const auto pid = omniQueryPid(q, time);
    std::lock_guard lock(c.lock);
    if (pid) {
        const auto it = c.seen.find(key);
        if (it == c.seen.end() || it->second != *pid) {
            LightsLog::write(
                format("[asus-azoth-omni] Omni 接收器后面连的是 0B05:%04X", unsigned(*pid)) +
                (*pid == omniAzoth ? "(ROG AZOTH)" : ",不是 AZOTH,不推"));
        }
        c.seen[key] = *pid;
        return *pid == omniAzoth ? OmniAnswer::azoth : OmniAnswer::other;
    }
    c.retryAt = time.now() + 5.0;
    if (!c.seen.count(key)) {
        LightsLog::write(std::string("[") + omniId +
                         "] Omni 接收器 A0 没回包,读不到后面连的是什么设备,先不当 AZOTH");
    }
    return OmniAnswer::other;
}

bool omniIsAzoth(bool fresh, LinkTime& time) {
    return omniAsk(fresh, time) == OmniAnswer::azoth;
}

bool omniKnownAzoth(std::shared_ptr<LinkTime> time) {
    const HidDeviceRef q = omniIface(0xFF02);
    if (!q) return false;
    const uint64_t key = q->info().registryId;
    OmniCache& c = omni();
    OmniExecutor run;
    {
        std::lock_guard lock(c.lock);
        if (auto known = storedAnswer(c, key)) return *known;
        if (c.asking || time->now() < c.retryAt) return false;
        c.asking = true;
        run = c.executor;
    }
    auto job = [time] {
        (void)omniIsAzoth(false, *time);
        {
            OmniCache& cache = omni();
            std::lock_guard lock(cache.lock);
            cache.asking = false;
        }
        // Whoever shows the boards looks again and finds the answer.
        PresenceNews::post();
    };
    if (run) {
        run(std::move(job));
    } else {
        omniQueue().async(std::move(job));
    }
    return false;
}

void setOmniExecutorForTesting(OmniExecutor executor) {
    OmniCache& c = omni();
    std::lock_guard lock(c.lock);
    c.executor = std::move(executor);
}

void waitForOmniQueries() {
    (void)omniQueue().sync([] {});
}

void resetOmniForTesting() {
    OmniCache& c = omni();
    std::lock_guard lock(c.lock);
    c.seen.clear();
    c.retryAt = LinkTime::past;
    c.asking = false;
}

std::vector<int> used(const std::string& boardId, const KeySlots& keys,
                      const std::vector<int>& more, int maxLeds) {
    std::set<int64_t> all;
    for (const KeySlot& k : keys) all.insert(k.slot);
    for (const KeySlot& k : Calibration::apply(boardId, keys)) all.insert(k.slot);
    if (const auto cal = Calibration::load(boardId)) {
        for (const auto& [led, code] : *cal) all.insert(led);
    }
    for (int m : more) all.insert(m);
    std::vector<int> out;
    for (int64_t s : all) {
        if (s >= 0 && s < maxLeds) out.push_back(int(s));
    }
    return out;
}

}  // namespace AuraKb

AuraKbLink::AuraKbLink(int pid, std::string tag, std::vector<int> lights, bool omni, int maxLeds,
                       int scanRows, std::shared_ptr<LinkTime> time)
    : pid_(pid),
      tag_(std::move(tag)),
      lights_(std::move(lights)),
      omni_(omni),
      time_(std::move(time)),
      rate_(time_->now()),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(FF00 / 1)",
             // A lost keyboard fails the next report, which holds the link
             // closed for a while.
             .watchRemoval = false},
            {.find = [this] { return omni_ ? AuraKb::omniIface(0xFF00) : AuraKb::iface(pid_); },
             .mayOpen = [this] { return mayOpen(); },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .gone = [this] { prev_.clear(); }}) {
    for (int s = 0; s < maxLeds; ++s) {
        if (s % 8 < scanRows) scan_.push_back(s);
    }
}

AuraKbLink::~AuraKbLink() = default;

const std::vector<int>& AuraKbLink::slotList() const {
    if (rawAll.load(std::memory_order_acquire)) return omni_ ? AuraKb::azLeds() : scan_;
    return lights_;
}

bool AuraKbLink::mayOpen() {
    // Only an AZOTH behind the receiver is written to; the receiver is asked
    // anew at each attempt, and another keyboard keeps the link away 5 s.
    if (!omni_) return true;
    const AuraKb::OmniAnswer answer = AuraKb::omniAsk(true, *time_);
    if (answer == AuraKb::OmniAnswer::azoth) return true;
    // The presence test is asking the receiver just now: this frame is left
    // out, and the next attempt asks it again.
    if (answer == AuraKb::OmniAnswer::busy) return false;
    if (!loggedNotAzoth_) {
        log("Omni 接收器后面不是 ROG AZOTH(或读不到),不推");
        loggedNotAzoth_ = true;
    }
    core_.retryAfter(5.0);
    return false;
}

bool AuraKbLink::setUp() {
    core_.setConnected(true);
    loggedNotAzoth_ = false;
    prev_.clear();
    rate_.reset(time_->now());
    const int n = int(slotList().size());
    const int per = omni_ ? AuraKb::omniPerPacket : AuraKb::perPacket;
    log(format("灯光接口已连上(0B05:%04X FF00 / 1%s),直驱 C0 81,每帧 %d 颗灯、%d 包,不等回包",
               unsigned(pid_), omni_ ? ",报告号 2" : "", n, (n + per - 1) / per));
    return true;
}

bool AuraKbLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool AuraKbLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen() || !core_.dev()) return false;
    const auto& list = slotList();
    const auto pkts =
        omni_ ? AuraKb::packets(list, frame, AuraKb::omniPerPacket, size_t(AuraKb::omniLen))
              : AuraKb::packets(list, frame);
    std::vector<uint8_t> all;
    for (const auto& p : pkts) all.insert(all.end(), p.begin(), p.end());
    const double now = time_->now();
    if (all == prev_ && now - lastSent_ < keepAlive) return true;

    std::vector<uint8_t> report;
    for (size_t i = 0; i < pkts.size(); ++i) {
        const auto& p = pkts[i];
        if (!(omni_ ? AuraKb::omniAllowed(p) : AuraKb::allowed(p))) {
            log("白名单拦下一包,不发");
            return false;
        }
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        if (i > 0) time_->sleep(0.001);
        HidResult r;
        if (omni_) {
            report.assign(1, 0x02);
            report.insert(report.end(), p.begin(), p.end());
            r = core_.dev()->setReport(HidReportType::output, 2, report);
        } else {
            r = core_.dev()->setReport(HidReportType::output, 0, p);
        }
        if (r != HidResult::ok) {
            core_.sendFailedRetryIn(r, 3);
            return false;
        }
    }
    prev_ = std::move(all);
    lastSent_ = now;
    if (auto line = rate_.sent(now)) log(*line);
    return true;
}

void AuraKbLink::release() {
    (void)core_.write([this] {
        core_.drop();
        return true;
    });
}

}  // namespace ovik
