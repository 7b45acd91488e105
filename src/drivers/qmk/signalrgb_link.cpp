#include "drivers/qmk/signalrgb_link.h"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "drivers/common/io_fail.h"
#include "boards/hid_find.h"
#include "boards/lights_log.h"
#include "boards/strip_bright.h"
#include "drivers/aula/aula_text.h"
#include "drivers/common/hex_dump.h"
#include "platform/run_loop.h"
#include "platform/settings.h"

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
      stripPrefix_("lights." + o_.tag + ".") {
    reply_.reserve(SignalRGB::inputSize);
    out_.reserve(3 * size_t(std::max<int64_t>(o_.ledCount, 1)));
    prev_.reserve(out_.capacity());
    quit_ =
        QuitHandBack::enrol(o_.tag, fence_, [vid = o_.vid, pid = o_.pid] { handBack(vid, pid); });
}

SignalRGBLink::~SignalRGBLink() {
    quit_.reset();
    // Not once the quit has begun: its hand-back is the last word.
    if (const auto pass = fence_->enter(); pass && dev_ && state_ == State::streaming) {
        const SignalRGB::Report r = SignalRGB::padded(std::array{SignalRGB::leaveStream});
        (void)dev_->setReport(HidReportType::output, 0, r);
    }
    if (dev_) {
        dev_->unschedule();
        dev_->close();
    }
}

void SignalRGBLink::log(const std::string& text) const {
    LightsLog::write("[" + o_.tag + "] " + text);
}

void SignalRGBLink::setState(State s) {
    state_ = s;
    connected_.store(s == State::open || s == State::streaming, std::memory_order_release);
}

void SignalRGBLink::handBack(int vid, int pid) {
    const auto found = HIDFind::devices(rawHid(vid, pid));
    if (found.empty()) return;
    const platform::HidHandleRef h = platform::hidOpen(found.front());
    if (!h) return;
    const SignalRGB::Report r = SignalRGB::padded(std::array{SignalRGB::leaveStream});
    if (SignalRGB::allowed(r)) (void)h->setReport(HidReportType::output, 0, r);
    h->close();
}

void SignalRGBLink::drop() {
    if (dev_) {
        dev_->unschedule();
        dev_->close();
        dev_.reset();
    }
    setState(State::closed);
}

bool SignalRGBLink::put(std::span<const uint8_t> report) {
    if (!dev_) return false;
    const HidResult r = dev_->setReport(HidReportType::output, 0, report);
    if (r == HidResult::ok) return true;
    log(aula::format("发送失败 %s,断开重连", ioFailText(r).c_str()));
    drop();
    return false;
}

bool SignalRGBLink::write(std::span<const uint8_t> command) {
    if (!dev_) return false;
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

bool SignalRGBLink::ensureOpen() {
    if (dev_) return true;
    const double now = time_->now();
    if (now - rejectedAt_ <= kRefusedGap) return false;
    if (now - lastTry_ <= kOpenGap) return false;
    lastTry_ = now;

    const auto found = HIDFind::devices(rawHid(o_.vid, o_.pid));
    HidDeviceRef pick;
    for (const auto& d : found) {
        if (!o_.slow || !o_.slow(d)) {
            pick = d;
            break;
        }
    }
    if (!pick && !found.empty()) pick = found.front();
    platform::HidHandleRef h = pick ? platform::hidOpen(pick) : nullptr;
    if (!h) {
        if (connected() || !loggedFail_) {
            log("找不到 / 打不开 Raw HID 接口(要用有线连接)");
            loggedFail_ = true;
        }
        setState(state_ == State::refused ? State::refused : State::closed);
        return false;
    }

    dev_ = std::move(h);
    isSlow_ = o_.slow && o_.slow(pick);
    if (isSlow_) log("走 2.4G 接收器:每秒最多 10 帧");
    dev_->setInputCallback([this](uint8_t, std::span<const uint8_t> report) {
        reply_.assign(report.begin(), report.end());
        time_->wake();
    });
    dev_->setRemovalCallback([this] {
        if (dev_) dev_->close();
        dev_.reset();
        setState(State::closed);
    });
    dev_->schedule(platform::RunLoop::current());

    const auto version = req(SignalRGB::protocolVersion);
    if (const auto v = version ? SignalRGB::versionOf(*version) : std::nullopt) {
        log(aula::format("SignalRGB 协议 %d.%d.%d", v->major, v->minor, v->patch));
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
        rejectedAt_ = time_->now();
        drop();
        setState(State::refused);
        return false;
    }
    if (!dev_) {
        // Gone while it was being asked (removed, or a write failed).
        return false;
    }
    setState(State::open);
    loggedFail_ = false;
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
    return fence_->pass([&] { return sendFrame(frame); });
}

bool SignalRGBLink::sendFrame(const Frame& frame) {
    if (o_.ledCount > int64_t(SignalRGB::maxLeds)) {
        if (!loggedTooMany_) {
            loggedTooMany_ = true;
            log("灯数 " + std::to_string(o_.ledCount) + " 超出协议能寻址的 261 颗,不发颜色");
        }
        return false;
    }
    if (!ensureOpen()) return false;
    if (state_ != State::streaming) {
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
            log(aula::format("总功率上限 %.2f:整帧超了就等比例压暗(防电流音),这次压到 %.0f%%", cap,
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
        if (!dev_) return false;
        // Once the quit began the rest of the frame is left out: on a slow
        // link a whole frame may take longer than the quit waits for it,
        // and the hand-back should follow the packet on its way.
        if (fence_->closed()) return false;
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
    (void)fence_->pass([this] {
        handBackNow();
        return true;
    });
}

void SignalRGBLink::handBackNow() {
    if (state_ != State::streaming || !dev_) return;
    (void)write(std::array{SignalRGB::leaveStream});
    if (dev_) setState(State::open);
    log("已切回键盘自带灯效");
}

}  // namespace ovik
