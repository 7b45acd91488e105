#include "drivers/feature/feature_link.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/iface_gate.h"
#include "drivers/feature/258a_link.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/feature_proto.h"

namespace ovik {

platform::HidDeviceRef featureInterface(int vid, int pid, const std::string& tag,
                                        const IfaceAccept& accept) {
    if (auto held = ByGate::held(tag, vid, pid)) return held;
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    m.primaryUsagePage = FeatureTable::usagePage;
    for (const auto& d : HidFind::devices(m)) {
        const auto size = d->info().number("MaxFeatureReportSize");
        if (!size || *size < static_cast<int64_t>(FeatureTable::minFeatureSize)) continue;
        // Another board's keyboard of the same ids: its model must not even
        // be asked while that link streams to it.
        if (!ByGate::freeFor(d, tag)) continue;
        if (!accept || accept(d)) return d;
    }
    return nullptr;
}

}  // namespace ovik

namespace ovik::ByModel {

namespace {

using platform::HidReportType;
using platform::HidResult;

constexpr double kFailedRetry = 10;  // a failed keyboard is not read again sooner
constexpr double kGiveUpFor = 60;    // after the third failure in a row
constexpr int kGiveUpAfter = 3;
constexpr int kAttempts = 3;
constexpr double kReplyWait = 0.03;
constexpr double kAttemptGap = 0.08;

struct Try {
    int n = 0;
    double at = 0;
};

struct Probe {
    std::mutex lock;                // guards cache, tries, busyLogged, clock
    std::map<uint64_t, int> cache;  // model, or -1 once the probe gave up
    std::map<uint64_t, Try> tries;
    std::set<uint64_t> busyLogged;
    platform::Clock* clock = &platform::Clock::system();
};

Probe& probe() {
    static Probe p;
    return p;
}

void log(const std::string& text) {
    LightsLog::write("[258A:010C] " + text);
}

std::string hex4(int model) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", model);
    return buf;
}

template <size_t N>
bool among(const std::array<int, N>& models, int model) {
    return std::find(models.begin(), models.end(), model) != models.end();
}

void recordFailure(uint64_t key, double now, const std::string& reason) {
    int n = 0;
    {
        Probe& p = probe();
        std::lock_guard g(p.lock);
        auto it = p.tries.find(key);
        n = (it == p.tries.end() ? 0 : it->second.n) + 1;
        p.tries[key] = Try{n, now};
        if (n >= kGiveUpAfter) p.cache[key] = -1;
    }
    log("读型号失败(" + reason + "),第 " + std::to_string(n) + " 次" +
        (n >= kGiveUpAfter ? ",不再读,按 F87 Pro 算" : ""));
}

}  // namespace

uint64_t deviceKey(const platform::HidDeviceRef& dev) {
    const auto& info = dev->info();
    const uint32_t location = info.has(platform::HidProperty::locationId) ? info.locationId : 0;
    if (location != 0) return location;
    return info.registryId | (uint64_t{1} << 63);
}

std::vector<uint8_t> request(size_t m) {
    std::vector<uint8_t> out(std::max(m, FeatureTable::modelQuery.size()), 0);
    std::copy(FeatureTable::modelQuery.begin(), FeatureTable::modelQuery.end(), out.begin());
    return out;
}

Reply parse(std::span<const uint8_t> reply) {
    if (reply.size() < FeatureTable::modelReplyMin) return {};
    // d = 0 when the report id was kept in the buffer, -1 otherwise.
    const size_t base = reply[0] == FeatureTable::modelReportId ? 1 : 0;
    const uint8_t command = reply[base];
    if (command == FeatureTable::frameEcho) return {Reply::Kind::frame, 0};
    if (command != FeatureTable::modelAnswer) return {};
    const int model =
        reply[FeatureTable::modelHigh + base - 1] * 256 + reply[FeatureTable::modelLow + base - 1];
    return {Reply::Kind::model, model};
}

bool isOther(int model) {
    using namespace Models258A;
    return among(aulaF99, model) || among(aulaF75, model) || among(leobogHi98, model) ||
           among(leobogHi8, model) || among(sg75, model) || among(leobogHi75, model) ||
           among(lingbaoK98, model) || among(k99v2, model) || among(mchoseG98, model) ||
           among(kx75, model) || among(ausdomH75, model) || among(mxrsScc100, model);
}

