/*
 * Streams colour frames to a HID receiver once a handshake made of reads has shown what it is.
 * sendFrame() yields to a wired keyboard, then has the core open the device, which runs prepare().
 * That one puts its reads through request() and leaves fullBoard_ and beads_, which decide how
 * later frames are encoded. Reads need a running loop and the input callback; frames go out
 * through write() unanswered. Both phases share fault_: nothing here resets it, so after a fault
 * sendFrame() stops before ensureOpen().
 */
#include "drivers/hp/hp_gt06_rx_link.h"

#include <algorithm>

#include "log/lights_log.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/hp/hp_link.h"

namespace ovik {

namespace R = HpGt06RxCodec;
namespace C = HpGt06Codec;

namespace {
// Seconds. It is both the timeout given to setReport() and the bound on the measured time, so a
// write that returns ok after 260 ms still counts as failed.
constexpr double kWriteLimit = 0.25;
}

HpGt06RxLink::HpGt06RxLink(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      // Written nothing to keep, it has nothing to give back: the quit only
      // closes it after the last frame.
      core_({.tag = "hp-gt06-24g", .time = time_, .retryGap = 1.0},
            {.find = [] { return HpGt06Rx::iface(); },
             .opened = [this](platform::HidHandle& h) { return prepare(h); },
             .gone =
                 [this] {
                     // These belong to the receiver just lost; a new one has shown none of the old
                     // reports. fault_, sync_ and lastSent_ stay, which is why release() resets
                     // lastSent_ itself.
                     previous_.reset();
                     beads_.reset();
                     memory_ = {};
                 }}) {}

HpGt06RxLink::~HpGt06RxLink() = default;

void HpGt06RxLink::log(const std::string& m) const {
    core_.log(m);
}

// Leaves the handle open: on the frame path the caller drops it, while prepare() returns false to
// the core.
void HpGt06RxLink::setFault() {
    fault_ = true;
    core_.setConnected(false);
    ++errors_;
}

bool HpGt06RxLink::write(const Bytes& r) {
    const double t0 = time_->now();
    platform::HidHandle* dev = core_.dev();
    const platform::HidResult res =
        dev ? dev->setReport(platform::HidReportType::output, C::rid, r, kWriteLimit)
            : platform::HidResult::notOpen;
    const double ms = (time_->now() - t0) * 1000;
    maxSendMs_ = std::max(maxSendMs_, ms);
    if (res == platform::HidResult::ok && ms <= kWriteLimit * 1000) return true;
    setFault();
    log(format("故障停发 rc=%s writeMs=%.1f；不重试", ioFailText(res).c_str(),
               ms));
    return false;
}

// An ack repeats the total, index and sync bits of its frame, so the packed key identifies it.
// parse() comes first because keyOf() checks no checksum.
bool HpGt06RxLink::acked(int k) const {
    return inbox_->find([k](const Bytes& r) {
        const auto f = R::parse(r);
        return f && f->isAck && R::keyOf(r) == k;
    }).has_value();
}

// Sends one 64-byte wired read as acknowledged sub-frames, then assembles the answer from
// sub-frames it acknowledges in turn. With `optional` set, a timeout gives nullopt without a
// fault; a failed write or a lost handle faults either way.
std::optional<HpGt06RxLink::Bytes> HpGt06RxLink::request(const Bytes& wired, bool optional) {
    const auto subs = R::frames(wired, sync_);
    if (!subs) {
        setFault();
        log("分帧白名单拒绝，停止");
        return std::nullopt;
    }
    inbox_->clear();
    const std::string what = format("%02X %02X", unsigned(wired[1]), unsigned(wired[2]));
    const auto checkIo = [this] {
        // A removal delivered by the loop dropped the handle.
        if (!core_.dev() && !fault_) {
            setFault();
            log("输入通道I/O异常，故障停发");
        }
    };
    for (const Bytes& sub : *subs) {
        const int k = *R::keyOf(sub);
        bool ok = false;
        // Up to five sends, each with 150 ms to wait. The bytes stay the same, sync bits included,
        // so a late ack to an earlier attempt still matches.
        for (int attempt = 0; attempt < 5 && !ok && !fault_; ++attempt) {
            if (!write(sub)) return std::nullopt;
            const double deadline = time_->now() + 0.15;
            while (time_->now() < deadline) {
                time_->runLoop(0.002);
                checkIo();
                if (acked(k)) {
                    ok = true;
                    break;
                }
                if (fault_) break;
            }
        }
        if (!ok) {
            if (!optional) setFault();
            log("分帧应答超时(" + what + ")" + (optional ? "" : "，停止，不重试"));
            return std::nullopt;
        }
    }
    if (fault_) return std::nullopt;
    Bytes answer;
    int expect = 1;
    const double deadline = time_->now() + 2.0;
    while (time_->now() < deadline && !fault_) {
        time_->runLoop(0.002);
        checkIo();
        for (std::optional<Bytes> next; !fault_ && (next = inbox_->pop());) {
            const Bytes r = std::move(*next);
            const auto f = R::parse(r);
            if (!f || f->isAck) continue;
            // parse() accepted the frame, so ack() has a value here. The ack goes out before the
            // index is checked, so a repeat is acknowledged though its data is skipped: in 1, 2,
            // 2, 3 the second 2 meets expect = 3. A repeated frame 1 restarts the assembly instead
            // of doubling the data.
            const auto a = R::ack(r);
            const double t0 = time_->now();
            platform::HidHandle* dev = core_.dev();
            const auto res =
                dev ? dev->setReport(platform::HidReportType::output, C::rid, *a, kWriteLimit)
                    : platform::HidResult::notOpen;
            const double ms = (time_->now() - t0) * 1000;
            maxSendMs_ = std::max(maxSendMs_, ms);
            if (res != platform::HidResult::ok || ms > kWriteLimit * 1000) {
                setFault();
                log(format("故障停发 rc=%s writeMs=%.1f；不重试",
                           ioFailText(res).c_str(), ms));
                return std::nullopt;
            }
            if (f->current == 1) {
                answer = f->data;
                expect = 2;
            } else if (f->current == expect) {
                answer.insert(answer.end(), f->data.begin(), f->data.end());
                ++expect;
            } else {
                continue;
            }
            if (f->current == f->total) {
                if (answer.size() > 64) answer.resize(64);
                return answer;
            }
        }
    }
    if (!optional) setFault();
    log("分帧回包超时(" + what + ")");
    return std::nullopt;
}

bool HpGt06RxLink::prepare(platform::HidHandle& h) {
    inbox_->clear();
    // Only sub-frames count: the id, size and kind are checked here.
    h.setInputCallback([box = inbox_](uint8_t id, std::span<const uint8_t> r) {
        // A 64-byte input still has the report id in front, a 63-byte one does not. Inputs led by
        // 0x08, the command byte of the realtime reports, stay out of the queue.
        if (id != C::rid || (r.size() != 63 && r.size() != 64)) return;
        const size_t first = r.size() == 64 ? 1 : 0;
        if (r[first] == 0x08) return;
        box->push(r);
    });
    // The core drops the receiver once the handshake says no.
    const auto giveUp = [this] { inbox_->clear(); };
    const auto read = [this](C::Read r, bool optional, const std::optional<Bytes>& packet = {}) {
        const auto a = request(packet ? *packet : C::query(r), optional);
        return a ? C::reply(*a, r) : std::nullopt;
    };
    const auto u = read(C::Read::uuid, false);
    uint64_t uv = 0;
    if (u && u->length == 6) {
        // Most significant byte first: 15 00 00 00 00 05 folds to 0x150000000005.
        for (int i = 0; i < 6; ++i) uv = (uv << 8) | u->data[size_t(i)];
    }
    if (!(u && u->length == 6 && uv == C::uuid && !fault_)) {
        if (!fault_) setFault();
        log("接收器 UUID 不是 150000000005(" +
            (u && u->length == 6 ? format("%llx", (unsigned long long)uv) : std::string("无回包")) +
            ")，不发颜色");
        giveUp();
        return false;
    }
    const auto fw = read(C::Read::firmware, false);
    std::optional<C::Reply> caps, ded;
    if (!fault_) caps = read(C::Read::capabilities, false);
    if (!fault_) ded = read(C::Read::dedicated, false);
    // Byte 9 is a bit set. With 0x1B, bit 0 passes this test, bit 1 sets fullBoard_, and bits 3
    // and 4 together (0x18) allow the bead reads; with 0x0B those are skipped.
    const bool capsOk = caps && caps->length == 10 && (caps->data[9] & 1);
    const bool dedOk = ded && ded->length >= 1 && ded->data[0] == 1;
    if (fault_ || !capsOk || !dedOk) {
        if (!fault_) setFault();
        {
            log("能力位 / 82 0E 无线专用通道不满足(cap=" +
                (caps && caps->length == 10 ? std::to_string(caps->data[9]) : std::string("-")) +
                " 0E=" +
                (ded && ded->length >= 1 ? std::to_string(ded->data[0]) : std::string("-")) +
                ")，不发颜色");
        }
        giveUp();
        return false;
    }
    fullBoard_ = (caps->data[9] & 0x02) != 0;
    beads_.reset();
    if ((caps->data[9] & 0x18) == 0x18) {
        C::BeadTable table(C::slotCount);
        bool ok = true;
        // Ids 1 to 104 go out in tens, ending with a query of four, 101 to 104. The first failed
        // read ends the loop, since a partly filled table is not used.
        for (int first = 1; first <= C::keyCount && ok; first += C::beadChunk) {
            const int last = std::min(C::keyCount, first + C::beadChunk - 1);
            std::vector<int> ids;
            for (int id = first; id <= last; ++id) ids.push_back(id);
            const auto map = C::beadRecords(read(C::Read::space, true, C::beadQuery(ids)), ids);
            if (!map || fault_) {
                ok = false;
                break;
            }
            for (const auto& [id, leds] : *map) table[size_t(id)] = leds;
        }
        if (ok && !fault_) {
            const std::vector<int> extra = {3584, 2304};
            const auto map = C::beadRecords(read(C::Read::space, true, C::beadQuery(extra)), extra);
            if (map) {
                // Slots 105 and 106 are read under ids 3584 and 2304; an id without a record gets
                // an empty list.
                table[105] = map->count(3584) ? map->at(3584) : std::vector<uint8_t>{};
                table[106] = map->count(2304) ? map->at(2304) : std::vector<uint8_t>{};
            }
            if (!fault_ && C::beadTableOK(table)) beads_ = std::move(table);
        }
    }
    // A timeout of the optional bead reads leaves fault_ clear, and the link goes on without
    // beads.
    if (fault_) {
        giveUp();
        beads_.reset();
        return false;
    }
    previous_.reset();
    size_t count = 0;
    if (beads_) {
        for (const auto& e : *beads_) count += e.size();
    }
    const std::string fwText =
        fw && fw->length >= 2 ? format("%x", unsigned(fw->data[0] | fw->data[1] << 8)) : "?";
    log("接收器握手通过：UUID150000000005 fw" + fwText + " cap" + std::to_string(caps->data[9]) +
        " 0E=1；实时" +
        (beads_ ? "类型3 全部" + std::to_string(count) + "颗灯珠565"
                : std::string("类型1 颜色组(空格只亮中间)")) +
        "，20fps，不等应答；未写配置");
    // Frames wait for no answer: no callback runs from here on.
    h.setInputCallback({});
    h.unschedule();
    inbox_->clear();
    core_.setConnected(true);
    return true;
}

// Runs after failures as well as written frames, so a faulted link keeps reporting. 200 frames in
// a 10.0 s window give writeFps=20.0.
void HpGt06RxLink::stats() {
    const double now = time_->now();
    const double t = now - statsAt_;
    if (statsAt_ < 0 || t < 10) return;
    log(format(
        "%.1fs writeFps=%.1f packets=%d maxPacketsPerFrame=%d maxWriteMs=%.1f errors=%d "
        "fault=%s",
        t, writes_ / t, packets_, maxPackets_, maxSendMs_, errors_, fault_ ? "true" : "false"));
    statsAt_ = now;
    writes_ = packets_ = errors_ = maxPackets_ = 0;
    maxSendMs_ = 0;
}

bool HpGt06RxLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool HpGt06RxLink::sendFrame(const Frame& frame) {
    const double now = time_->now();
    if (statsAt_ < 0) statsAt_ = now;
    // Presence is looked up at most once in two seconds. After the cable is gone, ensureOpen()
    // below has to open the receiver again, unless fault_ is set.
    if (now - lastYieldCheck_ > 2.0) {
        lastYieldCheck_ = now;
        const bool wired = HpGt06::isPresent();
        if (wired != yielding_) {
            yielding_ = wired;
            log(wired ? "有线也插着，接收器这边停发" : "有线拔了，接收器这边恢复");
            if (wired) core_.drop();
        }
    }
    if (yielding_) return false;
    if (fault_) {
        stats();
        return false;
    }
    if (!core_.ensureOpen()) {
        stats();
        return false;
    }
    // 315 bytes cover slots 0 to 104 at three bytes each. Slots 105 and 106, if absent, turn black
    // through the padding to 321 bytes, which encode() needs.
    if (frame.size() < 315) {
        stats();
        return false;
    }
    Bytes f(321, 0);
    std::copy_n(frame.begin(), std::min<size_t>(321, frame.size()), f.begin());
    const auto reports = R::encode(f, fullBoard_, beads_, memory_);
    if (!reports) {
        setFault();
        core_.drop();
        log("帧编码 / 白名单校验失败，停止");
        return false;
    }
    const double t = time_->now();
    // Compares finished reports, hence the encoding first. An unchanged frame is held back for 0.2
    // s; a changed one is dropped within 45 ms, as at 1.030 s after a send at 1.000 s. Both return
    // true, and previous_ still holds what was really written.
    if (previous_ && *previous_ == *reports && lastSent_ >= 0 && t - lastSent_ < 0.2) return true;
    if (lastSent_ >= 0 && t - lastSent_ < 0.045) return true;
    for (const Bytes& r : *reports) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) {
            stats();
            return false;
        }
        if (!write(r)) {
            core_.drop();
            stats();
            return false;
        }
        ++packets_;
    }
    ++writes_;
    maxPackets_ = std::max(maxPackets_, int(reports->size()));
    lastSent_ = time_->now();
    previous_ = *reports;
    stats();
    return true;
}

// Sends no restoring command, it just closes the receiver. With lastSent_ at -1 the first frame
// after reopening skips both time checks in sendFrame().
void HpGt06RxLink::release() {
    // Once the quit has begun it closes the receiver itself.
    (void)core_.write([this] {
        core_.drop();
        lastSent_ = -1;
        log("已停发；等待固件回原灯效，未写配置恢复");
        return true;
    });
}

}  // namespace ovik
