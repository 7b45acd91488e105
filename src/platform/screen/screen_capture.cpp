#include "platform/screen/screen_capture.h"

#include <algorithm>
#include <mutex>

#include "platform/screen/screen_portal.h"

namespace ovik::platform {

namespace {

std::mutex& installLock() {
    static std::mutex m;  // guards installed()
    return m;
}

std::shared_ptr<ScreenCapture>& installed() {
    static std::shared_ptr<ScreenCapture> c;
    return c;
}

}  // namespace

std::shared_ptr<ScreenCapture> systemScreenCapture() {
    std::lock_guard guard(installLock());
    // A Wayland session's X11 root window (XWayland's, when there is one)
    // shows only the X11 programs: the screen comes through the desktop
    // portal there.
    if (!installed()) {
        installed() = waylandSession() ? makePortalScreenCapture() : makeX11ScreenCapture();
    }
    return installed();
}

void installScreenCapture(std::shared_ptr<ScreenCapture> capture) {
    std::lock_guard guard(installLock());
    installed() = std::move(capture);
}

ScreenPicture scalePicture(const uint8_t* src, int srcW, int srcH, int srcStride, int width,
                           int height) {
    ScreenPicture out;
    if (src == nullptr || srcW <= 0 || srcH <= 0 || width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.stride = width * 4;
    out.bgra.assign(size_t(out.stride) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const int y0 = int(int64_t(srcH) * y / height);
        const int y1 = std::max(int(int64_t(srcH) * (y + 1) / height), y0 + 1);
        for (int x = 0; x < width; ++x) {
            const int x0 = int(int64_t(srcW) * x / width);
            const int x1 = std::max(int(int64_t(srcW) * (x + 1) / width), x0 + 1);
            uint64_t b = 0, g = 0, r = 0;
            for (int yy = y0; yy < y1 && yy < srcH; ++yy) {
                const uint8_t* p = src + size_t(yy) * size_t(srcStride) + size_t(x0) * 4;
                for (int xx = x0; xx < x1 && xx < srcW; ++xx, p += 4) {
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
            }
            const uint64_t n =
                uint64_t(std::min(y1, srcH) - y0) * uint64_t(std::min(x1, srcW) - x0);
            uint8_t* o = out.bgra.data() + size_t(y) * size_t(out.stride) + size_t(x) * 4;
            o[0] = uint8_t(b / n);
            o[1] = uint8_t(g / n);
            o[2] = uint8_t(r / n);
            o[3] = 255;
        }
    }
    return out;
}

}  // namespace ovik::platform
