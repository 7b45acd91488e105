/*
 * Identifies G5 keyboards by the psd they answer and sets up the links and boards that use them. A
 * board asks its profile for presence or a link, both go through iface, and iface tests candidates
 * with answers, which calls G5Model::psd. Results and failed tries are kept per location in one
 * process-wide State, so repeated scans do not keep querying the hardware. The lock covers that
 * State only and is not held during device traffic.
 */
#include "drivers/g5/g5_link.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/iface_gate.h"
#include "drivers/feature/f87pro_link.h"

namespace ovik::G5Model {

namespace {

using platform::HidReportType;
using platform::HidResult;

constexpr double kRetryAfter = 10;
// After a failure at time 0, a call at 5 returns none without touching the device and a call at 10
// tries again. The third failure ends the tries for that location.
constexpr int kGiveUpAfter = 3;
constexpr double kReplyWait = 0.03;

struct Try {
    int n = 0;
    double at = 0;
};

struct State {
    std::mutex lock;  // guards cache, tries, clock
    // An empty record: the location was given up.
    std::map<uint64_t, std::vector<uint8_t>> cache;
    std::map<uint64_t, Try> tries;
    platform::Clock* clock = &platform::Clock::system();
};

State& state() {
    static State s;
    return s;
}

}  // namespace

uint64_t locationKey(const platform::HidDeviceRef& dev) {
    const auto& info = dev->info();
    const uint32_t location = info.has(platform::HidProperty::locationId) ? info.locationId : 0;
    // Zero counts as no location. Location ids have 32 bits, so the top bit set on the fallback
    // keeps registry ids from colliding with them.
    if (location != 0) return location;
    return info.registryId | (uint64_t{1} << 63);
}

// None covers several cases: no device, given up, too soon after a failure, owned by a link, busy,
// or a failed read. Callers cannot tell them apart and should treat none as not known now. The
// cache is checked before ownership, so a psd read earlier stays available while a link is
// streaming.
std::optional<Psd> psd(const platform::HidDeviceRef& dev, const RidOf& ridOf, size_t reportLength) {
    if (!dev) return std::nullopt;
    const uint64_t key = locationKey(dev);
    State& s = state();
    platform::Clock* clock = nullptr;
    {
        std::lock_guard g(s.lock);
        // The pointer is copied under the lock, since resetForTesting may replace it; the rest of
        // the call uses this one clock.
        clock = s.clock;
        if (auto it = s.cache.find(key); it != s.cache.end()) {
            if (it->second.size() != G5Table::psdLength) return std::nullopt;
            Psd out;
            std::copy(it->second.begin(), it->second.end(), out.begin());
            return out;
        }
        if (auto it = s.tries.find(key);
            it != s.tries.end() && clock->now() - it->second.at < kRetryAfter) {
            return std::nullopt;
        }
    }
    // A link is streaming to it: leave it alone.
    if (ByGate::owner(dev)) return std::nullopt;

    // Another user is in the middle of an exchange with this interface: not
    // now, and no failure either.
    const ExchangeTurns::Turn turn = ByGate::exchanges().tryTake(dev);
    // The turn stays in scope until the function returns, so it spans the send, the wait and the
    // read. No path below may let go of it early.
    if (!turn) return std::nullopt;
    const std::string gateKey = ByGate::key(dev);
    // Counts the failure and starts the waiting time anew. On the third one it stores an empty
    // record, which the size check above turns into none from then on. The lock ends before the
    // log is written.
    auto fail = [&](const std::string& reason) -> std::optional<Psd> {
        int n = 0;
        {
            std::lock_guard g(s.lock);
            auto it = s.tries.find(key);
            n = (it == s.tries.end() ? 0 : it->second.n) + 1;
            s.tries[key] = Try{n, clock->now()};
            if (n >= kGiveUpAfter) s.cache[key] = {};
        }
        LightsLog::write("[" + gateKey + " G5] 读型号失败(" + reason + "),第 " + std::to_string(n) +
                         " 次" + (n >= kGiveUpAfter ? ",不再读,这次连接不认" : ""));
        return std::nullopt;
    };

    const auto rid = ridOf ? ridOf(dev) : B75::rid(dev);
    if (!rid) return fail("描述符里没有 520 字节的 Feature");
    LightsLog::write("[" + gateKey + " 接口占用] 读型号打开灯光接口(report " +
                     std::to_string(*rid) + ")");
    const platform::HidHandleRef handle = platform::hidOpen(dev);
    if (!handle) return fail("打不开接口");

    const std::vector<uint8_t> query = request(*rid, reportLength);
    if (!G5Table::whitelisted(query)) {
        // Only the table's own query is ever sent; this guards edits of it.
        LightsLog::write("[" + gateKey + " G5] 读型号的请求不在白名单里,不发");
        // This refusal is not counted as a failed try, so the next call gets here again without
        // waiting.
        handle->close();
        return std::nullopt;
    }
    // The buffer has at least replyMin bytes even for a shorter report length, so the length check
    // after the read compares against space that exists.
    std::vector<uint8_t> answer(std::max(reportLength, G5Table::replyMin), 0);
    platform::HidRead read;
    if (handle->setReport(HidReportType::feature, *rid, query) != HidResult::ok) {
        handle->close();
        return fail("发送失败");
    }
    // The device gets time to prepare its answer between the two feature transfers. The state lock
    // is free meanwhile, so calls for other keyboards are not held up.
    clock->sleepFor(kReplyWait);
    read = handle->getReport(HidReportType::feature, *rid, answer);
    if (read.result != HidResult::ok || read.length < G5Table::replyMin) {
        handle->close();
        return fail("读回失败");
    }
    // Bytes the device did not send stay 0x00, as the buffer was cleared.
    const auto got = parse(answer, *rid);
    if (!got) {
        handle->close();
        char reason[32];
        std::snprintf(reason, sizeof reason, "回包不对 %02X %02X", answer[0], answer[1]);
        return fail(reason);
    }
    {
        // From here on this location is answered from the cache, and its old tries no longer
        // matter because the cache is looked up first.
        std::lock_guard g(s.lock);
        s.cache[key] = std::vector<uint8_t>(got->begin(), got->end());
    }
    char hex[16] = {};
    for (size_t k = 0; k < got->size(); ++k) {
        // Each step writes two digits and a terminator that the next step overwrites; byte 5 fills
        // positions 10 to 12 of the 16.
        std::snprintf(hex + 2 * k, 3, "%02x", (*got)[k]);
    }
    char model[24];
    std::snprintf(model, sizeof model, ",型号 0x%04X", modelOf(*got));
    LightsLog::write("[" + gateKey + " G5] psd " + hex + model + B75::modelName(modelOf(*got)));
    handle->close();
    return got;
}

std::optional<int> of(const platform::HidDeviceRef& dev) {
    const auto p = psd(dev);
    if (!p) return std::nullopt;
    return modelOf(*p);
}

// Forgets all answers and failures. Only the clock's address is kept, so the clock must outlive
// later psd calls.
void resetForTesting(platform::Clock& clock) {
    State& s = state();
    std::lock_guard g(s.lock);
    s.cache.clear();
    s.tries.clear();
    s.clock = &clock;
}

}  // namespace ovik::G5Model

