#include "drivers/hola87/hola87_link.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "drivers/common/io_fail.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"
#include "platform/threads/thread_util.h"

namespace ovik {

using platform::HidProperty;
using platform::HidReportType;
using platform::HidResult;

namespace Hola87 {

platform::HidDeviceRef iface(int pid) {
    std::vector<platform::HidDeviceRef> kept;
    for (const auto& d :
         HidFind::devices({.vendorId = uint32_t(vid), .productId = uint32_t(pid)})) {
        const auto& info = d->info();
        if (!info.has(HidProperty::primaryUsagePage) || info.primaryUsagePage < 0xFF00) continue;
        if (!info.has(HidProperty::maxOutputReportSize) || info.maxOutputReportSize != 64) continue;
        kept.push_back(d);
    }
    for (const auto& d : kept) {
        if (d->info().primaryUsagePage == 0xFF02) return d;
    }
    return kept.empty() ? nullptr : kept.front();
}

bool isPresent(int pid) {
    return iface(pid) != nullptr;
}

}  // namespace Hola87

Hola87Link::Hola87Link(int pid, std::string tag, std::shared_ptr<LinkTime> time)
    : Hola87Link(pid, std::move(tag), std::move(time),
                 "找不到 / 打不开灯光接口(vendor 页 64 字节 output,要插线)") {}

Hola87Link::Hola87Link(int pid, std::string tag, std::shared_ptr<LinkTime> time,
                       std::string openFail)
    : pid_(pid),
      tag_(std::move(tag)),
      time_(std::move(time)),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = std::move(openFail),
             // No input but a derived link's replies, which it takes in place
             // itself; a lost keyboard shows in its failed writes.
             .inputInPlace = true},
            {.find = [this] { return find(); },
             .opened = [this](platform::HidHandle& h) { return setUp(h); },
             .handBack =
                 [this](platform::HidHandle&) {
                     atQuit_ = true;
                     closeDown(true);
                 },
             .owed = [this] { return owesHandBack(); }}) {}

Hola87Link::~Hola87Link() {
    shutDown();
}

void Hola87Link::shutDown() {
    core_.leaveQuit();
    stopKeeper();
    core_.drop();
}

bool Hola87Link::allowedReport(std::span<const uint8_t> r) const {
    return Hola87::allowed(r);
}

platform::HidDeviceRef Hola87Link::find() const {
    return Hola87::iface(pid_);
}

bool Hola87Link::takeOver() {
    const platform::HidResult rc = put(Hola87::report(0x09));
    if (rc == platform::HidResult::ok) return true;
    log(format("发 AA 55 CC 33 09 失败 %s", ioFailText(rc).c_str()));
    return false;
}

void Hola87Link::openedLine(const platform::HidHandle& h) {
    time_->sleep(0.02);
    const auto& info = h.info();
    log(format("灯光接口已连上(1A2C:%04X,%04X / %X),已发 AA 55 CC 33 09;静态画面 %.0fms 补发",
               unsigned(pid_), unsigned(info.primaryUsagePage), unsigned(info.primaryUsage),
               kKeepAfter * 1000));
}

std::string Hola87Link::releaseLine() const {
    return "停止发送(推了 " + std::to_string(turns_.frames()) + " 帧,补发 " +
           std::to_string(turns_.repeats()) + " 次),键盘自己回原灯效";
}

int Hola87Link::keeperWrites() const {
    return turns_.repeats();
}

platform::HidResult Hola87Link::put(std::span<const uint8_t> r) {
    if (!allowedReport(r)) {
        log("白名单拦下 " + HexDump::hex(r, 6));
        return platform::HidResult::notPermitted;
    }
    platform::HidHandle* const d = core_.dev();
    if (!d) return platform::HidResult::notOpen;
    return d->setReport(HidReportType::output, 0, r);
}

platform::HidResult Hola87Link::writeFrame(std::span<const uint8_t> frame) {
    for (const auto& r : Hola87::frameReports(frame)) {
        const platform::HidResult rc = put(r);
        if (rc != platform::HidResult::ok) return rc;
    }
    turns_.stamp(time_->now());
    return platform::HidResult::ok;
}

void Hola87Link::wrote(std::vector<uint8_t> frame) {
    const LinkTurns::Wrote w = turns_.wrote(std::move(frame));
    if (w.first) {
        // The keeper sleeps while there is nothing to repeat.
        {
            std::lock_guard lock(keepMu_);
            keepKick_ = true;
        }
        keepCv_.notify_all();
    }
    if (w.frames == 1) log("开始推 F0~F5 实时帧");
}

