#pragma once

#include <QLabel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "ui/scroll_views.h"
#include "ui/theme.h"

class QHBoxLayout;

namespace ovik {

// A label whose text colour is a theme colour, kept current when the
// appearance changes.
class ThemedLabel : public QLabel {
    Q_OBJECT
  public:
    ThemedLabel(const QString& text, Theme::Color color, QWidget* parent = nullptr);
    void setColor(Theme::Color color);

  private:
    void recolor();
    Theme::Color color_;
};

// A symbol drawn in a theme colour at a point size.
class SymbolView : public QWidget {
    Q_OBJECT
  public:
    SymbolView(const QString& symbol, double pointSize, Theme::Color color,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& symbol() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    double points_;
    Theme::Color color_;
};

// The rounded card of a setting group: a header (symbol, title, accessory
// views) over a scrolling column of rows. The card's width is fixed and the
// rows given at construction follow it.
class SettingsCard : public QWidget {
    Q_OBJECT
  public:
    static constexpr int pad = 16;      // header inset from the left edge
    static constexpr int headTop = 14;  // header inset from the top edge
    static constexpr int headGap = 12;  // gap between header and body

    SettingsCard(const QString& title, const QString& icon, const std::vector<QWidget*>& rows,
                 int width, const std::vector<QWidget*>& accessories = {},
                 QWidget* parent = nullptr);

    // Fills a card made without rows: the rows, sized with the card, take
    // the place of its empty column and show at once, laid out.
    void setRows(const std::vector<QWidget*>& rows);
    // The rows' column; owners add, remove or hide rows through it. Rows
    // added later get no width from the card.
    QVBoxLayout* stack() const { return stack_; }
    QWidget* head() const { return head_; }
    PassScrollView* scroll() const { return scroll_.data(); }

    int cardWidth() const { return width_; }
    // Changes the width when it differs by more than half a point.
    void setCardWidth(double width);
    void scrollToTop();
    // Fades the card in over 0.18 s.
    void fadeIn();

    QSize sizeHint() const override { return QSize(width_, 200); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    // A column holding `rows`, sized for the card.
    QWidget* column(const std::vector<QWidget*>& rows);

    QWidget* head_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QPointer<PassScrollView> scroll_;
    int width_ = 0;
    bool hasAccessories_ = false;
    std::vector<QPointer<QWidget>> inner_;  // rows sized with the card
};

// A tinted note box: a bold lead in the accent colour, then a wrapping
// explanation.
class LayerCallout : public QWidget {
    Q_OBJECT
  public:
    LayerCallout(const QString& lead, const QString& text, const QString& toolTip = QString(),
                 QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void restyle();
    QLabel* label_ = nullptr;
    QString lead_;
    QString text_;
};

// A plain rounded box that groups controls inside a card.
class InsetBox : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The selection look of table rows: a tinted rounded rectangle, the same
// whether or not the table has the focus.
class ThemedRowView : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static void paintSelection(QPainter& p, const QRectF& row);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// A line in the hairline colour as tall and as wide as it is laid out: a
// separator whose size its owner sets.
class RuleView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-point separator line.
class HairlineView : public QWidget {
    Q_OBJECT
  public:
    explicit HairlineView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(0, 1); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ovik
