#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_threads.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/hid/hid_service.h"
#include "platform/hid/io_progress.h"

namespace ovik {

// What every HID keyboard link shares: opening its interface on demand, the
// gap between attempts, one log line per run of failed attempts, the
// device's input and removal callbacks, the send-failure line, the
// statistics line, and the keyboard's hand-back at quit after the last write
// of its player. A family link owns one core and keeps only its protocol:
// which interface, what to do once open, how a frame and the hand-back go.
//
// Threads. One thread owns the device: the board's player thread (the link
// calls the core from send(), release(), stopped()) or, with LinkSender, the
// link's sender thread. Only that thread opens and drops, and it does every
// write under a pass of the core's fence (write()); so does a keeper, the
// one other writer, whose turns (LinkTurns) keep it off the player's and
// which neither opens nor drops. The input callback runs on the owner's run
// loop; the removal callback drops the handle there under a pass, and once
// the quit closed the fence only raises a flag, so no callback changes the
// handle under a hand-back. None of it runs on the GUI thread. Debug builds
// check these rules (LinkThreads).
//
// Quit. The core enrols with QuitHandBack. The quit closes the fence, waits
// until the pass out is back (the owner's last write), then runs the
// family's handBack on the still open handle, when the keyboard was taken
// over, and drops it. No lock is held across device I/O or a sleep, so the
// quit waits on no lock a player can hold, and QuitHandBack's deadline
// bounds it. A link whose sender hands the keyboard back itself enrols its
// own quit instead (Options::quit).
//
// Lifetime. The core lives inside its link; the link's destructor drops the
// core's quit enrolment first (the core's destructor does it too), so no
// hand-back runs into a half-destroyed link.
class LinkCore {
  public:
    struct Options {
        std::string tag;  // the board's log tag, "[tag] " before every line
        std::shared_ptr<LinkTime> time = LinkTime::system();
        // Seconds from one open attempt to the next.
        double retryGap = 1.0;
        // More than retryGap must have passed: an attempt exactly the gap
        // after the last waits for the next call.
        bool gapExclusive = false;
        // The line a run of failed opens logs, once.
        std::string openFail{};
        // Enrols the quit hand-back (developer snapshots never do).
        bool quitHook = true;
        // The input callback runs in place on the thread that read the
        // report, and no removal callback is installed: for a link that only
        // counts answers, waits on a signal of its own instead of turning a
        // run loop, and learns of a lost device from its failed writes.
        bool inputInPlace = false;
        // No removal callback, input on the owner's loop as usual: for a
        // link that learns of a lost keyboard from its next write, whose
        // failure line then names the loss.
        bool watchRemoval = true;
        // The fence the writes pass through; null: one of the core's own. A
        // family whose one hand-back touches the keyboards of several links
        // gives them one fence, enrols that hand-back with it itself and
        // leaves quitHook off.
        std::shared_ptr<WriteFence> fence{};
        // For a link whose keyboard a controller of its family hands back
        // (quitHook off): the controller's fence, whose closing begins this
        // link's quit too, so a frame on its way is cut at its next report,
        // while the link's own fence stays open for its release.
        std::shared_ptr<WriteFence> quitSignal{};
        // What the link's hand-back owes, when it keeps that on disk: bound
        // to each keyboard the core opens, before the family's opened hook,
        // so the debt read, paid and kept is that keyboard's own. The link
        // owns it and keeps it alive as long as the core.
        const OwedHandBack* debt = nullptr;
    };

