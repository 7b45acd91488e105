#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/session/signal_pipe.h"

namespace ovik {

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
    struct Hooks {
        // Give every keyboard back / take them again; the tap's by default.
        std::function<void()> release;
        std::function<void()> retake;
        // Stops the process until SIGCONT; raise(SIGSTOP) by default.
        std::function<void()> stop;
    };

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
