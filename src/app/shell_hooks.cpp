#include "app/shell_hooks.h"

#include "drivers/aula/aula_rx.h"
#include "drivers/k99/ace_g87_models.h"
#include "drivers/sonix/aula_wired.h"

namespace ovik {

ShellHooks ShellHooks::standard() {
    ShellHooks h;
    h.f98Present = [] { return AULA::isPresent(); };
    h.f98WiredPresent = [] { return AULAWired::isPresent(); };
    h.g87Rx1kOnly = [] { return G87V2::isRx1kOnly(); };
    // The update check behind "ovik://check-update" and the menu's "检查更新…"
    // comes with the updater; until then asking for it does nothing.
    h.checkUpdateInteractive = [] {};
    return h;
}

}  // namespace ovik