namespace ovik {

namespace {

std::optional<uint8_t> descriptorRid(const platform::HidDeviceRef& dev, size_t dataLength,
                                     std::optional<uint8_t> only) {
    if (!dev) return std::nullopt;
    const auto& info = dev->info();
    if (!info.has(platform::HidProperty::reportDescriptor)) return std::nullopt;
    return g5Rid(info.reportDescriptor, {dataLength}, only);
}

constexpr std::array<int, 3> kGrb = {1, 0, 2};

}  // namespace

namespace B75 {

std::optional<uint8_t> rid(const platform::HidDeviceRef& dev) {
    return descriptorRid(dev, G5Table::dataLength, std::nullopt);
}

}  // namespace B75

namespace RkG98 {

std::optional<size_t> reportLength(const platform::HidDeviceRef& dev) {
    // Both checks name id 6, so a smaller id of fitting length cannot take its place. If the
    // descriptor is missing, both fail and the result is none.
    if (descriptorRid(dev, G5Table::dataLength, reportId) == reportId) return 520;
    if (descriptorRid(dev, G5Table::dataLength + 1, reportId) == reportId) return 521;
    return std::nullopt;
}

std::optional<uint8_t> rid(const platform::HidDeviceRef& dev) {
    if (reportLength(dev)) return reportId;
    return std::nullopt;
}

platform::HidDeviceRef iface() {
    if (auto held = ByGate::held(tag, vid, pid); held && reportLength(held)) return held;
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    for (const auto& d : HidFind::devices(m)) {
        const auto length = reportLength(d);
        // The length is checked before the psd query because the lambda below claims id 6 for
        // whatever device it is given.
        if (!length || !ByGate::freeFor(d, tag)) continue;
        const auto answer = G5Model::psd(
            d, [](const platform::HidDeviceRef&) { return std::optional<uint8_t>(reportId); },
            *length);
        if (answer == psd) return d;
    }
    return nullptr;
}

std::shared_ptr<F87ProLink> link() {
    F87ProLink::Params p;
    p.iface = iface;
    p.keys = keys();
    p.tag = tag;
    p.head.assign(FeatureTable::head.begin(), FeatureTable::head.end());
    p.length = std::nullopt;
    p.lengthOf = reportLength;
    p.minGap = 0.04;
    p.keepAlive = 1.0;
    p.ridOf = rid;
    p.order.assign(kGrb.begin(), kGrb.end());
    p.startPaced = true;
    return std::make_shared<F87ProLink>(std::move(p));
}

}  // namespace RkG98

bool G5Profile::answers(const platform::HidDeviceRef& d) const {
    const auto answer = G5Model::psd(d, B75::rid, G5Table::reportLength);
    if (!answer) return false;
    // A record with a psd needs an exact match; one without accepts any psd of its model number.
    // No answer means no match, so a busy keyboard can be passed over for now.
    if (psd) return *answer == *psd;
    return G5Model::modelOf(*answer) == model;
}

platform::HidDeviceRef G5Profile::iface() const {
    // A profile's own link blocks fresh psd queries to its interface, so that interface is
    // returned without asking again.
    if (auto held = ByGate::held(tag, vid, pid)) return held;
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    for (const auto& d : HidFind::devices(m)) {
        // Another model's keyboard on the same ids, held by its own link.
        if (!B75::rid(d) || !ByGate::freeFor(d, tag)) continue;
        // Comes last because it may send a query. An interface without the lighting report would
        // otherwise use up tries that other interfaces at the same location share.
        if (answers(d)) return d;
    }
    return nullptr;
}

bool G5Profile::isPresent() const {
    return iface() != nullptr;
}

std::shared_ptr<F87ProLink> G5Profile::link() const {
    F87ProLink::Params p;
    // Captures the profile's address, so the profile must outlive the link; the records in B75 are
    // statics and do.
    p.iface = [this] { return iface(); };
    p.keys = keys;
    p.tag = tag;
    p.head.assign(B75::head.begin(), B75::head.end());
    p.length = G5Table::reportLength;
    p.minGap = minGap;
    p.keepAlive = keepAlive;
    p.ridOf = B75::rid;
    p.order.assign(order.begin(), order.end());
    p.startPaced = false;
    return std::make_shared<F87ProLink>(std::move(p));
}

std::shared_ptr<Board> G5Profile::board(std::string title) const {
    // The tag also forms the board's prefix, such as "lights.rk-t75.", so renaming a tag changes
    // that too. Both lambdas capture this and need the profile to outlive the board.
    auto b = std::make_shared<Board>(
        tag, std::move(title), keys, vid, pid, -1, "lights." + tag + ".",
        [this]() -> std::shared_ptr<FrameLink> { return link(); }, [this] { return isPresent(); });
    b->withLeds(126);
    return b;
}

}  // namespace ovik
