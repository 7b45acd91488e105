#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/screen/taskbar.h"

namespace ovik::platform {

namespace {

// _NET_WM_STATE client message actions.
constexpr uint32_t kRemove = 0;
constexpr uint32_t kAdd = 1;
// The message comes from an ordinary application.
constexpr uint32_t kSourceApplication = 1;

class X11Taskbar final : public TaskbarService {
  public:
    bool available() override {
        // Asked once the application (and its display connection) exists.
        if (!offered_ && qGuiApp != nullptr) offered_ = probe();
        return offered_.value_or(false);
    }

    void setListed(QWindow& window, bool listed) override {
        if (!available()) return;
        const auto id = static_cast<xcb_window_t>(window.winId());
        if (id == XCB_WINDOW_NONE) return;
        if (mapped(id)) {
            ask(id, listed);
        } else {
            writeState(id, listed);
        }
        xcb_flush(conn_);
    }

  private:
    // Qt's own connection, so our requests reach the server in order with
    // Qt's (a state written before Qt maps the window goes with the map).
    static xcb_connection_t* qtConnection() {
        auto* app = qGuiApp;
        if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
            return nullptr;
        }
        auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
        return x11 != nullptr ? x11->connection() : nullptr;
    }

    xcb_atom_t atom(std::string_view name) const {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, uint16_t(name.size()), name.data()), nullptr);
        if (r == nullptr) return XCB_ATOM_NONE;
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }

    // The atoms of an ATOM-list property; none when it cannot be read.
    std::optional<std::vector<xcb_atom_t>> atoms(xcb_window_t w, xcb_atom_t property) const {
        // Window managers list a few hundred atoms at most.
        constexpr uint32_t kMaxAtoms = 4096;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, w, property, XCB_ATOM_ATOM, 0, kMaxAtoms), nullptr);
        if (r == nullptr) return std::nullopt;
        std::vector<xcb_atom_t> out;
        if (r->type == XCB_ATOM_ATOM && r->format == 32) {
            const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            out.assign(a, a + std::max(n, 0));
        }
        std::free(r);
        return out;
    }

    bool probe() {
        conn_ = qtConnection();
        if (conn_ == nullptr || xcb_connection_has_error(conn_)) return false;
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        const xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        if (it.rem == 0) return false;
        root_ = it.data->root;
        state_ = atom("_NET_WM_STATE");
        skipTaskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");
        skipPager_ = atom("_NET_WM_STATE_SKIP_PAGER");
        const xcb_atom_t supportedAtom = atom("_NET_SUPPORTED");
        if (state_ == XCB_ATOM_NONE || skipTaskbar_ == XCB_ATOM_NONE) return false;
        const auto supported = atoms(root_, supportedAtom);
        return supported &&
               std::find(supported->begin(), supported->end(), skipTaskbar_) != supported->end();
    }

    bool mapped(xcb_window_t w) const {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
        if (r == nullptr) return false;
        const bool on = r->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(r);
        return on;
    }

    // A window that is not mapped carries its wish in its own property,
    // which the window manager reads when the window maps.
    void writeState(xcb_window_t w, bool listed) const {
        std::vector<xcb_atom_t> now = atoms(w, state_).value_or(std::vector<xcb_atom_t>{});
        std::erase_if(now, [&](xcb_atom_t a) { return a == skipTaskbar_ || a == skipPager_; });
        if (!listed) {
            now.push_back(skipTaskbar_);
            if (skipPager_ != XCB_ATOM_NONE) now.push_back(skipPager_);
        }
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, state_, XCB_ATOM_ATOM, 32,
                            uint32_t(now.size()), now.data());
    }

    // A mapped window's state belongs to the window manager: ask it.
    void ask(xcb_window_t w, bool listed) const {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = state_;
        ev.data.data32[0] = listed ? kRemove : kAdd;
        ev.data.data32[1] = skipTaskbar_;
        ev.data.data32[2] = skipPager_;
        ev.data.data32[3] = kSourceApplication;
        xcb_send_event(conn_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ev));
    }

    std::optional<bool> offered_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t state_ = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar_ = XCB_ATOM_NONE;
    xcb_atom_t skipPager_ = XCB_ATOM_NONE;
};

}  // namespace

std::shared_ptr<TaskbarService> makeX11Taskbar() {
    return std::make_shared<X11Taskbar>();
}

}  // namespace ovik::platform
