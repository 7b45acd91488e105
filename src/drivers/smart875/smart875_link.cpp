#include "drivers/smart875/smart875_link.h"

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

namespace Smart875Via {

namespace {
std::atomic<double> gNoteUntil{0};
}  // namespace

double noteUntil() {
    return gNoteUntil.load(std::memory_order_acquire);
}

void setNoteUntil(double t) {
    gNoteUntil.store(t, std::memory_order_release);
}

platform::HidDeviceRef iface(int pid) {
    const auto found = HidFind::devices({.vendorId = uint32_t(vid),
                                         .productId = uint32_t(pid),
                                         .primaryUsagePage = 0xFF60,
                                         .primaryUsage = 0x61});
    return found.empty() ? nullptr : found.front();
}

}  // namespace Smart875Via

Smart875ViaLink::Smart875ViaLink(int pid, const KeySlots& keys, std::string tag,
                                 std::shared_ptr<LinkTime> time)
    : pid_(pid),
      tag_(std::move(tag)),
      time_(std::move(time)),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 2.0,
             .openFail = "找不到 / 打不开 VIA 接口(要插线,拨到 CABLE 档)",
             .debt = &debt_},
            {.find = [this] { return Smart875Via::iface(pid_); },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .input = latestReply(reply_, *time_),
             .gone =
                 [this] {
                     solid_.store(false, std::memory_order_release);
                     sentHS_.reset();
                     sentV_.reset();
                 },
             .handBack = [this](platform::HidHandle& dev) { handBack(dev); },
             // Switched to Solid and not yet written back, even when a
             // failed write closed the interface since.
             .owed = [this] { return owes_; }}) {
    for (const KeySlot& k : keys) slots_.push_back(k.slot);
}

Smart875ViaLink::~Smart875ViaLink() = default;

