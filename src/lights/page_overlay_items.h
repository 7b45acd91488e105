#pragma once

// The overlay pop-up's items: each overlay effect with a small picture of
// it on the board and, while it counts as new, the NEW badge after its
// title; the groups' titles and the lines between them. Main thread only.

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QStyledItemDelegate>
#include <vector>

#include "boards/board.h"
#include "effects/reactive_effect.h"

#include <QComboBox>

namespace ovik::page {

// An overlay's picture as the pop-up shows it: its demonstration frame on
// the board's keys, drawn as a 110 x 40 keyboard and shrunk to 66 x 24 (at
// the screens' pixel ratio).
inline constexpr QSize kOverlayThumb{66, 24};
QImage overlayThumb(const ReactiveEffect& e, const Board& board);
// One picture per overlay, in the order given.
std::vector<QImage> overlayThumbs(const std::vector<ReactiveEffect>& overlays, const Board& board);

// The item data roles the view reads besides the title and the picture.
inline constexpr int kNewRole = Qt::UserRole + 40;  // bool: the NEW badge

// Draws the pop-up's rows: an effect's row indented under its group's
// title, its picture, its title and its NEW badge.
class OverlayItemView final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // `inner` is the view the pop-up had: it goes on taking the clicks (it
    // is what chooses an item), this one only draws.
    OverlayItemView(QAbstractItemDelegate* inner, QObject* parent);
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the badge starts in a row of `row` (the row's coordinates)
    // for an item titled `title` in `font`, or a null point for none.
    static QPointF badgeAt(const QRect& row, const QString& title, const QFont& font, bool icon);

  private:
    QPointer<QAbstractItemDelegate> inner_;
};

// The overlay pop-up: its list's rows are drawn by the view above.
class OverlayPopup final : public QComboBox {
    Q_OBJECT
  public:
    explicit OverlayPopup(QWidget* parent = nullptr);
    void showPopup() override;
    // High enough for the picture from the start.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    // The closed button draws the chosen overlay's picture at its own size
    // from the start, not only once the list was first opened.
    void initStyleOption(QStyleOptionComboBox* option) const override;

  private:
    QSize roomForPicture(QSize hint) const;
    bool dressed_ = false;
};

// Fixes every effect item's title to its name, its picture and its badge
// (the items carry the effect's name as their data).
void dressOverlayItems(QComboBox* popup, const std::vector<ReactiveEffect>& overlays,
                       const std::vector<QImage>& thumbs);

}  // namespace ovik::page
