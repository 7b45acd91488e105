#include "drivers/aula/nova98_rx_link.h"

#include <algorithm>

#include "boards/lights_log.h"
#include "drivers/aula/aula_text.h"
#include "drivers/aula/nova98_rx.h"
#include "drivers/common/hex_dump.h"
#include "platform/run_loop.h"

namespace ovik {

namespace {

constexpr double kPast = -1e18;  // "the distant past" of the time fields

}  // namespace

Nova98RxLink::Nova98RxLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      lastTry_(kPast),
      lastFull_(kPast),
      frameAt_(kPast),
      retryAt_(kPast),
      statAt_(time_->now()) {
    reply_.reserve(64);
}

Nova98RxLink::~Nova98RxLink() {
    if (dev_) dev_->close();
}

void Nova98RxLink::log(const std::string& text) const {
    LightsLog::write("[aula-nova98-24g] " + text);
}

bool Nova98RxLink::write(std::span<const uint8_t> packet) {
    if (!dev_) return false;
    if (!Nova98Rx::allowed(packet)) {
        log("白名单拦下一包,不发:" + HexDump::hex(packet, 8));
        return false;
    }
    const platform::HidResult r = dev_->setReport(platform::HidReportType::output, 0, packet);
    if (r != platform::HidResult::ok) {
        log(aula::format("发送失败 0x%08X,停发 3 秒再重连", uint32_t(platform::ioReturnCode(r))));
        return false;
    }
    return true;
}

bool Nova98RxLink::ensureOpen() {
    if (state_ == State::streaming) return true;
    const double now = time_->now();
    if (now - lastTry_ <= Nova98Rx::openGap || now < retryAt_) return false;
    lastTry_ = now;

    const platform::HidDeviceRef d = Nova98Rx::iface();
    platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        if (connected_ || !loggedFail_) {
            log("找不到 / 打不开接收器灯光接口(0C45:FEFC 0xFF80 / 1,产品名必须是 AULA NOVA98 "
                "Dongle)");
            loggedFail_ = true;
        }
        connected_ = false;
        return false;
    }

    dev_ = std::move(h);
    havePrev_ = false;
    frameAt_ = kPast;
    dev_->setInputCallback([this](uint8_t, std::span<const uint8_t> r) { onInput(r); });
    dev_->setRemovalCallback([this] { onRemoval(); });
    dev_->schedule(platform::RunLoop::current());
    state_ = State::identifying;
    connected_ = true;
    loggedFail_ = false;
    statN_ = 0;
    statLines_ = 0;
    statWriteMs_ = statBurstMs_ = statBurstMaxMs_ = 0;
    statAt_ = now;
    reply_.clear();

    // Every open asks who answers: colour goes only to a confirmed NOVA98.
    const double deadline = time_->now() + Nova98Rx::infoWait;
    if (!write(Nova98Rx::info)) {
        release();  // the next attempt comes after the 1 s gate
        return false;
    }
    while (!Nova98Rx::matchesInfo(reply_) && time_->now() < deadline) {
        time_->runLoop(Nova98Rx::replySlice);
    }
    if (!Nova98Rx::matchesInfo(reply_)) {
        log("NOVA98 接收器身份未确认,没有发送颜色;按键唤醒并关闭其它驱动后重试");
        release();
        retryAt_ = time_->now() + Nova98Rx::failBlock;
        return false;
    }
    state_ = State::streaming;
    if (!logged_) {
        logged_ = true;
        log(std::string("已确认 NOVA98 2.4G manufacturer=17/product=31,AA35 RGB565×8,33.3ms/帧,"
                        "包间1ms,不等颜色ACK;原厂颜色补偿=") +
            (Nova98Rx::compensationOn() ? "true" : "false") + ";灯条/屏幕不接");
    }
    return true;
}

bool Nova98RxLink::send(const Frame& frame) {
    if (!ensureOpen()) return false;

    const double sinceFrame = time_->now() - frameAt_;
    if (frameAt_ > kPast && sinceFrame < Nova98Rx::framePeriod) {
        time_->pace(Nova98Rx::framePeriod - sinceFrame);
    }
    frameAt_ = time_->now();

    const AA35::Packets packets = Nova98Rx::frame(frame, Nova98Rx::compensationOn());
    if (havePrev_ && packets == prev_ && time_->now() - lastFull_ < Nova98Rx::keepAlive) {
        return true;
    }

    const double burstStart = time_->now();
    double writeMs = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
        const double t = time_->now();
        if (!write(packets[p])) return fail();
        writeMs += (time_->now() - t) * 1000.0;
        if (p + 1 < packets.size()) time_->pace(Nova98Rx::packetGap);
    }
    prev_ = packets;
    havePrev_ = true;
    lastFull_ = time_->now();

    if (statLines_ >= Nova98Rx::statLinesMax) return true;
    const double now = time_->now();
    const double burstMs = (now - burstStart) * 1000.0;
    statWriteMs_ += writeMs;
    statBurstMs_ += burstMs;
    statBurstMaxMs_ = std::max(statBurstMaxMs_, burstMs);
    ++statN_;
    const double elapsed = now - statAt_;
    if (elapsed >= Nova98Rx::statEvery) {
        log(
            aula::format("10 秒统计:发了 %d 帧(%.1f 帧/秒),每帧8次写入平均%.2fms,"
                         "含包间等待平均%.2fms/最大%.2fms",
                         statN_, statN_ / elapsed, statWriteMs_ / statN_, statBurstMs_ / statN_,
                         statBurstMaxMs_));
        statN_ = 0;
        statWriteMs_ = statBurstMs_ = statBurstMaxMs_ = 0;
        statAt_ = now;
        ++statLines_;
    }
    return true;
}

bool Nova98RxLink::fail() {
    release();
    retryAt_ = time_->now() + Nova98Rx::failBlock;
    return false;
}

void Nova98RxLink::release() {
    if (dev_) {
        dev_->unschedule();
        dev_->close();
    }
    dev_ = nullptr;
    state_ = State::closed;
    connected_ = false;
    havePrev_ = false;
}

void Nova98RxLink::onInput(std::span<const uint8_t> report) {
    reply_.assign(report.begin(), report.end());
    ++replies_;
    time_->wake();
}

void Nova98RxLink::onRemoval() {
    if (dev_) dev_->close();
    dev_ = nullptr;
    state_ = State::closed;
    connected_ = false;
}

}  // namespace ovik
