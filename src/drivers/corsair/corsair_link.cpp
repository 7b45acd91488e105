#include "drivers/corsair/corsair_link.h"

#include <algorithm>
#include <chrono>

#include "boards/lights_log.h"
#include "drivers/common/text_format.h"
#include "platform/ovik_run.h"
#include "platform/run_loop.h"
#include "platform/thread_util.h"

namespace ovik {

namespace {

std::chrono::duration<double> seconds(double s) {
    return std::chrono::duration<double>(s);
}

}  // namespace

CorsairLink::CorsairLink(std::string tag, std::shared_ptr<LinkTime> time)
    : tag_(std::move(tag)), time_(std::move(time)), stAt_(time_->now()) {
    pending_.reserve(kFrameBytes);
    work_.reserve(kFrameBytes);
    // Developer snapshots never touch a keyboard, not even at quit.
    if (!platform::OvikRun::snapshot()) {
        // Its own sender hands the keyboard back after its last frame: no
        // fence to wait for.
        quitObs_ = QuitHandBack::enrol(tag_, nullptr, [this] { quit(); });
    }
}

CorsairLink::~CorsairLink() {
    shutDown();
}

void CorsairLink::log(const std::string& text) const {
    LightsLog::write("[" + tag_ + "] " + text);
}

// --- the player's side --------------------------------------------------------

bool CorsairLink::send(const Frame& frame) {
    {
        std::lock_guard lock(q_);
        if (sender_ == Sender::quit) return false;
        if (sender_ == Sender::none) {
            // A sender that ended took no lock after saying so: joining it
            // here cannot wait on this lock.
            if (thread_.joinable()) thread_.join();
            sender_ = Sender::running;
            thread_ = std::thread([this] { senderLoop(); });
        }
        pending_.assign(frame.begin(), frame.end());  // a frame not yet taken is replaced
        hasPending_ = true;
    }
    wake_.notify_one();
    return true;
}

void CorsairLink::release() {
    std::unique_lock lock(q_);
    if (sender_ != Sender::running) return;  // nothing was taken over
    wantRelease_ = true;
    hasPending_ = false;
    const uint64_t target = releases_ + 1;
    wake_.notify_one();
    done_.wait_for(lock, seconds(kReleaseWait), [&] { return releases_ >= target; });
}

void CorsairLink::quit() {
    std::unique_lock lock(q_);
    if (sender_ != Sender::running) {
        sender_ = Sender::quit;  // none runs: none will start
        return;
    }
    wantQuit_ = true;
    hasPending_ = false;
    wake_.notify_one();
    done_.wait_for(lock, seconds(kQuitWait), [&] { return sender_ != Sender::running; });
}

bool CorsairLink::waitIdle(double maxSeconds) {
    std::unique_lock lock(q_);
    return done_.wait_for(lock, seconds(maxSeconds), [&] {
        return sender_ != Sender::running ||
               (!hasPending_ && !wantRelease_ && !wantQuit_ && !tick_ && !busy_);
    });
}

void CorsairLink::idleTick() {
    {
        std::lock_guard lock(q_);
        if (sender_ != Sender::running) return;
        tick_ = true;
    }
    wake_.notify_one();
}

void CorsairLink::shutDown() {
    quitObs_.reset();
    {
        std::lock_guard lock(q_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(q_);
    sender_ = Sender::quit;
}

// --- the sender thread --------------------------------------------------------

void CorsairLink::senderLoop() {
    platform::setCurrentThreadName(tag_ + ".send");
    (void)platform::setCurrentThreadQos(platform::QualityOfService::UserInteractive);
    for (;;) {
        bool frame = false, handBack = false;
        {
            std::unique_lock lock(q_);
            wake_.wait_for(lock, seconds(kIdleWake), [&] {
                return hasPending_ || wantRelease_ || wantQuit_ || stop_ || tick_;
            });
            if (hasPending_) {
                std::swap(pending_, work_);
                frame = true;
            }
            // A frame taken together with a release goes with it.
            handBack = wantRelease_ || wantQuit_ || stop_;
            hasPending_ = false;
            tick_ = false;
            busy_ = true;
        }
        if (handBack) {
            doRelease();
            {
                std::lock_guard lock(q_);
                // Requests that came during the hand-back are met by it.
                sender_ = wantQuit_ ? Sender::quit : Sender::none;
                wantRelease_ = wantQuit_ = false;
                hasPending_ = false;
                ++releases_;
                busy_ = false;
            }
            done_.notify_all();
            return;
        }
        if (frame) {
            push(work_);
        } else if (started_ && dev_) {
            idle();
        }
        // The device's input reports and removal arrive on this thread's loop.
        platform::RunLoop::current()->runPending();
        {
            std::lock_guard lock(q_);
            busy_ = false;
        }
        done_.notify_all();
    }
}

bool CorsairLink::ensureOpen() {
    if (dev_) return true;
    const double now = time_->now();
    if (!(now - lastTry_ > 1.0)) return false;
    lastTry_ = now;
    const auto d = findIface();
    platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        // One line per streak of failed attempts.
        if (connected() || !loggedFail_) {
            log("找不到 / 打不开灯光接口(只支持插线;先完全退出 iCUE)");
            loggedFail_ = true;
        }
        connected_.store(false, std::memory_order_release);
        return false;
    }
    h->setInputCallback([this](uint8_t, std::span<const uint8_t> r) { input(r); });
    h->setRemovalCallback([this] { onRemoved(); });
    h->schedule(platform::RunLoop::current());
    dev_ = std::move(h);
    if (!onOpen(dev_)) {
        drop();
        return false;
    }
    loggedFail_ = false;
    started_ = false;
    prev_.reset();
    stN_ = stSkip_ = stLines_ = 0;
    stSum_ = stMax_ = 0;
    stAt_ = now;
    return true;
}

void CorsairLink::onRemoved() {
    // The keyboard is gone: its handle is let go and every trace of the
    // take-over with it, exactly as a drop leaves the link.
    drop();
}

void CorsairLink::drop() {
    if (dev_) {
        dev_->setInputCallback({});
        dev_->setRemovalCallback({});
        dev_->unschedule();
        dev_->close();
        dev_.reset();
    }
    connected_.store(false, std::memory_order_release);
    started_ = false;
    prev_.reset();
}

void CorsairLink::push(const Frame& frame) {
    if (!ensureOpen()) return;
    if (!started_) {
        if (!start() || !dev_) {
            drop();
            lastTry_ = time_->now() + 2.0;  // the next attempt no sooner than 3 s from now
            return;
        }
        started_ = true;
        prev_.reset();
        // Only a keyboard under software control shows our frames.
        connected_.store(true, std::memory_order_release);
    }
    std::vector<uint8_t> hw = hwFrame(frame);
    if (prev_ && *prev_ == hw) {
        ++stSkip_;
        idle();
        stat();
        return;
    }
    const double t0 = time_->now();
    if (!pushFrame(hw)) {
        stat();  // the same content is tried again with the next frame
        return;
    }
    const double ms = (time_->now() - t0) * 1000;
    prev_ = std::move(hw);
    lastSent_ = time_->now();
    ++stN_;
    stSum_ += ms;
    stMax_ = std::max(stMax_, ms);
    stat();
}

void CorsairLink::doRelease() {
    if (started_ && dev_) {
        const bool back = stop();
        log(back ? "停止:已交还键盘自带灯效"
                 : "停止:交还键盘自带灯效没成功,键盘可能还停在最后一帧(拔插一下 USB 可恢复)");
    }
    if (dev_) drop();
    connected_.store(false, std::memory_order_release);
    started_ = false;
}

void CorsairLink::stat() {
    const double now = time_->now();
    const double elapsed = now - stAt_;
    if (elapsed < 10.0) return;
    if (stLines_ < 6 || now - stLastLine_ >= 300.0) {
        log(format(
                "10 秒统计:发 %d 帧(%.1f 帧/秒),没变跳过 %d,每帧发送耗时 平均 %.1fms 最长 %.1fms",
                stN_, stN_ / elapsed, stSkip_, stN_ ? stSum_ / stN_ : 0.0, stMax_) +
            stExtra_);
        ++stLines_;
        stLastLine_ = now;
    }
    stN_ = stSkip_ = 0;
    stSum_ = stMax_ = 0;
    stAt_ = now;
    stExtra_.clear();
}

}  // namespace ovik
