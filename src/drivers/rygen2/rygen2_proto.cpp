#include "drivers/rygen2/rygen2_proto.h"

#include <algorithm>
#include <memory>

#include "boards/lights_log.h"
#include "boards/presence_news.h"
#include "drivers/common/text_format.h"
#include "platform/serial_queue.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

constexpr double kFailureKept = 10.0;
constexpr int kTries = 5;

std::mutex& timeLock() {
    static std::mutex m;  // guards timeSlot()
    return m;
}

std::shared_ptr<LinkTime>& timeSlot() {
    static std::shared_ptr<LinkTime> t = LinkTime::system();
    return t;
}

// Where isPresent() has its probes made.
platform::SerialQueue& probeQueue() {
    static platform::SerialQueue q("ovik.rygen2.probe");
    return q;
}

int idOf(const platform::HidDeviceInfo& info, platform::HidProperty p, uint32_t value) {
    return info.has(p) ? int(value) : 0;
}

}  // namespace

// --- shared helpers ---------------------------------------------------------------

namespace Air108 {

ExchangeTurns& exchanges() {
    static ExchangeTurns t;
    return t;
}

uint64_t regID(const platform::HidDeviceRef& dev) {
    return dev ? dev->info().registryId : 0;
}

uint8_t ck(std::span<const uint8_t> bytes, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n && i < bytes.size(); ++i) sum += bytes[i];
    return uint8_t(~sum & 0xFF);
}

int didOf(std::span<const uint8_t> reply) {
    return reply.size() < 3 ? 0 : reply[1] + 256 * reply[2];
}

std::optional<std::vector<uint8_t>> request(uint8_t cmd) {
    if (cmd != 0x87 && cmd != 0x8F) return std::nullopt;
    std::vector<uint8_t> r(64, 0);
    r[0] = cmd;
    r[7] = ck(r, 7);
    return r;
}

std::optional<std::vector<uint8_t>> query(platform::HidHandle& dev, uint8_t cmd, LinkTime& t) {
    const auto req = request(cmd);
    if (!req) return std::nullopt;
    for (int i = 0; i < kTries; ++i) {
        if (dev.setReport(HidReportType::feature, 0, *req) == HidResult::ok) {
            t.sleep(0.03);
            std::vector<uint8_t> buf(65, 0);
            const auto got = dev.getReport(HidReportType::feature, 0, buf);
            if (got.result == HidResult::ok) {
                // The reply may come with a report-id byte in front.
                if (buf[0] == cmd) return std::vector<uint8_t>(buf.begin(), buf.begin() + 64);
                if (buf[1] == cmd) return std::vector<uint8_t>(buf.begin() + 1, buf.end());
            }
        }
        t.sleep(0.035);
    }
    return std::nullopt;
}

LinkTime& time() {
    std::lock_guard hold(timeLock());
    return *timeSlot();
}

void setTimeForTesting(std::shared_ptr<LinkTime> t) {
    std::lock_guard hold(timeLock());
    timeSlot() = t ? std::move(t) : LinkTime::system();
}

void waitForProbes() {
    (void)probeQueue().sync([] {});
}

RyGen2Model& model() {
    static RyGen2Model m({.tag = tag,
                          .ids = {{vid, pid}, {macVid, macPid}},
                          .dids = {did},
                          .map = "fl_air108b_map",
                          .hint = "要插线,用前先完全退出腹灵驱动",
                          .fallback = {vid, pid},
                          .logFailuresOnce = true});
    return m;
}

}  // namespace Air108

namespace {

constexpr const char* kValkyrieHint = "要插线,用前先完全退出 Valkyrie 驱动和 vkhub 网页";

RyGen2Model::Def valkyrie(int pid, int did, const char* tag, const char* map) {
    return {.tag = tag,
            .ids = {{0x374A, pid}},
            .dids = {did},
            .map = map,
            .hint = kValkyrieHint,
            .fallback = {0x374A, pid}};
}

}  // namespace

namespace VK99V2 {
RyGen2Model& model() {
    static RyGen2Model m({.tag = "valkyrie-vk99v2",
                          .ids = {{0x374A, 0xA277}, {0x374A, 0xA280}},
                          .dids = {0x0F43, 0x0F9D},
                          .map = "vk99v2_map",
                          .hint = kValkyrieHint,
                          .fallback = {0x374A, 0xA277}});
    return m;
}
}  // namespace VK99V2

namespace VK87V2 {
RyGen2Model& standard() {
    static RyGen2Model m(valkyrie(0xA267, 0x0CCC, "valkyrie-vk87v2", "vk87v2_map"));
    return m;
}
RyGen2Model& max() {
    static RyGen2Model m(valkyrie(0xA270, 0x0DFD, "valkyrie-vk87maxv2", "vk87maxv2_map"));
    return m;
}
}  // namespace VK87V2

namespace VK75 {
RyGen2Model& max() {
    static RyGen2Model m(valkyrie(0xA250, 0x0CAF, "valkyrie-vk75max", "vk75max_map"));
    return m;
}
RyGen2Model& standard() {
    static RyGen2Model m(valkyrie(0xA283, 0x1008, "valkyrie-vk75", "vk75_map"));
    return m;
}
}  // namespace VK75

// --- one model -----------------------------------------------------------------------

RyGen2Model::RyGen2Model(Def def) : def_(std::move(def)) {}

const HidHelpers::KeyMapWithLeds& RyGen2Model::map() const {
    std::call_once(mapOnce_, [this] { map_ = HidHelpers::map(def_.map); });
    return map_;
}

