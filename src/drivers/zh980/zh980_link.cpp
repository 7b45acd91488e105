/*
 * Streams lighting frames to the keyboard as HID feature reports and reads back its answers.
 * send() and release() both enter through core_.write, so closing the keyboard passes the same
 * fence as a frame. sendFrame() limits the rate, opens the device when needed and runs the
 * exchange; a failed write or read-back ends in stop(), which drops the handle, and a later frame
 * has to open it again.
 */
#include "drivers/zh980/zh980_link.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>

#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/sonix/sonix_link.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace Zh980Sonix {

bool matches(const platform::HidDeviceRef& d) {
    QString name = QString::fromStdString(KT68::product(d));
    name.remove(QRegularExpression(QStringLiteral("\\s")));
    return name == QLatin1String("ZUOHE980");
}

platform::HidDeviceRef iface() {
    // The list is walked anew on each call and the first match wins; null means it holds no such
    // keyboard.
    for (const auto& d : KT68::sonix()) {
        if (matches(d)) return d;
    }
    return nullptr;
}

}  // namespace Zh980Sonix

Zh980SonixLink::Zh980SonixLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      stats_(time_->now(), kStatWindow),
      core_({.tag = Zh980Sonix::id,
             .time = time_,
             .retryGap = 1.0,
             // The keyboard sends nothing; a lost one fails the next write.
             .inputInPlace = true},
            {.find = [] { return Zh980Sonix::iface(); },
             .opened =
                 [this](platform::HidHandle&) {
                     core_.setConnected(true);
                     previous_.clear();
                     stats_.reset(time_->now());
                     // Each new connection logs the answers of its first five frames, raw_ 0 to 4.
                     raw_ = 0;
                     log("实验链路已连接，最多 15fps；请短测，不保证停发恢复。版本 zh980-test1-mac");
                     return true;
                 }}) {}

Zh980SonixLink::~Zh980SonixLink() = default;

bool Zh980SonixLink::put(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> r(bytes.begin(), bytes.end());
    // Short commands are padded with zeros to the 64-byte report; an empty span becomes the blank
    // report.
    r.resize(64, 0);
    platform::HidHandle* dev = core_.dev();
    const HidResult res = dev ? dev->setReport(HidReportType::feature, 0, r) : HidResult::notOpen;
    if (res != HidResult::ok) {
        core_.logSendFailed(res);
        stop();
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> Zh980SonixLink::ack() {
    platform::HidHandle* dev = core_.dev();
    if (!dev) return std::nullopt;
    std::vector<uint8_t> buf(64, 0);
    const auto got = dev->getReport(HidReportType::feature, 0, buf);
    // ready() and failed() read byte 4, so a shorter answer counts as none.
    if (got.result != HidResult::ok || got.length <= 4) return std::nullopt;
    buf.resize(got.length);
    return buf;
}
void Zh980SonixLink::stats(const std::string& label, const TalliedWindows<Tally>::Ended& ended) {
    if (ended.window.frames == 0) return;
    log(label + "：发送 " + std::to_string(ended.window.frames) + " 帧，异常状态 " +
        std::to_string(ended.tally.bad) + " 帧，未就绪 " + std::to_string(ended.tally.notReady) +
        " 帧");
}

bool Zh980SonixLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Zh980SonixLink::sendFrame(const Frame& frame) {
    const double now = time_->now();
    // True here means that nothing failed, not that the frame went out; a frame less than 67 ms
    // after the last is left out before any device work.
    if (now - lastFrame_ < 0.067) return true;
    if (!core_.ensureOpen()) return false;
    const auto buf = Zh980Sonix::buffer(frame);
    // This comes after ensureOpen(), whose opened hook clears previous_, so a fresh connection
    // gets its first frame even if the picture is unchanged. An unchanged picture is sent again
    // once a second has passed.
    if (buf == previous_ && now - lastFrame_ < 1.0) return true;
    lastFrame_ = now;

    if (!put(Zh980Sonix::frameStart)) return false;
    auto reply = ack();
    if (!reply) {
        stop();
        return false;
    }
    if (raw_ <= 4) log("04 20 回包 " + HexDump::hex(*reply, 16));
    // Up to ten more reads, 1 ms apart. A keyboard still not ready is only tallied, and the data
    // follows anyway.
    for (int i = 0; i < 10 && !Zh980Sonix::ready(*reply); ++i) {
        if (core_.quitting()) return false;
        time_->sleep(0.001);
        reply = ack();
        if (!reply) {
            stop();
            return false;
        }
    }
    if (!Zh980Sonix::ready(*reply)) ++stats_.tally().notReady;
    for (size_t p = 0; p < 8; ++p) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of eleven reports and two
        // read-backs outlasts the quit's wait for the frame on its way. The
        // keyboard keeps what it showed; the next frame starts afresh.
        if (core_.quitting()) return false;
        // Part p holds slots 16p to 16p + 15, so it starts with byte 0, 16, 32 and so on, which
        // can't be taken for the leading 04 of a command.
        const std::span<const uint8_t> part(buf.data() + 64 * p, 64);
        const HidResult res = core_.dev()->setReport(HidReportType::feature, 0, part);
        if (res != HidResult::ok) {
            core_.logSendFailed(res);
            stop();
            return false;
        }
        time_->sleep(0.002);
    }
    if (core_.quitting()) return false;
    // put() has already called stop() when it fails; after a failed ack() the caller has to.
    if (!put({}) || !put(Zh980Sonix::frameEnd)) return false;
    reply = ack();
    if (!reply) {
        stop();
        return false;
    }
    if (raw_ <= 4) log("04 02 回包 " + HexDump::hex(*reply, 16));
    ++raw_;
    if (Zh980Sonix::failed(*reply)) ++stats_.tally().bad;
    // Remembered only after the whole exchange, so a frame cut short can't suppress its own
    // repeat.
    previous_ = buf;
    if (const auto ended = stats_.sent(time_->now())) stats("阶段统计", *ended);
    return true;
}

void Zh980SonixLink::release() {
    (void)core_.write([this] {
        stop();
        return true;
    });
}

void Zh980SonixLink::stop() {
    stats("停止发送", stats_.close(time_->now()));
    core_.drop();
    previous_.clear();
}

}  // namespace ovik
