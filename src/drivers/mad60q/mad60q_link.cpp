/*
 * Streams frames to an Fgg2 keyboard in acknowledged packets of up to 56 bytes and switches its
 * sync off when streaming ends. On an open, setUp() first pays a hand-back still owed, then reads
 * the LED table that sendFrame() blends frames through. Every request with an awaited answer goes
 * through q(). The stored debt and owes_ are set before the first frame and cleared once release()
 * had its answers or handBack() got its reports out, so an interrupted hand-back can be finished
 * later.
 */
#include "drivers/mad60q/mad60q_link.h"

#include <algorithm>

#include "boards/game_eco.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "platform/threads/run_loop.h"
#include "platform/files/settings.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace Mad60Q {

platform::HidDeviceRef iface(int pid) {
    for (const auto& d :
         HidFind::devices({.vendorId = uint32_t(vid), .productId = uint32_t(pid)})) {
        const auto& info = d->info();
        // The primary usage and the listed pairs are searched together, since a usage may be given
        // in either.
        std::vector<platform::HidUsagePair> pairs;
        if (info.has(platform::HidProperty::primaryUsagePage) &&
            info.has(platform::HidProperty::primaryUsage))
            pairs.push_back({info.primaryUsagePage, info.primaryUsage});
        pairs.insert(pairs.end(), info.usagePairs.begin(), info.usagePairs.end());
        const auto has = [&](uint32_t usage) {
            return std::any_of(pairs.begin(), pairs.end(), [&](const platform::HidUsagePair& p) {
                return p.page == 0xFF87 && p.usage == usage;
            });
        };
        // An interface with both usages 0x20 and 0x30 on page FF87 is passed over; when no device
        // fits, the result is null.
        if (has(0x20) && !has(0x30)) return d;
    }
    return nullptr;
}

bool isPresent(int pid) {
    return iface(pid) != nullptr;
}

bool blendOn() {
    const QVariant v = platform::settings().value(blendKey);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // The settings file keeps a bool as the text "true" or "false": read
    // back after a restart, a switched-off blending must stay off.
    if (v.typeId() == QMetaType::QString) return v.toString() != QStringLiteral("false");
    // Nothing stored, or a value of another type, counts as on.
    return true;
}

void setBlendOn(bool on) {
    platform::settings().set(blendKey, on);
}

bool linear() {
    return platform::settings().boolean("lights.mad60q.linear", false);
}

bool fullFrames() {
    return platform::settings().boolean("lights.mad60q.fullFrames", false);
}

// Splits 64 bytes at 56 exactly as rd(0x1E, 64) does in release(), so both ways of handing back
// send the same two requests.
std::vector<OwedReport> handBackReports() {
    std::vector<OwedReport> out;
    for (const auto& [par, len] : {std::pair{0, 56}, std::pair{56, 8}}) {
        if (auto p = pkt(0x1E, par, len, {}))
            out.push_back(
                {.type = HidReportType::output, .id = uint8_t(rid), .bytes = std::move(*p)});
    }
    return out;
}

// A stored report passes only when it equals one built now, so altered settings cannot get other
// bytes written to the keyboard.
bool owedReport(const OwedReport& report) {
    const auto own = handBackReports();
    return std::find(own.begin(), own.end(), report) != own.end();
}

}  // namespace Mad60Q

