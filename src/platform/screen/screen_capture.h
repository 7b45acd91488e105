#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovik::platform {

// One picture of the main display, 4 bytes a pixel: blue, green, red and a
// fourth byte that is not read. Rows are `stride` bytes apart.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bgra;
};

// Pictures of the main display for the screen meter. Used from one thread
// at a time (the meter's queue), never the GUI thread: grabbing may wait on
// the display server.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;

    // Connects to the display; false with `error` saying why (no display
    // server, one that cannot be read).
    [[nodiscard]] virtual bool open(std::string& error) = 0;
    // The main display's size in pixels once open.
    virtual int displayWidth() const = 0;
    virtual int displayHeight() const = 0;
    // The whole display scaled down to width x height by averaging; absent
    // with `error` when the picture could not be taken (the connection is
    // then closed; open again to retry).
    [[nodiscard]] virtual std::optional<ScreenPicture> grab(int width, int height,
                                                            std::string& error) = 0;
    virtual void close() = 0;
};

// The X11 backend: the root window's pixels through xcb.
std::shared_ptr<ScreenCapture> makeX11ScreenCapture();

// The capture the program's screen meter uses: the desktop portal in a
// Wayland session, else X11, unless another one was installed before the
// first call (tests install an image feeder).
std::shared_ptr<ScreenCapture> systemScreenCapture();
void installScreenCapture(std::shared_ptr<ScreenCapture> capture);

// Averages a 4-byte-per-pixel picture down to width x height (each output
// pixel the mean of the source pixels its area covers, at least one).
ScreenPicture scalePicture(const uint8_t* src, int srcW, int srcH, int srcStride, int width,
                           int height);

}  // namespace ovik::platform