    // The family's part; every hook may be empty.
    struct Hooks {
        // The interface to open now, or null when none is plugged in.
        std::function<platform::HidDeviceRef()> find{};
        // Asked before each attempt the retry gap lets through: false skips
        // it without a log line (another user of the interface has it now);
        // the attempt still counts for the gap.
        std::function<bool()> mayOpen{};
        // The device just opened (owner thread, under a pass); false refuses
        // it and the core drops it.
        std::function<bool(platform::HidHandle&)> opened{};
        // One input report (owner thread, from its run loop).
        std::function<void(std::span<const uint8_t>)> input{};
        // The handle went away (dropped, removed or handed back): forget
        // whatever the take-over left (owner thread, or the quit once the
        // owner wrote its last).
        std::function<void()> gone{};
        // The quit's hand-back on the open handle of a keyboard taken over,
        // after the owner's last write (a quit thread, the handle's
        // callbacks moved to its run loop).
        std::function<void(platform::HidHandle&)> handBack{};
        // The keyboard still shows what the link gave it although no
        // take-over is open (a failed write closed the handle): the quit
        // opens it again, whatever the retry gap, to hand it back.
        std::function<bool()> owed{};
        // Replaces the core's own quit (a sender that hands back itself);
        // runs on a quit thread without waiting for the fence.
        std::function<void()> quit{};
    };

    LinkCore(Options options, Hooks hooks);
    ~LinkCore();
    LinkCore(const LinkCore&) = delete;
    LinkCore& operator=(const LinkCore&) = delete;

    const std::string& tag() const { return o_.tag; }
    LinkTime& time() const { return *o_.time; }
    void log(const std::string& text) const;

    // --- owner thread ---------------------------------------------------------
    // Runs `write` under a pass of the fence and answers its result; false
    // without running it once the quit began. A removal reported since the
    // last write is applied first.
    //
    // A write that began before the quit is cut at its next report once the
    // quit began: every transfer it makes on the handles the core opened (and
    // those given to hold()) is refused with notPermitted before it reaches
    // the keyboard, so a frame of many reports on a slow hub is not finished
    // ahead of the hand-back. The failure lines and drop() know such a
    // refusal for what it is: the frame ends without a line, the device stays
    // open for the hand-back. A write that began after the quit (a sender's
    // own hand-back) goes through.
    template <typename Write>
    bool write(Write&& fn) {
        LinkThreads::offGui();
        const WriteFence::Pass pass = fence_->enter();
        if (!pass) return false;
        const Writing writing(*threads_, quit_);
        const platform::IoProgress::Scope counted(progress_);
        noteRemoval();
        return fn();
    }
    // Cuts the writes of this core's link on `handle` too once the quit
    // began, as on the handle the core opened: for a second handle the link
    // opens itself.
    void hold(platform::HidHandle& handle) const;
    // Within a write: `result` is the quit's cut of it, no failure. The link
    // ends the write there, says nothing and keeps the device for the
    // hand-back (its own recovery, a give-back or a reconnect, is left out).
    bool cutShort(platform::HidResult result) const {
        return result == platform::HidResult::notPermitted && cutHere();
    }
    // Within a write: the device is open, opening it now when the retry gap
    // allows; false (and one log line per run of failures) when it cannot.
    [[nodiscard]] bool ensureOpen();
    // Within a write or a hand-back: opens the device at once, whatever the
    // retry gap, unless it is open (a hand-back owed to a keyboard whose
    // handle a failed write closed).
    [[nodiscard]] bool openNow();
    // The open handle, or null.
    platform::HidHandle* dev() const { return dev_.get(); }
    const platform::HidHandleRef& handle() const { return dev_; }
    // Closes the device and forgets the take-over; within a write the quit
    // cut, nothing (the hand-back that follows needs the device).
    void drop();
    // The next open attempt no sooner than `seconds` from now.
    void retryAfter(double seconds);
    // Whether the keyboard is under software control: the quit hands back
    // only a keyboard taken over. Taking over also marks the link connected;
    // giving back leaves that as it is (the device may stay open).
    void setTakenOver(bool on);
    bool takenOver() const { return taken_; }
    // What a send-failure line says the link does next: it closes the device
    // and opens it again with a later frame.
    static constexpr const char* kReconnect = ",断开重连";
    // The send-failure line alone, for a link that closes the device or
    // waits its own way: `what` (the packet, when the family names it),
    // sendFailText (io_fail.h), then `after` ("", kReconnect or the
    // family's own words).
    void logSendFailed(platform::HidResult result, const std::string& after = {},
                       const std::string& what = {}) const;
    // The same for a failure told by an error's own text (one that names the
    // errno): "发送失败:<why>" with `after` at its end.
    void logSendFailedBecause(const std::string& why, const std::string& after = {}) const;
    // Logs "发送失败 <errno>,断开重连" and drops the device.
    void sendFailed(platform::HidResult result);
    // Logs "发送失败 <errno>,停发 <seconds> 秒再重连", drops the device and
    // tries it again no sooner than `seconds` from now.
    void sendFailedRetryIn(platform::HidResult result, int seconds);

