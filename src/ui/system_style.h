#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;
class QPaintDevice;

namespace ovik::sys {

// Text helpers of the drawn controls. Sizes are in points of the design grid
// (one point is one device-independent pixel).

enum class Face { proportional, monospaced, monospacedDigits };

// The desktop font at `size` points and `weight`; the monospaced face for
// key legends.
QFont font(double size, QFont::Weight weight, Face face = Face::proportional);

// Draws `text` in the painter's font and pen with the top left of its line
// box at `topLeft`.
void drawText(QPainter& p, QPointF topLeft, const QString& text);
// The width and line height of `text` in `font` on a device (the screen when
// none).
QSizeF textSize(const QFont& font, const QString& text, const QPaintDevice* device = nullptr);

// `c` with alpha `a` (0..1).
QColor withAlpha(QColor c, double a);

}  // namespace ovik::sys
