#include "keymap/km_stop_signals.h"

#include <csignal>

#include "keymap/km_tap.h"
#include "keymap/km_tap_control.h"
#include "log/lights_log.h"

namespace ovik {

KeyboardsOnStop::Hooks KeyboardsOnStop::onTap(KMTapControl& control,
                                              std::function<void(bool on)> suspend,
                                              double seconds) {
    Hooks h;
    // After a start still on the tap's queue: the keyboards it takes must
    // be given back before the process stops too.
    h.release = [&control, suspend, seconds] {
        return control.settle([suspend] { suspend(true); }, seconds);
    };
    // In turn after the hand-back, even one that came too late.
    h.retake = [&control, suspend] { control.async([suspend] { suspend(false); }); };
    return h;
}

KeyboardsOnStop::KeyboardsOnStop(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    if (!hooks_.release || !hooks_.retake) {
        const Hooks tap =
            onTap(KMTapControl::shared(), [](bool on) { Tap::shared().suspendGrab(on); });
        if (!hooks_.release) hooks_.release = tap.release;
        if (!hooks_.retake) hooks_.retake = tap.retake;
    }
    if (!hooks_.stop) hooks_.stop = [] { ::raise(SIGSTOP); };
    // Several stop signals in a row stop the process once.
    pipe_ = std::make_unique<platform::SignalPipe>(
        std::initializer_list<int>{SIGTSTP, SIGTTIN, SIGTTOU}, [this](int) { stopped(); });
}

KeyboardsOnStop::~KeyboardsOnStop() = default;

void KeyboardsOnStop::stopped() {
    if (!hooks_.release()) {
        // Stopped with the keyboards still taken, they would not type until
        // the program goes on.
        LightsLog::write(
            "[改键] 键盘没能及时交还系统,这次不暂停程序(暂停了键盘会用不了);再按一次 Ctrl+Z 重试");
        // The hand-back still comes once the queue gets to it: the tap takes
        // the keyboards again after it.
        hooks_.retake();
        return;
    }
    // The whole process is about to freeze: the log's writer thread gets to
    // put down the hand-back first, so the log tells what a stopped
    // program did.
    LightsLog::flush();
    hooks_.stop();
    // Here only after SIGCONT.
    hooks_.retake();
}

}  // namespace ovik
