#include "ui/system_style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/theme.h"

namespace ovik::sys {

QFont font(double size, QFont::Weight weight, Face face) {
    // The desktop's sans fonts already set their digits at one width, which
    // is all the digit face asks for.
    if (face != Face::monospaced) return Theme::systemFont(size, weight);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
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
