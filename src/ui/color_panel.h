#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QColorDialog;
class QWidget;

namespace ovik {

// The one colour picker of the application, shared by every colour well: a
// non-modal colour dialog (Qt's own, never the desktop's, so that our strip
// of saved colours can sit in it) that stays open while the user drags and
// reports each colour at once. An accessory view may be placed under the
// picker; it belongs to the panel from then on.
class ColorPanel final : public QObject {
    Q_OBJECT

  public:
    static ColorPanel& shared();

    // The dialog, made on first use. Main thread.
    QColorDialog* dialog();
    // A window of the panel (the dialog or one of its children)?
    bool owns(const QWidget* w) const;

    QColor color() const;
    // Sets the picker's colour without reporting it as a pick.
    void setColor(const QColor& c);
    // Shows the panel (raised, not modal).
    void open();
    // The panel is on screen (false before it was ever made).
    bool isOpen() const;

    QWidget* accessory() const { return accessory_; }
    // Puts `view` under the picker, above the dialog's buttons; the previous
    // accessory is deleted.
    void setAccessory(QWidget* view);

  signals:
    // The user picked a colour in the panel.
    void colorPicked(const QColor& c);
    // The panel's colour changed, picked or set.
    void colorChanged(const QColor& c);

  private:
    ColorPanel() = default;

    QPointer<QColorDialog> dialog_;
    QPointer<QWidget> accessory_;
    bool quiet_ = false;
};

}  // namespace ovik
