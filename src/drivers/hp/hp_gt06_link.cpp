/*
 * Carries rendered frames to the keyboard. beforeRender() paces the slot, then send() leads to
 * sendFrame(), which opens the device if needed, has the codec build the packets, skips a recent
 * repeat, waits for the write slot and writes packet by packet. Opening runs prepare(), where
 * query() writes a read and turns the run loop until the input callback has put the answer into
 * replies_. setFault() raises fault_, which nothing here lowers, so later frames stop before the
 * device is touched. previous_, beads_ and memory_ belong to one opened keyboard and are dropped
 * together in the gone hook.
 */
#include "drivers/hp/hp_gt06_link.h"

#include "log/lights_log.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/hp/hp_link.h"
#include "platform/files/settings.h"

namespace ovik {

namespace C = HpGt06Codec;

namespace {

// A rest below a microsecond counts as elapsed, so rounding in the clock cannot keep the wait
// loops turning.
constexpr double kTiny = 0.000001;
// In seconds, and used twice: for a single report in rawWrite() and for all packets of a frame in
// sendFrame().
constexpr double kWriteLimit = 0.25;

std::string list(const std::vector<uint8_t>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

}  // namespace

// ------------------------------------------------------------ clock

void HpGt06Clock::pace() {
    const double t = now();
    if (renderMark < 0) {
        lateSlot = false;
    } else {
        // Remembers for guardWrite() that this slot opened more than one step after the last one.
        lateSlot = (t - renderMark) > step + kTiny;
        // The rest is worked out again after each wait, so a wait that returns early is simply
        // continued.
        for (double rest = step - (now() - renderMark); rest > kTiny;
             rest = step - (now() - renderMark)) {
            wait(rest);
        }
    }
    renderMark = now();
}

void HpGt06Clock::guardWrite() {
    const double t0 = now();
    if (writeMark >= 0) {
        for (double rest = step - (now() - writeMark); rest > kTiny;
             rest = step - (now() - writeMark)) {
            wait(rest);
        }
    }
    writeMark = now();
    // After a late slot the render clock is moved to the write. With marks in ms: render 0, write
    // 10, next render 40 (late), write reached at 41 and held until 43.3. The next render then
    // opens at 76.7 instead of 73.3, where its write would have to be held again.
    if (lateSlot && writeMark > t0) renderMark = writeMark;
    lateSlot = false;
}

void HpGt06Clock::reset() {
    // A negative mark means there is none, so the next pace() and guardWrite() pass without
    // waiting.
    renderMark = writeMark = -1;
    lateSlot = false;
}

// ------------------------------------------------------------ link

HpGt06Link::HpGt06Link(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      clock_([t = time_] { return t->now(); }, [t = time_](double s) { t->pace(s); }),
      // Written nothing to keep, it has nothing to give back: the quit only
      // closes it after the last frame, and the firmware shows its own
      // effect again.
      core_({.tag = "hp-gt06", .time = time_, .retryGap = 1.0},
            {.find = [] { return HpGt06::iface(); },
             .opened = [this](platform::HidHandle& h) { return prepare(h); },
             .gone =
                 [this] {
                     // Without this, a frame equal to the last one sent to the old handle could be
                     // skipped as a repeat on a newly opened keyboard.
                     previous_.reset();
                     beads_.reset();
                     memory_ = {};
                 }}) {}

HpGt06Link::~HpGt06Link() = default;

void HpGt06Link::log(const std::string& m) const {
    core_.log(m);
}

// Only marks the state. The handle stays open, so callers that want it closed call core_.drop()
// themselves.
void HpGt06Link::setFault() {
    fault_ = true;
    core_.setConnected(false);
    ++errors_;
}

bool HpGt06Link::beforeRender(const std::function<bool()>& /*newPress*/) {
    clock_.pace();
    // Tells sendFrame() that this slot is already paced; pacing twice would cost the frame a
    // second full step.
    prepared_ = true;
    return true;
}

bool HpGt06Link::rawWrite(const Bytes& report) {
    const double t0 = time_->now();
    platform::HidHandle* dev = core_.dev();
    const platform::HidResult r =
        dev ? dev->setReport(platform::HidReportType::output, C::rid, report, kWriteLimit)
            : platform::HidResult::notOpen;
    const double ms = (time_->now() - t0) * 1000;
    maxSendMs_ = std::max(maxSendMs_, ms);
    // A report that succeeds but takes 300 ms is a fault too, since both the result and the time
    // must be good.
    if (r == platform::HidResult::ok && ms <= kWriteLimit * 1000) return true;
    setFault();
    log(format("故障停发 rc=%s writeMs=%.1f；不重试、不自动重连",
               ioFailText(r).c_str(), ms));
    return false;
}

// With `optional` set, a timeout just gives nothing; a failed write or a lost handle is still a
// fault. Without a packet, the codec's default query for `read` is sent.
std::optional<C::Reply> HpGt06Link::query(C::Read read, const std::optional<Bytes>& packet,
                                          bool optional) {
    // An answer left from an earlier read must not be taken for this one.
    replies_->clear();
    if (fault_) return std::nullopt;
    if (!rawWrite(packet ? *packet : C::query(read))) return std::nullopt;
    const double deadline = time_->now() + 1.0;
    while (time_->now() < deadline) {
        time_->runLoop(0.003);
        // A removal delivered by the loop dropped the handle.
        if (!core_.dev() && !fault_) {
            setFault();
            log("输入通道I/O异常，故障停发，不把硬件错误当A1不支持");
        }
        if (fault_) return std::nullopt;
        const auto answers = [&](const Bytes& r) { return C::reply(r, read).has_value(); };
        // Reports that do not parse as an answer to this read are passed over, and the wait goes
        // on until the deadline.
        if (const auto r = replies_->find(answers)) return C::reply(*r, read);
    }
    if (!optional && !fault_) {
        setFault();
        log("只读查询超时，停止后续命令，不重试");
    }
    return std::nullopt;
}

void HpGt06Link::readBeads() {
    // Filled locally and moved to beads_ only at the end, so an early return leaves no half-read
    // table and frames go out by key id.
    C::BeadTable table(C::slotCount);
    for (int first = 1; first <= C::keyCount; first += C::beadChunk) {
        const int last = std::min(C::keyCount, first + C::beadChunk - 1);
        std::vector<int> ids;
        for (int id = first; id <= last; ++id) ids.push_back(id);
        const auto q = C::beadQuery(ids);
        // The test on q matters: given an empty packet, query() would send its default read for
        // key 70 instead.
        const auto map = q ? C::beadRecords(query(C::Read::space, q, true), ids) : std::nullopt;
        if (fault_) return;
        if (!map) {
            log("A1灯珠表 " + std::to_string(first) + "~" + std::to_string(last) +
                " 无有效回包，不用08 04，只发08 01(空格只亮中间)");
            return;
        }
        for (const auto& [id, leds] : *map) table[size_t(id)] = leds;
    }
    const std::vector<int> extra = {C::extraSlots[0].second, C::extraSlots[1].second};
    // The whitelist takes ids above keyCount only as the exact pair 3584, 2304, in that order.
    const auto q = C::beadQuery(extra);
    const auto map = q ? C::beadRecords(query(C::Read::space, q, true), extra) : std::nullopt;
    if (fault_) return;
    if (map) {
        table[105] = map->count(3584) ? map->at(3584) : std::vector<uint8_t>{};
        table[106] = map->count(2304) ? map->at(2304) : std::vector<uint8_t>{};
        log("A1右上角特殊键灯珠：Calculator(3584)=" + list(table[105]) +
            "、Mute(2304)=" + list(table[106]) + "；槽105/106");
    } else {
        log("A1右上角特殊键(3584/2304)无有效回包，这两颗不亮；104键照常");
    }
    // Checked here because beadFrameData() refuses a bad table, which would turn the first frame
    // into a lasting fault instead of a fallback to key ids.
    if (!C::beadTableOK(table)) {
        log("A1灯珠表不符合预期(缺键/重号/空格非3颗)，不用08 04，只发08 01");
        return;
    }
    size_t total = 0;
    for (const auto& e : table) total += e.size();
    const bool extras = !table[105].empty() || !table[106].empty();
    log("A1灯珠表齐全：共" + std::to_string(total) + "颗，空格ID70=" + list(table[70]) +
        "；动态帧改发整表08 04(官方Mural同款)，纯色" +
        (extras ? "也走08 04(含右上角两颗)" : "仍08 02"));
    beads_ = std::move(table);
}

bool HpGt06Link::prepare(platform::HidHandle& h) {
    replies_->clear();
    // Only the handshake's answers count: the id and size are checked here.
    h.setInputCallback([box = replies_](uint8_t id, std::span<const uint8_t> r) {
        // Both lengths occur in C::reply(): 64 bytes with the report id in front, 63 without it.
        // The callback holds its own reference to the queue.
        if (id != C::rid || (r.size() != 63 && r.size() != 64)) return;
        box->push(r);
    });

    std::optional<C::Reply> u, f, c;
    u = query(C::Read::uuid, std::nullopt, false);
    // Reads n bytes as one number, most significant first when `big` is set. The bytes 0x34, 0x12
    // give 0x3412 with it and 0x1234 without.
    const auto value = [](const std::optional<C::Reply>& r, int n, bool big) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint8_t b = r->data[size_t(big ? i : n - 1 - i)];
            v = (v << 8) | b;
        }
        return v;
    };
    // Each read is sent only after the one before it matched, so a device with another id gets no
    // more than the first query.
    if (u && u->length == 6 && value(u, 6, true) == C::uuid && !fault_) {
        f = query(C::Read::firmware, std::nullopt, false);
        if (f && f->length == 2 && value(f, 2, false) == uint64_t(C::testedFirmware) && !fault_) {
            c = query(C::Read::capabilities, std::nullopt, false);
        }
    }
    beads_.reset();
    const bool spaceAux = [] {
        const QVariant v = platform::settings().value("lights.hp-gt06.spaceAux");
        // A missing value or one of another type counts as true.
        return v.typeId() == QMetaType::Bool ? v.toBool() : true;
    }();
    const bool ok = !fault_ && C::identity(u, f, c);
    if (ok && (c->data[9] & 0x18) == 0x18 && spaceAux) readBeads();
    if (!spaceAux) log("lights.hp-gt06.spaceAux=false：只发08 01，空格左右辅灯不亮");
    // Frames wait for no answer: no callback runs from here on.
    h.setInputCallback({});
    h.unschedule();
    replies_->clear();
    // `ok` was settled before readBeads(), which can raise a fault of its own, so fault_ is tested
    // again.
    if (fault_ || !ok) {
        beads_.reset();
        if (!fault_) setFault();
        log("UUID/固件/能力握手不匹配；未发颜色；不使用K98/IPI兜底");
        return false;
    }
    // This bit decides whether makeFrame() may send a frame of one colour as the short command
    // 0x02.
    fullBoard_ = (c->data[9] & 0x02) != 0;
    previous_.reset();
    core_.setConnected(true);
    log("UUID150000000005 fw1027 cap" + std::to_string(c->data[9]) +
        "；30fps单一采样前时钟；纯色capbit1用08 02；动态帧" +
        (beads_ ? "整表08 04(RGB565，≤49组)" : "08 01(≤37组)") +
        "，每帧只发一种命令；超预算聚类时纯黑单独一组");
    return true;
}

void HpGt06Link::stats() {
    const double now = time_->now();
    const double t = now - statsAt_;
    // The window opens with the first frame and closes after at least ten seconds; 300 writes in
    // 10 s are logged as 30.0.
    if (statsAt_ < 0 || t < 10) return;
    log(
        format("%.1fs renderFps=%.1f writeFps=%.1f frames=%d packets=%d maxPacketsPerFrame=%d "
               "cache=%d maxWriteMs=%.1f slowFrames=%d errors=%d fault=%s",
               t, attempts_ / t, writes_ / t, writes_, packets_, maxPackets_, cache_, maxSendMs_,
               slowFrames_, errors_, fault_ ? "true" : "false"));
    statsAt_ = now;
    attempts_ = writes_ = packets_ = cache_ = errors_ = maxPackets_ = slowFrames_ = 0;
    maxSendMs_ = 0;
}

bool HpGt06Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool HpGt06Link::sendFrame(const Frame& frame) {
    if (!prepared_) clock_.pace();
    prepared_ = false;
    ++attempts_;
    if (statsAt_ < 0) statsAt_ = time_->now();
    if (fault_) {
        stats();
        return false;
    }
    if (!core_.ensureOpen()) {
        stats();
        return false;
    }
    // Runs before the repeat check, so the quantiser's memory moves on even for a frame that is
    // then not written.
    const auto cmd = C::makeFrame(frame, fullBoard_, beads_, memory_);
    if (!cmd) {
        setFault();
        core_.drop();
        log("RGB帧/键号/载荷校验失败，停止");
        stats();
        return false;
    }
    Bytes& joined = joined_;
    joined.clear();
    for (const auto& p : cmd->packets) joined.insert(joined.end(), p.begin(), p.end());
    // lastSent_ is not touched by a skip, so an unchanging picture is still written again about
    // five times a second.
    if (previous_ && *previous_ == joined && lastSent_ >= 0 && time_->now() - lastSent_ < 0.2) {
        ++cache_;
        stats();
        return true;
    }
    // Comes after the repeat check, so that skipped frames do not use up a write slot.
    clock_.guardWrite();
    const double t0 = time_->now();
    // Limits the sum of the writes: three packets of 100 ms each pass rawWrite(), but the frame
    // faults at 300 ms. It is asked after the last packet as well.
    const auto overrun = [this, t0] {
        if (time_->now() - t0 <= kWriteLimit) return false;
        setFault();
        log("整帧超过250ms，停止剩余包，不重试");
        core_.drop();
        stats();
        return true;
    };
    for (const auto& p : cmd->packets) {
        if (overrun()) return false;
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) {
            stats();
            return false;
        }
        if (!rawWrite(p)) {
            core_.drop();
            stats();
            return false;
        }
        ++packets_;
        if (overrun()) return false;
    }
    if ((time_->now() - t0) * 1000 > 1000.0 / 30) ++slowFrames_;
    maxPackets_ = std::max(maxPackets_, int(cmd->packets.size()));
    ++writes_;
    lastSent_ = time_->now();
    // Kept only once all packets are out; a frame broken off halfway must not count as shown.
    previous_ = joined;
    stats();
    return true;
}

void HpGt06Link::release() {
    // Once the quit has begun it closes the keyboard itself.
    (void)core_.write([this] {
        core_.drop();
        clock_.reset();
        prepared_ = false;
        // Turns off the repeat check for the first frame after a release, so it is written even if
        // it equals the last one.
        lastSent_ = -1;
        log("已停发；等待固件回原灯效，未写配置恢复");
        return true;
    });
}

}  // namespace ovik
