#include "drivers/common/link_core.h"

#include <algorithm>
#include <chrono>

#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "log/lights_log.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_util.h"

namespace ovik {

namespace {

std::chrono::duration<double> seconds(double s) {
    return std::chrono::duration<double>(s);
}

}  // namespace

// --- the core -------------------------------------------------------------------

LinkCore::LinkCore(Options options, Hooks hooks)
    : o_(std::move(options)),
      hooks_(std::move(hooks)),
      fence_(o_.fence ? o_.fence : std::make_shared<WriteFence>()),
      quitSignal_(hooks_.quit ? std::make_shared<WriteFence>() : o_.quitSignal),
      quit_(std::make_shared<const QuitSignals>(QuitSignals{fence_, quitSignal_})),
      progress_(o_.quitSignal ? o_.quitSignal->progress() : fence_->progress()) {
    if (!o_.quitHook || platform::OvikRun::snapshot()) return;
    if (hooks_.quit) {
        // The link's sender hands back after its own last write: the quit
        // waits for no write of the link's fence, and counts the exchanges
        // of its frames and its hand-back alike.
        quitToken_ = QuitHandBack::enrol(o_.tag, quitSignal_, hooks_.quit, progress_);
    } else {
        quitToken_ = QuitHandBack::enrol(o_.tag, fence_, [this] { handBackAtQuit(); });
    }
}

LinkCore::~LinkCore() {
    // Waits for a hand-back running just now; none starts after.
    quitToken_.reset();
    drop();
}

void LinkCore::log(const std::string& text) const {
    LightsLog::write("[" + o_.tag + "] " + text);
}

LinkCore::OnThread& LinkCore::onThread() {
    thread_local OnThread on;
    return on;
}

OVIK_FRAME_PATH bool LinkCore::cutHere() const {
    const OnThread& on = onThread();
    return on.quit == quit_.get() && on.cut && quit_->began();
}

void LinkCore::hold(platform::HidHandle& handle) const {
    handle.setHold([quit = quit_] {
        const OnThread& on = onThread();
        return on.quit == quit.get() && on.cut && quit->began();
    });
}

OVIK_FRAME_PATH void LinkCore::noteRemoval() {
    if (!removed_->exchange(false, std::memory_order_acq_rel)) return;
    // The keyboard is gone: its handle goes and every trace of the take-over
    // with it, exactly as a drop leaves the link.
    close();
}

OVIK_FRAME_PATH bool LinkCore::ensureOpen() {
    threads_->owns();
    noteRemoval();
    if (dev_) return true;
    const double now = o_.time->now();
    const double since = now - lastTry_;
    if (o_.gapExclusive ? since <= o_.retryGap : since < o_.retryGap) return false;
    lastTry_ = now;
    return open();
}

bool LinkCore::openNow() {
    threads_->owns();
    noteRemoval();
    if (dev_) return true;
    lastTry_ = o_.time->now();
    return open();
}

bool LinkCore::open() {
    if (hooks_.mayOpen && !hooks_.mayOpen()) {
        setConnected(false);
        return false;
    }
    const platform::HidDeviceRef d = hooks_.find ? hooks_.find() : nullptr;
    platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        // One line per run of failed attempts.
        if (connected() || !loggedFail_) {
            if (!o_.openFail.empty()) log(o_.openFail);
            loggedFail_ = true;
        }
        setConnected(false);
        return false;
    }
    removed_->store(false, std::memory_order_release);
    if (o_.debt) o_.debt->bind(h->info());
    if (o_.inputInPlace) {
        // On whichever thread read the report.
        if (hooks_.input) {
            h->setInputCallback(
                [input = hooks_.input](uint8_t, std::span<const uint8_t> r) { input(r); });
        }
        h->schedule([](std::function<void()> fn) { fn(); });
    } else {
        if (hooks_.input) {
            h->setInputCallback(
                [input = hooks_.input, threads = threads_](uint8_t, std::span<const uint8_t> r) {
                    threads->onLoop();
                    input(r);
                });
        }
        // On the owner's loop. Outside a write the quit may be handing back
        // just then: the flag alone tells it, and the owner's next write drops.
        if (o_.watchRemoval) {
            h->setRemovalCallback([this] {
                threads_->onLoop();
                removed_->store(true, std::memory_order_release);
                if (const WriteFence::Pass pass = fence_->enter()) noteRemoval();
            });
        }
        h->schedule(platform::RunLoop::current());
    }
    hold(*h);
    dev_ = h;
    taken_ = false;
    // `h` keeps the handle alive while the family sets it up, even when a
    // removal delivered meanwhile drops it.
    // A device the family refused goes, even when the quit cut its setting
    // up: nothing was taken over, and an open handle would pass for a
    // take-over that never happened.
    if (hooks_.opened && !hooks_.opened(*h)) {
        close();
        return false;
    }
    if (!dev_) return false;
    loggedFail_ = false;
    return true;
}

