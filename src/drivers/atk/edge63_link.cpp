#include "drivers/atk/edge63_link.h"

#include <algorithm>
#include <cstdio>

#include "drivers/common/io_fail.h"
#include "boards/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "platform/run_loop.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidProperty;
using platform::HidReportType;
using platform::HidResult;
namespace T = AtkTable;

namespace {

}  // namespace

Edge63Link::Edge63Link(AtkModel model, std::optional<int> pid, bool builtinExtra,
                       std::shared_ptr<LinkTime> time)
    : m_(std::move(model)),
      pid_(pid.value_or(m_.pids.empty() ? 0 : m_.pids.front())),
      builtinExtra_(builtinExtra),
      time_(std::move(time)) {
    leds_.reserve(size_t(std::max(0, m_.leds)) * 3);
    quitToken_ = platform::WillTerminate::observe([this] { onQuit(); });
}

Edge63Link::~Edge63Link() {
    quitToken_.reset();
    std::lock_guard lock(mu_);
    handBack();
}

void Edge63Link::log(const std::string& text) const {
    LightsLog::write("[" + m_.tag + "] " + text);
}

Edge63Link::State Edge63Link::state() const {
    std::lock_guard lock(mu_);
    return state_;
}

int Edge63Link::version() const {
    std::lock_guard lock(mu_);
    return version_;
}

int Edge63Link::perPacket() const {
    std::lock_guard lock(mu_);
    return perPacket_;
}

int Edge63Link::outLen() const {
    std::lock_guard lock(mu_);
    return outLen_;
}

void Edge63Link::setState(State s) {
    state_ = s;
    connected_.store(s != State::closed, std::memory_order_release);
}

bool Edge63Link::ensureOpen() {
    if (dev_) return true;
    const double now = time_->now();
    if (!(now - lastTry_ > kOpenGap)) return false;
    lastTry_ = now;

    const platform::HidDeviceRef device = ATK::iface(pid_);
    platform::HidHandleRef handle = device ? platform::hidOpen(device) : nullptr;
    if (!handle) {
        if (connected() || !loggedFail_) {
            log("找不到 / 打不开灯光接口(要用有线连接)");
            loggedFail_ = true;
        }
        connected_.store(false, std::memory_order_release);
        return false;
    }
    dev_ = std::move(handle);
    const platform::HidDeviceInfo& info = dev_->info();
    outLen_ = info.has(HidProperty::maxOutputReportSize) ? int(info.maxOutputReportSize) + 1
                                                         : kDefaultOutLen;
    inLen_ = info.has(HidProperty::maxInputReportSize) ? info.maxInputReportSize : kDefaultInLen;
    dev_->setInputCallback([this](uint8_t, std::span<const uint8_t> r) { onInput(r); });
    dev_->setRemovalCallback([this] { onRemoval(); });
    dev_->schedule(platform::RunLoop::current());
    setState(State::open);
    loggedFail_ = false;

    if (version_ < 0) {
        const auto reply = query(T::versionQuery, std::span(T::versionQuery).first(1));
        version_ = reply ? AtkCodec::version(*reply) : 0;
        if (!logged_) log("版本回包:" + (reply ? HexDump::hex(*reply, 24) : "没有回包"));
        if (!dev_) return false;  // unplugged while asking
    }
    perPacket_ = AtkCodec::perPacket(m_.cmd, outLen_, version_);
    if (!logged_) {
        logged_ = true;
        const std::string product =
            info.has(HidProperty::product) && !info.product.empty() ? info.product : "?";
        log(format(
            "打开灯光接口 %04X:%04X 「%s」 输出 %d 字节(含 ID)·输入 %d 字节,固件 %d,每包 %d 灯",
            ATK::vid, pid_, product.c_str(), outLen_, int(inLen_), version_, perPacket_));
    }
    if (perPacket_ < 1) {
        log("报文太短,发不了灯光包");
        drop();
        return false;
    }
    if (m_.minVersion <= 0 || version_ >= m_.minVersion) return true;
    if (!warned_) {
        warned_ = true;
        log("固件 " + std::to_string(version_) + " 低于官方灯光秀要求的 " +
            std::to_string(m_.minVersion) + "(0 = 没读到),不推灯");
    }
    version_ = -1;  // read again on the next open
    drop();
    return false;
}

