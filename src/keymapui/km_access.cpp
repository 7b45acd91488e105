/*
 * Probes input access on a worker and keeps the latest answer as state for the main thread. A
 * check travels from check() through offMain to the probe, then through toMain back to the main
 * thread, where the state is replaced and changed() is emitted. The free functions at the end
 * combine that state with the engine's blocked reason.
 */
#include "keymapui/km_access.h"

#include "keymap/keymap_engine.h"
#include "keymap/km_tap.h"
#include "platform/input/input_access.h"
#include "platform/input/keytap.h"
#include "platform/threads/main_queue.h"
#include "platform/input/remappers.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"

namespace ovik {

bool KMAccess::fakeMissing = false;

KMAccess::KMAccess(Env env) : env_(std::move(env)) {}

KMAccess::~KMAccess() {
    *alive_ = false;
}

KMAccess& KMAccess::shared() {
    static KMAccess* a = [] {
        Env env;
        env.probe = [] {
            State s;
            s.checked = true;
            s.granted = platform::inputAccessGranted();
            if (!s.granted) s.problem = platform::inputAccessProblem();
            s.remappers = platform::runningRemappers();
            s.heldNodes = Tap::shared().heldElsewhere();
            return s;
        };
        auto* access = new KMAccess(std::move(env));
        // One worker, waiting without a timer while there is nothing to check.
        access->queue_ = std::make_unique<platform::SerialQueue>("ovik.keymap.check");
        // The raw queue pointer stays valid because the instance owning the queue is never
        // deleted.
        access->env_.offMain = [q = access->queue_.get()](std::function<void()> fn) {
            q->async(std::move(fn));
        };
        access->env_.toMain = [](std::function<void()> fn) {
            platform::dispatchMain(std::move(fn));
        };
        return access;
    }();
    return *a;
}

void KMAccess::check() {
    platform::assertMainThread();
    if (!env_.probe) return;
    // A check asked for while one runs may follow a change the running one
    // did not see: one more runs once it is back.
    if (checking_) {
        // However many calls arrive during one probe, they fold into a single rerun.
        again_ = true;
        return;
    }
    checking_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Copied so that the worker never reads env_; `this` is first used in the answer, after the
    // alive test.
    auto probe = env_.probe;
    auto toMain = env_.toMain;
    auto job = [this, alive, probe, toMain] {
        State s = probe();
        auto back = [this, alive, s = std::move(s)]() mutable {
            if (alive.expired()) return;
            // Must be cleared before the rerun below, or check() would only set again_ and start
            // no probe.
            checking_ = false;
            state_ = std::move(s);
            if (again_) {
                again_ = false;
                check();
            }
            emit changed();
        };
        if (toMain) {
            toMain(std::move(back));
        } else {
            back();
        }
    };
    if (env_.offMain) {
        env_.offMain(std::move(job));
    } else {
        job();
    }
}

bool kmAccessMissing() {
    const KMAccess::State& s = KMAccess::shared().state();
    // Before the first answer, a false `granted` does not count as missing.
    return KMAccess::fakeMissing || (s.checked && !s.granted) ||
           !KeymapEngine::shared().blocked().empty();
}

std::string kmAccessProblem() {
    const KMAccess::State& s = KMAccess::shared().state();
    // The check's own reason wins over the engine's; the general text comes last.
    if (s.checked && !s.granted && !s.problem.empty()) return s.problem;
    if (const std::string& b = KeymapEngine::shared().blocked(); !b.empty()) return b;
    return platform::keyTapAccessDetail(false, 1, {});
}

void KMAccess::assume(State s) {
    platform::assertMainThread();
    // A probe still under way will overwrite this state when it returns.
    state_ = std::move(s);
    state_.checked = true;
    emit changed();
}

}  // namespace ovik