bool Smart875ViaLink::write(std::span<const uint8_t> r) {
    if (!Smart875Via::allowed(r)) {
        log("拦下不在白名单的包 " + HexDump::hex(r, 3));
        return false;
    }
    if (!core_.dev()) return false;
    const HidResult res = core_.dev()->setReport(HidReportType::output, 0, Smart875Via::padded(r));
    if (res != HidResult::ok) {
        core_.sendFailed(res);
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> Smart875ViaLink::req(std::vector<uint8_t> r) {
    reply_.clear();
    if (!write(r)) return std::nullopt;
    const double deadline = time_->now() + 0.25;
    for (;;) {
        const auto& got = reply_;
        if (got.size() >= r.size() &&
            (std::equal(r.begin(), r.end(), got.begin()) || (r[0] == 0x01 && got[0] == 0x01)))
            return got;
        const double now = time_->now();
        if (now >= deadline || !core_.dev()) return std::nullopt;
        time_->runLoop(std::min(0.005, deadline - now));
    }
}

bool Smart875ViaLink::setUp() {
    // Opened again by the quit only to write the lighting back: nothing is
    // read.
    if (core_.quitting()) return true;
    // The last run left the keyboard in our Solid: its own lighting goes
    // back first, or the take-over would read ours as its own.
    const bool first = [this] {
        std::lock_guard lock(origMu_);
        return !orig_.has_value();
    }();
    if (first && !payDebt()) return false;
    if (const auto v = req({0x01}); v && v->size() >= 3) {
        log("VIA 协议版本 " + std::to_string(((*v)[1] << 8) | (*v)[2]));
    } else {
        log("没有回应 VIA 协议版本查询");
    }
    const auto effect = req({0x08, 0x03, 0x02});
    const auto bright = effect && effect->size() >= 4 ? req({0x08, 0x03, 0x01}) : std::nullopt;
    const auto colour = bright && bright->size() >= 4 ? req({0x08, 0x03, 0x04}) : std::nullopt;
    if (!colour || colour->size() < 5) {
        log("读不到原灯效(08 03 xx 没回),不接管");
        return false;
    }
    const auto speedReply = req({0x08, 0x03, 0x03});
    const uint8_t speed = speedReply && speedReply->size() >= 4 ? (*speedReply)[3] : 0;
    const Orig read{(*effect)[3], (*bright)[3], speed, (*colour)[3], (*colour)[4]};
    {
        std::lock_guard lock(origMu_);
        // On Solid after we switched it there and wrote nothing back (or
        // where its own effect was another): the colour and brightness read
        // are ours.
        if (orig_ && read.effect == 1 && (orig_->effect != 1 || owes_)) {
            log("键盘还在 Solid,沿用上次读到的原灯效");
        } else {
            orig_ = read;
        }
    }
    log("原灯效 效果 " + std::to_string(read.effect) + " 亮度 " + std::to_string(read.bright) +
        " 速度 " + std::to_string(read.speed) + " 颜色 h" + std::to_string(read.h) + " s" +
        std::to_string(read.s));
    core_.setConnected(true);
    solid_.store(false, std::memory_order_release);
    sentHS_.reset();
    sentV_.reset();
    return true;
}

bool Smart875ViaLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Smart875ViaLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    const double now = time_->now();
    if (now - lastSend_ < 1.0 / 18) return true;
    const auto hsv = mixer_.mix(frame, slots_);
    if (!solid_.load(std::memory_order_acquire)) {
        static const uint8_t toSolid[] = {0x07, 0x03, 0x02, 0x01};
        // Kept before the switch, so that a hand-back cut short anywhere
        // from here on is finished at the next start.
        const std::optional<Orig> o = [this] {
            std::lock_guard lock(origMu_);
            return orig_;
        }();
        if (o) owes_ = OwedReports::keep(debt_, owedReports(*o));
        if (!write(toSolid)) return false;
        solid_.store(true, std::memory_order_release);
        core_.setTakenOver(true);
        Smart875Via::setNoteUntil(now + 8);
        log("切到 Solid(只改内存)");
    }
    bool wrote = false;
    // Once the quit began the rest of the frame stays out, as after a failed
    // write: only the hand-back writes after the report on its way.
    if (core_.quitting()) return false;
    if (!sentHS_ || *sentHS_ != std::pair(hsv.h, hsv.s)) {
        const uint8_t r[] = {0x07, 0x03, 0x04, hsv.h, hsv.s};
        if (!write(r)) return false;
        sentHS_ = std::pair(hsv.h, hsv.s);
        wrote = true;
    }
    if (core_.quitting()) return false;
    if (!sentV_ || *sentV_ != hsv.v) {
        const uint8_t r[] = {0x07, 0x03, 0x01, hsv.v};
        if (!write(r)) return false;
        sentV_ = hsv.v;
        wrote = true;
    }
    if (wrote) lastSend_ = now;
    time_->runLoop(0);
    return true;
}

void Smart875ViaLink::release() {
    (void)core_.write([this] {
        Smart875Via::setNoteUntil(0);
        std::optional<Orig> o;
        {
            std::lock_guard lock(origMu_);
            o = orig_;
        }
        if (!solid_.load(std::memory_order_acquire) || !core_.dev() || !o) return true;
        const uint8_t hs[] = {0x07, 0x03, 0x04, o->h, o->s};
        const uint8_t v[] = {0x07, 0x03, 0x01, o->bright};
        const uint8_t e[] = {0x07, 0x03, 0x02, o->effect};
        // Written in full: nothing is owed any more.
        if (write(hs) && write(v) && write(e)) {
            debt_.clear();
            owes_ = false;
        }
        solid_.store(false, std::memory_order_release);
        core_.setTakenOver(false);
        sentHS_.reset();
        sentV_.reset();
        mixer_.reset();
        log("已写回原灯效");
        return true;
    });
}

void Smart875ViaLink::handBack(platform::HidHandle& dev) {
    std::optional<Orig> o;
    {
        std::lock_guard lock(origMu_);
        o = orig_;
    }
    if ((!solid_.load(std::memory_order_acquire) && !owes_) || !o) return;
    const std::vector<uint8_t> writes[] = {{0x07, 0x03, 0x04, o->h, o->s},
                                           {0x07, 0x03, 0x01, o->bright},
                                           {0x07, 0x03, 0x02, o->effect}};
    // A keyboard that stopped taking reports gets no more of them: what it
    // is still owed stays kept for the next start.
    for (const auto& w : writes) {
        if (!Smart875Via::allowed(w)) return;
        const HidResult r = dev.setReport(HidReportType::output, 0, Smart875Via::padded(w));
        if (r != HidResult::ok) {
            log("退出 Ovik:写回原灯效失败 " + ioFailText(r) + ",下次启动再写回");
            return;
        }
    }
    debt_.clear();
    owes_ = false;
}

std::vector<OwedReport> Smart875ViaLink::owedReports(const Orig& o) {
    std::vector<OwedReport> out;
    for (const std::vector<uint8_t>& w : {std::vector<uint8_t>{0x07, 0x03, 0x04, o.h, o.s},
                                          std::vector<uint8_t>{0x07, 0x03, 0x01, o.bright},
                                          std::vector<uint8_t>{0x07, 0x03, 0x02, o.effect}})
        out.push_back({.type = HidReportType::output, .id = 0, .bytes = Smart875Via::padded(w)});
    return out;
}

bool Smart875ViaLink::payDebt() {
    if (!debt_.present()) return true;
    const ExchangeTurns::Turn turn = debt_.turn();
    // The launch is writing it back just now: a later open takes over.
    if (!turn || !core_.dev()) return false;
    return OwedReports::pay(*core_.dev(), debt_, Smart875Via::owedReport, *time_, kOwedGap,
                            [this](const std::string& line) { log(line); });
}

}  // namespace ovik
