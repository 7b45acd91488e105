#include "app/shell_hooks.h"

#include "app/f98_panel.h"
#include "app/scheduler.h"
#include "app/updater.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/aula/f98_onboard_link.h"
#include "drivers/k99/ace_g87_link.h"
#include "drivers/mouse/mouse_link.h"
#include "drivers/sonix/sonix_link.h"
#include "k20/speaker.h"
#include "lights/lights.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"

#include <chrono>
#include <future>
#include <string>
#include <utility>

namespace ovik {

namespace {

// The mouse follower's view of every lights controller: the list is copied
// on the main thread (at most once a second), each controller's player is
// read on the follower's thread.
MouseLight::Fetch mouseSources() {
    return [] {
        auto done = std::make_shared<std::promise<std::vector<std::shared_ptr<Lights>>>>();
        auto list = done->get_future();
        platform::dispatchMain([done] { done->set_value(Lights::all()); });
        std::vector<MouseLight::Reader> out;
        if (list.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return out;
        for (const auto& l : list.get()) {
            out.push_back([l] {
                MouseSource s;
                s.id = l->board->id;
                s.title = l->board->title;
                s.keys = l->board->keys;
                const auto& p = l->player;
                s.live = (p->state().playing() || p->state().overlayOnly()) &&
                         !p->state().idlePaused() && p->connected();
                std::tie(s.frame, s.sentAt) = p->state().sentSnapshot();
                return s;
            });
        }
        return out;
    };
}

// The last device look's answer of whether the F98 receiver is attached
// (main thread).
bool f98Kept = false;
F98Panel* f98Made = nullptr;  // the panel, once made (main thread)

}  // namespace

// The one speaker controller of the process, made on the main thread the
// first time the shell asks after it (the first state-file write, soon
// after launch), whether a speaker is attached or not. It lives as long as
// the process and is never torn down: its window must not outlive the
// application object at exit.
Speaker& shellSpeaker() {
    static QObject* owner = new QObject;
    static Scheduler* scheduler = makeQtScheduler(owner).release();
    static Speaker* one = new Speaker([] {
        Speaker::Env env;
        env.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
        env.scheduler = scheduler;
        return env;
    }());
    return *one;
}

// The F98 on-board lighting panel, made on the main thread when first
// asked for; it lives for the rest of the run. It reads the kept answer:
// asking the receiver would enumerate the devices on the main thread.
F98Panel& shellF98Panel() {
    static F98Panel* const one = [] {
        F98PanelModel::Env env = F98PanelModel::standardEnv();
        env.receiverPresent = [] { return f98Kept; };
        return new F98Panel(std::move(env));
    }();
    f98Made = one;
    return *one;
}

MouseLight& shellMouseLight() {
    return MouseLight::shared(mouseSources());
}

void ShellHooks::addUpdater(ShellHooks& h, Updater& u) {
    h.updateMenuTitle = [&u] { return u.menuTitle(); };
    h.checkUpdateInteractive = [&u] { u.checkInteractive(); };
    h.checkUpdateIfStale = [&u] { u.checkIfStale(); };
    h.installUpdate = [&u] { u.install(); };
    h.checkUpdateUnavailable = [&u] { return u.checkUnavailable(); };
    h.updaterStart = [&u] { u.start(); };
    h.watchChanges = [before = h.watchChanges, &u](std::function<void()> rebuildMenu) {
        if (before) before(rebuildMenu);
        u.onChange = std::move(rebuildMenu);
    };
}

ShellHooks ShellHooks::standard() {
    ShellHooks h;
    h.speakerPresent = [] { return K20::isPresent(); };
    h.speakerMenuStatus = [] { return shellSpeaker().menuStatus(); };
    h.speakerStateDump = [] { return shellSpeaker().stateDump(); };
    h.speakerRefresh = [] { shellSpeaker().refresh(); };
    h.speakerShowWindow = [] { shellSpeaker().showWindow(); };
    h.watchChanges = [](std::function<void()> rebuildMenu) {
        shellSpeaker().onChange = std::move(rebuildMenu);
    };
    h.f98Present = [] { return Aula::isPresent(); };
    h.f98WiredPresent = [] { return AulaWired::isPresent(); };
    h.g87Rx1kOnly = [] { return G87V2::isRx1kOnly(); };
    h.f98MenuStatus = [] { return F98Onboard::saved().name(); };
    h.f98Show = [] { shellF98Panel().show(); };
    h.f98Answer = [](bool present) {
        if (std::exchange(f98Kept, present) == present) return;
        if (f98Made != nullptr) f98Made->receiverChanged();
    };
    h.f98WatchChanges = [](std::function<void()> rebuildMenu) {
        shellF98Panel().onChange = std::move(rebuildMenu);
    };
    h.f98LaunchRestore = [] {
        static platform::SerialQueue queue("f98.restore");
        queue.async([] {
            ovik::f98LaunchRestore(platform::settings(), f98Apply, [] { return Aula::syncTime(); });
        });
    };
    addUpdater(h, Updater::shared());
    h.mouseProbe = [] { shellMouseLight().probe(); };
    h.mouseLine = []() -> std::optional<StateFile::MouseLine> {
        const auto ui = shellMouseLight().ui();
        if (!ui.present) return std::nullopt;
        return StateFile::MouseLine{ui.conn, ui.on, ui.status};
    };
    return h;
}

}  // namespace ovik
