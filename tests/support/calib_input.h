#pragma once

// What a user does on the calibration window: keys pressed for its slots,
// and clicks on the buttons it paints itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>

#include "calibrate/calib_window.h"

namespace ovik::testing_support {

// Answers `n` slots (at most 26) with distinct letters through real key
// events, the test's clock moved on 0.3 s before each.
template <class TestClock>
void pressCalibKeys(CalibWindow* w, int n, TestClock& clock) {
    // KEY_A is 30; X11 key codes are 8 higher.
    const int letters[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    for (int i = 0; i < n && i < 26; ++i) {
        clock.advance(0.3);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier,
                       static_cast<quint32>(letters[i] + 8), 0, 0);
        QCoreApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier,
                     static_cast<quint32>(letters[i] + 8), 0, 0);
        QCoreApplication::sendEvent(w, &up);
    }
}

// Presses and lets go of a painted button where it is drawn.
inline void clickCalibButton(CalibWindow* w, const QString& text) {
    const QRectF r = w->buttonRect(text);
    ASSERT_FALSE(r.isEmpty()) << text.toStdString();
    const QPointF at = r.center();
    QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

}  // namespace ovik::testing_support
