/*
 * Draws small pictures by name. table() maps each name to a drawing function; pixmap() looks it
 * up, scales the painter so that the function can work in 18-unit coordinates at every size, and
 * hands it the two colours. icon() repeats this for its list of sizes. A new symbol needs a
 * function and a table entry.
 */
#include "app/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace ovik::Symbols {

namespace {

constexpr double kGrid = 18.0;

using Draw = std::function<void(QPainter&, const QColor&, const QColor&)>;

// Round caps reach half the width past each end, so a 1.6 line is 0.8 longer at both ends.
QPen stroke(const QColor& ink, double width) {
    QPen pen(ink, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void keyboard(QPainter& p, const QColor& ink, const QColor&) {
    // A filled board with three rows of key holes and a space bar.
    QPainterPath body;
    body.addRoundedRect(QRectF(1.0, 4.0, 16.0, 10.0), 2.0, 2.0);
    QPainterPath holes;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 6; ++col) {
            // Column 5 ends at 2.6 + 11.5 + 1.5 = 15.6 and row 1 at 5.6 + 2.3 + 1.5 = 9.4, inside
            // the board and clear of the bar at 10.9.
            holes.addRect(QRectF(2.6 + col * 2.3, 5.6 + row * 2.3, 1.5, 1.5));
        }
    }
    holes.addRect(QRectF(5.5, 10.9, 7.0, 1.5));
    p.fillPath(body.subtracted(holes), ink);
}

void mouse(QPainter& p, const QColor& ink, const QColor&) {
    // A capsule with the button split cut out of its top half.
    QPainterPath body;
    body.addRoundedRect(QRectF(4.5, 1.5, 9.0, 15.0), 4.5, 4.5);
    QPainterPath cut;
    cut.addRect(QRectF(8.5, 1.5, 1.0, 6.0));
    cut.addRect(QRectF(4.5, 7.0, 9.0, 0.9));
    p.fillPath(body.subtracted(cut), ink);
}

// Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc starts
// at the top (90), spans 300 and ends at 390, that is 30, which leaves 30 to 90 open.
void arrowClockwise(QPainter& p, const QColor& ink, const QColor&) {
    p.setPen(stroke(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    // A ring open at the upper right, the arrow head at the top pointing
    // right, the way the hands of a clock go.
    p.drawArc(QRectF(3.0, 3.0, 12.0, 12.0), 90 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(8.2, 0.6);
    head.lineTo(11.6, 3.0);
    head.lineTo(8.2, 5.4);
    head.closeSubpath();
    p.fillPath(head, ink);
}

void power(QPainter& p, const QColor& ink, const QColor&) {
    // The negative span runs clockwise: 60 - 300 = -240, which is 120.
    p.setPen(stroke(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    // A ring open at the top, from 60 degrees round to 120.
    p.drawArc(QRectF(3.0, 3.5, 12.0, 12.0), 60 * 16, -300 * 16);
    p.drawLine(QPointF(9.0, 1.8), QPointF(9.0, 8.6));
}

void circleOutline(QPainter& p, const QColor& ink) {
    p.setPen(stroke(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.0, 2.0, 14.0, 14.0));
}

void downArrow(QPainter& p, const QColor& ink) {
    // Sets its own pen, as the filled circle calls this after turning the pen off.
    p.setPen(stroke(ink, 1.5));
    p.drawLine(QPointF(9.0, 5.0), QPointF(9.0, 12.6));
    p.drawLine(QPointF(5.9, 9.6), QPointF(9.0, 12.8));
    p.drawLine(QPointF(12.1, 9.6), QPointF(9.0, 12.8));
}

void arrowDownCircle(QPainter& p, const QColor& ink, const QColor&) {
    circleOutline(p, ink);
    downArrow(p, ink);
}

void arrowDownCircleFill(QPainter& p, const QColor& ink, const QColor& second) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(1.5, 1.5, 15.0, 15.0));
    downArrow(p, second);
}

void infoCircle(QPainter& p, const QColor& ink, const QColor&) {
    circleOutline(p, ink);
    // Without this the 1.4 outline pen would thicken the dot and the stem.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(8.1, 4.6, 1.8, 1.8));
    p.drawRoundedRect(QRectF(8.2, 7.6, 1.6, 6.0), 0.6, 0.6);
}

const std::map<QString, Draw>& table() {
    static const std::map<QString, Draw> t = {
        {QStringLiteral("keyboard.fill"), keyboard},
        {QStringLiteral("computermouse.fill"), mouse},
        {QStringLiteral("arrow.clockwise"), arrowClockwise},
        {QStringLiteral("power"), power},
        {QStringLiteral("arrow.down.circle"), arrowDownCircle},
        {QStringLiteral("arrow.down.circle.fill"), arrowDownCircleFill},
        {QStringLiteral("info.circle"), infoCircle},
    };
    return t;
}

}  // namespace

bool known(const QString& name) {
    return table().count(name) > 0;
}

QPixmap pixmap(const QString& name, int px, const QColor& ink, const QColor& second) {
    auto it = table().find(name);
    // A size of zero or less gives the same null pixmap as an unknown name.
    if (it == table().end() || px <= 0) return QPixmap();
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / kGrid, px / kGrid);
    it->second(p, ink, second);
    return pm;
}

QIcon icon(const QString& name, const QColor& ink, const QColor& second) {
    QIcon icon;
    // Stops before the loop, so an unknown name gives a null icon.
    if (!known(name)) return icon;
    for (int px : {16, 18, 22, 24, 32, 36, 48}) icon.addPixmap(pixmap(name, px, ink, second));
    return icon;
}

}  // namespace ovik::Symbols