// The hooks capture this, and the initialisers read the members m_ and time_ because the
// parameters are already moved from. Those members must stay declared before stats_ and core_.
Mad60QLink::Mad60QLink(Fgg2Model model, std::shared_ptr<LinkTime> time)
    : m_(std::move(model)),
      time_(std::move(time)),
      stats_(time_->now()),
      core_({.tag = m_.tag,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(要用 USB 线连接,先关掉 FGG 驱动网页)",
             .debt = &debt_},
            {.find = [this] { return Mad60Q::iface(m_.pid); },
             .opened = [this](platform::HidHandle& dev) { return setUp(dev); },
             .input = replies_.intake(*time_, kReplyMax),
             .gone =
                 [this] {
                     // What the keyboard holds is unknown after a reconnect, so the next frame
                     // sends every packet and records the debt again. owes_ is left alone here.
                     started_ = false;
                     acked_.clear();
                     ackOK_.clear();
                 },
             .handBack = [this](platform::HidHandle& dev) { handBack(dev); },
             // Streamed to and not yet handed back, even when a failed frame
             // closed the interface since.
             .owed = [this] { return owes_; }}) {}

Mad60QLink::~Mad60QLink() = default;

// Sends one packet and waits up to wait seconds for its answer. A refused packet and a timeout
// both give no value, while a closed interface or a failed write throws HidFail, which callers
// must catch.
std::optional<std::vector<uint8_t>> Mad60QLink::q(uint8_t cmd, int par, int len,
                                                  std::span<const uint8_t> data, double wait) {
    if (!core_.dev()) throw HidHelpers::HidFail{platform::HidResult::notOpen};
    const auto p = Mad60Q::pkt(cmd, par, len, data);
    if (!p) {
        log(format("拒绝发送 0x%02X(不在白名单)", cmd));
        return std::nullopt;
    }
    // Leftover answers go first: a late one with the same command and offset would be taken for
    // this request's.
    replies_.clear();
    const HidResult r = core_.dev()->setReport(HidReportType::output, Mad60Q::rid, *p);
    if (r != HidResult::ok) throw HidHelpers::HidFail::of(r);
    const double t0 = time_->now(), deadline = t0 + wait;
    for (;;) {
        if (!(time_->now() < deadline)) return std::nullopt;
        // Waits in slices of at most 1 ms, shortened near the deadline, and empties the queue
        // after each one.
        time_->runLoop(std::min(0.001, deadline - time_->now()));
        while (std::optional<Bytes> next = replies_.pop()) {
            Bytes rep = std::move(*next);
            // Dropping a leading 06 puts the fields at the same indexes in both forms: the command
            // at 0, the status at 6 and data from 7.
            if (!rep.empty() && rep[0] == 0x06) rep.erase(rep.begin());
            // Callers read byte 6 unchecked, so a shorter reply must not get through.
            if (rep.size() < 7) continue;
            if (rep[0] == cmd && rep[1] == (*p)[2] && rep[2] == (*p)[3]) {
                const double rtt = time_->now() - t0;
                Tally& t = stats_.tally();
                ++t.acks;
                t.rttSum += rtt;
                t.rttMax = std::max(t.rttMax, rtt);
                return rep;
            }
        }
        // Looked at only after the queue is empty, so an answer that arrived just before the
        // interface closed still counts.
        if (!core_.dev()) throw HidHelpers::HidFail{platform::HidResult::removed};
    }
}

// Reads n bytes in pieces of up to 56: 64 become offset 0 with 56 bytes and offset 56 with 8. One
// piece missing, short or without status 55 voids the whole read, so a result has exactly n bytes.
std::optional<std::vector<uint8_t>> Mad60QLink::rd(uint8_t cmd, int n) {
    Bytes out;
    for (int off = 0; off < n;) {
        const int c = std::min(56, n - off);
        const auto r = q(cmd, off, c, {}, 0.3);
        if (!r || (*r)[6] != 0x55 || r->size() < size_t(c) + 7) return std::nullopt;
        out.insert(out.end(), r->begin() + 7, r->begin() + 7 + c);
        off += c;
    }
    return out;
}

// Returns false so that setUp() can end with it, and asks the core to hold the next try back by 10
// rather than the usual retryGap of 1.0.
bool Mad60QLink::openFail(const std::string& text) {
    log(text);
    core_.retryAfter(10);
    return false;
}

