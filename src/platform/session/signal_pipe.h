#pragma once

#include <QObject>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace ovik::platform {

// Turns a set of POSIX signals into a call on the thread that runs the Qt
// event loop. The handler only writes the signal number into a pipe (the
// one thing a handler may safely do); the read end is watched by the event
// loop, which calls `onSignals` with the last signal read.
//
// One instance per signal at a time: a second instance for a signal that
// another instance already handles installs nothing. The previous
// dispositions come back when the instance goes.
//
// An instance made before the event loop exists (`watchNow` false) catches
// the signals at once and keeps them in the pipe; watch() then hands them on
// once the loop runs.
class SignalPipe final : public QObject {
  public:
    using Handler = std::function<void(int lastSignal)>;

    SignalPipe(std::initializer_list<int> handled, Handler onSignals, QObject* parent = nullptr,
               bool watchNow = true);
    ~SignalPipe() override;

    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe or a handler could not be set up, or another
    // instance handles one of the signals; the process then keeps its
    // dispositions.
    [[nodiscard]] bool installed() const { return installed_; }
    // Starts watching the pipe on the calling thread's event loop; nothing
    // when watching already or not installed.
    void watch();
    // The last signal caught and not handed on yet, taken out of the pipe
    // without calling the handler; 0 for none.
    int takePending();

  private:
    void drain();
    void uninstall();

    Handler onSignals_;
    bool installed_ = false;
    int readFd_ = -1;
    int writeFd_ = -1;
    struct Saved {
        int signal;
        struct sigaction action;
    };
    std::vector<Saved> previous_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ovik::platform
