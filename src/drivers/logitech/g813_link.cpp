#include "drivers/logitech/g813_link.h"

#include <chrono>
#include <cstdio>

#include "drivers/common/io_fail.h"
#include "boards/hid_find.h"
#include "boards/lights_log.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/hex_dump.h"
#include "drivers/logitech/g813.h"
#include "platform/ovik_run.h"
#include "platform/run_loop.h"
#include "platform/thread_util.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

void log(const std::string& text) {
    LightsLog::write("[g813] " + text);
}

std::chrono::duration<double> seconds(double s) {
    return std::chrono::duration<double>(s);
}

}  // namespace

// --- Session -----------------------------------------------------------------

G813Session::G813Session(LinkTime& time) : time_(time), planner_(G813::zones()) {
    reply_.reserve(HIDPPLong::inputBuffer);
}

G813Session::~G813Session() {
    drop();
}

platform::HidDeviceRef G813Session::findInterface() {
    for (const auto& d : HIDFind::devices(
             {.vendorId = uint32_t(G813Proto::vid), .productId = uint32_t(G813Proto::pid)})) {
        const auto& info = d->info();
        if (info.has(platform::HidProperty::maxOutputReportSize) &&
            info.maxOutputReportSize >= G813Proto::minOutputReport)
            return d;
    }
    return nullptr;
}

bool G813Session::write(std::span<const uint8_t> report, double* took) {
    if (!dev_) return false;
    if (!G813Codec::allowed(report, pk_, ob_)) {
        log("白名单拦下一包,不发:" + HexDump::hex(report, 8));
        return false;
    }
    const double t0 = time_.now();
    const HidResult r = dev_->setReport(HidReportType::output, HIDPPLong::reportId, report);
    if (took) *took = time_.now() - t0;
    if (r != HidResult::ok) {
        log(format("发送失败 %s,断开重连", ioFailText(r).c_str()));
        drop();
        return false;
    }
    return true;
}

void G813Session::onInput(std::span<const uint8_t> report) {
    if (!HIDPPCodec::isReply(report)) return;
    reply_.assign(report.begin(), report.end());
    if (report[2] == HIDPPLong::errorIndex) {
        ++errs_;
    } else if (report[2] == pk_) {
        ++acked_;
    }
    time_.wake();
}

void G813Session::onRemoval() {
    // The handle is gone with the keyboard; nothing to close.
    dev_.reset();
    connected_.store(false, std::memory_order_release);
    host_ = false;
}

bool G813Session::ensureOpen() {
    if (dev_) return true;
    const double now = time_.now();
    if (!(now - lastTry_ > G813Proto::openGap)) return false;
    lastTry_ = now;
    const auto d = findInterface();
    platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        if (connected() || !loggedFail_) {
            log("找不到 / 打不开键盘");
            loggedFail_ = true;
        }
        connected_.store(false, std::memory_order_release);
        return false;
    }
    dev_ = std::move(h);
    dev_->setInputCallback([this](uint8_t, std::span<const uint8_t> r) { onInput(r); });
    dev_->setRemovalCallback([this] { onRemoval(); });
    dev_->schedule(platform::RunLoop::current());
    pk_ = 0;
    ob_ = 0;
    // Looked up one after the other: each answer must name the root feature.
    const uint8_t pk = feature(HIDPPFeature::perKeyLighting);
    const uint8_t ob = feature(HIDPPFeature::onboardMode);
    if (pk != 0 && ob != 0) {
        pk_ = pk;
        ob_ = ob;
        connected_.store(true, std::memory_order_release);
        loggedFail_ = false;
        host_ = false;
        prev_.clear();
        log("发送通道已连上");
        return true;
    }
    log("读不到逐键灯光功能(0x8081=" + std::to_string(pk) + " 0x8100=" + std::to_string(ob) + ")");
    drop();
    return false;
}

void G813Session::drop() {
    if (dev_) {
        dev_->unschedule();
        dev_->close();
        dev_.reset();
    }
    connected_.store(false, std::memory_order_release);
    host_ = false;
}

std::optional<std::vector<uint8_t>> G813Session::req(uint8_t index, uint8_t function,
                                                     std::span<const uint8_t> params) {
    if (!dev_) return std::nullopt;
    reply_.clear();
    if (!write(G813Codec::packet(index, function, params))) return std::nullopt;
    const double deadline = time_.now() + G813Proto::replyWait;
    while (time_.now() < deadline) {
        time_.runLoop(G813Proto::replySlice);
        if (reply_.size() > 3 && (reply_[2] == index || reply_[2] == HIDPPLong::errorIndex))
            return reply_;
        if (!dev_) return std::nullopt;  // unplugged while waiting
    }
    return std::nullopt;
}