bool Mad60QLink::setUp(platform::HidHandle& dev) {
    // Opened again by the quit only to hand the keyboard back: nothing is
    // read.
    if (core_.quitting()) return true;
    // The last run left the keyboard streaming our colours: sync goes off
    // first, then the keyboard is read.
    if (!payDebt()) return false;
    try {
        const auto info = rd(0x12, 64);
        if (!info) return openFail("0x12 读设备信息没回包,不开始(FGG 驱动网页还开着?)");
        const Bytes& in = *info;
        const int type = in[9];
        // Low byte first: 52 00 is 82 LEDs. Types 4 and 5 take the count from here, the others
        // from the single byte 4.
        const int four = in[49] | in[50] << 8;
        const int count = (type == 4 || type == 5) ? four : in[4];
        // Three bytes per LED, capped: 82 LEDs ask for 246 bytes, 700 for 2048 instead of 2100.
        const int size = std::min(3 * count, 2048);
        const auto& di = dev.info();
        const std::string product =
            di.has(platform::HidProperty::product) ? di.product : std::string("?");
        log(format(
            "打开灯光接口 %04X:%04X 「%s」 设备 PID %02X%02X 类型 %d 固件 %X.%02X four %d,灯位表 "
            "%d 字节",
            Mad60Q::vid, m_.pid, product.c_str(), in[3], in[2], type, in[11], in[10], four, size));
        // A count of 0 skips the read and ends as a failed open.
        const auto table = count > 0 ? rd(0x21, size) : std::nullopt;
        if (!table) return openFail("0x21 读灯位表失败(长度 " + std::to_string(size) + "),不开始");
        std::vector<int> entries;
        // Entries are two bytes, low byte first: 05 01 is 261. At most layoutN are taken, and an
        // odd last byte is ignored.
        for (size_t i = 0; i + 1 < table->size() && int(entries.size()) < m_.layoutN; i += 2)
            entries.push_back((*table)[i] | (*table)[i + 1] << 8);
        std::vector<Mad60QLed> map;
        for (size_t i = 0; i < entries.size(); ++i) {
            // entries and m_.blend are matched by position, so an unusable entry is skipped here
            // and not removed from entries earlier, which would shift all after it.
            if (entries[i] > 1023 || i >= m_.blend.size()) continue;
            if (auto l = Mad60QBlend::make(entries[i], m_.blend[i])) map.push_back(std::move(*l));
        }
        if (map.empty()) return openFail("灯位表里没有可用的序号,不开始");
        ledMap_ = std::move(map);
        // A frame must reach the highest LED index, not just hold as many LEDs as the map: indexes
        // 0, 5 and 81 make 82 LEDs.
        int top = 0;
        for (const auto& l : ledMap_) top = std::max<int>(top, int(l.led));
        leds_ = top + 1;
        std::string first;
        for (size_t i = 0; i < std::min<size_t>(8, entries.size()); ++i)
            first += (i ? "," : "") + std::to_string(entries[i]);
        log("灯位表前 " + std::to_string(entries.size()) + " 条可用 " +
            std::to_string(ledMap_.size()) + " 条,灯数 " + std::to_string(leds_) + ",一帧 " +
            std::to_string((3 * leds_ + 55) / 56) + " 包;前 8 条 " + first);
    } catch (const HidHelpers::HidFail& e) {
        return openFail("读设备信息出错:" + e.text());
    }
    // Reached only with a usable map. Dropping prev_ makes sure the first frame after an open is
    // not skipped as unchanged.
    core_.setConnected(true);
    prev_.reset();
    started_ = false;
    acked_.clear();
    ackOK_.clear();
    return true;
}

