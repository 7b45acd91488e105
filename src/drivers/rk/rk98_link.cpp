#include "drivers/rk/rk98_link.h"

#include <cstdio>
#include <limits>
#include <numeric>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/template_map.h"

namespace ovik {

namespace {
constexpr double kLongAgo = -std::numeric_limits<double>::infinity();
}

RK98Link::RK98Link(int pid, const KeySlots& /*keys*/, std::string tag, platform::Clock& clock)
    : pid_(pid), tag_(std::move(tag)), clock_(clock), lights_(RK98Proto::kLeds),
      lastSent_(kLongAgo),
      core_({.tag = tag_,
             .time = LinkTime::on(clock_),
             .retryGap = kOpenGap,
             .openFail = "找不到 / 打不开灯光接口",
             // The keyboard sends nothing; a lost one fails the next write.
             .inputInPlace = true},
            {.find = [pid] { return RK98::iface(pid); },
             .opened =
                 [this](platform::HidHandle&) {
                     core_.setConnected(true);
                     hasPrev_ = false;
                     log("灯光接口已连上");
                     return true;
                 }}) {
    std::iota(lights_.begin(), lights_.end(), 0);
}

RK98Link::~RK98Link() = default;

bool RK98Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool RK98Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    RK98Proto::buildBlock(frame, lights_, block_);
    const double now = clock_.now();
    if (hasPrev_ && block_ == prev_ && now - lastSent_ < kSameGap) return true;

    for (int n = 1; n <= RK98Proto::kReports; ++n) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub seven reports outlast the quit's wait
        // for the frame on its way.
        if (core_.quitting()) return false;
        if (n > 1) clock_.sleepFor(RK98Proto::kGapBeforeNext);
        RK98Proto::buildReport(n, block_, report_);
        if (!RK98Proto::allowed(report_)) {
            // Only the frame reports may reach this keyboard; a frame that
            // cannot be sent whole is not shown at all.
            log("拒发:不在灯光命令白名单里的包 " + HexDump::hex(report_, 8));
            return false;
        }
        const auto r =
            core_.dev()->setReport(platform::HidReportType::feature, RK98Proto::kReportId, report_);
        if (r != platform::HidResult::ok) {
            core_.sendFailed(r);
            return false;
        }
        if (n == 1) clock_.sleepFor(RK98Proto::kGapAfterFirst);
    }
    prev_ = block_;
    hasPrev_ = true;
    lastSent_ = now;
    return true;
}

void RK98Link::release() {
    (void)core_.write([this] {
        core_.drop();
        return true;
    });
}

namespace RK98 {

const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load("rk98_map").keys;
    return k;
}

platform::HidDeviceRef iface(int pid) {
    platform::HidMatch m;
    m.vendorId = uint32_t(vid);
    m.productId = uint32_t(pid);
    for (const auto& d : HidFind::devices(m)) {
        const auto& info = d->info();
        if (info.has(platform::HidProperty::reportDescriptor)) {
            if (RK98Proto::featureBytes(info.reportDescriptor, kFrameReportId) >= kMinFeatureBytes)
                return d;
            continue;
        }
        if (!info.has(platform::HidProperty::maxFeatureReportSize)) continue;
        const size_t n = info.maxFeatureReportSize;
        if (n >= kMinMaxFeature && n <= kMaxMaxFeature) return d;
    }
    return nullptr;
}

bool isPresent(int pid) {
    return iface(pid) != nullptr;
}

}  // namespace RK98

}  // namespace ovik
