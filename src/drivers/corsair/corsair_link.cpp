/*
 * Finds the lighting interfaces of the Corsair keyboards and runs the part of a link that does not
 * depend on the model. The sender hands each frame to push(), which opens the device, has the
 * derived link take the keyboard over and writes the frame if its bytes changed. doRelease() ends
 * that path with the hand-back and closes the device. prev_, tookOver_ and owed_ carry the state
 * between the two, and a failed write leaves tookOver_ set so that the hand-back is still made.
 */
#include "drivers/corsair/corsair_link.h"

#include <algorithm>

#include "boards/hid_find.h"
#include "drivers/corsair/corsair_proto.h"

namespace ovik {

namespace Corsair {

using platform::HidDeviceRef;
using platform::HidProperty;

// The search runs once: a model plugged in later leaves this id as it is, while k70Iface() looks
// anew at each call.
int k70Pid() {
    static const int pid = [] {
        const auto d = k70Iface();
        return d ? pidOf(d) : 0x1B49;
    }();
    return pid;
}

int k100Pid() {
    static const int pid = [] {
        const auto d = k100Iface();
        return d ? pidOf(d) : 0x1B7C;
    }();
    return pid;
}

// A null device gives an empty list. Nothing is deduplicated, so a primary pair that usagePairs
// also holds appears twice, which does not matter to the search in iface().
std::vector<std::pair<int, int>> pages(const HidDeviceRef& dev) {
    std::vector<std::pair<int, int>> out;
    if (!dev) return out;
    const auto& info = dev->info();
    if (info.has(HidProperty::primaryUsagePage) && info.has(HidProperty::primaryUsage))
        out.emplace_back(int(info.primaryUsagePage), int(info.primaryUsage));
    for (const auto& p : info.usagePairs) out.emplace_back(int(p.page), int(p.usage));
    return out;
}

// Product ids are tried in list order, so the earlier id wins when several keyboards are plugged
// in.
HidDeviceRef iface(std::span<const int> pids, int page, int usage, int minOut) {
    for (const int pid : pids) {
        for (const auto& d :
             HidFind::devices({.vendorId = uint32_t(vid), .productId = uint32_t(pid)})) {
            const auto& info = d->info();
            if (info.has(HidProperty::maxOutputReportSize)) {
                if (int64_t(info.maxOutputReportSize) < minOut) continue;
            } else if (minOut > 0) {
                // An interface that does not report its output size cannot show that it takes
                // minOut bytes, so with a minimum of 64 it is passed over.
                continue;
            }
            const auto served = pages(d);
            if (std::find(served.begin(), served.end(), std::pair{page, usage}) != served.end())
                return d;
        }
    }
    return nullptr;
}

HidDeviceRef k70Iface() {
    return iface(k70Pids, 0xFFC2, 4, 64);
}

HidDeviceRef k100Iface() {
    return iface(k100Pids, 0xFF42, 1, 64);
}

int outLen(const HidDeviceRef& dev) {
    if (!dev || !dev->info().has(HidProperty::maxOutputReportSize)) return 0;
    return int(dev->info().maxOutputReportSize);
}

int inLen(const HidDeviceRef& dev) {
    if (!dev || !dev->info().has(HidProperty::maxInputReportSize)) return 0;
    return int(dev->info().maxInputReportSize);
}

int pidOf(const HidDeviceRef& dev) {
    if (!dev || !dev->info().has(HidProperty::productId)) return 0;
    return int(dev->info().productId);
}

}  // namespace Corsair

// The core gets a copy of time rather than a moved pointer because stats_ still reads the clock
// afterwards; time must not be null.
CorsairLink::CorsairLink(std::string tag, std::shared_ptr<LinkTime> time)
    : core_({.tag = std::move(tag),
             .time = time,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(只支持插线;先完全退出 iCUE)",
             .debt = &owed_},
            {.find = [this] { return findIface(); },
             .opened = [this](platform::HidHandle& h) { return onOpen(h); },
             .input = [this](std::span<const uint8_t> r) { input(r); },
             .gone = [this] { prev_.reset(); },
             .handBack = {},
             // Its own sender hands the keyboard back after its last frame.
             .quit = [this] { quit(); }}),
      owed_(core_.tag() + ".pendingBack"),
      stats_(time->now()),
      sender_(core_.tag() + ".send", {.frame = [this](const Frame& f) { push(f); },
                                      .idle =
                                          [this] {
                                              if (core_.takenOver() && core_.dev()) idle();
                                          },
                                      .handBack = [this] { doRelease(); }}) {}

CorsairLink::~CorsairLink() {
    shutDown();
}

void CorsairLink::shutDown() {
    sender_.stop();
}

void CorsairLink::push(const Frame& frame) {
    (void)core_.write([&] {
        const bool fresh = !core_.dev();
        if (!core_.ensureOpen()) return false;
        if (fresh) stats_.reset(time().now());
        if (!core_.takenOver()) {
            // start() can close the device itself through drop(), so dev() is checked as well. A
            // failed take-over gives the core a delay of 3 s, longer than the usual retryGap of 1
            // s.
            if (!start() || !core_.dev()) {
                core_.drop();
                core_.retryAfter(3.0);
                return false;
            }
            // With the last frame forgotten, the first one after a take-over is written even if
            // its bytes are the same as before.
            prev_.reset();
            // Only a keyboard under software control shows our frames.
            core_.setTakenOver(true);
            // Unlike the core's own flag, this one outlives drop(), which is how doRelease() knows
            // that a closed keyboard still needs its hand-back.
            tookOver_ = true;
        }
        std::vector<uint8_t> hw = hwFrame(frame);
        if (prev_ && *prev_ == hw) {
            stats_.skipped();
            // A still picture writes nothing, so the keep-alive gets its turn here; the K100 sends
            // it once lastSent_ is more than 50 s old.
            idle();
            stat();
            return true;
        }
        const double t0 = time().now();
        if (!pushFrame(hw)) {
            stat();  // the same content is tried again with the next frame
            return false;
        }
        prev_ = std::move(hw);
        lastSent_ = time().now();
        // Seconds become milliseconds: a frame that took 0.012 s counts as 12.
        stats_.sent((lastSent_ - t0) * 1000);
        stat();
        return true;
    });
}

// A debt that cannot be kept is only logged, and the take-over goes on.
void CorsairLink::keepOwed(const std::vector<OwedReport>& reports) const {
    if (!OwedReports::keep(owed_, reports)) log("交还要写的包太长,记不下(下次启动没法补写)");
}

bool CorsairLink::payOwed(const OwedReports::Allowed& allowed) {
    return lastRun_.pay(core_.dev(), owed_, allowed, time(), kOwedGap,
                        [this](const std::string& line) { log(line); });
}

void CorsairLink::doRelease() {
    // A failed frame closed the interface of a keyboard that still shows
    // ours: it is opened again for the hand-back.
    const bool owing = core_.takenOver() || tookOver_;
    if (owing && !core_.dev()) (void)core_.openNow();
    if (owing && core_.dev()) {
        const bool back = stop();
        log(back ? "停止:已交还键盘自带灯效"
                 : "停止:交还键盘自带灯效没成功,没写完的下次启动时再交还");
        // Written in full: nothing is owed any more. Otherwise it stays for
        // the next start.
        if (back) {
            owed_.clear();
            // After a failed stop() the flag stays set, so a later release in this run opens the
            // keyboard and tries again.
            tookOver_ = false;
        }
    }
    core_.drop();
}

void CorsairLink::stat() {
    const double now = time().now();
    if (!stats_.due(now)) return;
    if (const std::string line = stats_.line(now, stExtra_); !line.empty()) log(line);
    // The K100 sets this text anew with each complete frame; clearing it keeps old error counts
    // out of the next line when no frame was written in between.
    stExtra_.clear();
}

}  // namespace ovik
