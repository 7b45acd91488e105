#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace ovik::KMDialogs {

// The keymap windows' dialogs. Each returns at once: it shows on `parent`'s
// window as a sheet (window-modal) when there is one, else on its own
// (application-modal), and calls back when a button was chosen.

// A note with one button ("好").
QMessageBox* alert(QWidget* parent, const QString& title, const QString& info);
// A question with "确定" (true) and "取消" (false).
QMessageBox* confirm(QWidget* parent, const QString& title, const QString& message,
                     std::function<void(bool)> answer);
// Invalid input: the desktop's beep, no text.
void beep();

}  // namespace ovik::KMDialogs
