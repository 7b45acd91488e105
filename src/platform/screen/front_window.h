#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovik::platform {

// The window the user is working in now, as far as game detection needs it.
struct FrontWindow {
    int64_t pid = 0;          // the owning process; 0 when the window does not say
    std::string app;          // the application's name; empty when unknown
    bool normal = true;       // an ordinary application window (not the desktop, a dock, a panel)
    bool fullScreen = false;  // the window manager shows it full-screen
    int64_t width = 0;        // inner size in pixels
    int64_t height = 0;
    bool operator==(const FrontWindow&) const = default;
};

struct ScreenSize {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// Which window is in front and how large the screens are. The X11 backend
// reads the window manager's hints (_NET_ACTIVE_WINDOW, _NET_WM_STATE,
// _NET_WM_WINDOW_TYPE, _NET_WM_PID, WM_CLASS); without a display it finds no
// window. Tests install a fake.
class FrontWindowService {
  public:
    virtual ~FrontWindowService() = default;
    // The active window; none when there is no display, no active window, or
    // its properties cannot be read.
    virtual std::optional<FrontWindow> front() = 0;
    // The size of every screen; empty without a display.
    virtual std::vector<ScreenSize> screens() = 0;
};

// A stand-in with answers set by the test.
class FakeFrontWindowService final : public FrontWindowService {
  public:
    std::optional<FrontWindow> front() override {
        std::lock_guard g(mu_);
        return front_;
    }
    std::vector<ScreenSize> screens() override {
        std::lock_guard g(mu_);
        return screens_;
    }
    void setFront(std::optional<FrontWindow> w) {
        std::lock_guard g(mu_);
        front_ = std::move(w);
    }
    void setScreens(std::vector<ScreenSize> s) {
        std::lock_guard g(mu_);
        screens_ = std::move(s);
    }

  private:
    std::mutex mu_;  // guards front_ and screens_
    std::optional<FrontWindow> front_;
    std::vector<ScreenSize> screens_;
};

// The X11 backend. It connects to $DISPLAY at its first question and again
// after the connection broke; with no display every answer is empty.
std::shared_ptr<FrontWindowService> makeX11FrontWindows();

// The installed service: the X11 backend until another is installed. Any thread.
std::shared_ptr<FrontWindowService> frontWindows();
// Installs `s`; null puts the X11 backend back.
void installFrontWindows(std::shared_ptr<FrontWindowService> s);

}  // namespace ovik::platform
