/*
 * Decides when the key mappings are applied again and when running macros must stop. Wake, attach,
 * a periodic recheck and a change of the access permission lead to an apply; sleep, lock, session
 * loss and unplugging stop macros. Delayed work goes through the scheduler, and the permission
 * check goes to a worker and returns to the main thread. Each callback tests a weak token first,
 * because it may fire after the object is gone.
 */
#include "keymap/km_lifecycle.h"

#include <atomic>

#include "keymap/keymap_engine.h"
#include "platform/hid/device_watch.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/session/session_watch.h"
#include "platform/session/sleep_watch.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

class MainJob final : public Scheduler::Job {
  public:
    // Cancelling only sets a flag: the queued closure still fires and then skips its function. A
    // function already running is not interrupted.
    void cancel() override { cancelled.store(true); }
    std::atomic<bool> cancelled{false};
};

class MainScheduler final : public Scheduler {
  public:
    std::shared_ptr<Job> after(double seconds, std::function<void()> fn) override {
        auto job = std::make_shared<MainJob>();
        platform::dispatchMainAfter(seconds, [job, fn = std::move(fn)] {
            if (!job->cancelled.load()) fn();
        });
        return job;
    }
    // Each run queues the next after `fn` returns, so runs never overlap and the time `fn` takes
    // is added to the interval. No job is handed out, so the repetition cannot be cancelled.
    void every(double seconds, std::function<void()> fn) override {
        after(seconds, [this, seconds, fn] {
            fn();
            every(seconds, fn);
        });
    }
};

}  // namespace

Scheduler& KMLifecycle::mainScheduler() {
    // Never deleted, so closures still queued at exit that hold its `this` stay valid.
    static MainScheduler* s = new MainScheduler;
    return *s;
}

KMLifecycle::KMLifecycle(Env env, Scheduler& scheduler)
    : env_(std::move(env)), scheduler_(scheduler), alive_(std::make_shared<bool>(true)) {
    // The answer the polls compare with, taken off the GUI thread as well.
    checkTrust();
}

// Jobs started through `later` are not kept and cannot be cancelled here; they find the expired
// token and return.
KMLifecycle::~KMLifecycle() {
    for (auto* job : {&attachWork_, &recheck_, &trustPoll_}) {
        if (*job) (*job)->cancel();
    }
}

void KMLifecycle::stop(const char* reason) {
    if (env_.stopMacros) env_.stopMacros(reason);
}

void KMLifecycle::later(double seconds, const std::string& reason, bool quiet) {
    std::weak_ptr<bool> alive = alive_;
    (void)scheduler_.after(seconds, [this, alive, reason, quiet] {
        if (alive.expired()) return;
        if (env_.apply) env_.apply(reason, quiet);
    });
}

void KMLifecycle::didWake() {
    platform::assertMainThread();
    later(kWakeDelay, "唤醒", false);
}

void KMLifecycle::willSleep() {
    platform::assertMainThread();
    stop("睡眠 / 锁屏");
}

void KMLifecycle::sessionResigned() {
    stop("睡眠 / 锁屏");
}

void KMLifecycle::screenLocked() {
    stop("锁屏");
}

void KMLifecycle::keyboardRemoved() {
    platform::assertMainThread();
    stop("设备拔掉");
}

// Each new attach cancels the pending one, so devices arriving within the delay of each other lead
// to one apply.
void KMLifecycle::deviceAttached() {
    platform::assertMainThread();
    if (attachWork_) attachWork_->cancel();
    std::weak_ptr<bool> alive = alive_;
    attachWork_ = scheduler_.after(kAttachDelay, [this, alive] {
        if (alive.expired()) return;
        attachWork_.reset();
        if (env_.hasAnyMapping && env_.hasAnyMapping()) {
            if (env_.apply) env_.apply("设备插上", false);
            for (const double s : kAttachRecheck) {
                // The cast cuts off fractions, so a delay of 2.5 would read as 2 in the reason.
                later(s, "设备插上(" + std::to_string(static_cast<int>(s)) + " 秒后复查)", true);
            }
        } else if (env_.onChange) {
            env_.onChange();
        }
    });
}

// Can be called repeatedly: `recheck_` stands for both polls, which start and end together, so
// nothing happens unless the presence of mappings has changed.
void KMLifecycle::refresh() {
    platform::assertMainThread();
    const bool any = env_.hasAnyMapping && env_.hasAnyMapping();
    if (any && !recheck_) {
        scheduleRecheck();
        scheduleTrust();
    } else if (!any && recheck_) {
        recheck_->cancel();
        recheck_.reset();
        if (trustPoll_) trustPoll_->cancel();
        trustPoll_.reset();
    }
}

