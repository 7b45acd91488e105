#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace ovik {

// The square button of the lights page's rails: a symbol (or a supplied
// image) over a short title, an optional value line, and corner marks (live
// dot, count badge, NEW dot, red dot). It knows nothing of what it opens:
// the page sets its state from its own refresh, and a click calls onClick.
// Made in code only.
class RailButton : public QWidget {
    Q_OBJECT

  public:
    RailButton(std::string symbol, std::string title, QWidget* parent = nullptr);
    ~RailButton() override;

    const std::string symbol;
    const std::string title;

    bool on() const { return on_; }
    void setOn(bool v);
    bool dim() const { return dim_; }
    void setDim(bool v);
    // The button's own enabled look and click: when off, no pressed look, no
    // click, no pointing hand and no badge. (Qt's own enabled state is left
    // alone so the hover hint still shows.)
    bool enabled() const { return enabled_; }
    void setEnabled(bool v);
    // The NEW mark; hides the live dot.
    bool dot() const { return dot_; }
    void setDot(bool v);
    int badge() const { return badge_; }
    void setBadge(int v);
    const std::string& value() const { return value_; }
    void setValue(const std::string& v);
    bool live() const { return live_; }
    void setLive(bool v);
    bool redDot() const { return redDot_; }
    void setRedDot(bool v);

    std::function<void()> onClick;

    // The size the rail lays the button out at; set before layout.
    QSize railSize{60, 60};
    // Replaces the symbol; tinted with the foreground unless tintImage is off.
    QImage image;
    bool tintImage = true;

    // The hover bubble's text; clearing it removes a bubble that shows.
    const std::optional<std::string>& hoverHint() const { return hoverHint_; }
    void setHoverHint(const std::optional<std::string>& hint);
    // The bubble while it shows (a child of the window), else null.
    QWidget* hintView() const { return hintView_; }
    bool pressed() const { return pressed_; }

    QSize sizeHint() const override { return railSize; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void showHint();
    void dropHint();
    void requestRedraw() { update(); }

    bool on_ = false;
    bool dim_ = false;
    bool enabled_ = true;
    bool dot_ = false;
    int badge_ = 0;
    std::string value_;
    bool live_ = false;
    bool redDot_ = false;
    std::optional<std::string> hoverHint_;
    QPointer<QWidget> hintView_;
    bool pressed_ = false;
};

}  // namespace ovik
