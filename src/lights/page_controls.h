#pragma once

// The page's own drawn views beside the UI kit's controls: rounded boxes
// (section cards, rails, overlay plates), labels in a theme colour and
// separator lines. Each paints itself from the page look while it draws, so
// a change of look needs only a repaint.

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

// A rounded box with a fill and a border, drawn: the base of cards, section
// cards, inset boxes, rails and the preview's overlays.
class Box : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { section, rail, plain };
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

// A one-point separator line.
class Hairline : public QWidget {
    Q_OBJECT
  public:
    explicit Hairline(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace ovik::page
