#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "ui/theme.h"

namespace ovik::ui_testing {

// The test binary's one QApplication (offscreen), made on first use and
// deleted after the last test while Qt's globals still exist.
QApplication& guiApp();

// Renders a widget into an image at its current size and the given device
// pixel ratio; the background is cleared to transparent first.
QImage render(QWidget& w, qreal dpr);

// Whether two images differ in at least one pixel.
bool differ(const QImage& a, const QImage& b);

// Whether the image holds any pixel that is not fully transparent.
bool anyInk(const QImage& img);

// Sets an application-wide appearance for the life of the object.
class ScopedAppearance {
  public:
    explicit ScopedAppearance(Theme::Choice c) : before_(Theme::choice()) {
        Theme::applyAppearance(c);
    }
    ~ScopedAppearance() { Theme::applyAppearance(before_); }
    ScopedAppearance(const ScopedAppearance&) = delete;
    ScopedAppearance& operator=(const ScopedAppearance&) = delete;

  private:
    Theme::Choice before_;
};

}  // namespace ovik::ui_testing