    // --- any thread --------------------------------------------------------------
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    void setConnected(bool on) { connected_.store(on, std::memory_order_release); }
    // True once the quit began (it closed the fence, or a link's own quit
    // started). The core itself cuts a frame on its way at its next report
    // (write()); a link asks this only to leave out waits of its own, or a
    // take-over or release the quit makes needless.
    bool quitting() const { return quit_->began(); }

    // Withdraws the quit's hand-back now, waiting for one running just then;
    // none runs after. For a link whose core sits in a base class: the
    // derived link's destructor calls it before its own fields go.
    void leaveQuit() { quitToken_.reset(); }

    // The quit's hand-back at once: closes the fence and hands back without
    // waiting for it to be idle, for a caller that knows no write is on its
    // way (the owner itself, a test).
    void quitNow();

  private:
    // Whether the quit began: the fence closed, or, for a link with a quit
    // of its own, its signal. Shared with the holds of the handles.
    struct QuitSignals {
        std::shared_ptr<WriteFence> fence;
        std::shared_ptr<WriteFence> own;  // null without Hooks::quit or Options::quitSignal
        bool began() const { return fence->closed() || (own && own->closed()); }
    };
    // The write on its way on this thread: whose, and whether the quit cuts
    // it (it began before the quit did).
    struct OnThread {
        const QuitSignals* quit = nullptr;
        bool cut = false;
    };
    static OnThread& onThread();

    // A write pass on its way, for the thread checks and the quit's cut.
    class Writing {
      public:
        Writing(LinkThreads& threads, const std::shared_ptr<const QuitSignals>& quit)
            : threads_(threads), before_(onThread()) {
            threads_.writing();
            onThread() = {quit.get(), !quit->began()};
        }
        ~Writing() {
            onThread() = before_;
            threads_.wrote();
        }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

      private:
        LinkThreads& threads_;
        const OnThread before_;
    };
    // This thread's write of this core was cut by the quit.
    bool cutHere() const;

    void noteRemoval();
    bool open();
    // drop() whatever the quit cut.
    void close();
    void handBackAtQuit();

    const Options o_;
    const Hooks hooks_;
    const std::shared_ptr<WriteFence> fence_;
    // Which thread owns the device; shared with the device's callbacks.
    const std::shared_ptr<LinkThreads> threads_ = std::make_shared<LinkThreads>();
    // Raised by the removal callback on the owner's loop, read under a pass
    // or by the quit.
    const std::shared_ptr<std::atomic<bool>> removed_ =
        std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> connected_{false};
    // For a link with a quit of its own (Hooks::quit), whose writes' fence
    // stays open for its sender's hand-back: a fence no write passes, which
    // the quit closes together with every other as it begins; or the family
    // controller's fence (Options::quitSignal).
    const std::shared_ptr<WriteFence> quitSignal_;
    const std::shared_ptr<const QuitSignals> quit_;
    // Where the exchanges of the writes count for the quit that watches
    // this board: its fence's, or its family controller's.
    const platform::IoProgress::Counter progress_;

    // Owner thread under a pass, or the quit once the fence is idle.
    platform::HidHandleRef dev_;
    bool taken_ = false;
    double lastTry_ = LinkTime::past;
    bool loggedFail_ = false;

    QuitHandBack::Token quitToken_;
};

// The statistics every link logs: frames written, unchanged frames skipped,
// time per write, over windows of 10 s; the first six windows and then one
// every 5 minutes give a line. Owner thread only.
class LinkStats {
  public:
    static constexpr double kWindow = 10.0;
    static constexpr int kFirstLines = 6;
    static constexpr double kLaterGap = 300.0;

