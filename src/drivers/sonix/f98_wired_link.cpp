#include "drivers/sonix/f98_wired_link.h"

#include <QString>
#include <QVariant>
#include <cstdio>
#include <limits>
#include <utility>

#include "boards/hid_find.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "platform/files/settings.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;
namespace P = SonixProto;

namespace {

constexpr double kDistantPast = -std::numeric_limits<double>::infinity();


// The guard is on unless the user stored a plain false.
bool guardSetting() {
    const QVariant v = platform::settings().value(F98WiredLink::kF3GuardKey);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        // The INI store gives booleans back as text.
        const QString s = v.toString().trimmed();
        if (s.compare(u"false", Qt::CaseInsensitive) == 0) return false;
    }
    return true;
}

}  // namespace

F98WiredLink::F98WiredLink(Options options, platform::Clock& clock)
    : options_(std::move(options)),
      clock_(clock),
      head_(P::head(options_.countAt)),
      spare_(P::spareRecord(options_.keys)),
      lastSent_(kDistantPast),
      f3Guard_(guardSetting()),
      core_({.tag = options_.tag,
             .time = LinkTime::on(clock_),
             .retryGap = kOpenGap,
             .openFail = "找不到 / 打不开灯光接口",
             // The keyboard sends nothing; a lost one fails the next write.
             .inputInPlace = true},
            {.find = [this] { return find(); },
             .opened =
                 [this](platform::HidHandle&) {
                     setState(State::open);
                     prevValid_ = false;
                     rawLogged_ = 0;
                     shownF3_.reset();
                     log("灯光接口已连上");
                     return true;
                 },
             .gone = [this] { state_ = State::closed; }}) {
    stat_.since = clock_.now();
}

// Lets go of the interface without writing anything.
F98WiredLink::~F98WiredLink() = default;

void F98WiredLink::setState(State s) {
    state_ = s;
    core_.setConnected(s == State::open);
}

platform::HidDeviceRef F98WiredLink::find() const {
    // A model with a finder drives only what its finder finds. The fallback
    // matching is the AULA F98's by cable (models share its id pair and are
    // told apart by product name only), so falling back while the model is
    // unplugged and an F98 is plugged in would light the F98 with this
    // model's key map, fighting the F98's own player for the interface.
    if (options_.find) return options_.find();
    auto found = HidFind::devices(options_.matching);
    return found.empty() ? nullptr : found.front();
}

void F98WiredLink::release() {
    (void)core_.write([this] {
        core_.drop();
        timeouts_ = 0;
        return true;
    });
}

bool F98WiredLink::put(P::PacketKind kind, std::span<const uint8_t> bytes, size_t index) {
    // Once the quit began the rest of the frame is left out: the quit closes
    // the keyboard after the packet on its way, not after a whole slow frame.
    if (core_.quitting()) return false;
    if (!P::allowed(kind, bytes, index)) {
        if (!refusedLogged_) {
            refusedLogged_ = true;
            log("拒发:不在灯光命令白名单里的包 " + HexDump::hex(bytes, 8));
        }
        return false;
    }
    P::Packet packet{};
    std::copy(bytes.begin(), bytes.end(), packet.begin());
    const HidResult r = core_.dev()->setReport(HidReportType::feature, 0, packet);
    if (r == HidResult::ok) return true;
    const std::string code = ioFailText(r);
    if (r == HidResult::timeout && timeouts_ == 0) {
        // One time-out is forgiven: this frame is lost, the device stays.
        timeouts_ = 1;
        prevValid_ = false;
        log("发送超时 " + code + ",这一帧作废,下一帧重试(不断开)");
        return false;
    }
    core_.sendFailed(r);
    timeouts_ = 0;
    return false;
}

void F98WiredLink::readStatus(P::Status& out) {
    out.fill(0);
    if (core_.quitting()) return;
    // A failed read counts as a status of zeros: not ready, not dropped.
    const platform::HidRead r = core_.dev()->getReport(HidReportType::feature, 0, out);
    if (r.result != HidResult::ok) out.fill(0);
}

