#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovik {

namespace platform {
class SerialQueue;
}

// Starts and stops the event tap away from the GUI thread: a start makes the
// virtual keyboard and opens and grabs every keyboard, which can take half a
// second. Requests go to one serial queue, and the newest one wins: a start
// that a stop overtook before the queue got to it is never carried out. Each
// request is answered on the main thread, once the queue has carried out it
// or a newer one, with why the tap does not run (empty when it runs, and for
// a stop).
//
// Whatever has to come after the tap's last start (the quit, the hand-back
// of a stop signal) runs on the same queue through settle(), so it waits for
// a start already queued, but only for a while: a start that hangs on a
// keyboard waking slowly from power saving holds neither the quit nor the
// main thread. After close() no start is carried out any more.
class KMTapControl {
  public:
    using Answer = std::function<void(const std::string& error)>;

    // How long the quit waits for the keyboards to go back, in seconds. A
    // process that ends without them loses nothing: the kernel drops its
    // grabs and its virtual keyboard, which lets go of every key it held.
    static constexpr double kCloseWait = 0.5;

    struct Env {
        // On the queue: take the keyboards over (when not yet), give them
        // back, and why the last start left the tap not running.
        std::function<void()> start;
        std::function<void()> stop;
        std::function<std::string()> startError;
        // Runs a job on the serial queue; in place when empty.
        std::function<void(std::function<void()>)> queue;
        // Runs a job on the serial queue after everything queued before it
        // and waits for it, at most `seconds`: whether it ran by then. One
        // that did not still runs later. In place when empty.
        std::function<bool(std::function<void()>, double seconds)> queueAndWait;
        // Brings an answer back to the main thread; in place when empty.
        std::function<void(std::function<void()>)> toMain;
        // Lines for the shared log; none: nothing is written.
        std::function<void(const std::string&)> log;
        double closeWait = kCloseWait;
    };

    // The queue functions of an Env on `queue`, answers through the main
    // queue; start, stop and startError are left to the caller.
    static Env on(platform::SerialQueue& queue);

    explicit KMTapControl(Env env);
    KMTapControl(const KMTapControl&) = delete;
    KMTapControl& operator=(const KMTapControl&) = delete;

    // The process's control of the shared tap, on its queue "ovik.km.tap";
    // it closes at quit. Made on first use.
    static KMTapControl& shared();

    // Asks for the tap to run (on) or not. Main thread.
    void want(bool on, Answer answered = {});
    // Runs `fn` on the queue once everything asked for before has been
    // carried out, and waits for it at most `seconds`: whether it ran by
    // then (when not, it runs later). Any thread but the queue's.
    [[nodiscard]] bool settle(std::function<void()> fn, double seconds);
    // Runs other work that may block on the input devices on the same
    // queue, in turn with the starts and stops; returns at once.
    void async(std::function<void()> fn);
    // No start is carried out from now on; the tap is stopped once what is
    // queued has run, before this returns unless that takes longer than the
    // Env's closeWait (then it says so in the log and the stop comes later,
    // if the process lives that long). A close while an earlier one's stop
    // is still waiting returns at once.
    void close();
    bool closed() const;

  private:
    struct State {
        std::mutex mu;  // guards everything below
        bool wanted = false;
        bool queued = false;  // a job is on the queue and has not read `wanted` yet
        bool closed = false;
        bool closing = false;         // a close's stop is queued and has not run yet
        std::vector<Answer> waiting;  // answers of requests no job has read yet
    };
    void carryOut();

    Env env_;
    std::shared_ptr<State> state_;
};

}  // namespace ovik
