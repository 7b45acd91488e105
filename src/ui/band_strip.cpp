/*
 * Paints a fixed legend of three frequency blocks with the edge frequencies below them. Blocks and
 * tick labels share one logarithmic axis, so each label sits at the edge of its block unless
 * labelX() shifts it inwards to stay visible.
 */
#include "ui/band_strip.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

BandStrip::BandStrip(QWidget* parent) : QWidget(parent) {
    setFixedHeight(30);
}

double BandStrip::xOf(double hz, double w) {
    // 350 is 14000 / 40, so 40 Hz falls at 0 and 14 kHz at w. In a strip 300 wide, 280 Hz lands
    // near 100. `hz` must be above 0.
    return std::log(hz / 40) / std::log(350.0) * w;
}

double BandStrip::labelX(double fraction, double tw, double w) {
    // A label 40 wide at fraction 1 of a 300 wide strip would start at 280 and is pulled back to
    // 260.
    return std::min(std::max(fraction * w - tw / 2, 0.0), w - tw);
}

void BandStrip::paintEvent(QPaintEvent*) {
    struct Band {
        const char* label;
        double lo, hi;
        QColor color;
    };
    const Band bands[] = {
        {"低频", 40, 280, QColor(Theme::systemRed())},
        {"中频", 280, 3800, QColor(Theme::systemGreen())},
        {"高频", 3800, 14000, QColor(Theme::systemBlue())},
    };
    struct Tick {
        const char* text;
        double at;
    };
    // Places are fractions of the same axis: 280 / 40 = 7 and 3800 / 40 = 95. A changed band edge
    // must be changed here too.
    const Tick ticks[] = {
        {"40", 0},
        {"280", std::log(7.0) / std::log(350.0)},
        {"3.8k", std::log(95.0) / std::log(350.0)},
        {"14k Hz", 1},
    };

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const QFont bandFont = sys::font(10, QFont::Medium);
    for (const Band& b : bands) {
        const double x0 = xOf(b.lo, w);
        const double x1 = xOf(b.hi, w);
        // One point is taken off each side, which leaves a gap of 2 between neighbours.
        const QRectF block(x0 + 1, 0, x1 - x0 - 2, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(sys::withAlpha(b.color, 0.28));
        p.drawRoundedRect(block, 4, 4);
        const QString t = QString::fromUtf8(b.label);
        const QSizeF ts = sys::textSize(bandFont, t, this);
        p.setFont(bandFont);
        p.setPen(QColor(Theme::label()));
        sys::drawText(p, QPointF(block.center().x() - ts.width() / 2, (14 - ts.height()) / 2), t);
    }
    const QFont tickFont = sys::font(9.5, QFont::Normal, sys::Face::monospacedDigits);
    p.setFont(tickFont);
    p.setPen(QColor(Theme::tertiaryLabel()));
    for (const Tick& t : ticks) {
        const QString s = QString::fromUtf8(t.text);
        const double tw = sys::textSize(tickFont, s, this).width();
        sys::drawText(p, QPointF(labelX(t.at, tw, w), 16), s);
    }
}

}  // namespace ovik
