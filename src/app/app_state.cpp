// The diagnostic state file and the memory line of the log.
#include <algorithm>

#include "app/app.h"
#include "app/device_looks.h"
#include "app/login_item.h"
#include "app/state_file.h"
#include "boards/key_activity.h"
#include "log/lights_log.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/mchose_rx_link.h"
#include "drivers/logitech/hidpp_link.h"
#include "keymap/keymap_engine.h"
#include "lights/lights.h"
#include "platform/session/ovik_run.h"

namespace ovik {

std::string App::stateText() {
    StateFile::Inputs in;
    in.display = display_;
    in.now = clock_.now();
    in.scanning = scanning_;
    in.access = looks_->answers().access;
    {
        const KeymapEngine& km = KeymapEngine::shared();
        if (!km.blocked().empty()) {
            in.remapAccess = "false(" + km.blocked() + ")";
        } else if (km.accessChecked()) {
            in.remapAccess = "true";
        }
    }
    in.login = login_->enabled();
    in.hidDiag = Hidpp::diag();
    in.mchoseDiag = Mchose::diag();
    in.aulaDiag = Aula::diag();
    const auto& lights = roster_->lights();
    const auto& players = roster_->players();
    in.lights.reserve(lights.size());
    // Most of the catalogue is absent and has never played: such a board's
    // player has never been told to play and its link has never opened, so
    // its line is written without a look at its controller, player or link,
    // which spares a walk through some 270 of each every five seconds.
    const std::vector<const LightPlayer*> started = LightPlayer::started();
    for (size_t i = 0; i < lights.size(); ++i) {
        const Lights* l = lights[i].get();
        const bool present = presentAtRebuild_.contains(l);
        const bool ran = std::ranges::find(started, players[i]) != started.end();
        if (!present && !ran) {
            in.lights.push_back({l->board->title, LightsStatus::kStoppedLine, false});
            continue;
        }
        in.lights.push_back({l->board->title, l->status.statusLine(), l->player->connected()});
    }
    if (hooks_.mouseLine) in.mouse = hooks_.mouseLine();
    in.speakerDump = hooks_.speakerStateDump ? hooks_.speakerStateDump() : std::string();
    const KeyActivity& activity = KeyActivity::shared();
    const Board& k99 = *catalog::k99();
    in.k99Idle = activity.idle(k99.id);
    in.k99Limit = KeyActivity::limit(k99.idle);
    const IdleSubject f98 = Aula::keyboard();
    in.f98Idle = activity.idle(f98.id);
    in.f98Limit = KeyActivity::limit(f98.rule);
    return StateFile::text(in);
}

void App::writeState() {
    // Written on the state file's queue, the newest text of a burst once.
    StateFile::writer().post(env_.statePath, stateText());
}

}  // namespace ovik
