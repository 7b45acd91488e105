// The lights controllers: the HID arrival watch and the resumption of the
// last effect on the boards that are present.
#include <QPointer>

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
                                .removed = {}},
                               std::move(exec), false);
}

void App::hidAttached() {
    if (hidAttachWork_) hidAttachWork_->cancel();
    QPointer<App> weak(this);
    hidAttachWork_ = scheduler_->after(kArrivalSettle, [weak] {
        if (weak) weak->resumePresent();
    });
}

void App::resumePresent() {
    for (const auto& l : lightBoards_) {
        if (!l->board->isPresent || !l->board->isPresent()) continue;
        if (l->player->heldBy()) continue;
        const bool wasPlaying = l->player->playing();
        l->resumeLast();
        if (wasPlaying || !l->player->playing()) continue;
        if (!resumeLogged_.insert(l->board->id).second) continue;
        const auto since = static_cast<long long>(clock_.now() - launchUptime_);
        LightsLog::write("[" + l->board->id + "] 在线,接着放上次的灯效 " +
                         l->lastName().value_or("?") + "(启动后 " + std::to_string(since) + " 秒)");
    }
}

}  // namespace ovik
