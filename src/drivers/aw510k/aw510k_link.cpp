/*
 * Turns frames into packet sequences for the keyboard. send enters the core's write, where
 * sendFrame compares the frame with shown_ and chooses the keys to send. Init, ready, commit,
 * count and data packets then go out in that order through tx, which checks each against st_ and
 * advances it. shown_ changes only after the whole sequence succeeded, and opening the keyboard
 * clears it, so the first frame after that carries every key.
 */
#include "drivers/aw510k/aw510k_link.h"

#include <algorithm>

#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidProperty;
using platform::HidReportType;

namespace AW510K {

platform::HidDeviceRef iface() {
    for (const auto& d : HidHelpers::ifaces(vid, pid, 0xFF00, 1)) {
        const auto& info = d->info();
        // An interface that does not report one of the two sizes is passed over.
        if (info.has(HidProperty::maxOutputReportSize) && info.maxOutputReportSize >= 64 &&
            info.has(HidProperty::maxFeatureReportSize) && info.maxFeatureReportSize >= 64)
            return d;
    }
    return nullptr;
}

}  // namespace AW510K

AW510KLink::AW510KLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      lastChange_(time_->now()),
      stats_(time_->now()),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(04F2:1830 FF00/1,64 字节 output + feature)",
             // The keyboard sends nothing; a lost one fails the next write.
             .inputInPlace = true},
            {.find =
                 [this] {
                     // Kept so that opened can name the product in the log.
                     found_ = AW510K::iface();
                     return found_;
                 },
             .opened = [this](platform::HidHandle&) { return opened(); },
             .gone =
                 [this] {
                     shown_.reset();
                     st_ = {};
                 }}) {}

AW510KLink::~AW510KLink() = default;

void AW510KLink::log(const std::string& text) const {
    core_.log(text);
}

platform::HidResult AW510KLink::tx(bool feat, const AW510K::Packet& p) {
    if (!AW510K::allowed(feat, p, st_)) {
        log("白名单拦下一包,不发 " + HexDump::hex(p, 6));
        return platform::HidResult::notPermitted;
    }
    if (feat) {
        // A count packet announces p[1] keys and restarts the numbering. The ready packet sets n
        // to 0, so no data packet passes until the next count.
        st_.n = p[0] == 0x0E ? p[1] : 0;
        // The init packet also starts with 0x0E and has 1 at byte 3, so without the comparison it
        // would be taken for data packet 1.
        st_.seq = 0;
    } else if (p == AW510K::initPkt() || p[0] != 0x0E) {
        st_ = {};
    } else {
        st_.seq = p[3];
    }
    // st_ has already moved on at this point, even if the write fails; the init packet of the next
    // frame resets it.
    platform::HidHandle* dev = core_.dev();
    if (!dev) return platform::HidResult::notOpen;
    return dev->setReport(feat ? HidReportType::feature : HidReportType::output, 0, p);
}

bool AW510KLink::opened() {
    core_.setConnected(true);
    shown_.reset();
    st_ = {};
    // The statistics start over too, so time spent disconnected does not enter the averages.
    statKeys_ = 0;
    stats_.reset(time_->now());
    log("灯光接口已连上(04F2:1830,产品名 " + HidHelpers::product(found_) + "),只发变化的键");
    return true;
}

bool AW510KLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool AW510KLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    // Cut or padded with black to the full size, so it can be compared with shown_ directly.
    std::vector<uint8_t> buf(3 * AW510K::ledCount, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), buf.size()), buf.begin());
    const double now = time_->now();
    bool full;
    if (!shown_) {
        full = true;
    } else if (buf != *shown_) {
        lastChange_ = now;
        // A full refresh needs the same picture to be sent again. After a change at 10 s and a
        // last full update at 5 s, an equal frame at 12.1 s triggers it. diffSinceFull_ is then
        // false, so further equal frames send nothing.
        full = false;
    } else if (diffSinceFull_ && now - lastChange_ > 2.0 && now - lastFull_ > 2.0) {
        full = true;
    } else {
        return true;
    }
    std::vector<AW510K::Key> list;
    for (size_t s = 0; s < AW510K::ledCount; ++s) {
        const uint8_t* c = buf.data() + 3 * s;
        if (full || !std::equal(c, c + 3, shown_->data() + 3 * s))
            list.push_back({s, c[0], c[1], c[2]});
    }
    // At least 1 here: a full update lists every key, and otherwise some byte differs from shown_.
    const int n = int(list.size());
    const auto failed = [this](platform::HidResult rc) {
        drop(sendFailText(rc));
        return false;
    };
    // Once the quit began the rest of the frame's packets and waits stay
    // out, as after a failed write: on a slow hub a frame of many packets
    // outlasts the quit's wait for the frame on its way. The keyboard starts
    // over at the next init packet.
    const auto quitting = [this] { return core_.quitting(); };
    platform::HidResult rc = tx(false, AW510K::initPkt());
    if (rc != platform::HidResult::ok) return failed(rc);
    if (quitting()) return false;
    time_->sleep(0.002);
    if (quitting()) return false;
    if ((rc = tx(true, AW510K::ready())) != platform::HidResult::ok) return failed(rc);
    if (quitting()) return false;
    time_->sleep(0.010);
    if (quitting()) return false;
    if ((rc = tx(false, AW510K::commit())) != platform::HidResult::ok) return failed(rc);
    if (quitting()) return false;
    time_->sleep(0.020);
    if (quitting()) return false;
    if ((rc = tx(true, AW510K::count(n))) != platform::HidResult::ok) return failed(rc);
    if (quitting()) return false;
    time_->sleep(0.010);
    // Four keys per packet, rounded up: 5 keys need 2 packets, 106 need 27.
    const int packets = (n - 1) / 4 + 1;
    for (int s = 1; s <= packets; ++s) {
        if (quitting()) return false;
        if ((rc = tx(false, AW510K::data(s, list))) != platform::HidResult::ok) return failed(rc);
    }
    const double end = time_->now();
    // An early return above leaves shown_ as it was, so a partly sent frame is never taken for the
    // visible one.
    shown_ = std::move(buf);
    if (full) {
        lastFull_ = end;
        diffSinceFull_ = false;
    } else {
        diffSinceFull_ = true;
    }
    if (stats_.finished()) return true;
    statKeys_ += n;
    if (const auto w = stats_.count(end)) {
        // The divisor is at least 1, so a window without frames cannot divide by zero.
        log(w->head() + format(",平均每帧 %d 颗", statKeys_ / (w->frames < 2 ? 1 : w->frames)));
        statKeys_ = 0;
    }
    return true;
}

void AW510KLink::drop(const std::string& reason) {
    // The pause keeps a failing keyboard from being reopened on every frame.
    log(reason + ",停发 3 秒再重连");
    core_.drop();
    core_.retryAfter(3.0);
}

void AW510KLink::release() {
    // Once the quit has begun it closes the keyboard itself.
    (void)core_.write([this] {
        core_.drop();
        return true;
    });
}

}  // namespace ovik
