/*
 * Streams colour frames to an EV keyboard through one send(), which paces the caller and then
 * takes the software-mode or the plain path. The core opens the device on demand and calls
 * setUp(), which in software mode also takes the active effect over and opens the packet channel;
 * the gone hook clears that state again. Software-mode frames first pass the yield, 0xFE, backoff
 * and probe checks, then go out with or without waiting for answers. A timestamp of LinkTime::past
 * means there is no earlier frame on this connection to pace from.
 */
#include "drivers/ev/vgn98_link.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "boards/game_eco.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/ev/ev_link.h"
#include "drivers/ev/ev_mode_link.h"
#include "drivers/ev/lio87_proto.h"
#include "platform/files/bounded_file.h"

namespace ovik {

namespace P = Lio87Proto;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kPlainGap = 0.033;
// An unchanged frame is skipped until this many seconds have passed since the last full send, then
// sent again.
constexpr double kSameGap = 0.3;

// Cuts a longer frame and pads a shorter one with zeros, so the packet loops can rely on exactly n
// bytes.
Bytes fitted(const Frame& f, size_t n) {
    Bytes b(n, 0);
    std::copy_n(f.begin(), std::min(n, f.size()), b.begin());
    return b;
}

}  // namespace

bool capsLockOn() {
    namespace fs = std::filesystem;
    // The error_code forms keep the iteration from throwing; a missing or unreadable directory
    // just ends the loop and counts as Caps Lock off.
    std::error_code ec;
    for (fs::directory_iterator it("/sys/class/leds", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find("capslock") == std::string::npos) continue;
        const auto b = platform::readBoundedFile(it->path() / "brightness", 64);
        // The kernel writes the brightness as decimal text, so a first character other than '0'
        // means lit. One lit lamp on any keyboard is enough.
        if (b && !b.bytes.empty() && b.bytes[0] != '0') return true;
    }
    return false;
}

Vgn98Link::Vgn98Link(std::string tag, Finder find, bool fullLast,
                     std::shared_ptr<EvSoftModeImpl> mode, double interval,
                     std::shared_ptr<LinkTime> time)
    : tag_(std::move(tag)),
      find_(std::move(find)),
      fullLast_(fullLast),
      mode_(std::move(mode)),
      interval_(interval),
      time_(std::move(time)),
      caps_(capsLockOn),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(要用有线连接)",
             // A software-mode link's quit is its controller's, which waits
             // for the frames through its fence; the core cuts one on its way.
             .quitHook = mode_ == nullptr,
             // The EV channel takes the replies itself; a lost keyboard
             // shows in its failed writes.
             .inputInPlace = true,
             .quitSignal = mode_ ? mode_->fence : nullptr},
            {.find = [this] { return find_ ? find_() : nullptr; },
             .opened = [this](platform::HidHandle&) { return setUp(); },
             .gone =
                 [this] {
                     if (io_) {
                         io_->finish();
                         io_.reset();
                     }
                     // Without this the first frame after a reopen would be paced, and its gap
                     // measured, against a frame of the old connection.
                     frameAt_ = doneAt_ = LinkTime::past;
                     if (soft_) {
                         soft_.reset();
                         // Cleared only when this link had taken the effect over, which soft_
                         // records.
                         if (mode_) mode_->held = false;
                     }
                     feP_.reset();
                 }}) {
    plainStats_.reset(time_->now());
}

// The finder keeps a raw pointer to the controller; mode_ in the same link holds the shared
// ownership that keeps it valid.
Vgn98Link::Vgn98Link(std::shared_ptr<EvSoftModeImpl> mode, std::shared_ptr<LinkTime> time)
    : Vgn98Link(
          mode->L().tag, [m = mode.get()] { return m->find(); }, true, mode, mode->stream().gapSec,
          std::move(time)) {}

// The tag matters beyond logging: send() fills twin keys only for "vgn98". With fullLast false,
// neither the 33 ms pacing nor the frame statistics apply.
std::shared_ptr<Vgn98Link> Vgn98Link::v2(bool v2, std::shared_ptr<LinkTime> time) {
    return std::shared_ptr<Vgn98Link>(new Vgn98Link(
        v2 ? "vgn98v2" : "vgn98", [v2] { return Vgn98::iface(v2); }, false, nullptr, 0.025,
        std::move(time)));
}

