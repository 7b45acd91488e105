/*
 * Paints two small controls by hand and turns left-button releases into signals. Each keeps its
 * state in one member, which the setter and the mouse handler write and paintEvent reads. The
 * setters only repaint, while a click changes the state first and then emits, so a slot that reads
 * the control back sees the new state and a refresh through a setter cannot loop.
 */
#include "ui/opts_controls.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/theme.h"

namespace ovik {

SwitchControl::SwitchControl(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SwitchControl::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
}

void SwitchControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays crisp and is not
    // cut off at the widget's edge.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, r, r);
    p.fillPath(path, on_ ? Theme::accent().now() : Theme::hover().now());
    p.setPen(QPen(on_ ? Theme::accent().now() : Theme::line2().now(), 1));
    p.drawPath(path);
    // At the fixed 32 by 18 the track is 31 by 17, so the knob is 13 wide and its left edge sits
    // at 2.5 when off and at 16.5 when on.
    const double d = track.height() - 4;
    const double x = on_ ? track.right() - 2 - d : track.left() + 2;
    p.setPen(QPen(Theme::line2().now(), 0.5));
    p.setBrush(QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

void SwitchControl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled()) return;
    // The widget keeps the mouse from press to release, so dragging off before letting go cancels
    // the click.
    if (!rect().contains(e->position().toPoint())) return;
    on_ = !on_;
    update();
    emit toggled(on_);
}

SegmentedRow::SegmentedRow(QStringList labels, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)) {
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::systemFont(12));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedRow::setSelected(int index) {
    // Folding bad indexes to -1 before the comparison keeps a repeated bad index from repainting.
    if (index < 0 || index >= count()) index = -1;
    if (index == selected_) return;
    selected_ = index;
    update();
}

QSize SegmentedRow::sizeHint() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& l : labels_) widest = std::max(widest, fm.horizontalAdvance(l));
    // Segments share the width evenly when painted, so the widest label sets the size of them all.
    return {std::max(1, count()) * (widest + 16), 24};
}

QSize SegmentedRow::minimumSizeHint() const {
    return {std::max(1, count()) * 24, 24};
}

void SegmentedRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 6, 6);
    p.fillPath(outline, Theme::hover().now());
    const int n = std::max(1, count());
    const double w = box.width() / n;
    for (int i = 0; i < count(); ++i) {
        const QRectF seg(box.left() + i * w, box.top(), w, box.height());
        if (i == selected_) {
            QPainterPath sel;
            sel.addRoundedRect(seg.adjusted(2, 2, -2, -2), 4, 4);
            p.fillPath(sel, Theme::panel2().now());
            p.setPen(QPen(Theme::line2().now(), 1));
            // The selected segment has its own outline, so dividers go only between two unselected
            // neighbours.
            p.drawPath(sel);
        } else if (i > 0 && i - 1 != selected_) {
            p.setPen(QPen(Theme::line().now(), 1));
            p.drawLine(QPointF(seg.left(), seg.top() + 6), QPointF(seg.left(), seg.bottom() - 6));
        }
        p.setPen(i == selected_ ? Theme::label().now() : Theme::secondaryLabel().now());
        const QString text =
            QFontMetrics(font()).elidedText(labels_[i], Qt::ElideRight, int(seg.width()) - 6);
        p.drawText(seg, Qt::AlignCenter, text);
    }
    p.setPen(QPen(Theme::line2().now(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

void SegmentedRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled() || count() == 0) return;
    const QPointF at = e->position();
    if (!rect().contains(at.toPoint())) return;
    // Scales x to a segment: at width 200 with 4 segments, x 130 gives 2.6 and so segment 2.
    const int i = std::clamp(int(at.x() * count() / std::max(1, width())), 0, count() - 1);
    // Clicking the segment that is already selected still emits.
    selected_ = i;
    update();
    emit picked(i);
}

}  // namespace ovik
