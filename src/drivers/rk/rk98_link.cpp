#include "drivers/rk/rk98_link.h"

#include <cstdio>
#include <limits>
#include <numeric>

#include "boards/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/rk/rk98.h"

namespace ovik {

namespace {
constexpr double kLongAgo = -std::numeric_limits<double>::infinity();
}

RK98Link::RK98Link(int pid, const KeySlots& /*keys*/, std::string tag, platform::Clock& clock)
    : pid_(pid), tag_(std::move(tag)), clock_(clock), lights_(RK98Proto::kLeds),
      lastTry_(kLongAgo), lastSent_(kLongAgo) {
    std::iota(lights_.begin(), lights_.end(), 0);
}

RK98Link::~RK98Link() {
    close();
}

void RK98Link::log(const std::string& text) const {
    LightsLog::write("[" + tag_ + "] " + text);
}

void RK98Link::close() {
    if (dev_) dev_->close();
    dev_.reset();
    connected_.store(false, std::memory_order_release);
}

bool RK98Link::ensureOpen() {
    if (dev_) return true;
    const double now = clock_.now();
    if (now - lastTry_ <= kOpenGap) return false;
    lastTry_ = now;
    if (const auto device = RK98::iface(pid_)) {
        if (auto h = platform::hidOpen(device)) {
            dev_ = std::move(h);
            connected_.store(true, std::memory_order_release);
            loggedFail_ = false;
            hasPrev_ = false;
            log("灯光接口已连上");
            return true;
        }
    }
    if (connected() || !loggedFail_) {
        log("找不到 / 打不开灯光接口");
        loggedFail_ = true;
    }
    connected_.store(false, std::memory_order_release);
    return false;
}

bool RK98Link::send(const Frame& frame) {
    if (!ensureOpen()) return false;
    RK98Proto::buildBlock(frame, lights_, block_);
    const double now = clock_.now();
    if (hasPrev_ && block_ == prev_ && now - lastSent_ < kSameGap) return true;

    for (int n = 1; n <= RK98Proto::kReports; ++n) {
        if (n > 1) clock_.sleepFor(RK98Proto::kGapBeforeNext);
        RK98Proto::buildReport(n, block_, report_);
        if (!RK98Proto::allowed(report_)) {
            // Only the frame reports may reach this keyboard; a frame that
            // cannot be sent whole is not shown at all.
            log("拒发:不在灯光命令白名单里的包 " + HexDump::hex(report_, 8));
            return false;
        }
        const auto r = dev_->setReport(platform::HidReportType::feature, RK98Proto::kReportId, report_);
        if (r != platform::HidResult::ok) {
            log("发送失败 " + ioFailText(r) + ",断开重连");
            close();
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
    close();
}

}  // namespace ovik