void LinkCore::drop() {
    // A frame the quit cut keeps the device open: the hand-back that follows
    // needs it, and drops it after.
    if (cutHere()) return;
    close();
}

void LinkCore::close() {
    if (dev_) {
        threads_->owns();
        dev_->setInputCallback({});
        dev_->setRemovalCallback({});
        dev_->unschedule();
        dev_->close();
        dev_.reset();
        // Whoever hears that the keyboard is gone (the quit's time among
        // them) finds the link no longer connected.
        setConnected(false);
        if (hooks_.gone) hooks_.gone();
    }
    setConnected(false);
    taken_ = false;
}

void LinkCore::retryAfter(double s) {
    lastTry_ = o_.time->now() + s - o_.retryGap;
}

void LinkCore::setTakenOver(bool on) {
    taken_ = on;
    // Given back, the keyboard may stay open and reachable.
    if (on) setConnected(true);
}

void LinkCore::logSendFailed(platform::HidResult result, const std::string& after,
                             const std::string& what) const {
    // Nothing failed: the quit cut the frame.
    if (result == platform::HidResult::notPermitted && cutHere()) return;
    log(what + sendFailText(result) + after);
}

void LinkCore::logSendFailedBecause(const std::string& why, const std::string& after) const {
    // Said of a transfer the quit refused, it would name a failure that was none.
    if (cutHere()) return;
    log("发送失败:" + why + after);
}

void LinkCore::sendFailed(platform::HidResult result) {
    logSendFailed(result, kReconnect);
    drop();
}

void LinkCore::sendFailedRetryIn(platform::HidResult result, int seconds) {
    if (result == platform::HidResult::notPermitted && cutHere()) return;
    logSendFailed(result, ",停发 " + std::to_string(seconds) + " 秒再重连");
    drop();
    retryAfter(seconds);
}

std::string FrameWindows::Window::head() const {
    return format("10 秒统计:发了 %d 帧(%.1f 帧/秒)", frames, rate());
}

OVIK_FRAME_PATH std::optional<FrameWindows::Window> FrameWindows::sent(double now, double ms) {
    count(ms);
    if (!at_) {
        at_ = now;
        return std::nullopt;
    }
    return due(now);
}

OVIK_FRAME_PATH void FrameWindows::count(double ms) {
    ++w_.frames;
    w_.sumMs += ms;
    w_.maxMs = std::max(w_.maxMs, ms);
}

OVIK_FRAME_PATH std::optional<FrameWindows::Window> FrameWindows::due(double now) {
    if (!at_ || now - *at_ < length_) return std::nullopt;
    return close(now);
}

FrameWindows::Window FrameWindows::close(double now) {
    Window ended = w_;
    ended.seconds = at_ ? now - *at_ : 0.0;
    ended.index = ended_++;
    w_ = Window{};
    at_ = now;
    return ended;
}

void FrameWindows::reset(double now) {
    w_ = Window{};
    at_ = now;
    ended_ = 0;
}

void FrameWindows::resetAtNextFrame() {
    w_ = Window{};
    at_.reset();
    ended_ = 0;
}

std::optional<FrameWindows::Window> FrameRateLines::count(double now, double ms) {
    if (finished()) return std::nullopt;
    auto ended = windows_.sent(now, ms);
    if (ended) ++lines_;
    return ended;
}

std::optional<std::string> FrameRateLines::sent(double now) {
    const auto ended = count(now);
    if (!ended) return std::nullopt;
    return ended->head();
}

void FrameRateLines::reset(double now) {
    windows_.reset(now);
    lines_ = 0;
}

void LinkCore::handBackAtQuit() {
    // The fence is closed and idle: the owner wrote its last and writes no
    // more, so its fields are ours, and so is the device until this ends.
    threads_->handingBack();
    const struct Ended {
        LinkThreads& threads;
        ~Ended() { threads.handedBack(); }
    } ended{*threads_};
    // A removal flag set meanwhile means there is no keyboard to give
    // anything back to.
    if (removed_->load(std::memory_order_acquire) || !hooks_.handBack) {
        drop();
        return;
    }
    const bool owed = hooks_.owed && hooks_.owed();
    if (!(dev_ && taken_) && !owed) {
        drop();
        return;
    }
    if (dev_) {
        // A hand-back that waits for a reply turns this thread's loop.
        dev_->schedule(platform::RunLoop::current());
    } else if (!open()) {
        return;
    }
    const platform::HidHandleRef keep = dev_;
    hooks_.handBack(*keep);
    drop();
}

void LinkCore::quitNow() {
    fence_->close();
    handBackAtQuit();
}

// --- statistics -------------------------------------------------------------------

void LinkStats::sent(double ms) {
    ++n_;
    sum_ += ms;
    max_ = std::max(max_, ms);
}

