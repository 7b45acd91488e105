#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace ovik::testing_support {

// The one QApplication of this test binary, made on first use (offscreen);
// gui_app.cpp deletes it after the last test, while Qt's globals still exist.
QApplication& guiApp();

// The widget drawn at a device pixel ratio on a transparent image.
QImage draw(QWidget& w, qreal dpr);

// Types `text` into the focused text field `w` the way an input method hands
// it over (QTest's key clicks know Latin-1 characters only).
void typeText(QWidget* w, const QString& text);

}  // namespace ovik::testing_support
