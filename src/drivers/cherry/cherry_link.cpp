/*
 * Streams frames to the keyboard as a run of packets, waiting for an answer after each. send() and
 * release() enter through core_.write; sendFrame paces itself, has the core open the interface,
 * and passes each packet through the whitelist in write() to the EvIO channel. That channel lives
 * from setUp(), the core's opened hook, to the gone hook. What the answers teach about timing and
 * offsets is kept for one connection and reset by setUp().
 */
#include "drivers/cherry/cherry_link.h"

#include <algorithm>
#include <cmath>

#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/text_format.h"
#include "drivers/ev/lio87_proto.h"

namespace ovik {

using platform::HidProperty;

namespace Cherry20 {

platform::HidDeviceRef iface() {
    for (const auto& d : HidHelpers::ifaces(vid, pid, usagePage, usage)) {
        const auto& info = d->info();
        if (info.has(HidProperty::maxOutputReportSize) && info.maxOutputReportSize < 64) continue;
        return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace Cherry20

Cherry20Link::Cherry20Link(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      stats_(time_->now()),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(FF1C,要用 USB 线;先退出 CHERRY Utility)",
             // A lost keyboard fails the next packet, whose line names the loss.
             .watchRemoval = false},
            {.find = [] { return Cherry20::iface(); },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .gone =
                 [this] {
                     if (io_) {
                         io_->finish();
                         io_.reset();
                     }
                     // With no earlier frame on record, the first frame after a reconnect goes out
                     // without the 33 ms wait.
                     frameAt_ = LinkTime::past;
                 }}) {}

Cherry20Link::~Cherry20Link() = default;

platform::HidResult Cherry20Link::write(const Bytes& pkt) {
    // Checked ahead of the channel, so a refused packet gives notPermitted even when nothing is
    // open.
    if (!Cherry20::allowed(pkt)) {
        log("白名单拦下 " + HexDump::hex(pkt, 8));
        return platform::HidResult::notPermitted;
    }
    if (!io_) return platform::HidResult::notOpen;
    return io_->write(pkt);
}

bool Cherry20Link::setUp() {
    // The logger captures a copy of the tag and not this object, so it does not depend on the
    // link's lifetime.
    const std::string tag = tag_;
    // The channel reads the answers through its own tap on the handle.
    io_ = std::make_unique<EvIO>(
        core_.handle(), [tag](const std::string& line) { LightsLog::write("[" + tag + "] " + line); },
        time_);
    core_.setConnected(true);
    // From here on the values learnt from an earlier connection are put back, since another
    // keyboard may behave differently.
    ackSec_ = 0.1;
    strictOff_ = true;
    everReplied_ = false;
    offMiss_ = 0;
    needDrain_ = true;
    timeouts_ = 0;
    stats_.reset(time_->now());
    statLines_ = 0;
    frameAt_ = LinkTime::past;
    log("灯光接口已连上(测试版:0x12 一帧 384 字节 = 7 包,每包等回包 ≤100ms,33ms "
        "一帧;不切软件模式)");
    return true;
}

bool Cherry20Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Cherry20Link::sendFrame(const Frame& frame) {
    if (frameAt_ != LinkTime::past) {
        // Measured from the start of the last frame, so time spent on its answers counts: a call
        // 10 ms after that start sleeps about 23 ms. The floor cuts the sleep to whole
        // microseconds.
        const double left = 0.033 - (time_->now() - frameAt_);
        if (left > 0) time_->sleep(std::floor(left * 1e6) / 1e6);
    }
    if (!core_.ensureOpen()) return false;
    // A short frame is padded with black and a longer one is cut at 384 bytes.
    Bytes buf(size_t(Cherry20::frameBytes), 0);
    std::copy_n(frame.begin(), std::min(frame.size(), buf.size()), buf.begin());
    frameAt_ = time_->now();
    if (needDrain_) {
        io_->drain();
        needDrain_ = false;
    }
    // 384 bytes are six packets of 56 and a seventh of 48.
    const int packets = Lio87Proto::streamPkts(Cherry20::frameBytes);
    for (int i = 0; i < packets; ++i) {
        const Bytes pkt = Lio87Proto::streamPkt(buf, i, Cherry20::frameBytes);
        if (pkt.size() < 4 || pkt[3] != Lio87Proto::stream) return false;
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return false;
        const platform::HidResult rc = write(pkt);
        // A refused packet ends the frame without reaching sendFailed, unlike the other write
        // errors below.
        if (rc == platform::HidResult::notPermitted) return false;
        if (rc != platform::HidResult::ok) {
            core_.sendFailed(rc);
            return false;
        }
        const EvIO::Ack a = io_->ack(pkt, strictOff_, ackSec_);
        if (a.offMiss > 0 && strictOff_) {
            offMiss_ += a.offMiss;
            // A keyboard that has answered an earlier packet keeps strict matching, however many
            // misses add up.
            if (offMiss_ >= 8 && !everReplied_) {
                strictOff_ = false;
                log("0x12 回包不带偏移,改成只认 [3] = 12");
            }
        }
        if (a.st < 0) {
            // A missing answer does not stop the frame: the remaining packets still go out. The
            // drain before the next frame clears answers that came late, which could otherwise be
            // taken for that frame's.
            ++timeouts_;
            needDrain_ = true;
        } else {
            everReplied_ = true;
        }
    }
    // Counted before the check: the frames of this window so far.
    const auto w = stats_.sent(time_->now());
    // Seven silent packets at 100 ms hold a frame for up to 700 ms; at 5 ms it is about 35 ms. The
    // test on ackSec_ makes the switch, and its log line, happen once per connection.
    if (!everReplied_ && (w ? w->frames : stats_.frames()) >= 5 && ackSec_ > 0.005) {
        ackSec_ = 0.005;
        log("连上后 5 帧都没收到 0x12 回包,每包只等 5ms");
    }
    if (w) {
        // The first six windows are logged, and after that only those with timeouts.
        if (!(statLines_ > 5 && timeouts_ == 0)) {
            log(format("10 秒 %d 帧(%.1f 帧/秒),回包超时 %d 次", w->frames, w->rate(), timeouts_));
            ++statLines_;
        }
        timeouts_ = 0;
    }
    return true;
}

void Cherry20Link::release() {
    (void)core_.write([this] {
        // The line is logged only if a device is open, while the drop is done either way.
        if (core_.dev()) log("停止发送(约 1 秒后键盘自己回板载灯效)");
        core_.drop();
        return true;
    });
}

}  // namespace ovik
