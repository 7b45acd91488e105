#include "keymap/km_tap_control.h"

#include <chrono>
#include <condition_variable>
#include <utility>

#include "keymap/km_perf.h"
#include "keymap/km_tap.h"
#include "log/lights_log.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"

namespace ovik {

KMTapControl::KMTapControl(Env env) : env_(std::move(env)), state_(std::make_shared<State>()) {}

KMTapControl::Env KMTapControl::on(platform::SerialQueue& queue) {
    Env env;
    env.queue = [&queue](std::function<void()> fn) { queue.async(std::move(fn)); };
    env.queueAndWait = [&queue](std::function<void()> fn, double seconds) {
        if (queue.isCurrent()) {
            fn();
            return true;
        }
        // Shared with the job, which may run after the waiter gave up.
        struct Ran {
            std::mutex mu;  // guards done
            std::condition_variable cv;
            bool done = false;
        };
        auto ran = std::make_shared<Ran>();
        queue.async([fn = std::move(fn), ran] {
            fn();
            std::lock_guard lock(ran->mu);
            ran->done = true;
            ran->cv.notify_all();
        });
        std::unique_lock lock(ran->mu);
        return ran->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&ran] { return ran->done; });
    };
    env.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
    return env;
}

KMTapControl& KMTapControl::shared() {
    static KMTapControl* control = [] {
        // Never destroyed: jobs on it may still run while the process ends.
        static platform::SerialQueue* queue = new platform::SerialQueue("ovik.km.tap");
        Env env = on(*queue);
        env.start = [] {
            Tap::shared().start();
            KMPerf::setTapOn(Tap::shared().running());
        };
        env.stop = [] {
            Tap::shared().stop();
            KMPerf::setTapOn(false);
        };
        env.startError = [] { return Tap::shared().startError(); };
        env.log = [](const std::string& line) { LightsLog::write(line); };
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

bool KMTapControl::settle(std::function<void()> fn, double seconds) {
    if (!env_.queueAndWait) {
        fn();
        return true;
    }
    return env_.queueAndWait(std::move(fn), seconds);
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
        // That stop still comes after what holds the queue; waiting for it
        // again would only stretch the quit.
        if (state_->closing) return;
        state_->closing = true;
    }
    // After a start already on the queue, which now stops instead.
    const bool stopped = settle(
        [this, state = state_] {
            if (env_.stop) env_.stop();
            std::lock_guard lock(state->mu);
            state->closing = false;
        },
        env_.closeWait);
    if (!stopped && env_.log) {
        env_.log("[改键] 接管键盘还没做完,退出不再等它;进程一结束系统就收回键盘和虚拟键盘");
    }
}

bool KMTapControl::closed() const {
    std::lock_guard lock(state_->mu);
    return state_->closed;
}

}  // namespace ovik
