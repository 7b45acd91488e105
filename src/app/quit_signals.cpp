#include "app/quit_signals.h"

#include <QCoreApplication>
#include <csignal>

namespace ovik {

QuitOnSignals::QuitOnSignals(QObject* parent)
    : QObject(parent),
      pipe_(std::make_unique<platform::SignalPipe>(std::initializer_list<int>{SIGINT, SIGTERM},
                                                   [this](int signal) {
                                                       lastSignal_ = signal;
                                                       emit quitRequested(signal);
                                                       QCoreApplication::quit();
                                                   })) {}

QuitOnSignals::~QuitOnSignals() = default;

}  // namespace ovik