std::shared_ptr<Vgn98Link> Vgn98Link::rainy75(std::shared_ptr<LinkTime> time) {
    return std::shared_ptr<Vgn98Link>(new Vgn98Link(
        "rainy75", [] { return Rainy75::iface(); }, true, nullptr, kPlainGap, std::move(time)));
}

Vgn98Link::~Vgn98Link() {
    // The channel ends before the core closes the device.
    if (io_) {
        io_->finish();
        io_.reset();
    }
}

// Returns false on any failure, but treats two cases apart: a write the core reports as cut short
// leaves the device open without a log line, while any other failure is logged and drops it, so a
// later send has to open it again.
bool Vgn98Link::writePkt(const Bytes& pkt) {
    const platform::HidResult r = core_.dev()->setReport(platform::HidReportType::output, 0x04, pkt);
    if (r == platform::HidResult::ok) return true;
    if (core_.cutShort(r)) return false;
    core_.logSendFailed(r, LinkCore::kReconnect);
    drop();
    return false;
}

// The core's opened hook. Returning false rejects this attempt, as when the controller is quitting
// or busy with a write-back; everything the send paths count or remember per connection is reset
// here.
bool Vgn98Link::setUp() {
    core_.setConnected(true);
    prev_.reset();
    frameAt_ = doneAt_ = LinkTime::past;
    plainStats_.reset(time_->now());
    if (!mode_) {
        log(fullLast_ ? "灯光接口已连上(一帧 384 字节 = 6 包 × 56 + 末包 48,包间 1ms "
                        "不等回包;33ms 一帧,不切软件模式)"
                      : "灯光接口已连上");
        return true;
    }
    const EvStream& s = mode_->stream();
    const int bytes = s.frameBytes();
    if (s.ack) {
        log(format(
            "灯光接口已连上(官方节奏:一帧 %d 颗 = %d 字节 = %d 包,一次一包、每包等回包 "
            "≤%.0fms,回包 FF / FE 整帧放弃停 200ms;发完再等 %.0fms;每 %.0f 秒确认灯效还是 "
            "FE)",
            s.leds, bytes, P::streamPkts(bytes), s.ackSec * 1000, s.gapSec * 1000, s.probeSec));
    } else {
        log(
            format("灯光接口已连上(切 0xFE 后推、不等回包(Crush 80 方式 B / Z87 方式 C);一帧 %d "
                   "颗 = %d 字节 = %d 包,包间 1ms 不等回包,%.0fms 一帧;每 %.0f 秒确认灯效还是 FE)",
                   s.leds, bytes, P::streamPkts(bytes), s.gapSec * 1000, s.probeSec));
    }
    const auto hits = EvRegistry::officialRunning();
    if (!hits.empty()) {
        std::string joined;
        for (const auto& h2 : hits) joined += (joined.empty() ? "" : "、") + h2;
        log("注意:官方驱动 / 服务在运行(" + joined +
            "),它们也会写灯,两边抢着写会闪;请退出后再试(Ovik 不会去关它们)");
    }
    // Checked before takeOver(), so a link opening during a quit doesn't switch the keyboard to
    // 0xFE again.
    if (mode_->quitting()) return false;
    loggedNoFE_ = loggedYield_ = false;
    probeFails_ = 0;
    // Counting from now puts the first regular check probeSec after the open, while lastProbeTry_
    // in the past lets an abandoned frame trigger an early one at once.
    probeAt_ = time_->now();
    lastProbeTry_ = LinkTime::past;
    // A yield outlives the connection: after a reopen the keyboard keeps the effect its user
    // picked, and sendSoft() sends nothing while the flag stands.
    if (mode_->yielded) {
        soft_.reset();
        feP_.reset();
    } else {
        bool busy = false;
        soft_ = mode_->takeOver(core_.handle(), &busy);
        if (busy) {
            // A write-back is on its way: the next attempt takes over.
            core_.retryAfter(1);
            return false;
        }
        // feP_ can be set while soft_ is empty: the keyboard was already at 0xFE, so frames may
        // flow although this link has no original effect on record. With feP_ empty, sendSoft()
        // holds frames back.
        feP_ = mode_->fe();
        if (soft_) {
            log(format("软件模式已开(配置 %d,原灯效 %02X)", soft_->p, unsigned(soft_->orig)));
        } else if (feP_) {
            log("键盘已是 0xFE,照推");
        } else {
            log("没确认到 0xFE:照官方不推(推了会和键盘自己的灯效抢着闪)");
        }
    }
    io_ = mode_->io(core_.handle());
    // Each connection starts with acknowledged, offset-matched packets again where the model uses
    // them; a fallback chosen for the previous connection isn't carried over.
    ack_ = s.ack;
    strictOff_ = true;
    everReplied_ = false;
    needDrain_ = true;
    noReplyFrames_ = offMiss_ = 0;
    backoffUntil_ = LinkTime::past;
    ackStats_.resetAtNextFrame();
    return true;
}