uint8_t G813Session::feature(uint16_t id) {
    const uint8_t p[2] = {uint8_t(id >> 8), uint8_t(id & 0xFF)};
    const auto reply = req(HIDPPFeature::rootIndex, HIDPPFeature::rootGetFeature, p);
    return reply ? G813Codec::featureIndexOf(*reply) : 0;
}

bool G813Session::fire(const G813Codec::Report& report) {
    if (!dev_) return false;
    const double t0 = time_.now();
    const double deadline = t0 + G813Proto::windowWait;
    while (inFlight() >= G813Proto::window && time_.now() < deadline) {
        time_.runLoop(G813Proto::windowSlice);
        if (!dev_) return false;
    }
    stWait_ += time_.now() - t0;
    if (inFlight() >= G813Proto::window) {
        // A lost answer may hold the stream up this long, never longer.
        acked_ = sent_ - errs_;
        ++stTimeout_;
    }
    double took = 0;
    const bool ok = write(report, &took);
    stSet_ += took;
    if (!ok) return false;
    ++sent_;
    time_.runLoop(0);  // count the answers already queued
    return true;
}

void G813Session::push(std::span<const uint8_t> frame) {
    const double t0 = time_.now();
    const auto finish = [&](bool ok) {
        lastOk_.store(ok, std::memory_order_release);
        stSend_ += time_.now() - t0;
    };
    if (!ensureOpen()) return finish(false);
    if (!host_) {
        const uint8_t mode[1] = {HIDPPFeature::modeHost};
        const auto reply = req(ob_, HIDPPFeature::setMode, mode);
        if (!reply) {
            log("切电脑控制没应答");
            drop();
            return finish(false);
        }
        if (HIDPPCodec::isError(*reply)) {
            // A refusal is no host control: frames would go nowhere.
            log("切电脑控制被键盘拒绝");
            drop();
            return finish(false);
        }
        host_ = true;
        prev_.clear();
        sent_ = acked_ = errs_ = 0;
    }
    time_.runLoop(0);
    const double now = time_.now();
    const bool full = prev_.size() != frame.size() || now - lastFull_ > G813Proto::fullRefresh;
    if (full) lastFull_ = now;
    if (prev_.size() != frame.size()) prev_.assign(frame.size(), 0);

    const auto& reports = planner_.plan(frame, prev_, full, pk_);
    if (reports.empty()) return finish(true);  // nothing changed: not even an end of frame
    for (const auto& r : reports) {
        // A failed write closed the interface; after the reopen, host
        // control starts again with every key.
        if (!fire(r)) return finish(false);
    }
    (void)fire(G813Codec::frameEnd(pk_));
    ++stN_;
    stats(now);
    finish(true);
}

void G813Session::stats(double now) {
    if (now - stStart_ < G813Proto::statPeriod) return;
    if (stStart_ > 0) {
        const double el = now - stStart_;
        log(format(
            "节奏 %.1f 帧/秒  发 %d 包  应答 %d  出错 %d  发送耗时 %.0f%%  其中写报文 %.0f%%  "
            "等应答 %.0f%%  超时 %d",
            stN_ / el, sent_, acked_, errs_, stSend_ / el * 100, stSet_ / el * 100,
            stWait_ / el * 100, stTimeout_));
    }
    stSend_ = stSet_ = stWait_ = 0;
    stTimeout_ = 0;
    stStart_ = now;
    stN_ = 0;
}

void G813Session::doRelease() {
    if (!host_ || !dev_) return;
    const uint8_t mode[1] = {HIDPPFeature::modeOnboard};
    (void)req(ob_, HIDPPFeature::setMode, mode);
    host_ = false;
    prev_.clear();
    log("已切回键盘自带灯效");
}

