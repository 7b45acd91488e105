#include "drivers/qmk/signalrgb_link.h"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "boards/hid_find.h"
#include "boards/strip_bright.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/reply_queue.h"
#include "drivers/common/text_format.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"

namespace ovik {

using platform::HidDeviceRef;
using platform::HidReportType;
using platform::HidResult;

namespace {

platform::HidMatch rawHid(int vid, int pid) {
    return {.vendorId = uint32_t(vid),
            .productId = uint32_t(pid),
            .primaryUsagePage = SignalRGB::usagePage,
            .primaryUsage = SignalRGB::usage};
}

}  // namespace

SignalRGBLink::SignalRGBLink(Options options, std::shared_ptr<LinkTime> time)
    : o_(std::move(options)),
      time_(std::move(time)),
      layout_(SignalRGB::Layout::make(o_.keys, o_.ledCount, o_.side, o_.stripStart, o_.sideGroups,
                                      o_.sideX)),
      stripPrefix_("lights." + o_.tag + "."),
      core_({.tag = o_.tag,
             .time = time_,
             .retryGap = kOpenGap,
             .openFail = "找不到 / 打不开 Raw HID 接口(要用有线连接)",
             .debt = &debt_},
            {.find = [this] { return pick(); },
             .opened = [this](platform::HidHandle&) { return opened(); },
             .input = latestReply(reply_, *time_),
             .gone =
                 [this] {
                     // A refusal keeps its state through the drop that follows.
                     if (state_ != State::refused) setState(State::closed);
                 },
             .handBack = [this](platform::HidHandle& dev) { handBackAtQuit(dev); },
             // Streaming may outlive a run that ended without its quit: the
             // quit tells a keyboard that is there to leave it whether or
             // not this run streamed.
             .owed = [this] { return !HidFind::devices(rawHid(o_.vid, o_.pid)).empty(); }}) {
    reply_.reserve(SignalRGB::inputSize);
    out_.reserve(3 * size_t(std::max<int64_t>(o_.ledCount, 1)));
    prev_.reserve(out_.capacity());
}

SignalRGBLink::~SignalRGBLink() {
    // Not once the quit has begun: its hand-back is the last word.
    (void)core_.write([this] {
        if (platform::HidHandle* dev = core_.dev(); dev && state_ == State::streaming) {
            const SignalRGB::Report r = SignalRGB::padded(std::array{SignalRGB::leaveStream});
            if (dev->setReport(HidReportType::output, 0, r) == HidResult::ok) debt_.clear();
        }
        core_.drop();
        return true;
    });
}

void SignalRGBLink::log(const std::string& text) const {
    core_.log(text);
}

void SignalRGBLink::setState(State s) {
    state_ = s;
    core_.setConnected(s == State::open || s == State::streaming);
}

bool SignalRGBLink::put(std::span<const uint8_t> report) {
    platform::HidHandle* dev = core_.dev();
    if (!dev) return false;
    const HidResult r = dev->setReport(HidReportType::output, 0, report);
    if (r == HidResult::ok) return true;
    core_.sendFailed(r);
    return false;
}

bool SignalRGBLink::write(std::span<const uint8_t> command) {
    if (!core_.dev()) return false;
    if (!SignalRGB::allowed(command)) {
        log("白名单拦下一条命令,不发:" + HexDump::hex(command, 8));
        return false;
    }
    return put(SignalRGB::padded(command));
}

std::optional<std::vector<uint8_t>> SignalRGBLink::req(uint8_t command) {
    reply_.clear();
    if (!write(std::array{command})) return std::nullopt;
    const double deadline = time_->now() + kReplyWait;
    while (time_->now() < deadline) {
        time_->runLoop(kReplySlice);
        if (!reply_.empty() && reply_[0] == command) return reply_;
    }
    return std::nullopt;
}

HidDeviceRef SignalRGBLink::pick() {
    const auto found = HidFind::devices(rawHid(o_.vid, o_.pid));
    picked_ = nullptr;
    for (const auto& d : found) {
        if (!o_.slow || !o_.slow(d)) {
            picked_ = d;
            break;
        }
    }
    if (!picked_ && !found.empty()) picked_ = found.front();
    return picked_;
}

bool SignalRGBLink::opened() {
    reply_.clear();
    // Opened by the quit only to hand the keyboard back: nothing is asked.
    if (core_.quitting()) return true;
    // The last run left the keyboard streaming: it gets its own effect back
    // before anything is asked. Later opens of this run find only what this
    // link keeps itself.
    if (!debtChecked_) {
        if (!payDebt()) return false;
        debtChecked_ = true;
    }
    isSlow_ = o_.slow && o_.slow(picked_);
    if (isSlow_) log("走 2.4G 接收器:每秒最多 10 帧");

    const auto version = req(SignalRGB::protocolVersion);
    if (const auto v = version ? SignalRGB::versionOf(*version) : std::nullopt) {
        log(format("SignalRGB 协议 %d.%d.%d", v->major, v->minor, v->patch));
    } else {
        log("键盘没有回应 SignalRGB 版本查询,固件可能不支持实时灯效");
    }
    std::optional<int> count;
    if (version && SignalRGB::isProtocol10(*version)) {
        if (const auto reply = req(SignalRGB::ledCount)) {
            count = SignalRGB::ledCountOf(*reply);
            if (count) log("固件报告灯数 " + std::to_string(*count));
        }
    }
    if (o_.strict && !(count && *count == o_.ledCount)) {
        log("不是 Ovik 的 SignalRGB 固件(原厂固件),不发颜色");
        setState(State::refused);
        core_.retryAfter(kRefusedGap);
        return false;
    }
    if (!core_.dev()) {
        // Gone while it was being asked (removed, or a write failed).
        return false;
    }
    setState(State::open);
    prev_.clear();
    return true;
}

double SignalRGBLink::powerCap() {
    const auto& store = platform::settings();
    const uint64_t gen = store.generation();
    if (gen != capGeneration_) {
        capGeneration_ = gen;
        const double v = store.number(kPowerCapKey, kPowerCapDefault);
        // A cap is a share of full power: kept between none and all of it.
        cap_ = std::isnan(v) ? kPowerCapDefault : std::clamp(v, 0.0, 1.0);
    }
    return cap_;
}

bool SignalRGBLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool SignalRGBLink::sendFrame(const Frame& frame) {
    if (o_.ledCount > int64_t(SignalRGB::maxLeds)) {
        if (!loggedTooMany_) {
            loggedTooMany_ = true;
            log("灯数 " + std::to_string(o_.ledCount) + " 超出协议能寻址的 261 颗,不发颜色");
        }
        return false;
    }
    if (!core_.ensureOpen()) return false;
    if (state_ != State::streaming) {
        // Kept before the switch, so that a hand-back cut short from here on
        // is finished at the next start.
        (void)OwedReports::keep(debt_, {SignalRGB::handBackReport()});
        if (!write(std::array{SignalRGB::enterStream})) return false;
        setState(State::streaming);
        log("进入 SignalRGB 模式");
    }

    double now = time_->now();
    if (isSlow_) {
        if (now - lastFrame_ < kSlowFrameGap) return true;
        lastFrame_ = now;
    }

    SignalRGB::fillLeds(frame, layout_, out_);
    if (o_.side) {
        StripBright::apply(std::span<uint8_t>(out_), o_.stripStart,
                           std::max(o_.stripStart, o_.ledCount), stripPrefix_);
    }
    const size_t leds = SignalRGB::ledsToSend(layout_, isSlow_);
    if (o_.tag == "nut108") {
        const double cap = powerCap();
        if (const auto factor = SignalRGB::capPower(out_, leds, cap); factor && !loggedCap_) {
            loggedCap_ = true;
            log(format("总功率上限 %.2f:整帧超了就等比例压暗(防电流音),这次压到 %.0f%%", cap,
                       *factor * 100));
        }
    }

    bool full = false;
    now = time_->now();
    if (now - lastFull_ > kFullEvery) {
        lastFull_ = now;
        full = true;
    }
    const bool comparable = prev_.size() == out_.size();
    for (size_t c = 0; c < leds; c += SignalRGB::ledsPerPacket) {
        const size_t n = std::min(SignalRGB::ledsPerPacket, leds - c);
        const auto from = out_.begin() + std::ptrdiff_t(3 * c);
        const auto to = from + std::ptrdiff_t(3 * n);
        if (!full && comparable && std::equal(from, to, prev_.begin() + std::ptrdiff_t(3 * c)))
            continue;
        if (!core_.dev()) return false;
        // Once the quit began the rest of the frame is left out: on a slow
        // link a whole frame may take longer than the quit waits for it,
        // and the hand-back should follow the packet on its way.
        if (core_.quitting()) return false;
        if (!write(SignalRGB::colourPacket(c, std::span<const uint8_t>(&*from, 3 * n))))
            return false;
        if (isSlow_) time_->sleep(kSlowPacketPause);
    }
    prev_ = out_;
    time_->runLoop(0);
    if (const auto status = SignalRGB::colourError(reply_)) {
        log("键盘报错 " + std::to_string(*status) + "(灯号越界或个数太多)");
        reply_.clear();
    }
    return true;
}

void SignalRGBLink::release() {
    (void)core_.write([this] {
        handBackNow();
        return true;
    });
}

void SignalRGBLink::handBackNow() {
    if (state_ != State::streaming || !core_.dev()) return;
    // Gone out: nothing is owed any more.
    if (write(std::array{SignalRGB::leaveStream})) debt_.clear();
    if (core_.dev()) setState(State::open);
    log("已切回键盘自带灯效");
}

void SignalRGBLink::handBackAtQuit(platform::HidHandle& dev) {
    const OwedReport back = SignalRGB::handBackReport();
    const HidResult r = dev.setReport(back.type, back.id, back.bytes);
    if (r == HidResult::ok) {
        debt_.clear();
    } else if (debt_.stored()) {
        // Kept on disk for the next start.
        log("退出 Ovik:切回键盘自带灯效(26)没发出去 " + ioFailText(r) + ",下次启动再发");
    }
}

HidDeviceRef SignalRGBLink::first(int vid, int pid) {
    const auto found = HidFind::devices(rawHid(vid, pid));
    return found.empty() ? nullptr : found.front();
}

bool SignalRGBLink::payDebt() {
    if (!debt_.present()) return true;
    const ExchangeTurns::Turn turn = debt_.turn();
    // The launch is writing it back just now: a later open takes over.
    if (!turn || !core_.dev()) return false;
    return OwedReports::pay(*core_.dev(), debt_, SignalRGB::owedReport, *time_, kOwedGap,
                            [this](const std::string& line) { log(line); });
}

}  // namespace ovik
