#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace ovik::testing_support {

// A left click as a user makes it: press and release at `at` in the widget
// (its middle when not given), through QTest's mouse events, so the control
// runs whatever its own press and release handling does. A missing widget
// fails the test instead of crashing it.
void click(QWidget* w, QPoint at = {});

// The entry titled `title` of the open pop-up menu, clicked as a user
// clicks it. False, with a failure, when no menu is open, it has no such
// entry or the entry is disabled.
bool clickMenuEntry(const QString& title);

// The visible button under `root` (every visible window when null) whose
// text is `text`; null when there is none.
QAbstractButton* visibleButton(const QString& text, QWidget* root = nullptr);

}  // namespace ovik::testing_support
