#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "boards/key_slot.h"

namespace ovik {

// Lets the user choose the part of the main display the screen looks follow
// by dragging a rectangle over the screen itself: a darkened overlay over the
// whole display, the rectangle shown as a clear hole with a blue outline. On
// release the rectangle is stored as one board's custom region (percent) and
// the region option switches to custom. Esc, or a click without a real drag,
// closes it and stores nothing. Main thread only.
namespace ScreenRegionPicker {

// The rectangle (fractions of the view, origin top left) of a drag from
// `start` to `end` in a view of `size`; absent when the drag is shorter than
// 5 points in either direction. Points outside the view count as its edge.
std::optional<Rect> fromDrag(QPointF start, QPointF end, QSizeF size);

// Stores the rectangle as the custom region of the board with option
// prefix `prefix` and makes the custom region the board's choice.
void store(const Rect& r, const std::string& prefix);

// Opens the overlay on the main display for the board with option prefix
// `prefix` (closing one already open). Nothing opens without a screen.
void pick(const std::string& prefix);
// The open overlay, or null.
QWidget* window();

// The overlay's view: the drag, the drawing and the keys.
class RegionView : public QWidget {
    Q_OBJECT
  public:
    using Finish = std::function<void(std::optional<Rect>)>;
    RegionView(Finish finish, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    QPointF clampToView(QPointF p) const;
    void done(std::optional<Rect> r);

    Finish finish_;
    std::optional<QPointF> start_, end_;
};

}  // namespace ScreenRegionPicker

}  // namespace ovik