void G813Session::restoreOnboard(LinkTime& time) {
    const auto d = findInterface();
    if (!d) return;
    platform::HidHandleRef h = platform::hidOpen(d);
    if (!h) return;
    auto got = std::make_shared<std::vector<uint8_t>>();
    h->setInputCallback([got, &time](uint8_t, std::span<const uint8_t> r) {
        if (r.size() > 4 && r[2] == HIDPPFeature::rootIndex && got->empty()) {
            got->assign(r.begin(), r.end());
            time.wake();
        }
    });
    h->schedule(platform::RunLoop::current());
    uint8_t index = 0;
    const auto ask = G813Codec::lookup(HIDPPFeature::onboardMode);
    if (G813Codec::allowed(ask, 0, 0) &&
        h->setReport(HidReportType::output, HIDPPLong::reportId, ask) == HidResult::ok) {
        const double deadline = time.now() + G813Proto::replyWait;
        while (got->empty() && time.now() < deadline) time.runLoop(0.005);
        if (!got->empty()) index = G813Codec::featureIndexOf(*got);
    }
    h->unschedule();
    if (index != 0) {
        const auto back = G813Codec::setMode(index, HIDPPFeature::modeOnboard);
        if (G813Codec::allowed(back, 0, index)) {
            (void)h->setReport(HidReportType::output, HIDPPLong::reportId, back);
        }
    }
    h->close();
}

// --- Link --------------------------------------------------------------------

G813Link::G813Link(std::shared_ptr<LinkTime> time) : time_(std::move(time)), session_(*time_) {
    pending_.reserve(kFrameBytes);
    work_.reserve(kFrameBytes);
    // Developer snapshots never touch a keyboard, not even at quit.
    if (!platform::OvikRun::snapshot()) {
        quitHook_ = QuitHandBack::enrol("g813", nullptr, [this] {
            quit();
            G813Session::restoreOnboard(*time_);
        });
    }
}

G813Link::~G813Link() {
    quitHook_.reset();
    {
        std::lock_guard lock(q_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool G813Link::send(const Frame& frame) {
    std::lock_guard lock(q_);
    if (sender_ == Sender::quit) return false;
    if (sender_ == Sender::none) {
        sender_ = Sender::running;
        thread_ = std::thread([this] { senderLoop(); });
    }
    pending_.assign(frame.begin(), frame.end());  // a frame still pending is dropped
    hasPending_ = true;
    wake_.notify_one();
    return session_.lastOk();
}

void G813Link::release() {
    std::unique_lock lock(q_);
    if (sender_ != Sender::running) return;
    wantRelease_ = true;
    hasPending_ = false;
    const uint64_t target = releases_ + 1;
    wake_.notify_one();
    done_.wait_for(lock, seconds(G813Proto::releaseWait), [&] { return releases_ >= target; });
}

bool G813Link::waitIdle(double maxSeconds) {
    std::unique_lock lock(q_);
    if (sender_ == Sender::none) return true;
    return done_.wait_for(lock, seconds(maxSeconds),
                          [&] { return !hasPending_ && !wantRelease_ && !wantQuit_ && !busy_; });
}

void G813Link::quit() {
    std::unique_lock lock(q_);
    if (sender_ != Sender::running) {
        sender_ = Sender::quit;  // a sender never started: none will
        return;
    }
    wantQuit_ = true;
    hasPending_ = false;
    wake_.notify_one();
    done_.wait_for(lock, seconds(G813Proto::releaseWait), [&] { return sender_ == Sender::quit; });
}

void G813Link::senderLoop() {
    platform::setCurrentThreadName("g813.send");
    (void)platform::setCurrentThreadQos(platform::QualityOfService::UserInteractive);
    bool quitted = false;
    for (;;) {
        bool frame = false, rel = false, quitNow = false, stopNow = false;
        {
            std::unique_lock lock(q_);
            wake_.wait_for(lock, seconds(G813Proto::idleWake),
                           [&] { return hasPending_ || wantRelease_ || wantQuit_ || stop_; });
            if (hasPending_) {
                std::swap(pending_, work_);
                frame = true;
            }
            rel = wantRelease_;
            quitNow = wantQuit_;
            stopNow = stop_;
            hasPending_ = wantRelease_ = wantQuit_ = false;
            busy_ = true;
        }
        if (quitNow || stopNow) {
            // Hand back before the thread goes: no keyboard is left on our
            // last frame.
            session_.doRelease();
            session_.drop();
            quitted = true;
        } else if (rel) {
            session_.doRelease();
        } else if (frame && !quitted) {
            session_.push(work_);
        }
        {
            std::lock_guard lock(q_);
            busy_ = false;
            if (rel) ++releases_;
            if (quitNow) sender_ = Sender::quit;
        }
        done_.notify_all();
        if (stopNow) return;
    }
}

}  // namespace ovik