    explicit LinkStats(double now) : at_(now) {}
    // A frame written in `ms` milliseconds / one skipped as unchanged.
    void sent(double ms);
    void skipped() { ++skip_; }
    // The window that began at the last line (or reset) has ended.
    bool due(double now) const { return now - at_ >= kWindow; }
    // Starts a new count (a fresh device).
    void reset(double now);
    // The line for the window that ended at `now` (empty while it runs or
    // when this window stays silent), with `extra` at its end; the counts
    // start again once a window ended.
    std::string line(double now, const std::string& extra = {});

  private:
    int n_ = 0;
    int skip_ = 0;
    double sum_ = 0;
    double max_ = 0;
    double at_;
    int lines_ = 0;
    double lastLine_ = LinkTime::past;
};

// The counts of a link's statistics line: frames written, and the time each
// write took when the link hands it, over windows of 10 s (or the length the
// link gives). A window ends with the first frame written its length or more
// after it began; the link words the line from what the window counted and
// decides itself whether it logs one. Owner thread only.
class FrameWindows {
  public:
    static constexpr double kWindow = 10.0;

    struct Window {
        int frames = 0;
        double seconds = 0;  // from its start to the frame that ended it
        double sumMs = 0;
        double maxMs = 0;
        // Windows that ended before this one since the count began.
        int index = 0;
        double rate() const { return frames / seconds; }
        double avgMs() const { return frames ? sumMs / frames : 0.0; }
        // "10 秒统计:发了 <n> 帧(<rate> 帧/秒)", the head of most such lines.
        std::string head() const;
    };

    explicit FrameWindows(double now, double length = kWindow) : at_(now), length_(length) {}
    // A frame written at `now` in `ms` milliseconds: the window that ended
    // with it, whose counts start again from `now`. The first frame after
    // resetAtNextFrame() begins the window instead.
    std::optional<Window> sent(double now, double ms = 0);
    // A frame counted in the window that runs, whose end is left to due():
    // for a link that looks at the window's end once per call, counted
    // frame or not.
    void count(double ms = 0);
    // The window that ended at `now`, its length having passed, without a
    // frame of its own.
    std::optional<Window> due(double now);
    // The window cut short at `now`, whatever its length (a stop); the next
    // one runs from `now`.
    Window close(double now);
    // Frames counted in the window that runs now.
    int frames() const { return w_.frames; }
    // Windows ended since the count began.
    int ended() const { return ended_; }
    // Starts counting again (a fresh device).
    void reset(double now);
    // Starts counting again from the next frame, whose time begins the
    // window: for a link whose windows run from its first frame.
    void resetAtNextFrame();

  private:
    Window w_;
    std::optional<double> at_;  // none until the next frame begins it
    double length_;
    int ended_ = 0;
};

// FrameWindows with the link's own counts beside the frames: a Tally the
// link adds to while a window runs, handed over with the window that ended
// and started afresh (a value-initialised Tally) for the next one. Owner
// thread only.
template <typename Tally>
class TalliedWindows {
  public:
    struct Ended {
        FrameWindows::Window window;
        Tally tally;
    };

    explicit TalliedWindows(double now, double length = FrameWindows::kWindow)
        : windows_(now, length) {}
    // The counts of the window that runs now.
    Tally& tally() { return tally_; }
    const Tally& tally() const { return tally_; }
    int frames() const { return windows_.frames(); }
    int ended() const { return windows_.ended(); }

    std::optional<Ended> sent(double now, double ms = 0) { return take(windows_.sent(now, ms)); }
    void count(double ms = 0) { windows_.count(ms); }
    std::optional<Ended> due(double now) { return take(windows_.due(now)); }
    Ended close(double now) { return *take(windows_.close(now)); }
    void reset(double now) {
        windows_.reset(now);
        tally_ = Tally{};
    }
    void resetAtNextFrame() {
        windows_.resetAtNextFrame();
        tally_ = Tally{};
    }

