#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>

class QAbstractSlider;
class QKeyEvent;
class QWheelEvent;

namespace ovik {

// The window of every lights page. Key presses that no control took end
// here: nothing happens and nothing further up hears of them, also while
// the user types on the lit keyboard with the page in front.
class QuietKeyWindow : public QWidget {
    Q_OBJECT
  public:
    explicit QuietKeyWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A plain container laid out from its top-left corner: the document view of
// scrolling content, which sits at the top when shorter than the visible
// area.
class FlippedView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
};

// A frameless scroll view that scrolls only up and down, fits its document
// to its width and paints no background of its own.
QScrollArea* plainScrollArea(QWidget* parent = nullptr);

// The visible area of a scroll view whose content is laid out from the top.
class FlippedClipView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
};

// The scroll view inside a setting card. It takes a wheel movement itself
// only when its content is taller than its visible area and the movement is
// mainly vertical; every other movement goes on to the view around it, so a
// sideways swipe over a card scrolls the row of cards.
class PassScrollView : public QScrollArea {
    Q_OBJECT
  public:
    explicit PassScrollView(QWidget* parent = nullptr);

    // Whether a movement of (dx, dy) is this view's own to scroll.
    bool takesWheel(QPoint delta) const;

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The row of setting cards. A plain mouse wheel (vertical only) scrolls it
// sideways; anything with a horizontal part scrolls as usual.
class HScrollView : public QScrollArea {
    Q_OBJECT
  public:
    explicit HScrollView(QWidget* parent = nullptr);

    // Pixels one wheel notch moves the row.
    static constexpr double kLineStep = 12;

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The one rule for the wheel and the keys over a setting. A click gives a
// button, pop-up, slider or plain scroll view no keyboard focus, as on the
// desktop: keys the user types (on the lit keyboard, with a lights page in
// front) go where they went before the click, and in the end to the window,
// which swallows them; a text field or spin box, and a control reached with
// Tab, takes keys as usual. A pop-up, slider or spin box takes the wheel only
// once the user clicked it (or reached it with Tab); until then the wheel
// scrolls the card, pop-over or window around it, as over any other part of
// it. One filter on the application does this for every such control of
// every window; it is installed when the application is made.
class WheelGuard final : public QObject {
    Q_OBJECT
  public:
    // The application's filter, installed on the application once; null
    // before there is an application.
    static WheelGuard* installed();

    // Whether `w` is one of the controls the wheel rule is for (a scroll bar
    // is not: it is the scrolling itself).
    static bool guards(const QWidget* w);

    // Whether the user's last click went to the control `w` (or to a view
    // it opened, such as a pop-up's menu), so that it takes the wheel.
    bool armed(const QWidget* w) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;

    // The control the user clicked last, until a click lands elsewhere or
    // Tab moves the keyboard on: the focus cannot tell, a click gives none.
    QPointer<QWidget> armed_;
};

// The wheel of a slider that stands for a value kept in steps: one notch
// (120) moves the value one step, a touchpad's finer turns add up to a
// notch, and a turn the other way starts afresh. The slider's own line
// steps do not serve such a slider: they are far finer than a step, and the
// setting's rounding takes each of them back. A slider holds one of these
// and hands it its wheel events.
class StepWheel {
  public:
    // Turns `slider`, which shows `value`, by the whole notches `event`
    // completes, through `set` (a value past the slider's ends is the
    // slider's to bound). The event is taken while the slider moves or has
    // room to move that way; at its end (or held there by its setting) it
    // is left to the views around it, as with any slider.
    void turn(QAbstractSlider& slider, QWheelEvent& event, double value, double step,
              const std::function<void(double)>& set);

  private:
    int left_ = 0;  // the part of a notch turned so far, this way
};

// The keys of the same slider once Tab gave it the keyboard: an arrow moves
// the value one step (left and down lower it, mirrored for a right-to-left
// look), a page key ten, as a slider's page is ten of its lines. The
// slider's own line steps would be taken back by the setting's rounding.
// Other keys are left to the slider; true when the key was taken.
bool stepByKey(QAbstractSlider& slider, QKeyEvent& event, double value, double step,
               const std::function<void(double)>& set);

}  // namespace ovik
