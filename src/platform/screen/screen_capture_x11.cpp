#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/screen/screen_capture.h"

namespace ovik::platform {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* p) {
    return Reply<T>(p, &std::free);
}

// The main display is the primary output's area of the root window (the
// whole root when the server has no RandR or names no primary output). Its
// pixels come as 32-bit words in the server's byte order, blue lowest on the
// little-endian servers that 24- and 32-bit true-colour displays use. They
// arrive through a shared-memory segment when the server offers MIT-SHM on
// this machine, else in a plain GetImage reply.
class X11ScreenCapture final : public ScreenCapture {
  public:
    ~X11ScreenCapture() override { close(); }

    bool open(std::string& error) override {
        close();
        if (std::getenv("DISPLAY") == nullptr) {
            error = std::getenv("WAYLAND_DISPLAY") != nullptr
                        ? "Wayland 会话里没有 XWayland,无法抓屏"
                        : "没有 X11 显示(DISPLAY 未设置)";
            return false;
        }
        int screenNum = 0;
        conn_ = xcb_connect(nullptr, &screenNum);
        if (conn_ == nullptr || xcb_connection_has_error(conn_)) {
            error = "连不上 X11 显示";
            close();
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem || it.data == nullptr) {
            error = "找不到屏幕";
            close();
            return false;
        }
        const xcb_screen_t* s = it.data;
        if (s->root_depth != 24 && s->root_depth != 32) {
            error = "不支持的颜色深度 " + std::to_string(s->root_depth);
            close();
            return false;
        }
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
            error = "不支持的像素字节序";
            close();
            return false;
        }
        bool thirtyTwo = false;
        xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup);
        for (; f.rem; xcb_format_next(&f)) {
            if (f.data->depth == s->root_depth) thirtyTwo = f.data->bits_per_pixel == 32;
        }
        if (!thirtyTwo) {
            error = "不支持的像素格式";
            close();
            return false;
        }
        root_ = s->root;
        x_ = 0;
        y_ = 0;
        width_ = s->width_in_pixels;
        height_ = s->height_in_pixels;
        findPrimary();
        attachShm();
        return true;
    }

    int displayWidth() const override { return width_; }
    int displayHeight() const override { return height_; }

    std::optional<ScreenPicture> grab(int width, int height, std::string& error) override {
        if (conn_ == nullptr) {
            error = "没有连接";
            return std::nullopt;
        }
        const int stride = width_ * 4;
        if (shmAddr_ != nullptr) {
            xcb_generic_error_t* err = nullptr;
            auto reply = own(xcb_shm_get_image_reply(
                conn_,
                xcb_shm_get_image(conn_, root_, int16_t(x_), int16_t(y_), uint16_t(width_),
                                  uint16_t(height_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
                &err));
            if (err == nullptr && reply != nullptr) {
                if (reply->size < uint32_t(stride) * uint32_t(height_)) {
                    error = "画面数据不完整";
                    return std::nullopt;
                }
                return scalePicture(static_cast<const uint8_t*>(shmAddr_), width_, height_, stride,
                                    width, height);
            }
            std::free(err);
            if (xcb_connection_has_error(conn_)) {
                error = "X11 连接已断开";
                close();
                return std::nullopt;
            }
            // The server refused the shared image (a segment it cannot see):
            // the plain request from now on.
            detachShm();
        }
        xcb_generic_error_t* err = nullptr;
        auto reply = own(xcb_get_image_reply(
            conn_,
            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x_), int16_t(y_),
                          uint16_t(width_), uint16_t(height_), ~0u),
            &err));
        if (err != nullptr || reply == nullptr) {
            error = err ? "X11 错误 " + std::to_string(err->error_code) : "X11 连接已断开";
            std::free(err);
            close();
            return std::nullopt;
        }
        const int len = xcb_get_image_data_length(reply.get());
        if (len < stride * height_) {
            error = "画面数据不完整";
            return std::nullopt;
        }
        return scalePicture(xcb_get_image_data(reply.get()), width_, height_, stride, width,
                            height);
    }

    void close() override {
        if (conn_ != nullptr) detachShm();
        if (conn_ != nullptr) xcb_disconnect(conn_);
        conn_ = nullptr;
    }

  private:
    // Narrows the area to the primary output's CRTC when RandR names one
    // that shows something inside the root window.
    void findPrimary() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_randr_id);
        if (ext == nullptr || !ext->present) return;
        auto version = own(
            xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 3), nullptr));
        if (!version || (version->major_version == 1 && version->minor_version < 3)) return;
        auto primary = own(xcb_randr_get_output_primary_reply(
            conn_, xcb_randr_get_output_primary(conn_, root_), nullptr));
        if (!primary || primary->output == XCB_NONE) return;
        auto output = own(xcb_randr_get_output_info_reply(
            conn_, xcb_randr_get_output_info(conn_, primary->output, XCB_CURRENT_TIME), nullptr));
        if (!output || output->crtc == XCB_NONE) return;
        auto crtc = own(xcb_randr_get_crtc_info_reply(
            conn_, xcb_randr_get_crtc_info(conn_, output->crtc, XCB_CURRENT_TIME), nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0) return;
        const int x = crtc->x, y = crtc->y, w = crtc->width, h = crtc->height;
        if (x < 0 || y < 0 || x + w > width_ || y + h > height_) return;
        x_ = x;
        y_ = y;
        width_ = w;
        height_ = h;
    }

    // A private segment of one picture, attached by the server; marked for
    // removal once both sides hold it, so it never outlives the process.
    void attachShm() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_shm_id);
        if (ext == nullptr || !ext->present) return;
        auto version =
            own(xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
        if (!version) return;
        const size_t bytes = size_t(width_) * 4 * size_t(height_);
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return;
        void* addr = shmat(id, nullptr, SHM_RDONLY);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(conn_);
        xcb_generic_error_t* err =
            xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg, uint32_t(id), 0));
        shmctl(id, IPC_RMID, nullptr);
        if (err != nullptr) {
            // A server on another machine cannot see our memory.
            std::free(err);
            shmdt(addr);
            return;
        }
        shmSeg_ = seg;
        shmAddr_ = addr;
    }

    void detachShm() {
        if (shmAddr_ == nullptr) return;
        xcb_shm_detach(conn_, shmSeg_);
        xcb_flush(conn_);
        shmdt(shmAddr_);
        shmAddr_ = nullptr;
        shmSeg_ = 0;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    xcb_shm_seg_t shmSeg_ = 0;
    void* shmAddr_ = nullptr;
};

}  // namespace

std::shared_ptr<ScreenCapture> makeX11ScreenCapture() {
    return std::make_shared<X11ScreenCapture>();
}

}  // namespace ovik::platform