  private:
    std::optional<Ended> take(std::optional<FrameWindows::Window> window) {
        if (!window) return std::nullopt;
        return Ended{*window, std::exchange(tally_, Tally{})};
    }

    FrameWindows windows_;
    Tally tally_{};
};

// A statistics line for each of the first three windows (FrameWindows)
// after an open, then silence: a link that logs its pace while it starts.
// Owner thread only.
class FrameRateLines {
  public:
    static constexpr int kLines = 3;

    explicit FrameRateLines(double now) : windows_(now) {}
    // Every line of this open was given: frames are not counted any more.
    bool finished() const { return lines_ >= kLines; }
    // A frame written at `now` in `ms` milliseconds: the window that ended
    // with it while lines are left.
    std::optional<FrameWindows::Window> count(double now, double ms = 0);
    // The same, worded "10 秒统计:发了 <n> 帧(<rate> 帧/秒)".
    std::optional<std::string> sent(double now);
    // Starts counting again, lines included (a fresh device).
    void reset(double now);

  private:
    FrameWindows windows_;
    int lines_ = 0;
};

// The thread policy of links whose writes may take long: the player hands
// each frame over and returns at once, a sender thread of the link's own
// writes the newest (a frame not yet taken is replaced) and, when released
// or at quit, hands the keyboard back as its last act. The sender starts
// with the first frame, ends after each hand-back and starts again with the
// next frame; after the quit none starts.
//
// The sender runs the work's hooks, the device's callbacks (its run loop
// turns after every frame and every idle wake) and nothing else.
class LinkSender {
  public:
    struct Work {
        // One frame, the newest handed over.
        std::function<void(const Frame&)> frame{};
        // The 1 s wake without a new frame.
        std::function<void()> idle{};
        // The keyboard's hand-back; the sender ends after it.
        std::function<void()> handBack{};
    };

    static constexpr double kIdleWake = 1.0;
    static constexpr double kReleaseWait = 1.0;
    // A hand-back at quit may wait for a write in progress; the quit gives
    // it up sooner when its keyboard stops answering, and never waits
    // beyond its cap.
    static constexpr double kQuitWait = QuitHandBack::kCap;

    LinkSender(std::string threadName, Work work);
    // Stops the sender after its hand-back; callers stop it themselves
    // (stop()) before the work's targets go.
    ~LinkSender();
    LinkSender(const LinkSender&) = delete;
    LinkSender& operator=(const LinkSender&) = delete;

    // Player thread: hands the frame over; false only after the quit.
    bool send(const Frame& frame);
    // Player thread: asks for the hand-back and waits up to kReleaseWait.
    void release();
    // Quit thread: no sender starts any more, a running one hands back and
    // ends; waits up to kQuitWait. The hand-back's exchanges count on the
    // calling thread's progress counter (platform::IoProgress), which the
    // quit watches.
    void quit();
    // Ends the sender (after its hand-back) for good.
    void stop();
    // Waits until the sender handled everything handed to it; false when
    // `maxSeconds` pass first. True at once without a sender.
    bool waitIdle(double maxSeconds = 10.0);
    // One turn without a frame, as the idle wake gives.
    void idleTick();

  private:
    enum class State { none, running, quit };
    void loop();

    const std::string name_;
    const Work work_;
    Frame work_frame_;

    std::mutex mu_;  // guards every field below
    std::condition_variable wake_;
    std::condition_variable done_;
    State state_ = State::none;
    Frame pending_;
    bool hasPending_ = false;
    bool wantRelease_ = false;
    bool wantQuit_ = false;
    bool stop_ = false;
    bool tick_ = false;
    bool busy_ = false;
    // Hand-backs finished, so a release waits for one that ends after it
    // asked, never for one counted before.
    uint64_t releases_ = 0;
    // Where the quit's hand-back counts its answered exchanges.
    platform::IoProgress::Counter quitProgress_;
    std::thread thread_;
};

}  // namespace ovik