void Vgn98Link::drop() {
    if (io_) {
        io_->finish();
        io_.reset();
    }
    core_.drop();
}

// Closes the device but leaves the effect at 0xFE. The line is logged before drop(), because the
// gone hook clears the soft_ it quotes.
void Vgn98Link::release() {
    (void)core_.write([this] {
        if (core_.dev()) {
            std::string line = "停止发送";
            if (soft_) {
                line += format("(保持 0xFE,原灯效 %02X 还存着,真正停了才写回)",
                               unsigned(soft_->orig));
            }
            log(line);
        }
        drop();
        return true;
    });
}

bool Vgn98Link::send(const Frame& frame) {
    const double t0 = time_->now();
    Bytes f(frame.begin(), frame.end());
    if (tag_ == "vgn98") Vgn98::fillTwins(f);
    if (tag_ == "rainy75") Rainy75::capsLamp(f, caps_ && caps_());
    if (mode_) {
        // Acknowledged streams leave the gap after the end of the last frame, others measure it
        // from start to start. With a gap of 0.020, a frame done at 10.000 and a call at 10.005,
        // the sleep is 15 ms. The choice follows the model's stream, so it stays the same after
        // ack_ is turned off.
        const double ref = mode_->stream().ack ? doneAt_ : frameAt_;
        const double gap = mode_->stream().gapSec;
        if (ref == LinkTime::past) {
            // With no device and no earlier frame, one gap of sleep keeps repeated failed opens
            // from running in a tight loop.
            if (!core_.dev()) time_->sleep(gap);
        } else if (gap - (t0 - ref) > 0) {
            // The pacing sleep comes before the fence is entered, so a quit doesn't have to wait
            // for it.
            time_->sleep(gap - (t0 - ref));
        }
        // No frame is written once the quit began: its write-back follows
        // the last one.
        const WriteFence::Pass pass = mode_->fence->enter();
        if (!pass) return false;
        return core_.write([&] { return core_.ensureOpen() && core_.dev() && sendSoft(f, t0); });
    }
    if (fullLast_ && frameAt_ != LinkTime::past && t0 - frameAt_ < kPlainGap) {
        // A call 20 ms after the last frame's start sleeps the remaining 13 ms.
        time_->sleep(kPlainGap - (t0 - frameAt_));
    }
    return core_.write([&] { return core_.ensureOpen() && core_.dev() && sendPlain(f, t0); });
}

