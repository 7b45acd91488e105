#include "app/quit_signals.h"

#include <QCoreApplication>
#include <csignal>

#include "platform/threads/main_queue.h"

namespace ovik {

namespace {

extern "C" void onBrokenPipe(int) {}

}  // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QuitOnSignals(parent, true) {}

QuitOnSignals::QuitOnSignals(Early) : QuitOnSignals(nullptr, false) {}

QuitOnSignals::QuitOnSignals(QObject* parent, bool watchNow)
    : QObject(parent),
      pipe_(std::make_unique<platform::SignalPipe>(
          std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP, SIGQUIT},
          [this](int signal) {
              lastSignal_ = signal;
              emit quitRequested(signal);
              platform::quitTheEventLoop();
          },
          nullptr, watchNow)) {
    // A write into a pipe or socket whose reader went away answers an error
    // to the writer instead of ending the program without its quit. A
    // handler that does nothing rather than SIG_IGN: programs started from
    // here get the default back, as they expect.
    if (!pipe_->installed()) return;
    struct sigaction ignore {};
    ignore.sa_handler = onBrokenPipe;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = SA_RESTART;
    pipeIgnored_ = ::sigaction(SIGPIPE, &ignore, &pipeBefore_) == 0;
}

QuitOnSignals::~QuitOnSignals() {
    if (pipeIgnored_) ::sigaction(SIGPIPE, &pipeBefore_, nullptr);
}

}  // namespace ovik
