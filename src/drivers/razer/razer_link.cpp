#include "drivers/razer/razer_link.h"

#include <algorithm>

#include "drivers/common/io_fail.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidProperty;
using platform::HidReportType;
using platform::HidResult;

namespace RazerKb {

platform::HidDeviceRef iface() {
    std::vector<platform::HidDeviceRef> kept;
    for (const auto& d :
         HidFind::devices({.vendorId = uint32_t(vid), .productId = uint32_t(pid)})) {
        const auto& info = d->info();
        if (info.has(HidProperty::maxFeatureReportSize) && info.maxFeatureReportSize >= reportLen)
            kept.push_back(d);
    }
    for (const auto& d : kept) {
        if (d->info().interfaceNumber == 3) return d;
    }
    for (const auto& d : kept) {
        const auto& info = d->info();
        if (info.primaryUsagePage == 12 && info.primaryUsage == 1) return d;
        for (const auto& p : info.usagePairs) {
            if (p.page == 12 && p.usage == 1) return d;
        }
    }
    return kept.empty() ? nullptr : kept.front();
}

}  // namespace RazerKb

RazerKbLink::RazerKbLink(std::string tag, RazerKb::Extra extra, std::shared_ptr<LinkTime> time)
    : tag_(std::move(tag)),
      extra_(std::move(extra)),
      time_(std::move(time)),
      rate_(time_->now()),
      owed_(tag_ + ".pendingBack"),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(interface 3,90 字节 Feature)",
             // Answers are read back as feature reports; a lost keyboard
             // fails the next write.
             .inputInPlace = true,
             .debt = &owed_},
            {.find = [] { return RazerKb::iface(); },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .handBack = [this](platform::HidHandle&) { giveBack(); },
             // A failed frame closed the device of a keyboard that still
             // shows ours: the quit opens it again to write the effect back.
             .owed = [this] { return sentAny_ && restore_.has_value(); }}) {}

// Lets the keyboard go without writing anything.
RazerKbLink::~RazerKbLink() = default;

platform::HidResult RazerKbLink::set(std::span<const uint8_t> r) {
    if (!RazerKb::allowed(r)) {
        log("白名单拦下一包,不发");
        return platform::HidResult::notPermitted;
    }
    platform::HidHandle* dev = core_.dev();
    if (!dev) return platform::HidResult::notOpen;
    return dev->setReport(HidReportType::feature, 0, r);
}

std::optional<RazerKb::Report> RazerKbLink::ask(const RazerKb::Report& request) {
    if (set(request) != platform::HidResult::ok) return std::nullopt;
    for (int i = 0; i < 10; ++i) {
        time_->sleep(i == 0 ? 0.001 : 0.005);
        RazerKb::Report buf(RazerKb::reportLen, 0);
        platform::HidHandle* dev = core_.dev();
        if (!dev) return std::nullopt;
        const auto got = dev->getReport(HidReportType::feature, 0, buf);
        if (got.result == HidResult::ok && buf[6] == request[6] && buf[7] == request[7] &&
            buf[0] != 0x00 && buf[0] != 0x01)
            return buf;
    }
    return std::nullopt;
}

bool RazerKbLink::setUp() {
    const double now = time_->now();
    tid_ = 0x1F;
    std::string notes;
    static const uint8_t zeros[1] = {0};
    for (const uint8_t cand : {uint8_t(0x1F), uint8_t(0x3F)}) {
        const auto r =
            ask(RazerKb::packet(cand, 0x00, 0x82, 0x16, std::span<const uint8_t>(zeros, 0)));
        if (!notes.empty()) notes += ' ';
        notes += format("%02X→", unsigned(cand)) + (r ? format("%02X", unsigned((*r)[0])) : "没回");
        if (r && (*r)[0] == 0x02) {
            tid_ = cand;
            break;
        }
    }
    // The last run left the keyboard our colours: its effect goes back
    // before the take-over reads it.
    if (!payOwed()) return false;
    const uint8_t queryArgs[] = {0x01, 0x05};
    const auto q = ask(RazerKb::packet(tid_, 0x0F, 0x82, 0x0C, queryArgs));
    restore_ = q ? RazerKb::restorePacket(tid_, *q) : std::nullopt;
    core_.setConnected(true);
    prev_.clear();
    first_ = true;
    rate_.reset(now);
    const std::string stored =
        q ? HexDump::hex(std::span<const uint8_t>(*q).subspan(8, 12), 12) : std::string("—");
    log(format("灯光接口已连上(1532:%04X,90 字节 Feature),试 tid ", unsigned(RazerKb::pid)) +
        notes + format(",用 %02X;存储里的灯效 ", unsigned(tid_)) + stored + ",停止时" +
        (restore_ ? "用 NOSTORE 写回" : "不写回(拔插 USB 回原灯效)"));
    return true;
}

bool RazerKbLink::owedAllowed(const OwedReport& r) {
    const auto& b = r.bytes;
    return r.type == HidReportType::feature && r.id == 0 && RazerKb::allowed(b) && b[6] == 0x0F &&
           b[7] == 0x02 && b[8] == 0x00 && b[9] == 0x05 && b[10] != 8;
}

bool RazerKbLink::payOwed() {
    return lastRun_.pay(core_.dev(), owed_, &RazerKbLink::owedAllowed, *time_, 0,
                        [this](const std::string& line) { log(line); });
}

bool RazerKbLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool RazerKbLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    const auto reports = RazerKb::frame(tid_, frame, extra_);
    std::vector<uint8_t> all;
    for (const auto& r : reports) all.insert(all.end(), r.begin(), r.end());
    const double now = time_->now();
    if (all == prev_ && now - lastSent_ < keepAlive) return true;
    // Kept before the first frame of a take-over, so that a hand-back cut
    // short from here on is finished at the next start.
    if (!core_.takenOver() && restore_) {
        (void)OwedReports::keep(owed_,
                                {{.type = HidReportType::feature, .id = 0, .bytes = *restore_}});
    }
    std::vector<std::string> notes;
    for (const auto& r : reports) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many reports outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        const platform::HidResult rc = set(r);
        if (rc != platform::HidResult::ok) {
            core_.sendFailedRetryIn(rc, 3);
            return false;
        }
        if (first_ && !core_.quitting()) {
            RazerKb::Report buf(RazerKb::reportLen, 0);
            const auto got = core_.dev()->getReport(HidReportType::feature, 0, buf);
            notes.push_back(got.result == HidResult::ok ? format("%02X", unsigned(buf[0]))
                                                        : "没回");
        }
    }
    if (first_) {
        first_ = false;
        std::string rowsNote;
        for (size_t i = 0; i + 1 < notes.size(); ++i) rowsNote += (i ? " " : "") + notes[i];
        log("第一帧回包 status:行 " + rowsNote + ",生效 " + (notes.empty() ? "—" : notes.back()));
    }
    prev_ = std::move(all);
    lastSent_ = now;
    sentAny_ = true;
    core_.setTakenOver(true);
    if (auto line = rate_.sent(now)) log(*line);
    return true;
}

void RazerKbLink::release() {
    (void)core_.write([this] {
        if (core_.dev()) giveBack();
        core_.drop();
        sentAny_ = false;
        return true;
    });
}

void RazerKbLink::giveBack() {
    if (!sentAny_ || !restore_) return;
    const platform::HidResult rc = set(*restore_);
    if (rc == platform::HidResult::ok) owed_.clear();
    log(std::string("停止:NOSTORE 写回原灯效 ") +
        (rc == platform::HidResult::ok ? std::string("已发")
                                       : format("失败 %s", ioFailText(rc).c_str())));
}

}  // namespace ovik
