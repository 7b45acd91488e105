#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/cmk87_link.h"
#include "drivers/nuvoton/nuvoton_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void nuvotonFamily(BoardShelf& shelf) {
    shelf.board("cmk87", cmk87);
    shelf.board("cmk87win", cmk87win);
    shelf.board("fl980", fl980);
    shelf.board("fl980mac", fl980mac);
    shelf.list("nuvoton", [] { return Nuvoton::boards(); });
    // A hand-back the last run cut short is finished at the start, for each
    // board on the keyboard its own link would find.
    using Finder = platform::HidDeviceRef (*)(int, int, LinkTime&);
    const struct {
        const char* tag;
        NuvotonIds ids;
        Finder find;
    } owing[] = {{"cmk87", CMK87::mac, CMK87::iface},
                 {"cmk87win", CMK87::win, CMK87::iface},
                 {"fl980", FL980::win, FL980::iface},
                 {"fl980mac", CMK87::mac, FL980::iface}};
    for (const auto& o : owing) {
        OwedReports::atLaunch(
            {.key = std::string(o.tag) + ".pendingBack",
             .tag = o.tag,
             .find = [ids = o.ids,
                      find = o.find] { return find(ids.vid, ids.pid, *LinkTime::system()); },
             .allowed = &CMK87Link::owedAllowed,
             .gap = 0});
    }
}

}  // namespace ovik::catalog