void LinkStats::reset(double now) {
    n_ = skip_ = lines_ = 0;
    sum_ = max_ = 0;
    at_ = now;
    lastLine_ = LinkTime::past;
}

std::string LinkStats::line(double now, const std::string& extra) {
    const double elapsed = now - at_;
    if (elapsed < kWindow) return {};
    std::string out;
    if (lines_ < kFirstLines || now - lastLine_ >= kLaterGap) {
        out = format(
                  "10 秒统计:发 %d 帧(%.1f 帧/秒),没变跳过 %d,每帧发送耗时 平均 %.1fms 最长 %.1fms",
                  n_, n_ / elapsed, skip_, n_ ? sum_ / n_ : 0.0, max_) +
              extra;
        ++lines_;
        lastLine_ = now;
    }
    n_ = skip_ = 0;
    sum_ = max_ = 0;
    at_ = now;
    return out;
}

// --- the sender thread policy --------------------------------------------------------

LinkSender::LinkSender(std::string threadName, Work work)
    : name_(std::move(threadName)), work_(std::move(work)) {
    pending_.reserve(kFrameBytes);
    work_frame_.reserve(kFrameBytes);
}

LinkSender::~LinkSender() {
    stop();
}

bool LinkSender::send(const Frame& frame) {
    {
        std::lock_guard lock(mu_);
        if (state_ == State::quit) return false;
        if (state_ == State::none) {
            // A sender that ended took no lock after saying so: joining it
            // here cannot wait on this lock.
            if (thread_.joinable()) thread_.join();
            state_ = State::running;
            thread_ = std::thread([this] { loop(); });
        }
        pending_.assign(frame.begin(), frame.end());  // a frame not yet taken is replaced
        hasPending_ = true;
    }
    wake_.notify_one();
    return true;
}

void LinkSender::release() {
    std::unique_lock lock(mu_);
    if (state_ != State::running) return;  // nothing was taken over
    wantRelease_ = true;
    hasPending_ = false;
    const uint64_t target = releases_ + 1;
    wake_.notify_one();
    done_.wait_for(lock, seconds(kReleaseWait), [&] { return releases_ >= target; });
}

void LinkSender::quit() {
    std::unique_lock lock(mu_);
    if (state_ != State::running) {
        state_ = State::quit;  // none runs: none will start
        return;
    }
    wantQuit_ = true;
    hasPending_ = false;
    quitProgress_ = platform::IoProgress::current();
    wake_.notify_one();
    done_.wait_for(lock, seconds(kQuitWait), [&] { return state_ != State::running; });
}

bool LinkSender::waitIdle(double maxSeconds) {
    std::unique_lock lock(mu_);
    return done_.wait_for(lock, seconds(maxSeconds), [&] {
        return state_ != State::running ||
               (!hasPending_ && !wantRelease_ && !wantQuit_ && !tick_ && !busy_);
    });
}

void LinkSender::idleTick() {
    {
        std::lock_guard lock(mu_);
        if (state_ != State::running) return;
        tick_ = true;
    }
    wake_.notify_one();
}

void LinkSender::stop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    state_ = State::quit;
}

void LinkSender::loop() {
    platform::setCurrentThreadName(name_);
    LinkThreads::markSenderThread();
    (void)platform::setCurrentThreadPriority(platform::ThreadPriority::interactive);
    for (;;) {
        bool frame = false, handBack = false;
        platform::IoProgress::Counter progress;
        {
            std::unique_lock lock(mu_);
            wake_.wait_for(lock, seconds(kIdleWake), [&] {
                return hasPending_ || wantRelease_ || wantQuit_ || stop_ || tick_;
            });
            if (hasPending_) {
                std::swap(pending_, work_frame_);
                frame = true;
            }
            // A frame taken together with a release goes with it.
            handBack = wantRelease_ || wantQuit_ || stop_;
            if (wantQuit_) progress = quitProgress_;
            hasPending_ = false;
            tick_ = false;
            busy_ = true;
        }
        if (handBack) {
            {
                const platform::IoProgress::Scope counted(std::move(progress));
                if (work_.handBack) work_.handBack();
            }
            {
                std::lock_guard lock(mu_);
                // Requests that came during the hand-back are met by it.
                state_ = wantQuit_ ? State::quit : State::none;
                wantRelease_ = wantQuit_ = false;
                hasPending_ = false;
                ++releases_;
                busy_ = false;
            }
            done_.notify_all();
            return;
        }
        if (frame) {
            if (work_.frame) work_.frame(work_frame_);
        } else if (work_.idle) {
            work_.idle();
        }
        // The device's input reports and removal arrive on this thread's loop.
        platform::RunLoop::current()->runPending();
        {
            std::lock_guard lock(mu_);
            busy_ = false;
        }
        done_.notify_all();
    }
}

}  // namespace ovik
