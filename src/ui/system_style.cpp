#include "ui/system_style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace ovik::sys {

namespace {

QColor ink(const QWidget* w, double lightAlpha, double darkAlpha) {
    return dark(w) ? QColor::fromRgbF(1, 1, 1, float(darkAlpha))
                   : QColor::fromRgbF(0, 0, 0, float(lightAlpha));
}

}  // namespace

bool dark(const QWidget* w) {
    const QPalette pal = w ? w->palette() : QPalette();
    return pal.color(QPalette::Window).lightnessF() < 0.5;
}

QColor label(const QWidget* w) {
    return ink(w, 0.85, 0.85);
}
QColor secondaryLabel(const QWidget* w) {
    return ink(w, 0.5, 0.55);
}
QColor tertiaryLabel(const QWidget* w) {
    return ink(w, 0.26, 0.25);
}
QColor quaternaryLabel(const QWidget* w) {
    return ink(w, 0.1, 0.1);
}

QColor red(const QWidget* w) {
    return dark(w) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}
QColor green(const QWidget* w) {
    return dark(w) ? QColor(48, 209, 88) : QColor(40, 205, 65);
}
QColor blue(const QWidget* w) {
    return dark(w) ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

QFont font(double size, QFont::Weight weight, Face face) {
    // The desktop's sans fonts already set their digits at one width, which
    // is all the digit face asks for.
    QFont f = face == Face::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                       : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Layout points are device-independent pixels; Qt's points are 1/72 inch
    // at the 96 dpi of an unscaled desktop.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

void drawText(QPainter& p, QPointF topLeft, const QString& text) {
    const QFontMetricsF fm(p.font(), p.device());
    p.drawText(QPointF(topLeft.x(), topLeft.y() + fm.ascent()), text);
}

QSizeF textSize(const QFont& font, const QString& text, const QPaintDevice* device) {
    const QFontMetricsF fm = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return QSizeF(fm.horizontalAdvance(text), fm.height());
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

}  // namespace ovik::sys