// True also covers frames held back on purpose (yielded, no confirmed 0xFE, backoff), so the
// caller doesn't take them for a lost keyboard. Setting doneAt_ on those paths keeps acknowledged
// links paced as if a frame had gone out.
bool Vgn98Link::sendSoft(const Bytes& frame, double /*t0*/) {
    const EvStream& s = mode_->stream();
    if (mode_->yielded) {
        if (!loggedYield_) log("已让给键盘自己的灯效,不推");
        loggedYield_ = true;
        doneAt_ = time_->now();
        return true;
    }
    if (!feP_) {
        if (!loggedNoFE_) log("没确认到 0xFE,不推");
        loggedNoFE_ = true;
        doneAt_ = time_->now();
        return true;
    }
    double now = time_->now();
    if (now < backoffUntil_) {
        doneAt_ = now;
        return true;
    }
    // Besides the regular interval, a frame abandoned in the current window brings the check
    // forward, at most once a second, so a keyboard that has left 0xFE is noticed early.
    const bool due = now - probeAt_ >= s.probeSec ||
                     (needDrain_ && ackStats_.tally().abandoned >= 1 && now - lastProbeTry_ >= 1.0);
    if (due && io_) {
        lastProbeTry_ = now;
        // Probe and stream share one channel, so pending stream answers are drained before the
        // probe; needDrain_ then makes the next acknowledged frame drain again.
        io_->drain();
        const auto mode = mode_->probe(*io_, *feP_);
        needDrain_ = true;
        if (!mode) {
            // A failed read says nothing about the effect, so streaming goes on and the next
            // regular check waits a full interval. Only the first three failures in a row are
            // logged.
            ++probeFails_;
            probeAt_ = time_->now();
            if (probeFails_ <= 3) {
                log("确认灯效没读到(第 " + std::to_string(probeFails_) + " 次),照推");
            }
        } else {
            probeAt_ = time_->now();
            probeFails_ = 0;
            // Any other effect means the user chose one on the keyboard: the link yields and
            // forgets its takeover, and this frame is not sent.
            if (*mode != P::softMode) {
                mode_->yieldToFirmware(*mode);
                soft_.reset();
                feP_.reset();
                doneAt_ = time_->now();
                return true;
            }
        }
    }
    const int n = s.frameBytes();
    const Bytes bytes = fitted(frame, size_t(n));
    const double t1 = time_->now();
    const double gapMs = frameAt_ == LinkTime::past ? 0 : (t1 - frameAt_) * 1000;
    frameAt_ = t1;
    if (ack_ && io_) {
        sendAck(bytes, t1, gapMs);
    } else {
        for (int i = 0; i < P::streamPkts(n); ++i) {
            if (!writePkt(P::streamPkt(bytes, i, n))) return false;
            time_->sleep(0.001);
        }
    }
    // sendAck() returns nothing, so a failed write shows here as a missing device. A frame given
    // up for a timeout or an error status still counts as sent.
    if (!core_.dev()) return false;
    doneAt_ = time_->now();
    return true;
}

bool Vgn98Link::sendPlain(const Bytes& frame, double t0) {
    const Bytes bytes = fitted(frame, P::frameBytes);
    const double now = time_->now();
    // A repeat 0.2 s after the last send is skipped, one after 0.35 s goes out. The comparison
    // uses the fitted bytes, so colours beyond the frame size don't count as a change.
    if (prev_ && *prev_ == bytes && now - lastSent_ < kSameGap) {
        // A skipped frame still moves the pacing point, or unchanged frames would come back
        // without the 33 ms wait.
        if (fullLast_) frameAt_ = now;
        return true;
    }
    const double t1 = time_->now();
    const double gap = frameAt_ == LinkTime::past ? 0 : t1 - frameAt_;
    if (fullLast_) frameAt_ = t1;
    for (int i = 0; i < P::streamPkts(P::frameBytes); ++i) {
        if (!writePkt(P::streamPkt(bytes, i, P::frameBytes))) return false;
        time_->sleep(0.001);
    }
    // Remembered only once all packets are out, so a frame that broke off isn't later taken for
    // the one on display.
    prev_ = bytes;
    lastSent_ = time_->now();
    // All three are in milliseconds; the last runs from the call of send(), so it includes the
    // pacing sleep and any time spent opening the device.
    if (fullLast_) stat((lastSent_ - t1) * 1000, gap * 1000, (t1 - t0) * 1000);
    return true;
}

void Vgn98Link::stat(double send, double gap, double wait) {
    // Only the first windows after an open give a line.
    if (plainStats_.ended() >= FrameRateLines::kLines) return;
    // Filled before sent(), which hands the tally back when this frame closes the window.
    PlainTally& t = plainStats_.tally();
    t.gapSum += gap;
    t.gapMax = std::max(t.gapMax, gap);
    t.waitSum += wait;
    const auto e = plainStats_.sent(time_->now(), send);
    if (!e) return;
    const FrameWindows::Window& w = e->window;
    log(w.head() +
        format(
            ",每帧发送平均 %.1fms、最长 %.1fms;帧间隔平均 %.1fms、最长 %.1fms;卡节奏平均等 %.1fms",
            w.avgMs(), w.maxMs, e->tally.gapSum / w.frames, e->tally.gapMax,
            e->tally.waitSum / w.frames) +
        GameEco::tail());
}

