// The lights controllers: what the HID arrival watch does and the resumption
// of the last effect on the boards that are present.
#include <QPointer>
#include <algorithm>

#include "app/app.h"
#include "app/arrival_watch.h"
#include "app/device_looks.h"
#include "log/lights_log.h"
#include "lights/lights.h"

namespace ovik {

void App::watchArrivals() {
    QPointer<App> weak(this);
    arrivals_ = std::make_unique<ArrivalWatch>(
        *scheduler_,
        [weak] {
            if (!weak) return;
            weak->looks_->look();
            // A keyboard only the devices can tell may be among those come.
            weak->roster_->ask();
            weak->resumePresent();
            // A speaker plugged in gets its clock set and its settings read,
            // and its lyric display goes on where it was wanted.
            if (weak->hooks_.speakerRefresh) weak->hooks_.speakerRefresh();
        },
        [weak] {
            // One look at the devices, which stops what runs for boards that
            // went.
            if (!weak) return;
            weak->looks_->look();
            weak->roster_->ask();
            LookSync::afterFreshScan([weak](const std::vector<std::shared_ptr<Lights>>& present) {
                if (weak) weak->keepPresent(present);
            });
        });
    arrivals_->start(env_.hidExecutor);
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
    for (const auto& l : roster_->lights()) {
        if (std::ranges::find(present, l) == present.end()) continue;
        if (l->player->state().heldBy()) continue;
        const bool wasPlaying = l->player->state().playing();
        l->resumeLast();
        if (wasPlaying || !l->player->state().playing()) continue;
        if (!resumeLogged_.insert(l->board->id).second) continue;
        const auto since = static_cast<long long>(clock_.now() - launchUptime_);
        LightsLog::write("[" + l->board->id + "] 在线,接着放上次的灯效 " +
                         l->status.lastName().value_or("?") + "(启动后 " + std::to_string(since) +
                         " 秒)");
    }
}

}  // namespace ovik
