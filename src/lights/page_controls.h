#pragma once

// The drawn pieces the lights page is made of: cards, boxes, callouts,
// switches, colour wells, pill and round buttons, chips, tags, rail buttons
// and segmented controls. Each paints itself from the page look
// (page_look.h) while it draws, so a change of look needs only a repaint.

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <vector>

class QHBoxLayout;

namespace ovik::page {

// A short glyph standing for a symbol name of the page's buttons; empty for
// a name it does not know.
QString glyph(const QString& symbol);

// A rounded box with a fill and a border, drawn: the base of cards, section
// cards, inset boxes, rails and the preview's overlays.
class Box : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { card, section, inset, callout, rail, plain, hud };
    explicit Box(Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    // Overrides for plain boxes: fill and border colours (invalid = none).
    std::function<QColor()> fill, border;
    double radius = 0;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Kind kind_;
};

// The setting card: a titled header and a scrolling column of rows.
class Card : public Box {
    Q_OBJECT
  public:
    Card(const QString& title, const QString& symbol, const std::vector<QWidget*>& rows, int width,
         const std::vector<QWidget*>& accessories = {}, QWidget* parent = nullptr);
    static constexpr int pad = 16, headTop = 14, headGap = 12;

    QVBoxLayout* stack() const { return stack_; }
    QWidget* head() const { return head_; }
    int cardWidth() const { return width_; }
    // Moves the width only when it differs by more than half a point.
    void setCardWidth(double w);
    void scrollToTop();

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    QWidget* head_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* doc_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    int width_ = 0;
};

// A tinted note box: a bold lead and a wrapping explanation.
class Callout : public Box {
    Q_OBJECT
  public:
    Callout(const QString& lead, const QString& text, const QString& tooltip,
            QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

  protected:
    void changeEvent(QEvent* e) override;

  private:
    void refresh();
    QLabel* label_;
    QString lead_, text_;
};

// A label whose colour and font come from the page look at every paint.
class Label : public QLabel {
    Q_OBJECT
  public:
    Label(const QString& text, std::function<QColor()> color, const QFont& font,
          QWidget* parent = nullptr);
    std::function<QColor()> color;
    bool elide = false;

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A small on/off switch.
class Switch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A colour well: shows its colour, 44 x 22.
class ColorWell : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ColorWell(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& c);
    QSize sizeHint() const override { return {44, 22}; }
  signals:
    void picked(const QColor&);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_ = QColor(0x2a, 0x6c, 0xff);
};

// A rounded pill with a glyph and a title.
class PillButton : public QAbstractButton {
    Q_OBJECT
  public:
    PillButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool filled = false;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString glyph_;
};

// A round button with one glyph; `bare` draws no ring until hovered.
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    RoundIconButton(const QString& symbol, int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }
    bool bare = false;
    bool filled = false;
    void setSymbol(const QString& symbol);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString glyph_;
    int size_;
};

// A small tinted tag with text (the effect's kind on the header).
class Chip : public QWidget {
    Q_OBJECT
  public:
    explicit Chip(QWidget* parent = nullptr);
    void setText(const QString& t);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QColor tint;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
};

// The favourite star.
class StarButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit StarButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }
    std::function<void()> onToggle;

  protected:
    void paintEvent(QPaintEvent*) override;
};

// The outlined device tag of the title line; a click asks `menuProvider`.
class DeviceTag : public QAbstractButton {
    Q_OBJECT
  public:
    explicit DeviceTag(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    std::function<class QMenu*()> menuProvider;

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A rail button: a glyph over a short title, with an optional dot.
class RailButton : public QAbstractButton {
    Q_OBJECT
  public:
    RailButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override { return size_; }
    QSize size_{56, 52};
    bool on = false;
    bool dot = false;
    bool live = false;
    QString title() const { return title_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString glyph_, title_;
};

// A status chip over the preview: glyph and short text on a dark plate.
class StatusChip : public QAbstractButton {
    Q_OBJECT
  public:
    explicit StatusChip(const QString& symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor dotColor;  // invalid: no colour dot
    int priority = 1000;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString glyph_;
};

// Segments of equal width, one selected.
class Segmented : public QWidget {
    Q_OBJECT
  public:
    explicit Segmented(QStringList labels, QWidget* parent = nullptr);
    int selected() const { return sel_; }
    void setSelected(int i);
    QSize sizeHint() const override;
    std::function<void(int)> onSelect;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    QStringList labels_;
    int sel_ = 0;
};

// A one-point separator line.
class Hairline : public QWidget {
    Q_OBJECT
  public:
    explicit Hairline(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace ovik::page
