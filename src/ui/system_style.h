#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;
class QPaintDevice;
class QWidget;

namespace ovik::sys {

// The desktop's text colours and fonts as the drawn controls use them. Sizes
// are in points of the layout (one point is one device-independent pixel).

// Whether the widget is drawn in the dark appearance: its window colour is
// dark.
bool dark(const QWidget* w);

// Text colours by emphasis, resolved for the widget's appearance.
QColor label(const QWidget* w);
QColor secondaryLabel(const QWidget* w);
QColor tertiaryLabel(const QWidget* w);
QColor quaternaryLabel(const QWidget* w);

// Signal colours, resolved for the widget's appearance.
QColor red(const QWidget* w);
QColor green(const QWidget* w);
QColor blue(const QWidget* w);

enum class Face { proportional, monospaced, monospacedDigits };

// The desktop font at `size` points and `weight`.
QFont font(double size, QFont::Weight weight, Face face = Face::proportional);

// Draws `text` in the painter's font and pen with the top left of its line
// box at `topLeft`.
void drawText(QPainter& p, QPointF topLeft, const QString& text);
// The width and line height of `text` in `font` on the painter's device.
QSizeF textSize(const QFont& font, const QString& text, const QPaintDevice* device = nullptr);

// `c` with alpha `a` (0..1).
QColor withAlpha(QColor c, double a);

}  // namespace ovik::sys