std::optional<std::vector<uint8_t>> Edge63Link::query(std::span<const uint8_t> packet,
                                                      std::span<const uint8_t> head) {
    replies_.clear();
    if (!dev_ || !write(packet)) return std::nullopt;
    const double deadline = time_->now() + kReplyWindow;
    while (dev_ && time_->now() < deadline) {
        time_->runLoop(std::min(kReplySlice, deadline - time_->now()));
        for (const auto& r : replies_) {
            if (!r.empty() && r.size() >= head.size() &&
                std::equal(head.begin(), head.end(), r.begin())) {
                return r;
            }
        }
    }
    return std::nullopt;
}

bool Edge63Link::write(std::span<const uint8_t> packet) {
    if (!dev_) return false;
    if (!AtkCodec::allowed(packet)) {
        log("拒发:不在灯光命令白名单里的包 " + HexDump::hex(packet, 8));
        return false;
    }
    AtkCodec::report(packet, size_t(std::max(0, outLen_ - 1)), report_);
    const HidResult r = dev_->setReport(HidReportType::output, 0, report_);
    if (r != HidResult::ok) {
        log(format("发送失败 %s", ioFailText(r).c_str()));
        return false;
    }
    return true;
}

bool Edge63Link::send(const Frame& frame) {
    std::lock_guard lock(mu_);
    if (quit_ || !ensureOpen()) return false;

    if (version_ < T::newFirmware && state_ != State::switched) {
        const auto reply = query(T::modeRead, T::modeRead);
        savedMode_ = reply ? AtkCodec::mode(*reply) : std::nullopt;
        if (!(m_.minVersion > 0 && warned_)) {
            log("原灯效值:" + (reply ? HexDump::hex(*reply, 16) : "没有回包"));
        }
        if (m_.minVersion > 0 && !savedMode_) {
            // Without the mode there is nothing to give back at the end.
            if (!warned_) {
                warned_ = true;
                log("读不到原灯效值,为了停止后能写回,不切模式、不推灯");
            }
            drop();
            return false;
        }
        if (!write(T::modeSwitch)) {
            drop();
            return false;
        }
        setState(State::switched);
    }

    AtkCodec::ledBytes(m_, frame, builtinExtra_, leds_);
    const int rowCount = AtkCodec::rows(m_);
    for (int r = 0; r < rowCount; ++r) {
        const int count = AtkCodec::rowLength(m_, r);
        for (int start = 0; start < count;) {
            const int n = std::min(perPacket_, count - start);
            AtkCodec::colourPacket(m_.cmd, r, start, n, m_.cols, leds_, packet_);
            if (!dev_ || !write(packet_)) {
                drop();
                return false;
            }
            start += n;
        }
    }
    return true;
}

void Edge63Link::handBack() {
    if (dev_ && state_ == State::switched && savedMode_) {
        if (write(AtkCodec::modeRestore(*savedMode_))) log("已写回原灯效值");
    }
    drop();
}

void Edge63Link::release() {
    std::lock_guard lock(mu_);
    handBack();
}

void Edge63Link::onQuit() {
    // Waits for a frame in progress on the player thread, then gives the
    // keyboard back for good.
    std::lock_guard lock(mu_);
    handBack();
    quit_ = true;
}

void Edge63Link::drop() {
    if (dev_) {
        dev_->setInputCallback({});
        dev_->setRemovalCallback({});
        dev_->unschedule();
        dev_->close();
        dev_.reset();
    }
    replies_.clear();
    setState(State::closed);
}

void Edge63Link::onInput(std::span<const uint8_t> report) {
    std::lock_guard lock(mu_);
    replies_.emplace_back(report.begin(), report.end());
    while (replies_.size() > kMaxReplies) replies_.pop_front();
    time_->wake();
}

void Edge63Link::onRemoval() {
    std::lock_guard lock(mu_);
    // The keyboard is gone with its mode; nothing to write back.
    if (dev_) {
        dev_->setInputCallback({});
        dev_->setRemovalCallback({});
        dev_.reset();
    }
    setState(State::closed);
}

}  // namespace ovik
