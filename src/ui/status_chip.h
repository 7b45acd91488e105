#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovik {

// A pill that states one fact of the current look in a few characters, led
// by a small bar of palette colours or a small symbol; green when live,
// faded when muted. A click calls onClick. Made in code only.
class StatusChip : public QWidget {
    Q_OBJECT

  public:
    explicit StatusChip(std::optional<std::string> symbol, QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    const std::vector<std::string>& hexes() const { return hexes_; }
    const std::optional<std::string>& symbol() const { return symbol_; }
    bool live() const { return live_; }
    bool muted() const { return muted_; }

    // Replaces text, live and muted; the colours only when given (an empty
    // list removes them); the symbol only when the outer level is given (an
    // inner none clears it).
    void set(const std::string& text, const std::optional<std::vector<std::string>>& hexes,
             const std::optional<std::optional<std::string>>& symbol, bool live, bool muted);

    std::function<void()> onClick;
    const QFont font;

    // The colours of the bar: "#RRGGBB" entries without their first
    // character read as base-16 numbers (low 24 bits); unreadable entries
    // are left out.
    static std::vector<QColor> barColors(const std::vector<std::string>& hexes);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Draws the chip at the given pixel ratio.
    void draw(QPainter& p, double dpr);

    std::string text_;
    std::vector<std::string> hexes_;
    std::optional<std::string> symbol_;
    bool live_ = false;
    bool muted_ = false;
    // The chip as last drawn: it sits over the live keyboard preview and is
    // painted again on every preview frame, while what it shows changes
    // rarely. Empty when stale.
    QImage cache_;
};

// The favourite star: "★" when on, "☆" when off; shown always, or only while
// its row is hovered (it still takes clicks when invisible). A click flips
// it and then calls onToggle.
class StarButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit StarButton(bool on, double size = 13, bool always = false, QWidget* parent = nullptr);

    std::function<void()> onToggle;

    bool on() const { return on_; }
    void setOn(bool v);
    bool hovering() const { return hovering_; }
    void setHovering(bool v);

    // Point size of the glyph.
    const double glyphSize;
    const bool always;

    // What the star shows now: its glyph, colour and opacity (0 or 1).
    QString glyph() const;
    QColor glyphColor() const;
    double alpha() const { return alpha_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void tap();
    void refresh();

    bool on_;
    bool hovering_ = false;
    double alpha_ = 0;
};

}  // namespace ovik
