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
class SignalPipe final : public QObject {
  public:
    using Handler = std::function<void(int lastSignal)>;

    SignalPipe(std::initializer_list<int> handled, Handler onSignals, QObject* parent = nullptr);
    ~SignalPipe() override;

    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe or a handler could not be set up, or another
    // instance handles one of the signals; the process then keeps its
    // dispositions.
    [[nodiscard]] bool installed() const { return installed_; }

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
