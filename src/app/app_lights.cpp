// The lights controllers: the HID arrival watch and the resumption of the
// last effect on the boards that are present.
#include <QPointer>
#include <algorithm>

#include "app/app.h"
#include "boards/lights_log.h"
#include "boards/presence_news.h"
#include "lights/lights.h"
#include "platform/main_queue.h"

namespace ovik {

namespace {

// A burst of arrivals (a keyboard's several interfaces, a receiver and its
// devices) leads to one resumption this long after the last of them.
constexpr double kArrivalSettle = 1.5;

}  // namespace

void App::watchHIDAttach() {
    QPointer<App> weak(this);
    // A presence test that had to ask a device on a worker answered: the
    // boards are looked at again as after an arrival.
    PresenceNews::listen([weak] {
        if (weak) weak->hidAttached();
    });
    auto service = platform::hidService();
    if (!service) return;
    platform::HidExecutor exec = env_.hidExecutor;
    if (!exec) exec = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
    // Devices present now do not count as arrivals.
    hidWatch_ = service->watch({},
                               {.attached =
                                    [weak](const platform::HidDeviceRef&) {
                                        if (weak) weak->hidAttached();
                                    },
                                .removed =
                                    [weak](const platform::HidDeviceRef&) {
                                        if (weak) weak->hidRemoved();
                                    }},
                               std::move(exec), false);
}

void App::hidRemoved() {
    // A burst of removals leads to one look at the devices, which stops
    // what runs for boards that went.
    if (hidRemoveWork_) hidRemoveWork_->cancel();
    QPointer<App> weak(this);
    hidRemoveWork_ = scheduler_->after(kArrivalSettle, [weak] {
        if (!weak) return;
        weak->lookAtDevices();
        LookSync::afterFreshScan([weak](const std::vector<std::shared_ptr<Lights>>& present) {
            if (weak) weak->keepPresent(present);
        });
    });
}

void App::hidAttached() {
    if (hidAttachWork_) hidAttachWork_->cancel();
    QPointer<App> weak(this);
    hidAttachWork_ = scheduler_->after(kArrivalSettle, [weak] {
        if (!weak) return;
        weak->lookAtDevices();
        weak->resumePresent();
        // A speaker plugged in gets its clock set and its settings read, and
        // its lyric display goes on where it was wanted.
        if (weak->hooks_.speakerRefresh) weak->hooks_.speakerRefresh();
    });
}

void App::resumePresent() {
    // One look at the devices answers every board, and starts or stops what
    // runs only while a board is present. The look runs on a worker; the
    // boards are resumed when its answers are back.
    QPointer<App> weak(this);
    LookSync::afterFreshScan([weak](const std::vector<std::shared_ptr<Lights>>& present) {
        if (weak) weak->resumeFound(present);
    });
}

void App::resumeFound(const std::vector<std::shared_ptr<Lights>>& present) {
    keepPresent(present);
    for (const auto& l : lightBoards_) {
        if (std::ranges::find(present, l) == present.end()) continue;
        if (l->player->heldBy()) continue;
        const bool wasPlaying = l->player->playing();
        l->resumeLast();
        if (wasPlaying || !l->player->playing()) continue;
        if (!resumeLogged_.insert(l->board->id).second) continue;
        const auto since = static_cast<long long>(clock_.now() - launchUptime_);
        LightsLog::write("[" + l->board->id + "] 在线,接着放上次的灯效 " +
                         l->status.lastName().value_or("?") + "(启动后 " + std::to_string(since) +
                         " 秒)");
    }
}

}  // namespace ovik
