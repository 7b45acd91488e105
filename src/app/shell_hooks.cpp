#include "app/shell_hooks.h"

#include "drivers/aula/aula_rx.h"
#include "drivers/k99/ace_g87_models.h"
#include "drivers/aula/f98_onboard.h"
#include "drivers/sonix/aula_wired.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"

namespace ovik {

ShellHooks ShellHooks::standard() {
    ShellHooks h;
    h.f98Present = [] { return AULA::isPresent(); };
    h.f98WiredPresent = [] { return AULAWired::isPresent(); };
    h.g87Rx1kOnly = [] { return G87V2::isRx1kOnly(); };
    h.f98MenuStatus = [] { return F98Onboard::saved().name(); };
    h.f98LaunchRestore = [] {
        static platform::SerialQueue queue("f98.restore");
        queue.async([] {
            ovik::f98LaunchRestore(platform::settings(), F98Onboard::apply, [] { return AULA::syncTime(); });
        });
    };
    // The update check behind "ovik://check-update" and the menu's "检查更新…"
    // comes with the updater; until then asking for it does nothing.
    h.checkUpdateInteractive = [] {};
    return h;
}

}  // namespace ovik