bool Mad60QLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Mad60QLink::sendFrame(const Frame& frame) {
    // callAt_ is taken after the sleep, so calls start at least m_.pace apart, including those
    // that end up sending nothing.
    const double since = time_->now() - callAt_;
    if (since < m_.pace) time_->sleep(m_.pace - since);
    callAt_ = time_->now();
    if (!core_.ensureOpen()) return false;
    const size_t n = size_t(leds_) * 3;
    Bytes out(n, 0);
    const bool on = m_.tuned && Mad60Q::blendOn();
    const bool low = m_.tuned && !Mad60Q::linear();
    Mad60QBlend::apply(frame, ledMap_, on, low, out);
    // An unchanged frame counts as sent until keepAlive has passed. prev_ is set only when every
    // packet was confirmed, so a frame with losses is not skipped here.
    if (prev_ && *prev_ == out && time_->now() - lastSent_ < m_.keepAlive) return true;
    const double start = time_->now();
    Tally& t = stats_.tally();
    if (frameAt_ != LinkTime::past) t.gapMax = std::max(t.gapMax, start - frameAt_);
    frameAt_ = start;
    // Rounds up: 246 bytes make 5 packets, four of 56 and one of 22.
    const size_t P = (n + 55) / 56;
    if (acked_.size() != n || ackOK_.size() != P) {
        acked_.assign(n, 0);
        ackOK_.assign(P, false);
    }
    // A full frame sends unchanged packets too: when the last fully confirmed one began 1 s ago or
    // more, or after a pause of over 0.25 s.
    const bool full =
        m_.fullFrames || Mad60Q::fullFrames() || start - lastFull_ >= 1 || start - lastSent_ > 0.25;
    // Kept before the first frame after an open, so that a hand-back cut
    // short from here on is finished at the next start.
    if (!started_) owes_ = OwedReports::keep(debt_, Mad60Q::handBackReports());
    int good = 0, lost = 0;
    try {
        for (size_t k = 0; k < P; ++k) {
            // Once the quit began the rest of the frame stays out, as after a
            // failed write: on a slow hub a frame of many packets, each
            // waiting for its answer, outlasts the quit's wait for the frame
            // on its way. The parts acknowledged stay known.
            if (core_.quitting()) return false;
            const size_t S = 56 * k, E = std::min(S + 56, n);
            // The last packet goes out even when unchanged. Were all packets skipped, good would
            // stay 0 and the check below would drop a working connection.
            if (k + 1 < P && !full && ackOK_[k] &&
                std::equal(out.begin() + long(S), out.begin() + long(E),
                           acked_.begin() + long(S))) {
                ++t.skipped;
                continue;
            }
            const std::span<const uint8_t> part(out.data() + S, E - S);
            ++t.packets;
            auto r = q(0x1D, int(S), int(E - S), part, Mad60Q::ackWait);
            bool ok = r && (*r)[6] == 0x55;
            if (r && !ok) {
                ++t.naks;
                // Logged for the first 10 of a statistics window only, so a keyboard that keeps
                // refusing does not flood the log.
                if (t.naks <= 10)
                    log("第 " + std::to_string(k + 1) + " 包回包状态 " + format("%02X", (*r)[6]) +
                        ",重发");
            } else if (!r) {
                ++t.misses;
            }
            // The retry could wait another ackWait, which the quit should not have to sit through.
            if (!ok && core_.quitting()) return false;
            if (!ok) {
                ++t.retries;
                ++t.packets;
                r = q(0x1D, int(S), int(E - S), part, Mad60Q::ackWait);
                ok = r && (*r)[6] == 0x55;
                if (!r) ++t.misses;
            }
            if (ok) {
                // acked_ holds confirmed bytes only, as later frames decide by it which packets to
                // skip.
                std::copy(out.begin() + long(S), out.begin() + long(E), acked_.begin() + long(S));
                ackOK_[k] = true;
                ++good;
            } else {
                // What the keyboard shows for this part is unknown now, so the next frame sends it
                // whatever its colours.
                ackOK_[k] = false;
                ++t.lost;
                ++lost;
            }
        }
    } catch (const HidHelpers::HidFail& e) {
        core_.logSendFailedBecause(e.text(), LinkCore::kReconnect);
        core_.drop();
        return false;
    }
    // From here on release() has a sync to switch off.
    started_ = true;
    core_.setTakenOver(true);
    // Single losses are tolerated, but a frame without one confirmed packet is taken as a dead
    // connection.
    if (good == 0) {
        log("一整帧 " + std::to_string(lost) + " 包都没确认,断开重连");
        core_.drop();
        return false;
    }
    // Left as it was after a loss, so the next frame is a full one again.
    if (full && lost == 0) lastFull_ = start;
    if (lost == 0)
        prev_ = std::move(out);
    else
        prev_.reset();
    lastSent_ = time_->now();
    const double d = time_->now() - start;
    // Gives a value only when a statistics window has just ended; the other frames stop at the
    // next line.
    const auto ended = stats_.sent(time_->now(), d * 1000);
    if (!ended) return true;
    const FrameWindows::Window& w = ended->window;
    const Tally& s = ended->tally;
    // A window without answers prints 0 as its mean round trip instead of dividing by zero.
    log(format("%.0f 秒 %d 帧(%.1f 帧/秒),一帧平均 %.1f ms 最慢 %.0f ms,发包 %d 跳过 "
               "%d,回包超时 %d,0F "
               "%d,重发 %d,丢包 %d,往返平均 %.2f ms 最慢 %.1f ms,最长帧间隔 %.0f ms",
               w.seconds, w.frames, w.rate(), w.avgMs(), w.maxMs, s.packets, s.skipped, s.misses,
               s.naks, s.retries, s.lost, s.acks ? s.rttSum / s.acks * 1000 : 0.0, s.rttMax * 1000,
               s.gapMax * 1000) +
        GameEco::tail());
    return true;
}

