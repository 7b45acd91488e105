/*
 * Drives a GTS68 keyboard by putting it under external control, sending the colour packets that
 * changed, and giving control back at the end. The link core owns the open device and calls back
 * into this class when it opens, goes away or must be handed back. Control packets and colour
 * packets alike go through req(), except the core's own hand-back. The 6B that ends external
 * control is recorded as owed before the 6A that starts it, so an interrupted run can be made good
 * later.
 */
#include "drivers/gts68/gts68_link.h"

#include <algorithm>
#include <cmath>

#include "drivers/common/io_fail.h"
#include "drivers/common/reply_queue.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"
#include "platform/threads/run_loop.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace GTS68 {

// The usage page and usage pick the lighting interface among those the keyboard offers. With
// several matches the first is taken.
platform::HidDeviceRef iface(int pid) {
    const auto found = HidFind::devices({.vendorId = uint32_t(vid),
                                         .productId = uint32_t(pid),
                                         .primaryUsagePage = 0xFF60,
                                         .primaryUsage = 0x61});
    return found.empty() ? nullptr : found.front();
}

}  // namespace GTS68

GTS68Link::GTS68Link(int pid, std::string tag, std::shared_ptr<LinkTime> time)
    : pid_(pid),
      tag_(std::move(tag)),
      time_(std::move(time)),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 2.0,
             .openFail = "找不到 / 打不开灯光接口(" + format("36F9:%04X", unsigned(pid_)) +
                         " 0xFF60 / 0x61,要插线)",
             .debt = &owed_},
            {.find = [this] { return GTS68::iface(pid_); },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .input = latestReply(reply_, *time_),
             .gone =
                 [this] {
                     // A keyboard that comes back has to be put under external control again and
                     // needs a whole frame. What is owed is left alone, as losing the device does
                     // not pay it.
                     started_ = false;
                     prev_.clear();
                 },
             .handBack =
                 [this](platform::HidHandle& dev) {
                     if (dev.setReport(HidReportType::output, 0, GTS68::control(false)) ==
                         HidResult::ok) {
                         owed_.clear();
                         owes_ = false;
                     } else {
                         // The record of the owed 6B is kept here, and the next launch uses it.
                         log("退出 Ovik:6B 没写进去,下次启动时再恢复原灯效");
                     }
                 },
             // Put under external control and not yet out of it, even when a
             // failed frame closed the interface since.
             .owed = [this] { return owes_; }}) {}

GTS68Link::~GTS68Link() = default;

// Three outcomes: true when the echo came, false when the packet was written but no echo came in
// time, and none when it was refused or not written. Callers treat only none as a failure.
std::optional<bool> GTS68Link::req(std::span<const uint8_t> r, double wait) {
    if (!GTS68::allowed(r)) {
        log("拦下不在白名单的包 " + HexDump::hex(r, 4));
        return std::nullopt;
    }
    if (!core_.dev()) return std::nullopt;
    // Emptied before the write, so a reply left from an earlier packet cannot pass for this one's
    // echo.
    reply_.clear();
    const HidResult res = core_.dev()->setReport(HidReportType::output, 0, r);
    if (res != HidResult::ok) {
        core_.sendFailed(res);
        return std::nullopt;
    }
    const double deadline = time_->now() + wait;
    for (;;) {
        // Looked at before the deadline, so an echo that arrives during the last turn of the run
        // loop still counts.
        if (GTS68::echoes(r, reply_)) return true;
        const double now = time_->now();
        // The device is checked again in each round, because it can go away while the run loop
        // turns.
        if (now >= deadline || !core_.dev()) return false;
        time_->runLoop(std::min(0.001, deadline - now));
    }
}

// Runs each time the interface opens. It leaves owes_ untouched, since a reopened keyboard may
// still be under external control from before.
bool GTS68Link::setUp() {
    core_.setConnected(true);
    started_ = false;
    prev_.clear();
    timeouts_ = 0;
    stats_.reset(time_->now());
    return true;
}

