#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace ovik {

// The standard text button of our windows: a capsule with a title and an
// optional leading symbol, outlined or filled. A click completes on release
// inside; `onClick` runs after the button's clicked() signal.
class PillButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PillButton(const QString& title = QString(), QWidget* parent = nullptr);

    bool filled() const { return filled_; }
    void setFilled(bool on);
    const std::optional<QString>& symbol() const { return symbol_; }
    void setSymbol(std::optional<QString> name);
    // A small accent dot near the top-right corner, telling that something
    // behind the button differs from its defaults. Redraws only on change.
    bool dot() const { return dot_; }
    void setDot(bool on);

    std::function<void()> onClick;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool filled_ = false;
    bool dot_ = false;
    std::optional<QString> symbol_;
};

// An icon-only button: a circle with an outline ring, a bare circle, or a
// filled rounded square. Its icon is a symbol of ours or an image the owner
// sets; it is drawn tinted by state.
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit RoundIconButton(const QString& symbol = QString(), double size = 38,
                             QWidget* parent = nullptr);

    double side() const { return size_; }
    // Like the fields of the desktop's own button these do not repaint by
    // themselves; the owner sets them before the button shows.
    void setSide(double size) { size_ = size; }
    bool bare() const { return bare_; }
    void setBare(bool on) { bare_ = on; }
    bool filled() const { return filled_; }
    void setFilled(bool on) { filled_ = on; }

    // The icon drawn at its natural size (a null image draws none).
    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    // The icon from a symbol name at a point size, semibold.
    void setSymbol(const QString& name, double pointSize);

    std::function<void()> onClick;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double size_ = 38;
    bool bare_ = false;
    bool filled_ = false;
    QString symbolName_;
    double symbolPoints_ = 0;
    QImage image_;
};

}  // namespace ovik