// Sends one packet at a time and waits for its answer; the first timeout or error status abandons
// the rest of the frame. Answers also decide, per connection, how strictly they are matched and
// whether waiting for them is worthwhile.
void Vgn98Link::sendAck(const Bytes& bytes, double start, double gapMs) {
    const EvStream& s = mode_->stream();
    // After an abandoned frame or a probe, a late answer could otherwise be matched to a packet of
    // this frame.
    if (needDrain_) {
        io_->drain();
        needDrain_ = false;
    }
    const int n = int(bytes.size());
    AckTally& t = ackStats_.tally();
    std::optional<std::string> reason;
    bool errAnswer = false;
    for (int i = 0; i < P::streamPkts(n); ++i) {
        const Bytes pkt = P::streamPkt(bytes, i, n);
        const double tp = time_->now();
        const platform::HidResult r = io_->write(pkt);
        if (core_.cutShort(r)) return;
        if (r != platform::HidResult::ok) {
            core_.logSendFailed(r, LinkCore::kReconnect);
            drop();
            return;
        }
        const EvIO::Ack a = io_->ack(pkt, strictOff_, s.ackSec);
        if (a.offMiss > 0 && strictOff_) {
            offMiss_ += a.offMiss;
            // Offset matching is given up only if no packet has been answered since the open. With
            // two misses in each timed-out frame the count reaches 8 in the fourth frame, before
            // the fifth would turn acknowledgement off below.
            if (offMiss_ >= 8 && !everReplied_) {
                strictOff_ = false;
                log("0x12 回包一直不带偏移(最近一包回 " + P::hex(a.last, 8) +
                    "),改成只认 [3] = 12(同官方)");
            }
        }
        if (a.st < 0) {
            ++t.timeouts;
            reason = format("第 %d 包 %.0fms 没等到回包", i + 1, s.ackSec * 1000);
            break;
        }
        // Even an error status proves that the keyboard answers, so from here on timeouts no
        // longer lead to the unacknowledged mode.
        everReplied_ = true;
        noReplyFrames_ = 0;
        if (strictOff_) offMiss_ = 0;
        t.latencies.push_back((time_->now() - tp) * 1000);
        if (a.st == 0xFE || a.st == 0xFF) {
            ++t.errors;
            reason = format("第 %d 包回包状态 %02X", i + 1, unsigned(a.st));
            errAnswer = true;
            break;
        }
    }
    const double e = time_->now() - start;
    if (reason) {
        ++t.abandoned;
        needDrain_ = true;
        // Only an error status pauses the stream for 200 ms; after a timeout the next frame
        // follows at the normal pace.
        if (errAnswer) backoffUntil_ = time_->now() + 0.2;
        // The count belongs to the current window, so each window logs at most five abandoned
        // frames.
        if (t.abandoned <= 5) {
            log("这一帧放弃:" + *reason + (errAnswer ? ",停 200ms 再推" : ",下一帧照常"));
        }
        if (!everReplied_) {
            if (++noReplyFrames_ == 5) {
                ack_ = false;
                log("连上后一直收不到 0x12 回包(5 帧都超时),改回不等回包、包间 1ms 的发法");
            }
        }
    }
    t.gapSum += gapMs;
    t.gapMax = std::max(t.gapMax, gapMs);
    ackStat(e * 1000);
}

void Vgn98Link::ackStat(double sendMs) {
    const auto e = ackStats_.sent(time_->now(), sendMs);
    if (!e) return;
    const FrameWindows::Window& w = e->window;
    const AckTally& t = e->tally;
    // The first six windows after an open give a line, later ones only
    // when they abandoned a frame.
    if (w.index >= 6 && t.abandoned == 0) return;
    const std::vector<double>& lat = t.latencies;
    // Abandoned frames are counted in w.frames too: 300 frames with 4 abandoned over 10 seconds
    // give 296 whole ones, 29.6 a second.
    const int whole = w.frames - t.abandoned;
    const double mean =
        lat.empty() ? 0 : std::accumulate(lat.begin(), lat.end(), 0.0) / double(lat.size());
    // In a window where every packet timed out there are no latencies, so mean and maximum read 0.
    const double longest = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
    log(format("10 秒统计(一问一答):完整 %d 帧(%.1f 帧/秒)、放弃 %d 帧(超时 %d、回包出错 "
               "%d);每包回包延迟 平均 %.2fms、p95 %.2fms、最长 %.2fms(%d 包);每帧发送平均 "
               "%.1fms、最长 %.1fms;帧间隔平均 %.1fms、最长 %.1fms;",
               whole, whole / w.seconds, t.abandoned, t.timeouts, t.errors, mean, P::p95(lat),
               longest, int(lat.size()), w.avgMs(), w.maxMs, t.gapSum / w.frames, t.gapMax) +
        (strictOff_ ? "按偏移配对" : "只认 [3] = 12") + GameEco::tail());
}

}  // namespace ovik
