#pragma once

#include <QPointer>
#include <QWindow>
#include <memory>
#include <optional>
#include <vector>

namespace ovik::platform {

// Whether the program's windows show in the desktop's task bar and window
// switcher. Where the desktop offers no such control (Wayland, no window
// manager, a window manager that does not support it) the service says so
// and changes nothing. Main thread.
class TaskbarService {
  public:
    virtual ~TaskbarService() = default;
    // The desktop lets a window stay out of its task bar and window switcher.
    virtual bool available() = 0;
    // Lists a top-level window of this program in the task bar and the window
    // switcher, or keeps it out of both. Before the window is mapped the
    // choice goes with it when it maps; a mapped window is changed at once.
    virtual void setListed(QWindow& window, bool listed) = 0;
};

// A stand-in that records what it was told.
class FakeTaskbar final : public TaskbarService {
  public:
    explicit FakeTaskbar(bool offered = true) : offered(offered) {}
    bool available() override { return offered; }
    void setListed(QWindow& window, bool listed) override {
        for (auto& [w, on] : windows) {
            if (w == &window) {
                on = listed;
                return;
            }
        }
        windows.emplace_back(&window, listed);
    }
    // What the window was last told; none when it was never told anything.
    std::optional<bool> listed(const QWindow* window) const {
        for (const auto& [w, on] : windows) {
            if (w == window) return on;
        }
        return std::nullopt;
    }

    bool offered;
    std::vector<std::pair<QPointer<QWindow>, bool>> windows;
};

// The X11 backend: the EWMH states _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER on the windows of Qt's own display connection,
// offered when the window manager lists them as supported. On any other Qt
// platform it is not available.
std::shared_ptr<TaskbarService> makeX11Taskbar();

// The installed service: the X11 backend until another is installed.
std::shared_ptr<TaskbarService> taskbar();
// Installs `s`; null puts the X11 backend back.
void installTaskbar(std::shared_ptr<TaskbarService> s);

}  // namespace ovik::platform
