#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen/screen_capture.h"

namespace ovik::platform {

// The screen on a desktop without an X11 root window to read (a Wayland
// session): the desktop portal's ScreenCast shares a display through a
// PipeWire stream, once the user allowed it in the portal's own dialog.

// A source of pictures on the PipeWire remote the portal opened. Pictures
// arrive on a thread of the stream's own; latest() hands out a copy.
class FrameStream {
  public:
    virtual ~FrameStream() = default;
    // The newest picture (4 bytes a pixel, blue, green, red, unused), none
    // while none came yet; none with `error` set once the stream failed.
    virtual std::optional<ScreenPicture> latest(std::string& error) = 0;
};

// Opens a stream of the PipeWire node `node` on the remote `fd` (taken over:
// closed by the stream, or here on failure); `width` and `height` are the
// size the portal gave (0 when it gave none). None with `error` on failure.
using FrameStreamMaker = std::function<std::unique_ptr<FrameStream>(
    int fd, uint32_t node, int width, int height, std::string& error)>;

// The PipeWire backend of FrameStream.
std::unique_ptr<FrameStream> openPipeWireStream(int fd, uint32_t node, int width, int height,
                                                std::string& error);

// The byte order of a stream's 32-bit pixels, first byte first.
enum class PixelOrder { bgrx, rgbx, xrgb, xbgr };
// A picture of `src` (width x height pixels, rows `stride` bytes apart) in
// blue, green, red, unused order, taking every `step`-th pixel of every
// `step`-th row (at least 1): a screen that is far larger than what the
// meter reads is thinned out where it arrives.
ScreenPicture thinPicture(const uint8_t* src, int width, int height, int stride, PixelOrder order,
                          int step);

struct PortalOptions {
    // The bus the portal is on; unset: the session bus.
    std::optional<QDBusConnection> bus;
    QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    // The stream on the portal's remote; unset: PipeWire.
    FrameStreamMaker stream;
    // How long the user has to answer the portal's dialog, in seconds.
    double answerSeconds = 120;
    // How long the portal has for any other answer, in seconds.
    double callSeconds = 10;
    // How long an open waits for the stream's first picture, in seconds.
    double firstPictureSeconds = 2;
};

// The portal backend. Its D-Bus work runs on the main thread's event loop
// (every call asynchronous, so the main thread never waits); open() and
// grab() wait for it on the caller's thread, never the main one. The user's
// choice is kept while the program runs, so a capture opened again after a
// pause does not ask a second time where the portal can remember it.
std::shared_ptr<ScreenCapture> makePortalScreenCapture(PortalOptions options = {});

// Whether the desktop session is a Wayland one (where the X11 root window,
// if any, shows only the X11 programs).
bool waylandSession();

}  // namespace ovik::platform
