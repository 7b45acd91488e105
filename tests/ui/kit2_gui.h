#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

#include "ui_test_support.h"

namespace ovik::kit2test {

// The test binary's one QApplication (offscreen).
inline QApplication& gui() {
    return ui_testing::guiApp();
}

// A fixture's first member: the application exists before any widget member.
struct GuiReady {
    GuiReady() { gui(); }
};

// The widget painted offscreen at a device pixel ratio, on transparent (the
// window background left out).
inline QImage renderAt(QWidget& w, qreal dpr) {
    return ui_testing::render(w, dpr);
}

// Shows the widget offscreen, so that resizes reach it at once as they do
// on screen.
inline void showOffscreen(QWidget& w) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
}

// A pixel of an image rendered at `dpr`, at a point in widget units.
inline QColor pixelAt(const QImage& img, QPointF at) {
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

// Sends one mouse event of the left button to `w` at a point in its units.
inline void mouse(QWidget& w, QEvent::Type type, QPointF at,
                  Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

inline void click(QWidget& w, QPointF down, QPointF up) {
    mouse(w, QEvent::MouseButtonPress, down);
    mouse(w, QEvent::MouseButtonRelease, up);
}

}  // namespace ovik::kit2test
