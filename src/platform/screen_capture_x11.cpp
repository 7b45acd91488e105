#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/screen_capture.h"

namespace ovik::platform {

namespace {

// The root window holds what every monitor shows; its pixels come as
// 32-bit words in the server's byte order, blue lowest on the little-endian
// servers that 24- and 32-bit true-colour displays use.
class X11ScreenCapture final : public ScreenCapture {
  public:
    ~X11ScreenCapture() override { close(); }

    bool open(std::string& error) override {
        close();
        if (std::getenv("DISPLAY") == nullptr) {
            error = "没有 X11 显示(DISPLAY 未设置)";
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
        width_ = s->width_in_pixels;
        height_ = s->height_in_pixels;
        return true;
    }

    int displayWidth() const override { return width_; }
    int displayHeight() const override { return height_; }

    std::optional<ScreenPicture> grab(int width, int height, std::string& error) override {
        if (conn_ == nullptr) {
            error = "没有连接";
            return std::nullopt;
        }
        xcb_generic_error_t* err = nullptr;
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(conn_,
                                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                                              uint16_t(width_), uint16_t(height_), ~0u),
                                &err);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> own(reply, &std::free);
        if (err != nullptr || reply == nullptr) {
            error = err ? "X11 错误 " + std::to_string(err->error_code) : "X11 连接已断开";
            std::free(err);
            close();
            return std::nullopt;
        }
        const int len = xcb_get_image_data_length(reply);
        const int stride = width_ * 4;
        if (len < stride * height_) {
            error = "画面数据不完整";
            return std::nullopt;
        }
        return scalePicture(xcb_get_image_data(reply), width_, height_, stride, width, height);
    }

    void close() override {
        if (conn_ != nullptr) xcb_disconnect(conn_);
        conn_ = nullptr;
    }

  private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

std::shared_ptr<ScreenCapture> makeX11ScreenCapture() {
    return std::make_shared<X11ScreenCapture>();
}

}  // namespace ovik::platform
