#include "drivers/asus/asus_tx75_link.h"

#include <algorithm>

#include "drivers/asus/asus_aura_link.h"
#include "drivers/common/io_fail.h"
#include "log/lights_log.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace Tx75 {

platform::HidDeviceRef iface() {
    return AuraKb::iface(pid);
}

}  // namespace Tx75

Tx75Link::Tx75Link(std::string tag, const std::vector<int>& lights,
                   const std::vector<std::pair<int64_t, int64_t>>& extra,
                   std::shared_ptr<LinkTime> time)
    : tag_(std::move(tag)),
      time_(std::move(time)),
      rate_(time_->now()),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(FF00 / 1;先关 Gear Link 网页、退出 Armoury Crate)",
             .debt = &owed_},
            {.find = [] { return Tx75::iface(); },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .gone = [this] { swOn_ = false; },
             .handBack = [this](platform::HidHandle& dev) { handBack(dev); },
             // Switched into software mode and not yet back, even when a
             // failed frame closed the interface since.
             .owed = [this] { return owes_; }}) {
    const auto& ok = Tx75::ledSet();
    std::set<int> all;
    for (const auto& [led, owner] : extra) {
        if (led < 0 || led > 255 || !ok.count(int(led))) continue;
        extra_.emplace(int(led), int(owner));  // the first pair for an LED wins
        all.insert(int(led));
    }
    for (int s : lights) {
        if (ok.count(s)) all.insert(s);
    }
    lights_.assign(all.begin(), all.end());
}

Tx75Link::~Tx75Link() {
    // A link dropped while it still holds the keyboard in software mode
    // gives it back rather than leave it dark on its last frame.
    (void)core_.write([this] {
        if (core_.dev()) handBack(*core_.dev());
        core_.drop();
        return true;
    });
}

bool Tx75Link::setUp(platform::HidHandle& dev) {
    // Opened again by the quit only to switch back: nothing else is written.
    if (core_.quitting()) return true;
    const double now = time_->now();
    // The last run left the keyboard in software mode: it switches back
    // first, and the switch back is owed from here on.
    switch (OwedReports::payFirst(dev, owed_, owedAllowed, *time_, 0,
                                  [this](const std::string& l) { log(l); })) {
        case OwedReports::FirstPay::done:
            break;
        case OwedReports::FirstPay::later:
            // The launch is switching it back just now: the next attempt opens.
            return false;
        case OwedReports::FirstPay::failed:
            core_.retryAfter(10.0);
            return false;
    }
    (void)OwedReports::keep(owed_, {{.bytes = Tx75::mode(false)}});
    owes_ = true;
    const auto on = Tx75::mode(true);
    const HidResult r = dev.setReport(HidReportType::output, 0, on);
    if (r != HidResult::ok) {
        core_.logSendFailed(r, ",10 秒后再试", "进软件控灯模式(74 01)");
        core_.retryAfter(10.0);
        return false;
    }
    swOn_ = true;
    time_->sleep(0.15);
    core_.setTakenOver(true);
    prev_.clear();
    rate_.reset(now);
    const size_t n = rawAll.load(std::memory_order_acquire) ? Tx75::leds().size() : lights_.size();
    log("灯光接口已连上(0B05:1D68 FF00 / 1),已进软件控灯模式(74 01),推色 C0 83,每帧 " +
        std::to_string(n) + " 颗灯、" + std::to_string((n + 14) / 15) + " 包,不等回包");
    return true;
}

bool Tx75Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Tx75Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen() || !core_.dev()) return false;
    static const std::map<int, int> none;
    const bool raw = rawAll.load(std::memory_order_acquire);
    const auto pkts =
        raw ? Tx75::packets(Tx75::leds(), frame, none) : Tx75::packets(lights_, frame, extra_);
    std::vector<uint8_t> all;
    for (const auto& p : pkts) all.insert(all.end(), p.begin(), p.end());
    const double now = time_->now();
    if (all == prev_ && now - lastSent_ < keepAlive) return true;
    for (size_t i = 0; i < pkts.size(); ++i) {
        if (!Tx75::allowed(pkts[i])) {
            log("白名单拦下一包,不发");
            return false;
        }
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        if (i > 0) time_->sleep(0.001);
        if (!core_.dev()) return false;  // unplugged during the gap
        const HidResult r = core_.dev()->setReport(HidReportType::output, 0, pkts[i]);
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

void Tx75Link::release() {
    (void)core_.write([this] {
        if (core_.dev()) handBack(*core_.dev());
        core_.drop();
        return true;
    });
}

void Tx75Link::handBack(platform::HidHandle& dev) {
    if (!swOn_ && !owes_) return;
    const auto off = Tx75::mode(false);
    const HidResult r = dev.setReport(HidReportType::output, 0, off);
    log(std::string("退出软件控灯模式(74 00)") +
        (r == HidResult::ok ? "" : " " + sendFailText(r)));
    // Otherwise it stays owed for the next start.
    if (r == HidResult::ok) {
        owed_.clear();
        owes_ = false;
    }
}

bool Tx75Link::owedAllowed(const OwedReport& r) {
    return r.type == HidReportType::output && r.id == 0 && r.bytes == Tx75::mode(false);
}

OwedReports::Launch Tx75Link::owedLaunch() {
    return {.key = std::string(Tx75::id) + ".pendingBack",
            .tag = Tx75::id,
            .find = [] { return Tx75::iface(); },
            .allowed = owedAllowed,
            .gap = 0};
}

}  // namespace ovik
