#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/screen/front_window.h"

namespace ovik::platform {

namespace {

class X11FrontWindows final : public FrontWindowService {
  public:
    ~X11FrontWindows() override {
        std::lock_guard g(mu_);
        disconnectLocked();
    }

    std::optional<FrontWindow> front() override {
        std::lock_guard g(mu_);
        if (!connectLocked()) return std::nullopt;

        xcb_window_t win = XCB_WINDOW_NONE;
        if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_),
                                              &win, nullptr) ||
            win == XCB_WINDOW_NONE) {
            return std::nullopt;
        }

        FrontWindow w;
        // Ask everything at once, then collect the replies.
        const auto pidCookie = xcb_ewmh_get_wm_pid(&ewmh_, win);
        const auto stateCookie = xcb_ewmh_get_wm_state(&ewmh_, win);
        const auto typeCookie = xcb_ewmh_get_wm_window_type(&ewmh_, win);
        const auto geometryCookie = xcb_get_geometry(conn_, win);
        const auto classCookie =
            xcb_get_property(conn_, 0, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);

        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&ewmh_, pidCookie, &pid, nullptr)) w.pid = pid;

        xcb_ewmh_get_atoms_reply_t atoms;
        if (xcb_ewmh_get_wm_state_reply(&ewmh_, stateCookie, &atoms, nullptr)) {
            for (uint32_t i = 0; i < atoms.atoms_len; ++i) {
                if (atoms.atoms[i] == ewmh_._NET_WM_STATE_FULLSCREEN) w.fullScreen = true;
            }
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        }
        // A window without a type is an ordinary one; the first type listed
        // is the one the window prefers.
        if (xcb_ewmh_get_wm_window_type_reply(&ewmh_, typeCookie, &atoms, nullptr)) {
            if (atoms.atoms_len > 0) w.normal = atoms.atoms[0] == ewmh_._NET_WM_WINDOW_TYPE_NORMAL;
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        }

        xcb_get_property_reply_t* cls = xcb_get_property_reply(conn_, classCookie, nullptr);
        if (cls) {
            // "instance\0class\0": the class names the application.
            const char* data = static_cast<const char*>(xcb_get_property_value(cls));
            const int len = xcb_get_property_value_length(cls);
            if (data && len > 0) {
                const std::string both(data, size_t(len));
                const size_t cut = both.find('\0');
                if (cut != std::string::npos && cut + 1 < both.size()) {
                    w.app = both.substr(cut + 1);
                    if (const size_t end = w.app.find('\0'); end != std::string::npos) {
                        w.app.resize(end);
                    }
                }
            }
            std::free(cls);
        }

        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(conn_, geometryCookie, nullptr);
        if (!geometry) return std::nullopt;  // the window went away meanwhile
        w.width = geometry->width;
        w.height = geometry->height;
        std::free(geometry);
        return w;
    }

    std::vector<ScreenSize> screens() override {
        std::lock_guard g(mu_);
        std::vector<ScreenSize> out;
        if (!connectLocked()) return out;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_)); it.rem;
             xcb_screen_next(&it)) {
            out.push_back({it.data->width_in_pixels, it.data->height_in_pixels});
        }
        return out;
    }

  private:
    bool connectLocked() {
        if (conn_ && !xcb_connection_has_error(conn_)) return true;
        disconnectLocked();
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        xcb_connection_t* c = xcb_connect(nullptr, &screen_);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        std::memset(&ewmh_, 0, sizeof ewmh_);
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh_);
        if (!cookies || !xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr)) {
            xcb_disconnect(c);
            return false;
        }
        conn_ = c;
        return true;
    }

    void disconnectLocked() {
        if (!conn_) return;
        xcb_ewmh_connection_wipe(&ewmh_);
        xcb_disconnect(conn_);
        conn_ = nullptr;
    }

    std::mutex mu_;  // guards conn_, ewmh_ and screen_
    xcb_connection_t* conn_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    int screen_ = 0;
};

}  // namespace

std::shared_ptr<FrontWindowService> makeX11FrontWindows() {
    return std::make_shared<X11FrontWindows>();
}

}  // namespace ovik::platform