std::vector<platform::HidDeviceRef> RyGen2Model::candidates() const {
    std::vector<platform::HidDeviceRef> out;
    for (const auto& [v, p] : def_.ids) {
        for (auto& d : HidHelpers::ifaces(v, p, 0xFFFF, 2)) {
            const auto& info = d->info();
            if (!info.has(platform::HidProperty::maxFeatureReportSize) ||
                info.maxFeatureReportSize < 64)
                continue;
            out.push_back(std::move(d));
        }
    }
    return out;
}

std::optional<std::optional<int>> RyGen2Model::cached(uint64_t rid, double now) {
    std::lock_guard hold(lk_);
    const auto it = seen_.find(rid);
    if (it == seen_.end()) return std::nullopt;
    // A model id is final; a failure stands for 10 s.
    if (it->second.did || now - it->second.at < kFailureKept) return it->second.did;
    return std::nullopt;
}

void RyGen2Model::logProbe(const platform::HidDeviceRef& dev, uint64_t rid,
                           std::optional<int> did) {
    if (def_.logFailuresOnce) {
        std::lock_guard hold(lk_);
        const bool fresh = logged_.insert(rid).second;
        if (!did && !fresh) return;
    }
    const auto& info = dev->info();
    std::string line =
        "[" + def_.tag + "] " +
        format("%04X:%04X FFFF/2 读 8F:",
               unsigned(idOf(info, platform::HidProperty::vendorId, info.vendorId)),
               unsigned(idOf(info, platform::HidProperty::productId, info.productId)));
    if (!did) {
        line += "没回包";
    } else {
        line += "型号号 " + std::to_string(*did);
        if (def_.logFailuresOnce) {
            line += accepts(*did) ? "(Air108 B 版)" : "(不是 Air108 B 版,不接)";
        } else if (!accepts(*did)) {
            line += "(不认识,不接)";
        }
    }
    LightsLog::write(line);
}

std::optional<int> RyGen2Model::probe(const platform::HidDeviceRef& dev) {
    if (!dev) return std::nullopt;
    const uint64_t rid = Air108::regID(dev);
    LinkTime& t = Air108::time();
    if (auto c = cached(rid, t.now())) return *c;
    const ExchangeTurns::Turn turn = Air108::exchanges().tryTake(dev);
    // Another thread is asking this interface just now; its answer is
    // cached when it ends.
    if (!turn) return std::nullopt;
    // Another thread may have asked just before.
    if (auto c = cached(rid, t.now())) return *c;
    std::optional<int> did;
    if (auto h = platform::hidOpen(dev)) {
        if (const auto reply = Air108::query(*h, 0x8F, t)) did = Air108::didOf(*reply);
        h->close();
    }
    {
        std::lock_guard hold(lk_);
        seen_[rid] = Seen{did, t.now()};
    }
    logProbe(dev, rid, did);
    return did;
}

platform::HidDeviceRef RyGen2Model::iface() {
    for (const auto& d : candidates()) {
        const auto did = probe(d);
        if (did && accepts(*did)) return d;
    }
    return nullptr;
}

bool RyGen2Model::isPresent() {
    const auto list = candidates();
    if (list.empty()) return false;
    const double now = Air108::time().now();
    bool ask = false;
    {
        std::lock_guard hold(lk_);
        bool unknown = false;
        for (const auto& d : list) {
            const auto it = seen_.find(Air108::regID(d));
            if (it == seen_.end()) {
                unknown = true;
            } else if (it->second.did) {
                if (accepts(*it->second.did)) return true;
            } else if (now - it->second.at >= kFailureKept) {
                unknown = true;
            }
        }
        if (unknown && !probing_) {
            probing_ = true;
            ask = true;
        }
    }
    if (ask) {
        probeQueue().async([this] {
            const bool found = iface() != nullptr;
            {
                std::lock_guard hold(lk_);
                probing_ = false;
            }
            // The keyboard is known now: whoever shows the boards looks again.
            if (found) PresenceNews::post();
        });
    }
    return false;
}

std::pair<int, int> RyGen2Model::found() {
    std::call_once(foundOnce_, [this] {
        // Read when the catalogue is built, on the main thread: no keyboard
        // is asked here (a probe waits up to a third of a second per
        // interface). An interface known to answer with an accepted model id
        // names the ids; else the first one not known to refuse, whose ids
        // are the keyboard's as far as can be told without asking it.
        const auto list = candidates();
        platform::HidDeviceRef pick;
        {
            std::lock_guard hold(lk_);
            const auto answer = [this](const platform::HidDeviceRef& d) -> const Seen* {
                const auto it = seen_.find(Air108::regID(d));
                return it == seen_.end() ? nullptr : &it->second;
            };
            for (const auto& d : list) {
                const Seen* a = answer(d);
                if (a && a->did && accepts(*a->did)) {
                    pick = d;
                    break;
                }
            }
            for (size_t i = 0; !pick && i < list.size(); ++i) {
                const Seen* a = answer(list[i]);
                if (!a || !a->did || accepts(*a->did)) pick = list[i];
            }
        }
        // The probe itself runs on the background queue, for the presence
        // test.
        (void)isPresent();
        if (!pick) {
            found_ = def_.fallback;
            return;
        }
        const auto& info = pick->info();
        found_ = {idOf(info, platform::HidProperty::vendorId, info.vendorId),
                  idOf(info, platform::HidProperty::productId, info.productId)};
    });
    return found_;
}

RyGen2Target RyGen2Model::target() {
    return RyGen2Target{def_.tag, def_.dids, [this] { return iface(); }, def_.hint};
}

void RyGen2Model::resetForTesting() {
    std::lock_guard hold(lk_);
    seen_.clear();
    logged_.clear();
}

}  // namespace ovik