void F98WiredLink::judgeGuard(const P::Status& second) {
    if (!f3Guard_ || guardFrames_ >= kGuardJudged) return;
    ++guardFrames_;
    if (P::dropped(second)) ++guardDrops_;
    if (guardFrames_ < kGuardJudged) return;
    if (guardDrops_ >= kGuardGiveUp) {
        f3Guard_ = false;
        log("F3 防闪(命令包第 2 组填 F3 颜色):前 30 帧被丢 " + std::to_string(guardDrops_) +
            " 帧,固件不认,已关掉、改回原写法");
    } else {
        log("F3 防闪(命令包第 2 组填 F3 颜色)已开:前 30 帧被丢 " + std::to_string(guardDrops_) +
            " 帧,正常");
    }
}

bool F98WiredLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool F98WiredLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;

    P::buildTable(frame, table_);
    if (!f3Guard_ && spare_) P::applySpare(table_, *spare_, frame);
    if (prevValid_ && table_ == prev_ && clock_.now() - lastSent_ < kSameGap) return true;

    const double start = clock_.now();
    const std::optional<P::Rgb> f3 = P::f3Of(frame);
    const bool guarded = f3Guard_ && f3 && head_.size() >= P::kGuardHeadMin;
    const std::optional<P::Rgb> startGuard =
        guarded ? std::optional<P::Rgb>(shownF3_.value_or(*f3)) : std::nullopt;
    const std::optional<P::Packet> startCmd = P::startCommand(head_, startGuard);
    if (!startCmd) {
        // A head longer than a packet: refused like any report off the list.
        if (!put(P::PacketKind::command, head_)) return false;
    } else if (!put(P::PacketKind::command, *startCmd)) {
        return false;
    }

    P::Status status{};
    readStatus(status);
    if (rawLogged_ < kRawLogs) log("04 20 回包 " + HexDump::hex(status, 16));
    if (options_.waitReady) {
        for (int i = 0;
             i < kReadyRetries && !P::ready(status, options_.readyAt4) && !core_.quitting();
             ++i) {
            clock_.sleepFor(kPacketSleep);
            readStatus(status);
        }
    }
    if (!P::ready(status, options_.readyAt4)) ++notReady_;

    for (size_t p = 0; p < P::kTablePackets; ++p) {
        if (!put(P::PacketKind::table, P::tablePacket(table_, p), p)) return false;
        clock_.sleepFor(kPacketSleep);
    }
    if (!put(P::PacketKind::empty, P::kEmptyPacket)) return false;
    if (!put(P::PacketKind::command, P::commitCommand(guarded ? f3 : std::nullopt))) return false;

    readStatus(status);
    judgeGuard(status);
    if (rawLogged_ < kRawLogs) {
        ++rawLogged_;
        log("04 02 回包 " + HexDump::hex(status, 16));
    }

    const double now = clock_.now();
    const bool dropped = P::dropped(status);
    ++stat_.n;
    stat_.sum += now - start;
    if (dropped) ++stat_.bad;
    if (now - stat_.since > kStatWindow) {
        log(format("60 秒 %d 帧,每帧发送 %.1fms,被丢 %d 帧,没等到就绪 %d 帧", stat_.n,
                   stat_.sum / stat_.n * 1000, stat_.bad, notReady_));
        stat_ = Stat{0, 0, 0, now};
        notReady_ = 0;
    }

    if (dropped) {
        // Not shown: the next frame goes out even when it is the same.
        prevValid_ = false;
    } else {
        prev_ = table_;
        prevValid_ = true;
        if (f3) shownF3_ = f3;
    }
    lastSent_ = now;
    timeouts_ = 0;
    // The upload itself went through; a frame the keyboard dropped is only
    // not taken as shown (above), so the next one goes out in full.
    return true;
}

}  // namespace ovik
