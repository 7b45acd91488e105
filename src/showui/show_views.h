#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace ovik {

// The small drawn controls of the show editor and its effect picker. Each
// paints itself from the theme while it draws, so a change of appearance
// needs only a repaint. A click counts when the mouse comes up inside.

// The effect button of a segment row (a thumbnail, the effect's name and an
// up-down chevron), and with a colour strip as thumbnail its palette button.
class ShowFxButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ShowFxButton(QWidget* parent = nullptr);

    const QImage& thumb() const { return thumb_; }
    void setThumb(const QImage& image);
    const QString& label() const { return label_; }
    // Also the tool tip.
    void setLabel(const QString& text);
    bool dim() const { return dim_; }
    void setDim(bool on);
    const QSizeF& thumbSize() const { return thumbSize_; }
    void setThumbSize(QSizeF size);
    // What the button opened (the picker or the palette menu) is showing.
    bool open() const { return open_; }
    void setOpen(bool on);
    bool hovered() const { return hover_; }

    QSize sizeHint() const override { return {230, 28}; }

    // Where the thumbnail and the label go in a button of `size`.
    static QRectF thumbRect(QSizeF size, QSizeF thumbSize);
    static QRectF labelRect(QSizeF size, QSizeF thumbSize, double textHeight);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QImage thumb_;
    QString label_;
    bool dim_ = false;
    QSizeF thumbSize_{50, 18};
    bool open_ = false;
    bool hover_ = false;
};

// A capsule chip of the picker: a category, or a palette with a small swatch
// of its colours before the title.
class ShowChip : public QWidget {
    Q_OBJECT
  public:
    explicit ShowChip(QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const std::vector<QColor>& colors() const { return colors_; }
    void setColors(std::vector<QColor> colors);
    bool on() const { return on_; }
    void setOn(bool on);
    bool hovered() const { return hover_; }

    std::function<void()> onClick;
    // Every time the pointer enters the chip.
    std::function<void()> onHover;

    // The natural size: the title's width in the 11.5-point semibold font
    // rounded up, plus 20, plus 19 with a swatch; 22 high.
    QSize naturalSize() const;
    QSize sizeHint() const override { return naturalSize(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString title_;
    std::vector<QColor> colors_;
    bool on_ = false;
    bool hover_ = false;
};

// A fixed-width box that lays its chips out left to right, wrapping onto
// further lines 22 high with 6 between lines and between chips.
class ShowChipFlow : public QWidget {
    Q_OBJECT
  public:
    explicit ShowChipFlow(int width, QWidget* parent = nullptr);

    static constexpr int gap = 6;
    int flowWidth() const { return width_; }
    const std::vector<ShowChip*>& chips() const { return chips_; }
    // The earlier chips go (deleted), the new ones become children in order.
    void setChips(std::vector<ShowChip*> chips);

    // The frames of chips of these natural widths in a flow `width` wide: a
    // chip that starts a line is never wrapped, but is cut to the width.
    static std::vector<QRect> frames(const std::vector<int>& widths, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    int width_;
    std::vector<ShowChip*> chips_;
};

// One line of the picker's list: a group header, or an effect entry with its
// thumbnail, name, NEW badge and tag.
class ShowPickRow : public QWidget {
    Q_OBJECT
  public:
    explicit ShowPickRow(QWidget* parent = nullptr);

    static constexpr int rowH = 32;
    static constexpr int headerH = 24;

    QString name;
    QString tagText;
    bool header = false;
    bool isNew = false;
    // Gives the thumbnail when the row first draws without one.
    std::function<QImage()> thumbFn;
    QImage img;

    bool selected() const { return selected_; }
    void setSelected(bool on);
    bool current() const { return current_; }
    void setCurrent(bool on);

    std::function<void()> onClick;
    // The pointer entered or moved inside an entry row.
    std::function<void()> onMove;

    // Sets the header flag and the height and mouse tracking that go with it.
    void setHeader(bool on);

    QSize sizeHint() const override { return {0, header ? headerH : rowH}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool selected_ = false;
    bool current_ = false;
};

// The picker's background: a rounded panel in the raised panel colour.
class ShowPickBack : public QWidget {
    Q_OBJECT
  public:
    explicit ShowPickBack(QWidget* parent = nullptr);
    double radius() const { return radius_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double radius_ = 12;
};

// A small borderless button showing one symbol in a tint: the play, move
// and delete buttons of the editor's segment rows. Drawn weaker while
// disabled.
class ShowIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ShowIconButton(const QString& symbol, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // Empty: the secondary label colour.
    void setTint(std::function<QColor()> tint);

    QSize sizeHint() const override { return {22, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    std::function<QColor()> tint_;
};

// Two arrows that step a value up or down between bounds, without wrapping:
// the editor's length steppers. A click moves the value by the increment
// and then reports the new value; the owner decides what it becomes.
class ShowStepper : public QWidget {
    Q_OBJECT
  public:
    explicit ShowStepper(QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double v);
    void setRange(double lo, double hi);
    void setIncrement(double step) { step_ = step; }
    double minimum() const { return lo_; }
    double maximum() const { return hi_; }
    double increment() const { return step_; }
    // A click on the upper (true) or lower half, as the mouse does it.
    void stepBy(bool up);

    std::function<void(double value)> onChange;

    QSize sizeHint() const override { return {15, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    double value_ = 0, lo_ = 0, hi_ = 100, step_ = 1;
};

// The fixed blue of selected chips and picker rows.
QColor showSelectionBlue();

}  // namespace ovik
