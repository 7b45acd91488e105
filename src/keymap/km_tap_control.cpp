#include "keymap/km_tap_control.h"

#include <utility>

#include "keymap/km_perf.h"
#include "keymap/km_tap.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "platform/session/will_terminate.h"

namespace ovik {

KMTapControl::KMTapControl(Env env) : env_(std::move(env)), state_(std::make_shared<State>()) {}

KMTapControl& KMTapControl::shared() {
    static KMTapControl* control = [] {
        // Never destroyed: jobs on it may still run while the process ends.
        static platform::SerialQueue* queue = new platform::SerialQueue("ovik.km.tap");
        Env env;
        env.start = [] {
            Tap::shared().start();
            KMPerf::setTapOn(Tap::shared().running());
        };
        env.stop = [] {
            Tap::shared().stop();
            KMPerf::setTapOn(false);
        };
        env.startError = [] { return Tap::shared().startError(); };
        env.queue = [](std::function<void()> fn) { queue->async(std::move(fn)); };
        env.queueAndWait = [](std::function<void()> fn) { (void)queue->sync(std::move(fn)); };
        env.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
        auto* c = new KMTapControl(std::move(env));
        // The quit gives the keyboards back after a start still on its way;
        // the token lives as long as the process.
        static platform::WillTerminate::Token quit =
            platform::WillTerminate::observe([c] { c->close(); });
        return c;
    }();
    return *control;
}

void KMTapControl::want(bool on, Answer answered) {
    platform::assertMainThread();
    bool schedule = false;
    {
        std::lock_guard lock(state_->mu);
        state_->wanted = on;
        state_->waiting.push_back(std::move(answered));
        if (!state_->queued) {
            state_->queued = true;
            schedule = true;
        }
    }
    if (!schedule) return;
    // One job at a time: it carries out whatever is wanted when it runs.
    if (env_.queue) {
        env_.queue([this] { carryOut(); });
    } else {
        carryOut();
    }
}

void KMTapControl::carryOut() {
    bool on = false;
    std::vector<Answer> answers;
    {
        std::lock_guard lock(state_->mu);
        state_->queued = false;
        on = state_->wanted && !state_->closed;
        answers.swap(state_->waiting);
    }
    if (on) {
        if (env_.start) env_.start();
    } else if (env_.stop) {
        env_.stop();
    }
    std::string error;
    if (on && env_.startError) error = env_.startError();
    auto deliver = [answers = std::move(answers), error] {
        for (const Answer& a : answers) {
            if (a) a(error);
        }
    };
    if (env_.toMain) {
        env_.toMain(std::move(deliver));
    } else {
        deliver();
    }
}

void KMTapControl::settle(const std::function<void()>& fn) {
    if (env_.queueAndWait) {
        env_.queueAndWait(fn);
    } else {
        fn();
    }
}

void KMTapControl::async(std::function<void()> fn) {
    if (env_.queue) {
        env_.queue(std::move(fn));
    } else {
        fn();
    }
}

void KMTapControl::close() {
    {
        std::lock_guard lock(state_->mu);
        state_->closed = true;
        state_->wanted = false;
    }
    // After a start already on the queue, which now stops instead.
    settle([this] {
        if (env_.stop) env_.stop();
    });
}

bool KMTapControl::closed() const {
    std::lock_guard lock(state_->mu);
    return state_->closed;
}

}  // namespace ovik