void KMLifecycle::scheduleRecheck() {
    std::weak_ptr<bool> alive = alive_;
    recheck_ = scheduler_.after(kRecheckEvery, [this, alive] {
        if (alive.expired()) return;
        // Queues the next round before the early returns, so a pause in recording skips one round
        // without ending the poll. `recheck_` then already names the new job, which a refresh
        // during the apply can cancel.
        scheduleRecheck();
        if (!env_.hasAnyMapping || !env_.hasAnyMapping()) return;
        if (env_.recordingPause && env_.recordingPause()) return;
        if (!env_.recheckWanted || !env_.recheckWanted()) return;
        if (env_.apply) env_.apply("定时复查", true);
    });
}

void KMLifecycle::scheduleTrust() {
    std::weak_ptr<bool> alive = alive_;
    trustPoll_ = scheduler_.after(kTrustEvery, [this, alive] {
        if (alive.expired()) return;
        scheduleTrust();
        checkTrust();
    });
}

void KMLifecycle::checkTrust() {
    // One check at a time: if the worker is blocked, later polls return here instead of piling up
    // behind it. trustAnswered clears the flag.
    if (trustChecking_) return;
    trustChecking_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The worker's job holds copies only: the watch may be gone when it runs.
    auto job = [this, alive, trusted = env_.trusted, toMain = env_.toMain] {
        const bool now = trusted ? trusted() : false;
        auto back = [this, alive, now] {
            // Tested in the returning closure, not on the worker, where the object could be
            // destroyed between the test and the call.
            if (alive.expired()) return;
            trustAnswered(now);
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

void KMLifecycle::trustAnswered(bool now) {
    platform::assertMainThread();
    trustChecking_ = false;
    // The first answer is only the baseline. For the answers false, false, true, only the third
    // causes an apply, and that one is not quiet, so refused lists are tried again.
    if (!lastTrusted_) {
        lastTrusted_ = now;
        return;
    }
    if (now == *lastTrusted_) return;
    lastTrusted_ = now;
    if (env_.hasAnyMapping && env_.hasAnyMapping()) {
        if (env_.apply) env_.apply("权限变化", false);
    } else if (env_.onChange) {
        env_.onChange();
    }
}

namespace {

KMLifecycle* g_watch = nullptr;  // main thread

}  // namespace

KMLifecycle* keymapWatch() {
    return g_watch;
}

void startKeymapWatch(KeymapEngine& engine) {
    // A second call changes nothing, and in a snapshot run keymapWatch keeps returning null.
    if (g_watch != nullptr || platform::OvikRun::snapshot()) return;
    KMLifecycle::Env env;
    KeymapEngine* e = &engine;
    env.apply = [e](const std::string& reason, bool quiet) { e->apply(reason, quiet); };
    env.hasAnyMapping = [e] { return e->hasAnyMapping(); };
    env.recordingPause = [e] { return e->recordingPause(); };
    // Owned pairs keep the recheck going even with remapping disabled, so that leftovers in a
    // keyboard can still be removed.
    env.recheckWanted = [e] { return e->config().enabled || e->hasOwnedPairs(); };
    // The hook reads only the devices (and a test's answer): safe on the worker.
    env.trusted = [t = e->hooks().trusted] { return t ? t() : false; };
    // Opening /dev/uinput and every keyboard may block: the checks queue on
    // a worker of their own, which sleeps between them.
    static platform::SerialQueue* accessQueue = new platform::SerialQueue("ovik.km.access");
    env.offMain = [](std::function<void()> fn) { accessQueue->async(std::move(fn)); };
    env.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
    env.onChange = [e] {
        if (e->onChange) e->onChange();
    };
    env.stopMacros = [e](const std::string& reason) {
        if (e->hooks().stopMacros) e->hooks().stopMacros(reason);
    };
    // Lives as long as the engine: the process.
    g_watch = new KMLifecycle(std::move(env), KMLifecycle::mainScheduler());
    KMLifecycle* w = g_watch;
    platform::sleepWatch().add(
        {.willSleep = [w] { w->willSleep(); }, .didWake = [w] { w->didWake(); }});
    platform::sessionWatch().add(
        {.locked = [w] { w->screenLocked(); }, .resignedActive = [w] { w->sessionResigned(); }});
    platform::deviceWatch().add({.attached = [w] { w->deviceAttached(); },
                                 .keyboardRemoved = [w] { w->keyboardRemoved(); }});
    // Comes last to start the polls if mappings already exist; no event would do so here.
    w->refresh();
}

}  // namespace ovik