std::string describe(int model) {
    using namespace Models258A;
    if (among(aulaF99, model)) return "(狼蛛 F99，独立99键)";
    if (among(aulaF75, model)) return "(狼蛛 F75 一代)";
    if (among(leobogHi75, model)) return "(莱奥伯格 Hi75 系列)";
    if (among(leobogHi8, model)) return "(莱奥伯格 Hi8)";
    if (among(leobogHi98, model)) return "(莱奥伯格 Hi98C Pro)";
    if (among(mchoseG98, model)) return "(迈从 G98 一代)";
    if (among(sg75, model)) return "(三巨 SG75)";
    if (among(kx75, model)) return "(迈从 KX75)";
    if (among(mxrsScc100, model)) return "(火星之钥 SCC100)";
    if (among(k99v2, model)) return "(迈从 K99 V2)";
    if (among(lingbaoK98, model)) return "(凌豹 K98)";
    if (among(ausdomH75, model)) return "(阿斯盾 H75)";
    const auto& family = F87Pro::models();
    if (auto it = family.find(model); it != family.end()) {
        return "(" + it->second + ",按 F87 Pro 推)";
    }
    return "(还没适配,不推灯光)";
}

std::optional<int> of(const platform::HidDeviceRef& dev) {
    if (!dev) return std::nullopt;
    const uint64_t key = deviceKey(dev);
    Probe& p = probe();

    platform::Clock* clock = nullptr;
    bool gaveUp = false;
    std::optional<Try> lastTry;
    {
        std::lock_guard g(p.lock);
        clock = p.clock;
        if (auto it = p.cache.find(key); it != p.cache.end()) {
            if (it->second >= 0) return it->second;
            gaveUp = true;
        }
        if (auto it = p.tries.find(key); it != p.tries.end()) lastTry = it->second;
    }
    const double now = clock->now();

    if (gaveUp) {
        if (!lastTry || now - lastTry->at <= kGiveUpFor) return std::nullopt;
        if (ByGate::owner(dev)) return std::nullopt;
        {
            std::lock_guard g(p.lock);
            p.cache.erase(key);
            p.tries.erase(key);
        }
        log("上次读型号失败已过 60 秒,重新读");
        lastTry.reset();
    }
    if (lastTry && now - lastTry->at < kFailedRetry) return std::nullopt;

    // A link is streaming frames to this keyboard: a query now would land in
    // the middle of its frames.
    if (const auto owner = ByGate::owner(dev)) {
        bool first = false;
        {
            std::lock_guard g(p.lock);
            first = p.busyLogged.insert(key).second;
        }
        if (first) log(*owner + " 正在推帧,不读型号(按 F87 Pro 算)");
        return std::nullopt;
    }

    // Another user is in the middle of an exchange with this interface: not
    // now, and no failure either.
    const ExchangeTurns::Turn turn = ByGate::exchanges().tryTake(dev);
    if (!turn) return std::nullopt;
    LightsLog::write("[258A:010C 接口占用] 读型号打开灯光接口");
    const size_t m = std::max(FeatureTable::minFeatureSize, dev->info().maxFeatureReportSize);
    const platform::HidHandleRef handle = platform::hidOpen(dev);
    if (!handle) {
        recordFailure(key, clock->now(), "打不开接口");
        return std::nullopt;
    }

    const std::vector<uint8_t> query = request(m);
    if (!FeatureTable::whitelisted(query)) {
        // Only the table's own query is ever sent; this guards edits of it.
        log("读型号的请求不在白名单里,不发");
        handle->close();
        return std::nullopt;
    }
    std::vector<uint8_t> reply(m, 0);
    platform::HidRead read;
    Reply answer;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) clock->sleepFor(kAttemptGap);
        const bool wrote =
            handle->setReport(HidReportType::feature, FeatureTable::modelReportId, query) ==
            HidResult::ok;
        if (wrote) {
            clock->sleepFor(kReplyWait);
            std::fill(reply.begin(), reply.end(), 0);
            read = handle->getReport(HidReportType::feature, FeatureTable::modelReportId, reply);
        }
        if (!wrote || read.result != HidResult::ok || read.length < FeatureTable::modelReplyMin) {
            recordFailure(key, clock->now(), wrote ? "读回失败" : "发送失败");
            handle->close();
            return std::nullopt;
        }
        answer = parse(std::span<const uint8_t>(reply.data(), read.length));
        if (answer.kind != Reply::Kind::frame) break;
        log("读型号读回的是 06 08 推帧(别的程序在推灯?),重读第 " + std::to_string(attempt) + " 次");
    }

    if (answer.kind == Reply::Kind::model) {
        {
            std::lock_guard g(p.lock);
            p.cache[key] = answer.model;
        }
        log("型号 " + hex4(answer.model) + describe(answer.model));
        handle->close();
        return answer.model;
    }
    char reason[32];
    std::snprintf(reason, sizeof reason, "回包不对 %02X %02X", reply[0], reply[1]);
    recordFailure(key, clock->now(), reason);
    handle->close();
    return std::nullopt;
}

void resetForTesting(platform::Clock& clock) {
    Probe& p = probe();
    std::lock_guard g(p.lock);
    p.cache.clear();
    p.tries.clear();
    p.busyLogged.clear();
    p.clock = &clock;
}

}  // namespace ovik::ByModel
