#include "ui/taskbar_icon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include "platform/session/ovik_run.h"
#include "platform/files/settings.h"
#include "platform/screen/taskbar.h"

namespace ovik {

namespace {

// Windows of their own kind (menus, tool tips, splash screens) never show in
// a task bar; only ordinary windows and dialogs are given the setting.
bool ordinary(const QWindow& w) {
    if (!w.isTopLevel()) return false;
    const Qt::WindowType type = w.type();
    return type == Qt::Window || type == Qt::Dialog;
}

// Catches every window as it is shown, before it is mapped, so that the
// task bar never shows a window for a moment against the setting.
class ShowWatch final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWindowType()) {
            auto* w = static_cast<QWindow*>(watched);
            if (ordinary(*w)) platform::taskbar()->setListed(*w, TaskbarIcon::enabled());
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

bool TaskbarIcon::enabled() {
    return platform::settings().boolean(kKey, true);
}

void TaskbarIcon::setEnabled(bool on) {
    platform::settings().set(kKey, on);
    refresh();
}

bool TaskbarIcon::offered() {
    return platform::taskbar()->available();
}

void TaskbarIcon::boot() {
    static bool booted = false;
    if (booted || platform::OvikRun::snapshot() || qGuiApp == nullptr) return;
    booted = true;
    // Lives as long as the application object.
    qGuiApp->installEventFilter(new ShowWatch(qGuiApp));
}

void TaskbarIcon::refresh() {
    if (qGuiApp == nullptr) return;
    const bool on = enabled();
    const auto bar = platform::taskbar();
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (ordinary(*w) && w->isVisible()) bar->setListed(*w, on);
    }
}

}  // namespace ovik
