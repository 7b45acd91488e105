#pragma once

#include <QObject>
#include <csignal>
#include <memory>

#include "platform/session/signal_pipe.h"

namespace ovik {

// Turns SIGINT, SIGTERM, SIGHUP (the terminal it was started from closed)
// and SIGQUIT into an ordinary quit of the Qt event loop, so that the quit
// path runs (links hand their keyboards back) instead of the process dying
// with the keyboards still taken over. SIGPIPE is ignored meanwhile.
//
// The handler only writes the signal number into a pipe; the read end is
// watched by the event loop, which does the real work on the main thread.
// One instance at a time; the previous dispositions come back when it goes.
//
// Made before the application object (`early`), it takes the signals at
// once, so that a slow start is never cut short by them: a signal that
// comes before watch() waits in the pipe and quits the event loop as soon as
// it runs.
// SIGTSTP, SIGTTIN and SIGTTOU are not quits: KeyboardsOnStop handles them.
class QuitOnSignals final : public QObject {
    Q_OBJECT

  public:
    struct Early {};
    static constexpr Early early{};

    explicit QuitOnSignals(QObject* parent = nullptr);
    // The handlers now; the event loop is watched from watch() on.
    explicit QuitOnSignals(Early);
    ~QuitOnSignals() override;

    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // False when the pipe or a handler could not be set up, or another
    // instance is active; the process then keeps its dispositions.
    [[nodiscard]] bool installed() const { return pipe_->installed(); }
    // The last signal that asked for the quit, 0 before any.
    int lastSignal() const { return lastSignal_; }
    // Starts watching for the signals on the event loop of this thread
    // (main thread, once the application object exists).
    void watch() { pipe_->watch(); }
    // The last signal caught and not acted on yet, taken away; 0 for none.
    // For a start that hands the process to something else instead.
    int takePending() { return pipe_->takePending(); }

  signals:
    // Emitted on the main thread, right before the event loop is told to quit.
    void quitRequested(int signal);

  private:
    QuitOnSignals(QObject* parent, bool watchNow);

    int lastSignal_ = 0;
    std::unique_ptr<platform::SignalPipe> pipe_;
    struct sigaction pipeBefore_ {};
    bool pipeIgnored_ = false;
};

}  // namespace ovik
