#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/session/signal_pipe.h"

namespace ovik {

class KMTapControl;

// A program that stops while it holds the keyboards would leave them dead
// until it runs again. SIGTSTP, SIGTTIN and SIGTTOU (Ctrl+Z, a background
// read or write of the terminal) are therefore caught: the keyboards go back
// to the desktop first, then the process stops itself with SIGSTOP, and once
// SIGCONT lets it go on it takes them again.
//
// The handler only writes the signal number into a pipe; the event loop reads
// it and does the work on the main thread. SIGSTOP itself can be caught by no
// program: the keyboards stay taken until SIGCONT (see README).
// One instance at a time; the previous dispositions come back when it goes.
class KeyboardsOnStop final : public QObject {
  public:
    // How long the main thread waits for the keyboards to go back, in
    // seconds.
    static constexpr double kReleaseWait = 1.0;

    struct Hooks {
        // Give every keyboard back, true when they are back; take them again
        // (also after a hand-back that came too late, whenever it comes).
        // The shared tap's by default.
        std::function<bool()> release;
        std::function<void()> retake;
        // Stops the process until SIGCONT; raise(SIGSTOP) by default.
        std::function<void()> stop;
    };
    // Hooks that hand back and take again through `suspend` (on: give the
    // keyboards back) on `control`'s queue, after a start still on it; the
    // hand-back is waited for at most `seconds`, the retake not at all.
    static Hooks onTap(KMTapControl& control, std::function<void(bool on)> suspend,
                       double seconds = kReleaseWait);

    explicit KeyboardsOnStop(Hooks hooks = {}, QObject* parent = nullptr);
    ~KeyboardsOnStop() override;

    KeyboardsOnStop(const KeyboardsOnStop&) = delete;
    KeyboardsOnStop& operator=(const KeyboardsOnStop&) = delete;

    [[nodiscard]] bool installed() const { return pipe_->installed(); }

  private:
    void stopped();

    Hooks hooks_;
    std::unique_ptr<platform::SignalPipe> pipe_;
};

}  // namespace ovik