bool GTS68Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool GTS68Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    if (!started_) {
        // The last run left the keyboard under external control: it leaves
        // first, and the 6B is owed from here on.
        if (!payOwed()) return false;
        const auto out = GTS68::control(false);
        (void)OwedReports::keep(owed_, {{.bytes = {out.begin(), out.end()}}});
        // Both the record and the flag are set before the 6A goes out. If the write fails or the
        // program stops right after it, the way back is already noted.
        owes_ = true;
        const auto in = GTS68::control(true);
        const auto echoed = req(in, 0.3);
        // started_ is still false here, so the next frame goes through the whole entry again.
        if (!echoed) return false;
        if (!*echoed) log("6A(进入外部控制)没收到回显,照样往下发");
        started_ = true;
        core_.setTakenOver(true);
        prev_.clear();
        log("已进入外部控制模式(6A);5F HSV 每包 9 颗 × 16 包,每包等回显;停止发 6B 恢复");
    }
    const double now = time_->now();
    // A frame that comes too early is dropped and reported as sent. prev_ is unchanged, so a later
    // frame still sends every packet that differs from the last one written.
    if (now - lastSend_ < minGap) return true;
    lastSend_ = now;
    const auto pkts = GTS68::packets(frame);
    // The whole frame goes out after fullEvery, and also when prev_ is empty, as it is after
    // entering control or losing the device. Otherwise only changed packets are written: if one of
    // 16 differs, one is sent.
    const bool full = now - lastFull_ > fullEvery || prev_.size() != pkts.size();
    const double t0 = time_->now();
    for (size_t i = 0; i < pkts.size(); ++i) {
        if (!full && pkts[i] == prev_[i]) continue;
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) {
            // What the keyboard shows is no longer known: the next frame
            // goes out whole.
            prev_.clear();
            return false;
        }
        ++statPk_;
        // The short wait bounds a frame without echoes: 16 such packets take about 16 * 0.06 =
        // 0.96 s.
        const auto echoed = req(pkts[i], 0.06);
        if (!echoed) return false;
        if (!*echoed) {
            // A missing echo does not stop the frame. The count runs on until the interface is
            // opened again, and the log gets the 1st, 200th, 400th and so on.
            ++timeouts_;
            if (timeouts_ == 1 || timeouts_ % 200 == 0)
                log("5F 没收到回显(累计 " + std::to_string(timeouts_) + " 次)");
        }
    }
    // Packets without an echo count as shown too; the next whole frame repeats them.
    prev_ = pkts;
    if (full) lastFull_ = now;
    const double ms = (time_->now() - t0) * 1000;
    statMax_ = std::max(statMax_, ms);
    if (const auto w = stats_.sent(now, ms)) {
        log(format("10 秒统计:%d 帧 %d 包,每帧发送平均 %.1fms、最长 %.1fms,没回显累计 %d 次",
                   w->frames, statPk_, w->avgMs(), statMax_, timeouts_));
        // These two cover one statistics window and restart with it, unlike the running timeout
        // count.
        statPk_ = 0;
        statMax_ = 0;
    }
    return true;
}

void GTS68Link::release() {
    (void)core_.write([this] {
        // Without external control or an open device there is nothing to write now, and a 6B still
        // owed stays recorded.
        if (!started_ || !core_.dev()) return true;
        const auto out = GTS68::control(false);
        // Written (echoed or not): nothing is owed any more.
        if (req(out, 0.3)) {
            // Reached for a missing echo as well, because the condition tests whether req() has a
            // value, not what the value is.
            owed_.clear();
            owes_ = false;
        }
        started_ = false;
        core_.setTakenOver(false);
        prev_.clear();
        log("已发 6B,恢复原灯效");
        return true;
    });
}

// Needs an open device, so ensureOpen() must have succeeded first. Only a finished payment lets
// the frame go on; in the other cases the next frame tries again.
bool GTS68Link::payOwed() {
    // While the launch writes it back the next frame takes over; a write
    // that failed drops the keyboard.
    const OwedReports::FirstPay paid = OwedReports::payFirst(
        *core_.dev(), owed_, owedAllowed, *time_, 0, [this](const std::string& l) { log(l); });
    if (paid == OwedReports::FirstPay::failed) core_.drop();
    return paid == OwedReports::FirstPay::done;
}

// Accepts nothing but the exact 6B output report on id 0. The four-iterator std::equal compares
// the lengths too, so a shortened or extended record is refused.
bool GTS68Link::owedAllowed(const OwedReport& r) {
    const auto back = GTS68::control(false);
    return r.type == HidReportType::output && r.id == 0 &&
           std::equal(r.bytes.begin(), r.bytes.end(), back.begin(), back.end());
}

// Describes the same debt for the program start, when no link exists yet. It uses the same check
// as payOwed(), and the key is the model's id plus a suffix, so the models keep separate records.
OwedReports::Launch GTS68Link::owedLaunch(const GTS68::Model& model) {
    const int pid = model.pid;
    return {.key = std::string(model.id) + ".pendingBack",
            .tag = model.id,
            .find = [pid] { return GTS68::iface(pid); },
            .allowed = owedAllowed,
            .gap = 0};
}

}  // namespace ovik
