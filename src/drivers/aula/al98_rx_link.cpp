#include "drivers/aula/al98_rx_link.h"

#include "boards/lights_log.h"
#include "drivers/aula/al98_rx.h"
#include "drivers/aula/aula_text.h"
#include "drivers/common/hex_dump.h"
#include "platform/run_loop.h"

namespace ovik {

namespace {

constexpr double kPast = -1e18;  // "the distant past" of the time fields

bool isPast(double t) {
    return t <= kPast;
}

}  // namespace

AL98RxLink::AL98RxLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      lastTry_(kPast),
      lastFull_(kPast),
      frameAt_(kPast),
      retryAt_(kPast),
      batAt_(kPast),
      statAt_(time_->now()) {
    reply_.reserve(64);
}

AL98RxLink::~AL98RxLink() {
    // A link that goes away while streaming must not leave the battery scan
    // believing the receiver is still taken.
    release();
}

void AL98RxLink::log(const std::string& text) const {
    LightsLog::write("[al98pro-24g] " + text);
}

bool AL98RxLink::write(std::span<const uint8_t> packet) {
    if (!dev_) return false;
    if (!AL98Rx::allowed(packet)) {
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

bool AL98RxLink::ensureOpen() {
    if (state_ == State::streaming) return true;
    const double now = time_->now();
    if (now - lastTry_ <= AL98Rx::openGap) return false;
    if (now < retryAt_) return false;
    lastTry_ = now;
    // A battery scan talking to the receiver has it; try again in a second.
    if (!AL98Rx::linkOpening()) return false;

    const platform::HidDeviceRef d = AL98Rx::iface();
    platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        AL98Rx::linkClosed();
        if (connected_ || !loggedFail_) {
            log("找不到 / 打不开接收器灯光接口(0C45:FEFC 0xFF80 / 1,产品名要带 AL98)");
            loggedFail_ = true;
        }
        connected_ = false;
        return false;
    }

    dev_ = std::move(h);
    havePrev_ = false;  // the next frame goes out whole
    frameAt_ = kPast;   // ... at once
    batAt_ = kPast;     // ... followed by a battery query
    dev_->setInputCallback([this](uint8_t, std::span<const uint8_t> r) { onInput(r); });
    dev_->setRemovalCallback([this] { onRemoval(); });
    dev_->schedule(platform::RunLoop::current());
    state_ = State::streaming;
    connected_ = true;
    loggedFail_ = false;
    statN_ = 0;
    statLines_ = 0;
    statAt_ = now;

    if (!logged_) {
        logged_ = true;
        const std::string name = d->info().text("Product").value_or("?");
        log(
            aula::format("打开接收器灯光接口 %04X:%04X 「%s」,AA 35 RGB565 × 8 包,按 keyList "
                         "顺序,50ms 一帧,不等回包",
                         AL98Rx::vid, AL98Rx::pid, name.c_str()));
        const int before = replies_;
        const double deadline = time_->now() + AL98Rx::infoWait;
        if (write(AL98Rx::info)) {
            while (replies_ == before && time_->now() < deadline)
                time_->runLoop(AL98Rx::replySlice);
            if (replies_ == before) {
                log("设备信息没有回包");
            } else {
                log("设备信息回包(" + std::to_string(reply_.size()) +
                    " 字节):" + HexDump::hex(reply_, 32));
            }
        }
    }
    return true;
}

bool AL98RxLink::send(const Frame& frame) {
    if (!ensureOpen()) return false;

    const double sinceFrame = time_->now() - frameAt_;
    if (!isPast(frameAt_) && sinceFrame < AL98Rx::framePeriod) {
        time_->pace(AL98Rx::framePeriod - sinceFrame);
    }
    frameAt_ = time_->now();

    const AA35::Packets packets = AL98Rx::frame(frame);
    if (havePrev_ && packets == prev_ && time_->now() - lastFull_ < AL98Rx::keepAlive) return true;

    for (size_t p = 0; p < packets.size(); ++p) {
        // write() refuses without a device (removed during a gap) and logs a
        // whitelist refusal or a failed write.
        if (!write(packets[p])) return fail();
        if (p + 1 < packets.size()) time_->pace(AL98Rx::packetGap);
    }
    prev_ = packets;
    havePrev_ = true;
    lastFull_ = time_->now();

    if (time_->now() - batAt_ >= AL98Rx::batteryEvery) {
        batAt_ = time_->now();
        time_->pace(AL98Rx::packetGap);
        // The answer comes later, through the input callback.
        if (!write(AL98Rx::battery)) return fail();
    }

    if (statLines_ >= AL98Rx::statLinesMax) return true;
    ++statN_;
    const double now = time_->now();
    const double elapsed = now - statAt_;
    if (elapsed >= AL98Rx::statEvery) {
        log(aula::format("10 秒统计:发了 %d 帧(%.1f 帧/秒)", statN_, statN_ / elapsed));
        statN_ = 0;
        statAt_ = now;
        ++statLines_;
    }
    return true;
}

bool AL98RxLink::fail() {
    release();
    retryAt_ = time_->now() + AL98Rx::failBlock;
    return false;
}

void AL98RxLink::release() {
    if (dev_) {
        dev_->unschedule();
        dev_->close();
    }
    dev_ = nullptr;
    state_ = State::closed;
    connected_ = false;
    havePrev_ = false;
    // Also without a device: waits for a scan in progress, as the scan may
    // hold the lock for its whole exchange.
    AL98Rx::linkClosed();
}

void AL98RxLink::onInput(std::span<const uint8_t> report) {
    reply_.assign(report.begin(), report.end());
    ++replies_;
    if (auto level = AL98Rx::pct(reply_)) AL98Rx::note(*level, time_->now());
    time_->wake();
}

void AL98RxLink::onRemoval() {
    if (dev_) dev_->close();
    dev_ = nullptr;
    state_ = State::closed;
    connected_ = false;
    AL98Rx::linkClosed();
}

}  // namespace ovik
