#pragma once

#include <QPointer>
#include <QWidget>

namespace ovik {

// A rounded card of a pop-over's list that lights up under the mouse and
// acts on a click. A left press is taken, so that its release comes back to
// the card wherever it ends; only a release inside the card counts, so a
// press dragged off it does nothing. A marked card (the one in use) is
// tinted and framed in the accent colour. The rows take no keyboard focus.
// Main thread.
class ClickCard : public QWidget {
    Q_OBJECT
  public:
    explicit ClickCard(bool marked, QWidget* parent = nullptr);

    bool hovered() const { return hover_; }
    bool marked() const { return marked_; }
    // Moves the mark onto or off the card (the one in use changed), redrawn.
    void setMarked(bool marked);

  protected:
    // Whether the hover shade is drawn over the fill; the frame deepens
    // under the mouse either way.
    virtual bool shadesHover() const { return true; }
    // A left button released inside the card.
    virtual void clicked() = 0;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool hover_ = false;
    bool marked_;
};

// The window of a pop-over opened from a button. A press on that button
// closes the pop-over and goes no further, so that the same click does not
// open it again. Main thread.
class AnchoredPopup : public QWidget {
    Q_OBJECT
  public:
    AnchoredPopup() : QWidget(nullptr, Qt::Popup) {}

    // The button the pop-over was opened from, if any.
    QPointer<QWidget> anchor;

    // Opens at its size on the left of `from`, centred on it and kept on
    // its screen; with no button, where it stood last.
    void openLeftOf(QWidget* from);
    // Moves it back inside its screen's free area after it grew.
    void keepOnScreen();
    // Takes the whole height its content asks for at its width (a window's
    // own fitting stops at two thirds of the screen, which would squeeze
    // lists of a fixed height under the rows after them), then keeps on
    // its screen.
    void fitContent();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

}  // namespace ovik
