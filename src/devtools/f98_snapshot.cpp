#include "devtools/f98_snapshot.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/f98_panel.h"
#include "app/scheduler.h"
#include "app/shell_hooks.h"
#include "devtools/sheet_writer.h"
#include "lights/page_look.h"

namespace ovik {

namespace {

// The run's panel in the look the environment asks for.
bool writeF98Snapshot(const std::string& path) {
    // As the lights page's picture: SNAP_DARK=1 or SNAP_LIGHT=1 forces the
    // look, else the desktop's.
    const auto on = [](const char* var) {
        const char* v = std::getenv(var);
        return v != nullptr && std::string(v) == "1";
    };
    if (on("SNAP_DARK")) page::applyAppearance("dark");
    if (on("SNAP_LIGHT")) page::applyAppearance("light");
    return writeF98PanelPicture(shellF98Panel(), path);
}

}  // namespace

bool writeF98PanelPicture(F98Panel& panel, const std::string& path) {
    QWidget* win = panel.pictured();
    if (win == nullptr) return false;
    win->setAttribute(Qt::WA_DontShowOnScreen, true);
    win->adjustSize();
    const QImage shot = win->grab().toImage();
    return !shot.isNull() && writePng(shot, path);
}

void startF98Snapshot(App& app, const std::string& path) {
    // The App keeps what waits for its answers, so it is there when this runs.
    app.whenAnswered([&app, path] {
        // From the event loop, once the launch has ended.
        app.scheduler().after(0, [path] {
            const bool ok = writeF98Snapshot(path);
            if (!ok) std::fprintf(stderr, "F98 板载灯效窗口截图写不进 %s\n", path.c_str());
            QCoreApplication::exit(ok ? 0 : 1);
        });
    });
}

}  // namespace ovik