bool Hola87Link::setUp(platform::HidHandle& h) {
    turns_.forget();
    turns_.resetCounts(true);
    // Reopened only to be handed back: no take-over.
    if (core_.quitting()) return true;
    if (!takeOver()) return false;
    core_.setTakenOver(true);
    openedLine(h);
    startKeeper();
    return true;
}

bool Hola87Link::send(const Frame& frame) {
    std::vector<uint8_t> buf(Hola87::frameBytes, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), buf.size()), buf.begin());
    return core_.write([&] { return sendFrame(std::move(buf)); });
}

bool Hola87Link::sendFrame(std::vector<uint8_t> buf) {
    // While the keeper repeats the last frame it writes this one as soon as
    // it is done.
    const LinkTurns::Player turn = turns_.playerTake(buf);
    if (!turn.taken) return true;
    struct End {
        LinkTurns& turns;
        ~End() { turns.end(); }
    } end{turns_};
    // A frame the keeper wrote for this thread failed: reconnect.
    if (turn.broken) closeDown(false);
    if (!core_.ensureOpen()) return false;
    beforeFrame();
    if (!core_.dev()) return false;
    if (turns_.fresh(buf, time_->now(), kKeepAfter)) return true;
    const double since = time_->now() - frameAt_;
    if (since < kPace) time_->sleep(kPace - since);
    frameAt_ = time_->now();
    const platform::HidResult rc = writeFrame(buf);
    if (rc == platform::HidResult::ok) {
        wrote(std::move(buf));
        return true;
    }
    if (core_.cutShort(rc)) return false;
    core_.logSendFailed(rc, LinkCore::kReconnect);
    closeDown(false);
    return false;
}

void Hola87Link::startKeeper() {
    stopKeeper();
    {
        std::lock_guard lock(keepMu_);
        keepStop_ = false;
    }
    keeper_ = std::thread([this] { keeperLoop(); });
}

void Hola87Link::stopKeeper() {
    {
        std::lock_guard lock(keepMu_);
        keepStop_ = true;
    }
    keepCv_.notify_all();
    if (keeper_.joinable()) keeper_.join();
}

void Hola87Link::keeperLoop() {
    platform::setCurrentThreadName("hola87.keep");
    std::unique_lock lock(keepMu_);
    // The keeper sleeps until the last frame is due again, not in short
    // looks: a playing board costs no wake-ups between its own frames. A
    // frame written meanwhile only moves the due time on, which the keeper
    // finds when it wakes; the first frame and a stop wake it at once.
    double rest = kKeepAfter;  // the least wait after an attempt, so a failing device is not hammered
    for (;;) {
        const double now = time_->now();
        double wakeAt = now + kIdleWait;
        if (const auto in = turns_.dueIn(now, kKeepAfter)) wakeAt = now + std::max(rest, *in);
        rest = 0;
        time_->waitUntil(keepCv_, lock, wakeAt, [&] { return keepStop_ || keepKick_; });
        const bool kicked = std::exchange(keepKick_, false);
        if (keepStop_) return;
        // A first frame only moved the due time on: wait for it afresh rather
        // than judge it by a clock read however late this thread woke.
        if (kicked) continue;
        const auto due = turns_.dueIn(time_->now(), kKeepAfter);
        if (!due || *due > 0) continue;
        if (core_.quitting()) return;
        // Either the repeat, or the player has the turn and writes a fresh
        // frame anyway: look again a while later rather than at once.
        lock.unlock();
        keeperTurn();
        lock.lock();
        rest = kKeepAfter;
    }
}

void Hola87Link::keeperTurn() {
    // Nothing once the quit began.
    (void)core_.write([&] {
        keeperRepeat(
            core_, turns_, time_->now(), kKeepAfter,
            [this](const LinkTurns::Bytes& f) { return writeFrame(f); },
            [this](LinkTurns::Bytes f) { wrote(std::move(f)); });
        return true;
    });
}

void Hola87Link::release() {
    (void)core_.write([this] {
        releaseLink();
        return true;
    });
}

void Hola87Link::releaseLink() {
    closeDown(true);
}

void Hola87Link::closeDown(bool handBack) {
    stopKeeper();
    if (handBack) giveBack();
    if (core_.dev()) log(releaseLine());
    core_.drop();
    turns_.forget();
    onRelease();
    atQuit_ = false;
}

}  // namespace ovik