// Runs under the core's write fence like send(). The 1E request goes out only if this open has
// streamed, and the interface is closed whether or not it was answered.
void Mad60QLink::release() {
    (void)core_.write([this] {
        if (core_.dev() && started_) {
            std::optional<Bytes> r;
            try {
                // A failure here leaves r empty and is otherwise ignored: the interface is closed
                // next anyway, and the debt stays recorded.
                r = rd(0x1E, 64);
            } catch (const HidHelpers::HidFail&) {
            }
            log(r ? "已关同步(1E),回板载灯效" : "1E 没回包");
            // Answered in full: nothing is owed any more. Unanswered, it is
            // sent again at the next open or start.
            if (r) {
                debt_.clear();
                owes_ = false;
            }
        }
        core_.drop();
        return true;
    });
}

// The quit's way of switching sync off: both reports are written 5 ms apart without waiting for
// answers, so the debt is cleared once the writes are accepted, where release() wants replies.
void Mad60QLink::handBack(platform::HidHandle& dev) {
    // A keyboard that stopped taking reports gets no more of them: the
    // hand-back stays kept for the next start.
    for (const OwedReport& r : Mad60Q::handBackReports()) {
        const HidResult res = dev.setReport(r.type, r.id, r.bytes);
        if (res != HidResult::ok) {
            log("退出 Ovik:关同步(1E)没发出去 " + ioFailText(res) + ",下次启动再关");
            return;
        }
        time_->sleep(0.005);
    }
    debt_.clear();
    owes_ = false;
}

// True means setUp() may go on to read the keyboard, at once when nothing is owed; false makes the
// open fail with the debt still to be settled.
bool Mad60QLink::payDebt() {
    if (!debt_.present()) return true;
    // Held until the function returns, so it covers the whole of pay().
    const ExchangeTurns::Turn turn = debt_.turn();
    // The launch is writing it back just now: a later open takes over.
    if (!turn || !core_.dev()) return false;
    return OwedReports::pay(*core_.dev(), debt_, Mad60Q::owedReport, *time_, 0.005,
                            [this](const std::string& line) { log(line); });
}

}  // namespace ovik
