#include "app/quit_path.h"

#include "app/sim_mode.h"
#include "light_show/light_show_store.h"
#include "platform/settings.h"
#include "platform/will_terminate.h"

namespace ovik {

void runQuitPath(SimMode* sim) {
    // 1. The hand-backs.
    platform::WillTerminate::post();
    // 2. Stores that hold writes back flush here, after the hand-backs (which
    //    may still record what they did) and before the process ends.
    (void)platform::flushSettings();
    (void)LightShowStore::flush();
    // 3. The simulated keyboards' last state, once every hand-back has run.
    if (sim != nullptr) sim->finish();
}

}  // namespace ovik
