#include "keymap/km_stop_signals.h"

#include <csignal>

#include "log/lights_log.h"
#include "keymap/km_tap.h"
#include "keymap/km_tap_control.h"

namespace ovik {

KeyboardsOnStop::KeyboardsOnStop(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    // After a start still on the tap's queue: the keyboards it takes must
    // be given back before the process stops too.
    if (!hooks_.release) {
        hooks_.release = [] {
            KMTapControl::shared().settle([] { Tap::shared().suspendGrab(true); });
        };
    }
    if (!hooks_.retake) {
        hooks_.retake = [] {
            KMTapControl::shared().settle([] { Tap::shared().suspendGrab(false); });
        };
    }
    if (!hooks_.stop) hooks_.stop = [] { ::raise(SIGSTOP); };
    // Several stop signals in a row stop the process once.
    pipe_ = std::make_unique<platform::SignalPipe>(
        std::initializer_list<int>{SIGTSTP, SIGTTIN, SIGTTOU}, [this](int) { stopped(); });
}

KeyboardsOnStop::~KeyboardsOnStop() = default;

void KeyboardsOnStop::stopped() {
    hooks_.release();
    // The whole process is about to freeze: the log's writer thread gets to
    // put down the hand-back first, so the log tells what a stopped
    // program did.
    LightsLog::flush();
    hooks_.stop();
    // Here only after SIGCONT.
    hooks_.retake();
}

}  // namespace ovik
