/*
 * Lays the developer picture hooks over the shell's standard ones and renders the panel's window
 * to a PNG without showing it. The hooks capture nothing: each one asks the shell for its speaker,
 * panel or follower only when it is called.
 */
#include "devtools/snapshot_hooks.h"

#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "app/f98_panel.h"
#include "devtools/sheet_writer.h"
#include "drivers/mouse/mouse_link.h"
#include "k20/speaker_snapshot.h"
#include "lights/page_look.h"

namespace ovik {

bool writeF98PanelPicture(F98Panel& panel, const std::string& path) {
    QWidget* win = panel.pictured();
    if (win == nullptr) return false;
    win->setAttribute(Qt::WA_DontShowOnScreen, true);
    win->adjustSize();
    const QImage shot = win->grab().toImage();
    // A null grab gives false before writePng() is reached, so no file is attempted for it.
    return !shot.isNull() && writePng(shot, path);
}

void addSnapshotHooks(ShellHooks& h) {
    h.speakerSnapshot = [](const std::string& path) { SpeakerSnapshot::run(shellSpeaker(), path); };
    h.f98Snapshot = [](const std::string& path) {
        // As the lights page's picture: SNAP_DARK=1 or SNAP_LIGHT=1 forces
        // the look, else the desktop's.
        const auto on = [](const char* var) {
            const char* v = std::getenv(var);
            return v != nullptr && std::string(v) == "1";
        };
        if (on("SNAP_DARK")) page::applyAppearance("dark");
        // Applied second, so the light look wins when both variables are 1.
        if (on("SNAP_LIGHT")) page::applyAppearance("light");
        return writeF98PanelPicture(shellF98Panel(), path);
    };
    h.mouseSnapshotFake = [] { shellMouseLight().snapshotFake(); };
}

ShellHooks programHooks() {
    ShellHooks h = ShellHooks::standard();
    addSnapshotHooks(h);
    return h;
}

}  // namespace ovik
