/*
 * Fills the speaker page with sample contents, saves a picture of it and ends the process with the
 * outcome.
 */
#include "devtools/k20_snapshot.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "k20/speaker.h"
#include "k20/speaker_panel.h"
#include "lights/page_look.h"

namespace ovik::SpeakerSnapshot {

bool write(Speaker& sp, const std::string& path) {
    const char* dark = std::getenv("SNAP_DARK");
    page::applyAppearance(dark != nullptr && std::string(dark) == "1" ? "dark" : "light");
    sp.snapshotFake();
    return sp.page().snapshot(path);
}

void run(Speaker& sp, const std::string& path) {
    // Returns at once; the work runs from the event loop 300 ms later. `path` is copied, but `sp`
    // is held by reference and must live until then.
    QTimer::singleShot(300, qApp, [&sp, path] {
        const bool ok = write(sp, path);
        if (ok) {
            std::cout << "音箱窗口截图 → " << path << std::endl;
        } else {
            std::cerr << "音箱窗口截图写不进 " << path << std::endl;
        }
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

}  // namespace ovik::SpeakerSnapshot
