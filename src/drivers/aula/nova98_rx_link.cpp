/*
 * Sends frames to the NOVA98 through its dongle and finds that dongle among the attached devices.
 * send() enters the port's run(), where sendFrame() makes sure the dongle is open, waits for the
 * frame's turn, builds the packets and hands them to the stream, which writes through the port.
 * Opening runs identify() as a hook, so a dongle that does not prove its identity gets no colour.
 * A failed burst closes the port and blocks it for a while, and the gone hook resets state and
 * stream.
 */
#include "drivers/aula/nova98_rx_link.h"

#include <QMetaType>
#include <QVariant>
#include <algorithm>

#include "boards/hid_find.h"
#include "drivers/aula/nova98_link.h"
#include "drivers/common/text_format.h"
#include "drivers/common/text_trim.h"
#include "platform/files/settings.h"

namespace ovik {

// The receiver's statistics windows are the link core's.
static_assert(Nova98Rx::statEvery == FrameWindows::kWindow &&
              Nova98Rx::statLinesMax == FrameRateLines::kLines);

// time_ has to be declared before stream_ and stats_, since both are initialised from it. The
// hooks capture this, which is why the class can be neither copied nor assigned.
Nova98RxLink::Nova98RxLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      stream_({Nova98Rx::framePeriod, Nova98Rx::packetGap, Nova98Rx::keepAlive}, *time_),
      stats_(time_->now()),
      port_({.tag = "aula-nova98-24g",
             .time = time_,
             .retryGap = Nova98Rx::openGap,
             .missing = "找不到 / 打不开接收器灯光接口(0C45:FEFC 0xFF80 / 1,产品名必须是 AULA "
                        "NOVA98 Dongle)",
             .allowed = &Nova98Rx::allowed,
             .failNote = ",停发 3 秒再重连"},
            {.find = [] { return Nova98Rx::iface(); },
             .opened = [this](platform::HidHandle&) { return identify(); },
             .gone = [this] { closed(); }}) {}

bool Nova98RxLink::write(std::span<const uint8_t> packet) {
    return port_.write(packet);
}

bool Nova98RxLink::identify() {
    stream_.restart();
    state_ = State::identifying;
    stats_.reset(time_->now());
    statWriteMs_ = statBurstMs_ = statBurstMaxMs_ = 0;
    // An answer left from an earlier open would satisfy the check below at once, so it is dropped
    // before the query is written.
    port_.clearReply();

    // Every open asks who answers: colour goes only to a confirmed NOVA98.
    const double deadline = time_->now() + Nova98Rx::infoWait;
    // A failed query closes; the next attempt comes after the 1 s gate.
    if (!write(Nova98Rx::info)) return false;
    // The reply arrives through callbacks on this thread's run loop, so waiting means running that
    // loop in short slices and looking again after each.
    while (!Nova98Rx::matchesInfo(port_.reply()) && time_->now() < deadline) {
        time_->runLoop(Nova98Rx::replySlice);
    }
    // Checked once more after the loop, because the last slice may bring the answer just as the
    // deadline passes.
    if (!Nova98Rx::matchesInfo(port_.reply())) {
        port_.log("NOVA98 接收器身份未确认,没有发送颜色;按键唤醒并关闭其它驱动后重试");
        port_.block(Nova98Rx::failBlock);
        return false;
    }
    state_ = State::streaming;
    // Logged once in the life of this object, not again on each reconnect.
    if (!logged_) {
        logged_ = true;
        port_.log(
            std::string("已确认 NOVA98 2.4G manufacturer=17/product=31,AA35 RGB565×8,33.3ms/帧,"
                        "包间1ms,不等颜色ACK;原厂颜色补偿=") +
            (Nova98Rx::compensationOn() ? "true" : "false") + ";灯条/屏幕不接");
    }
    return true;
}

bool Nova98RxLink::send(const Frame& frame) {
    return port_.run([&] { return sendFrame(frame); });
}

bool Nova98RxLink::sendFrame(const Frame& frame) {
    if (!port_.core().ensureOpen()) return false;

    stream_.paceFrame();
    const AA35::Packets packets = Nova98Rx::frame(frame, Nova98Rx::compensationOn());
    // A frame that needs no writing still counts as success for the caller, but it is not added to
    // the statistics.
    if (stream_.unchanged(packets)) return true;
    const auto burst = stream_.write(packets, port_);
    if (!burst) return fail();

    // Once the statistics are finished, frames are still sent but no longer summed or logged.
    if (stats_.finished()) return true;
    statWriteMs_ += burst->writeMs;
    statBurstMs_ += burst->totalMs;
    statBurstMaxMs_ = std::max(statBurstMaxMs_, burst->totalMs);
    if (const auto line = stats_.count(time_->now())) {
        port_.log(
            format("10 秒统计:发了 %d 帧(%.1f 帧/秒),每帧8次写入平均%.2fms,"
                   "含包间等待平均%.2fms/最大%.2fms",
                   line->frames, line->frames / line->seconds, statWriteMs_ / line->frames,
                   statBurstMs_ / line->frames, statBurstMaxMs_));
        // The sums belong to the period just logged. Without this reset the next averages would
        // divide two periods' time by one period's frames.
        statWriteMs_ = statBurstMs_ = statBurstMaxMs_ = 0;
    }
    return true;
}

bool Nova98RxLink::fail() {
    port_.close();
    port_.block(Nova98Rx::failBlock);
    return false;
}

// Closing goes through run() as the writes in send() do, so it happens under the same fence.
void Nova98RxLink::release() {
    (void)port_.run([this] {
        port_.close();
        return true;
    });
}

void Nova98RxLink::closed() {
    state_ = State::closed;
    stream_.restart();
}

}  // namespace ovik

namespace ovik::Nova98Rx {

platform::HidDeviceRef iface() {
    const platform::HidMatch m{
        .vendorId = vid, .productId = pid, .primaryUsagePage = usagePage, .primaryUsage = usage};
    static const std::string wanted = upper(product);
    for (const auto& d : HidFind::devices(m)) {
        const auto& info = d->info();
        if (upper(trimmed(info.text("Product").value_or(""))) != wanted) continue;
        const auto out = info.number("MaxOutputReportSize");
        // A device that does not report its output size is passed over, like one with another
        // size.
        if (out && *out == int64_t(len)) return d;
    }
    return nullptr;
}

bool isPresent() {
    // The cable has priority: with both attached this is false.
    return iface() != nullptr && !Nova98::isPresent();
}

bool compensationOn() {
    // Read on every frame: the value is kept per thread and read again only
    // when some setting changed.
    thread_local uint64_t seenGen = ~uint64_t(0);
    thread_local bool on = true;
    platform::Settings& s = platform::settings();
    const uint64_t gen = s.generation();
    // The all-ones start value forces a read on a thread's first call, unless the store's
    // generation happens to equal it.
    if (gen != seenGen) {
        seenGen = gen;
        static const std::string key = compensationKey;
        const QVariant v = s.value(key);
        // Starts from true on each read, so a missing key or a value of another type leaves
        // compensation on. Of texts, only exactly "false" turns it off; "0" does not.
        on = true;
        if (v.typeId() == QMetaType::Bool) {
            on = v.toBool();
        } else if (v.typeId() == QMetaType::QString) {
            // The INI store gives a stored Bool back as its text.
            on = v.toString() != QStringLiteral("false");
        }
    }
    return on;
}

}  // namespace ovik::Nova98Rx
