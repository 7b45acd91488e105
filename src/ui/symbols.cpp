/*
 * Draws a fixed set of named vector icons with QPainter and recolours existing images. Each icon
 * is a function that draws in an 18 by 18 unit space, and one lazily built table maps its name to
 * that function and to the part of the space it occupies. The public functions look a name up
 * there, set up scaling on a painter and run the drawing, so they share the table but no changing
 * state. Unknown names and sizes that are not positive give empty results or draw nothing. The
 * tinting functions at the end work on finished images and do not use the table.
 */
#include "ui/symbols.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace ovik {

namespace Symbols {

namespace {

// Every coordinate in the drawing functions below is a literal in this space, with the origin at
// the top left and y growing downwards. Changing the value would rescale the output of pixmap and
// move the mirror axis of arrowCounterclockwise, but it would not redraw the shapes to fit.
constexpr double kGrid = 18.0;
// A symbol configured at point size s spans s / kPointsPerGrid grid units
// per pixel: at 14 points the 18-unit grid is 18 pixels.
constexpr double kPointsPerGrid = 14.0;

// What a drawing gets from its caller. The colour second is used where a mark lies on top of a
// filled shape: the arrow in arrowDownCircleFill and the finger lines in handPointRightFill. The
// weight reaches strokes alone, so a symbol made purely of fills looks the same at each weight.
struct Ink {
    QColor ink;
    QColor second;
    double weight = 1.0;  // stroke width factor
};

using Draw = std::function<void(QPainter&, const Ink&)>;

// A table row that names just a function keeps the default box, the full grid. The box does not
// clip anything: size reports its dimensions, and paint moves its top left corner to the requested
// position. A box that is too tight therefore lets ink spill over what the caller laid out.
struct Entry {
    Draw draw;
    QRectF box{0, 0, kGrid, kGrid};  // the part of the grid the symbol fills
};

// The width is in grid units and grows with the painter's scale. Round caps add half the width
// beyond each end point: a 1.8 wide line that stops at x 14.5 leaves ink up to 15.4, which matters
// when choosing an Entry box.
QPen stroke(const QColor& ink, double width) {
    QPen pen(ink, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Switches the painter to stroking. Clearing the brush matters because a preceding solid call
// leaves one set, and closed shapes and paths would then be filled as well. Drawings call this
// again whenever they return from filling to lines or need another stroke width.
void outline(QPainter& p, const Ink& k, double width = 1.5) {
    p.setPen(stroke(k.ink, width * k.weight));
    p.setBrush(Qt::NoBrush);
}

// Switches the painter to filling. With no pen the shape ends exactly at its coordinates, instead
// of growing by half a stroke on each side. Lines drawn in this state would be invisible, so
// outline has to come first for them.
void solid(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

// Leaves the figure open: the last point is not joined to the first. Drawings that need a closed
// figure use drawPolygon or a closed path instead.
void polyline(QPainter& p, std::initializer_list<QPointF> pts) {
    p.drawPolyline(QPolygonF(QList<QPointF>(pts)));
}

// Closes the figure by itself and uses whatever pen and brush are set, so callers run solid first
// to get a filled triangle.
void triangle(QPainter& p, QPointF a, QPointF b, QPointF c) {
    p.drawPolygon(QPolygonF(QList<QPointF>{a, b, c}));
}

// --- the tray and menu symbols --------------------------------------------

void keyboardFill(QPainter& p, const Ink& k) {
    // A filled board with two rows of key holes and a space bar.
    QPainterPath body;
    // The keys are subtracted from the board rather than painted over it, so the background shows
    // through them and no second colour is needed. The last key column starts at 2.6 + 5 * 2.3 =
    // 14.1 and ends at 15.6, inside the board's right edge at 17.
    body.addRoundedRect(QRectF(1.0, 4.0, 16.0, 10.0), 2.0, 2.0);
    QPainterPath holes;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 6; ++col) {
            holes.addRect(QRectF(2.6 + col * 2.3, 5.6 + row * 2.3, 1.5, 1.5));
        }
    }
    holes.addRect(QRectF(5.5, 10.9, 7.0, 1.5));
    p.fillPath(body.subtracted(holes), k.ink);
}

void keyboard(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(1.5, 4.5, 15.0, 9.5), 2.0, 2.0);
    // The board above needs the stroke state and the keys need the fill state, hence the switch
    // here. Five columns at a pitch of 2.5 put the last key from 13.4 to 14.8, clear of the
    // board's stroke around x 16.5.
    solid(p, k.ink);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 5; ++col) {
            p.drawRect(QRectF(3.4 + col * 2.5, 6.4 + row * 2.3, 1.4, 1.3));
        }
    }
    p.drawRect(QRectF(5.8, 11.0, 6.4, 1.3));
}

void mouseFill(QPainter& p, const Ink& k) {
    // A capsule with the button split cut out of its top half.
    QPainterPath body;
    body.addRoundedRect(QRectF(4.5, 1.5, 9.0, 15.0), 4.5, 4.5);
    QPainterPath cut;
    cut.addRect(QRectF(8.5, 1.5, 1.0, 6.0));
    cut.addRect(QRectF(4.5, 7.0, 9.0, 0.9));
    p.fillPath(body.subtracted(cut), k.ink);
}

void mouse(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(5.0, 2.0, 8.0, 14.0), 4.0, 4.0);
    p.drawLine(QPointF(9.0, 2.5), QPointF(9.0, 6.5));
}

// drawArc counts in sixteenths of a degree, counterclockwise from three o'clock. Starting at 90
// and sweeping 300 ends at 390, which is 30 degrees, so the gap lies between 30 and 90. The ring's
// top is at (9, 3), and the head is centred on that height so that it continues the ring.
// arrowCounterclockwise reuses this drawing.
void arrowClockwise(QPainter& p, const Ink& k) {
    p.setPen(stroke(k.ink, 1.6 * k.weight));
    p.setBrush(Qt::NoBrush);
    // A ring open at the upper right, the arrow head at the top pointing
    // right, the way the hands of a clock go.
    p.drawArc(QRectF(3.0, 3.0, 12.0, 12.0), 90 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(8.2, 0.6);
    head.lineTo(11.6, 3.0);
    head.lineTo(8.2, 5.4);
    head.closeSubpath();
    p.fillPath(head, k.ink);
}

// Mirrors arrowClockwise by mapping x to 18 - x, so the head's tip moves from 11.6 to 6.4. The
// translation has to come before the flip, or the mirrored symbol would land left of the grid. The
// save and restore keep the flip away from whatever is drawn next.
void arrowCounterclockwise(QPainter& p, const Ink& k) {
    p.save();
    p.translate(kGrid, 0);
    p.scale(-1, 1);
    arrowClockwise(p, k);
    p.restore();
}

// The negative span runs clockwise: 60 - 300 = -240, the same direction as 120 degrees. That
// leaves a 60 degree gap centred on the top, through which the vertical bar passes.
void power(QPainter& p, const Ink& k) {
    p.setPen(stroke(k.ink, 1.6 * k.weight));
    p.setBrush(Qt::NoBrush);
    // A ring open at the top, from 60 degrees round to 120.
    p.drawArc(QRectF(3.0, 3.5, 12.0, 12.0), 60 * 16, -300 * 16);
    p.drawLine(QPointF(9.0, 1.8), QPointF(9.0, 8.6));
}

// The shared ring of the circled symbols, with its centre at (9, 9) and a radius of 7. It leaves
// the painter in stroke state with a 1.4 pen, so a caller that goes on to fill must call solid,
// and one that wants another line width must call outline.
void circleOutline(QPainter& p, const Ink& k) {
    p.setPen(stroke(k.ink, 1.4 * k.weight));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.0, 2.0, 14.0, 14.0));
}

// Takes a plain colour instead of an Ink, which lets the ring variant pass the main ink and the
// filled variant pass the second colour. It sets its own pen, so it also works straight after
// solid has removed the pen.
void downArrow(QPainter& p, const QColor& ink, double weight) {
    p.setPen(stroke(ink, 1.5 * weight));
    p.drawLine(QPointF(9.0, 5.0), QPointF(9.0, 12.6));
    p.drawLine(QPointF(5.9, 9.6), QPointF(9.0, 12.8));
    p.drawLine(QPointF(12.1, 9.6), QPointF(9.0, 12.8));
}

void arrowDownCircle(QPainter& p, const Ink& k) {
    circleOutline(p, k);
    downArrow(p, k.ink, k.weight);
}

// The arrow is painted over the disc, not cut out of it. It is visible only as far as second
// differs from ink, so the two colours must contrast.
void arrowDownCircleFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    p.drawEllipse(QRectF(1.5, 1.5, 15.0, 15.0));
    downArrow(p, k.second, k.weight);
}

void infoCircle(QPainter& p, const Ink& k) {
    circleOutline(p, k);
    solid(p, k.ink);
    p.drawEllipse(QRectF(8.1, 4.6, 1.8, 1.8));
    p.drawRoundedRect(QRectF(8.2, 7.6, 1.6, 6.0), 0.6, 0.6);
}

// --- arrows and chevrons --------------------------------------------------

void chevronDown(QPainter& p, const Ink& k) {
    outline(p, k, 1.8);
    polyline(p, {{3.5, 6.5}, {9.0, 12.0}, {14.5, 6.5}});
}
void chevronUp(QPainter& p, const Ink& k) {
    outline(p, k, 1.8);
    polyline(p, {{3.5, 11.5}, {9.0, 6.0}, {14.5, 11.5}});
}
// A pop-up button's mark: a small chevron up over one down.
void chevronUpDown(QPainter& p, const Ink& k) {
    outline(p, k, 1.6);
    polyline(p, {{5.5, 7.0}, {9.0, 3.5}, {12.5, 7.0}});
    polyline(p, {{5.5, 11.0}, {9.0, 14.5}, {12.5, 11.0}});
}
void xmark(QPainter& p, const Ink& k) {
    outline(p, k, 1.8);
    p.drawLine(QPointF(4.5, 4.5), QPointF(13.5, 13.5));
    p.drawLine(QPointF(13.5, 4.5), QPointF(4.5, 13.5));
}
// A warning: a filled triangle with the exclamation mark cut out of it.
void warningTriangleFill(QPainter& p, const Ink& k) {
    // Unlike the filled arrow circle, the exclamation mark is a real opening in the triangle. The
    // symbol needs one colour and takes on the background behind it.
    QPainterPath tri;
    tri.moveTo(9.0, 1.8);
    tri.lineTo(17.0, 15.8);
    tri.lineTo(1.0, 15.8);
    tri.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(8.15, 6.0, 1.7, 5.6), 0.8, 0.8);
    mark.addEllipse(QRectF(8.05, 12.3, 1.9, 1.9));
    p.fillPath(tri.subtracted(mark), k.ink);
}
void chevronLeft(QPainter& p, const Ink& k) {
    outline(p, k, 1.8);
    polyline(p, {{11.5, 3.5}, {6.0, 9.0}, {11.5, 14.5}});
}
void chevronRight(QPainter& p, const Ink& k) {
    outline(p, k, 1.8);
    polyline(p, {{6.5, 3.5}, {12.0, 9.0}, {6.5, 14.5}});
}

// Left and right halves mirror each other about x = 9: the triangles end at 7.8 and start again at
// 10.2, leaving a gap of 2.4. flipArrowsVertical draws this same function with the axes swapped,
// so a change here alters both symbols.
void flipArrows(QPainter& p, const Ink& k) {
    // A two-headed horizontal arrow over two right triangles that face each
    // other across a gap: mirror left and right.
    outline(p, k, 1.4);
    p.drawLine(QPointF(2.5, 5.0), QPointF(15.5, 5.0));
    polyline(p, {{5.0, 2.5}, {2.5, 5.0}, {5.0, 7.5}});
    polyline(p, {{13.0, 2.5}, {15.5, 5.0}, {13.0, 7.5}});
    solid(p, k.ink);
    triangle(p, {2.0, 16.0}, {7.8, 16.0}, {7.8, 9.8});
    triangle(p, {10.2, 16.0}, {16.0, 16.0}, {10.2, 9.8});
}

// The arcs run counterclockwise from 20 to 160 and from 200 to 340 degrees, which leaves 40 degree
// gaps at the left and right. Each head sits in the gap where its arc ends and points onwards
// along the ring: down on the left, up on the right.
void arrowCirclePath(QPainter& p, const Ink& k) {
    // Two arcs chasing each other round a circle, each with its head.
    outline(p, k, 1.5);
    const QRectF ring(3.0, 3.0, 12.0, 12.0);
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    solid(p, k.ink);
    triangle(p, {0.8, 8.0}, {5.2, 8.0}, {3.0, 11.0});
    triangle(p, {12.8, 10.0}, {17.2, 10.0}, {15.0, 7.0});
}

// The two curves are open paths, and drawPath would fill the area they enclose if a brush were
// set. They stay plain lines because outline has cleared it.
void shuffle(QPainter& p, const Ink& k) {
    outline(p, k, 1.4);
    QPainterPath a;
    a.moveTo(2.0, 5.0);
    a.cubicTo(8.0, 5.0, 9.0, 13.0, 14.5, 13.0);
    QPainterPath b;
    b.moveTo(2.0, 13.0);
    b.cubicTo(8.0, 13.0, 9.0, 5.0, 14.5, 5.0);
    p.drawPath(a);
    p.drawPath(b);
    polyline(p, {{12.5, 3.0}, {14.8, 5.0}, {12.5, 7.0}});
    polyline(p, {{12.5, 11.0}, {14.8, 13.0}, {12.5, 15.0}});
}

// --- circles --------------------------------------------------------------

void circle(QPainter& p, const Ink& k) {
    circleOutline(p, k);
}

void circleGrid2x2(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    for (double x : {2.5, 10.0}) {
        for (double y : {2.5, 10.0}) p.drawEllipse(QRectF(x, y, 5.5, 5.5));
    }
}

void circleLeftHalfFilled(QPainter& p, const Ink& k) {
    circleOutline(p, k);
    QPainterPath half;
    // The path starts at the top of the ring, which is where an arc at 90 degrees begins, so no
    // stray line is added. The arc sweeps counterclockwise over the left side to the bottom, and
    // closing it draws the straight diameter. arcTo takes whole degrees, unlike drawArc with its
    // sixteenths.
    half.moveTo(9.0, 2.0);
    half.arcTo(QRectF(2.0, 2.0, 14.0, 14.0), 90, 180);
    half.closeSubpath();
    p.fillPath(half, k.ink);
}

void ellipsisCircle(QPainter& p, const Ink& k) {
    circleOutline(p, k);
    solid(p, k.ink);
    // The values are left edges. Adding the radius of 0.8 gives centres at 6, 9 and 12, evenly
    // spread about the middle of the ring.
    for (double x : {5.2, 8.2, 11.2}) p.drawEllipse(QRectF(x, 8.2, 1.6, 1.6));
}

void minusCircle(QPainter& p, const Ink& k) {
    circleOutline(p, k);
    outline(p, k, 1.5);
    p.drawLine(QPointF(5.5, 9.0), QPointF(12.5, 9.0));
}

void playCircle(QPainter& p, const Ink& k) {
    circleOutline(p, k);
    solid(p, k.ink);
    // The corners average to x = (7.2 + 7.2 + 12.6) / 3 = 9, so the triangle's centre of mass sits
    // on the ring's centre. Centring its bounding box instead would shift it to the left.
    triangle(p, {7.2, 5.6}, {12.6, 9.0}, {7.2, 12.4});
}

void clock(QPainter& p, const Ink& k) {
    circleOutline(p, k);
    outline(p, k, 1.4);
    // Both hands are one line that bends at the centre (9, 9), so the round join gives a smooth
    // pivot without a separate dot.
    polyline(p, {{9.0, 4.8}, {9.0, 9.0}, {12.0, 10.8}});
}

void scope(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawEllipse(QRectF(3.0, 3.0, 12.0, 12.0));
    p.drawLine(QPointF(9.0, 1.0), QPointF(9.0, 5.5));
    p.drawLine(QPointF(9.0, 12.5), QPointF(9.0, 17.0));
    p.drawLine(QPointF(1.0, 9.0), QPointF(5.5, 9.0));
    p.drawLine(QPointF(12.5, 9.0), QPointF(17.0, 9.0));
    solid(p, k.ink);
    p.drawEllipse(QRectF(7.8, 7.8, 2.4, 2.4));
}

void speedometer(QPainter& p, const Ink& k) {
    outline(p, k, 1.4);
    // The sweep starts 20 degrees below the right side and covers 220 degrees, ending 20 degrees
    // below the left side. The dial's centre is (9, 10), where the needle starts, and the hub
    // drawn last covers that end of it.
    p.drawArc(QRectF(2.0, 3.0, 14.0, 14.0), -20 * 16, 220 * 16);
    p.drawLine(QPointF(9.0, 10.0), QPointF(12.6, 6.2));
    solid(p, k.ink);
    p.drawEllipse(QRectF(7.6, 8.6, 2.8, 2.8));
}

void sunMax(QPainter& p, const Ink& k) {
    outline(p, k, 1.4);
    p.drawEllipse(QRectF(5.8, 5.8, 6.4, 6.4));
    // Eight rays at 45 degree steps, each from radius 5.3 to 7.4. With the 1.4 pen at regular
    // weight the disc's stroke ends at 3.9 and the ray's round cap begins at 4.6, which keeps a
    // visible gap. The outer cap reaches 8.1, still within the 9 units to the grid's edge.
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        p.drawLine(QPointF(9.0 + 5.3 * std::cos(a), 9.0 + 5.3 * std::sin(a)),
                   QPointF(9.0 + 7.4 * std::cos(a), 9.0 + 7.4 * std::sin(a)));
    }
}

// The crescent is what remains of one disc after a second, offset disc is taken away; the part of
// the second that lies outside the first has no effect. The two letters are four-point lines in a
// thinner pen, placed in the space the cut opens up.
void moonZzz(QPainter& p, const Ink& k) {
    QPainterPath disc;
    disc.addEllipse(QRectF(1.5, 4.0, 12.5, 12.5));
    QPainterPath bite;
    bite.addEllipse(QRectF(5.5, 1.5, 11.0, 11.0));
    p.fillPath(disc.subtracted(bite), k.ink);
    outline(p, k, 1.1);
    polyline(p, {{11.5, 1.5}, {14.0, 1.5}, {11.5, 4.5}, {14.0, 4.5}});
    polyline(p, {{14.5, 6.5}, {16.5, 6.5}, {14.5, 9.0}, {16.5, 9.0}});
}

// --- shapes ---------------------------------------------------------------

void plus(QPainter& p, const Ink& k) {
    outline(p, k, 1.8);
    p.drawLine(QPointF(9.0, 3.0), QPointF(9.0, 15.0));
    p.drawLine(QPointF(3.0, 9.0), QPointF(15.0, 9.0));
}

// --- the light show windows' symbols ---------------------------------------

void trash(QPainter& p, const Ink& k) {
    // A bin with its lid and handle, two ribs on its side.
    outline(p, k, 1.3);
    p.drawLine(QPointF(2.5, 4.5), QPointF(15.5, 4.5));
    polyline(p, {{6.5, 4.5}, {6.5, 2.5}, {11.5, 2.5}, {11.5, 4.5}});
    polyline(p, {{4.0, 4.5}, {5.0, 16.0}, {13.0, 16.0}, {14.0, 4.5}});
    p.drawLine(QPointF(7.5, 7.5), QPointF(7.7, 13.0));
    p.drawLine(QPointF(10.5, 7.5), QPointF(10.3, 13.0));
}

void docOnDoc(QPainter& p, const Ink& k) {
    // Two sheets, the front one over the back one: a copy.
    outline(p, k, 1.3);
    // The back sheet is an open line that stops before it reaches the front one. Nothing hides
    // overlapping strokes here, since the front sheet is not filled, so a complete back sheet
    // would show through it.
    polyline(p, {{4.0, 12.5}, {2.5, 12.5}, {2.5, 1.5}, {10.5, 1.5}, {10.5, 3.0}});
    p.drawRoundedRect(QRectF(6.5, 5.0, 9.0, 11.5), 1.5, 1.5);
}

void docOnClipboard(QPainter& p, const Ink& k) {
    // A clipboard with its clip at the top and a sheet on it.
    outline(p, k, 1.3);
    polyline(p, {{6.0, 3.0}, {3.5, 3.0}, {3.5, 16.5}, {14.5, 16.5}, {14.5, 3.0}, {12.0, 3.0}});
    p.drawRoundedRect(QRectF(6.0, 1.5, 6.0, 3.0), 1.0, 1.0);
    p.drawLine(QPointF(6.5, 8.5), QPointF(11.5, 8.5));
    p.drawLine(QPointF(6.5, 11.5), QPointF(11.5, 11.5));
}

// Ten corners at steps of 36 degrees alternate between an outer radius of 7.8 and an inner one of
// 3.4. Because y grows downwards, the starting angle of -90 degrees is the top: the first point is
// (9, 9.6 - 7.8) = (9, 1.8). The centre is at 9.6 rather than 9 because the lower points reach
// only to about 15.9. The flag changes the paint state, not the shape.
void star(QPainter& p, const Ink& k, bool filled) {
    QPolygonF pts;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 7.8 : 3.4;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        pts << QPointF(9.0 + r * std::cos(a), 9.6 + r * std::sin(a));
    }
    if (filled) {
        solid(p, k.ink);
    } else {
        outline(p, k, 1.3);
    }
    p.drawPolygon(pts);
}

// Returns the shape alone so that the table can stroke it for one symbol and fill it for the
// other. The halves mirror about x = 9, with each x paired with 18 - x, and the last curve ends
// exactly on the starting point, which closes the contour.
QPainterPath heartPath() {
    QPainterPath h;
    h.moveTo(9.0, 15.5);
    h.cubicTo(4.0, 12.0, 1.5, 9.5, 1.5, 6.3);
    h.cubicTo(1.5, 3.8, 3.4, 2.2, 5.5, 2.2);
    h.cubicTo(7.1, 2.2, 8.3, 3.1, 9.0, 4.4);
    h.cubicTo(9.7, 3.1, 10.9, 2.2, 12.5, 2.2);
    h.cubicTo(14.6, 2.2, 16.5, 3.8, 16.5, 6.3);
    h.cubicTo(16.5, 9.5, 14.0, 12.0, 9.0, 15.5);
    return h;
}

// Each side uses the centre c as its control point, which pulls it inwards between two tips that
// lie r away from c. Pen and brush come from the caller, so solid must be called first for a
// filled star.
void sparkle(QPainter& p, QPointF c, double r) {
    // A four-pointed star with concave sides.
    QPainterPath s;
    s.moveTo(c.x(), c.y() - r);
    s.quadTo(c, QPointF(c.x() + r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() + r));
    s.quadTo(c, QPointF(c.x() - r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() - r));
    p.drawPath(s);
}

void sparkles(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    sparkle(p, {7.0, 10.0}, 6.5);
    sparkle(p, {14.0, 4.0}, 3.2);
    sparkle(p, {14.5, 14.0}, 2.4);
}

void wandAndStars(QPainter& p, const Ink& k) {
    outline(p, k, 1.6);
    p.drawLine(QPointF(2.5, 15.5), QPointF(11.0, 7.0));
    solid(p, k.ink);
    sparkle(p, {13.5, 4.5}, 3.4);
    sparkle(p, {6.0, 4.0}, 2.0);
    sparkle(p, {15.0, 11.5}, 2.0);
}

void lockFill(QPainter& p, const Ink& k) {
    outline(p, k, 1.6);
    // The arc is the upper half of an ellipse centred on y = 6, so it ends where the two straight
    // legs begin. The legs run to 8.5 while the body starts at 8, and the body, drawn last, hides
    // their ends.
    p.drawArc(QRectF(5.3, 2.0, 7.4, 8.0), 0, 180 * 16);
    p.drawLine(QPointF(5.3, 6.0), QPointF(5.3, 8.5));
    p.drawLine(QPointF(12.7, 6.0), QPointF(12.7, 8.5));
    solid(p, k.ink);
    p.drawRoundedRect(QRectF(3.5, 8.0, 11.0, 8.5), 1.8, 1.8);
}

void stopFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    p.drawRoundedRect(QRectF(3.5, 3.5, 11.0, 11.0), 2.2, 2.2);
}

void playFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    QPainterPath t;
    t.moveTo(5.0, 2.8);
    t.lineTo(15.0, 9.0);
    t.lineTo(5.0, 15.2);
    t.closeSubpath();
    p.drawPath(t);
}

// A hand with its index finger pointing right: fist, thumb over it, finger.
void handPointRightFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    QPainterPath hand;
    // The three rounded parts overlap. Under the default odd-even rule the shared areas would
    // count as outside and show up as holes; the winding rule fills the union.
    hand.setFillRule(Qt::WindingFill);
    hand.addRoundedRect(QRectF(1.8, 6.2, 8.6, 9.0), 2.6, 2.6);
    hand.addRoundedRect(QRectF(6.5, 6.2, 10.2, 3.1), 1.55, 1.55);
    hand.addRoundedRect(QRectF(4.2, 4.0, 5.6, 3.0), 1.5, 1.5);
    p.drawPath(hand);
    // The curled fingers under the pointing one.
    p.setPen(QPen(k.second, 0.9, Qt::SolidLine, Qt::RoundCap));
    // These lines use a fixed width of 0.9 that ignores the weight, and since the hand itself is a
    // fill, this symbol looks the same at each weight. They can be seen only where second differs
    // from ink.
    p.drawLine(QPointF(7.0, 10.9), QPointF(10.2, 10.9));
    p.drawLine(QPointF(7.0, 13.2), QPointF(10.2, 13.2));
}

// Gives the glass without the base, so lightbulbFill and lightbulbSlash each add their own base
// below it. Closing the path draws the flat lower edge at y = 12, from x 11.7 back to 6.3.
QPainterPath bulbPath() {
    QPainterPath bulb;
    bulb.moveTo(6.3, 12.0);
    bulb.cubicTo(6.0, 10.2, 3.5, 8.8, 3.5, 6.5);
    bulb.cubicTo(3.5, 3.4, 6.0, 1.2, 9.0, 1.2);
    bulb.cubicTo(12.0, 1.2, 14.5, 3.4, 14.5, 6.5);
    bulb.cubicTo(14.5, 8.8, 12.0, 10.2, 11.7, 12.0);
    bulb.closeSubpath();
    return bulb;
}

void lightbulbFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    p.drawPath(bulbPath());
    p.drawRoundedRect(QRectF(6.3, 12.9, 5.4, 1.6), 0.7, 0.7);
    p.drawRoundedRect(QRectF(6.9, 15.2, 4.2, 1.6), 0.7, 0.7);
}

void cpu(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(4.0, 4.0, 10.0, 10.0), 1.6, 1.6);
    p.drawRect(QRectF(7.0, 7.0, 4.0, 4.0));
    // The same value serves as x for the pins above and below and as y for those at the sides, so
    // three values place twelve pins. The pins stop at the body's edges, 4 and 14, and do not
    // enter it.
    for (double t : {6.5, 9.0, 11.5}) {
        p.drawLine(QPointF(t, 1.5), QPointF(t, 4.0));
        p.drawLine(QPointF(t, 14.0), QPointF(t, 16.5));
        p.drawLine(QPointF(1.5, t), QPointF(4.0, t));
        p.drawLine(QPointF(14.0, t), QPointF(16.5, t));
    }
}

void appBadge(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(2.0, 4.0, 12.0, 12.0), 3.0, 3.0);
    solid(p, k.ink);
    p.drawEllipse(QRectF(11.5, 1.0, 5.5, 5.5));
}

void dockRectangle(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(1.5, 3.0, 15.0, 12.0), 2.0, 2.0);
    solid(p, k.ink);
    p.drawRoundedRect(QRectF(4.5, 11.2, 9.0, 2.0), 1.0, 1.0);
}

void sidebarLeft(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(1.5, 3.0, 15.0, 12.0), 2.0, 2.0);
    p.drawLine(QPointF(6.5, 3.0), QPointF(6.5, 15.0));
    outline(p, k, 1.0);
    for (double y : {6.0, 8.2, 10.4}) p.drawLine(QPointF(3.3, y), QPointF(4.8, y));
}

void ellipsis(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    for (double x : {3.4, 7.9, 12.4}) p.drawEllipse(QRectF(x, 8.1, 2.2, 2.2));
}

// An open tray with an arrow going into it (down) or out of it (up).
void squareAndArrow(QPainter& p, const Ink& k, bool up) {
    outline(p, k, 1.3);
    polyline(p, {{6.0, 7.0}, {3.5, 7.0}, {3.5, 16.0}, {14.5, 16.0}, {14.5, 7.0}, {12.0, 7.0}});
    p.drawLine(QPointF(9.0, 1.8), QPointF(9.0, 11.6));
    // The shaft is the same in both cases, and only the end that carries the head changes: its tip
    // is at the shaft's top, 1.8, or at its bottom, 11.6. The table wraps this function in lambdas
    // that fix the flag.
    if (up) {
        polyline(p, {{6.4, 4.4}, {9.0, 1.8}, {11.6, 4.4}});
    } else {
        polyline(p, {{6.4, 9.0}, {9.0, 11.6}, {11.6, 9.0}});
    }
}

// --- the zoned-effect editor ------------------------------------------------

void arrowUturnBackward(QPainter& p, const Ink& k) {
    // A path that leaves to the left, turns down and back, the head at its
    // upper start pointing left.
    outline(p, k, 1.5);
    QPainterPath path;
    path.moveTo(4.0, 6.0);
    path.lineTo(11.0, 6.0);
    path.cubicTo(14.2, 6.0, 15.5, 8.2, 15.5, 10.2);
    path.cubicTo(15.5, 12.4, 14.0, 14.5, 11.0, 14.5);
    path.lineTo(7.5, 14.5);
    p.drawPath(path);
    polyline(p, {{7.0, 2.8}, {3.6, 6.0}, {7.0, 9.2}});
}

void checkmark(QPainter& p, const Ink& k) {
    outline(p, k, 2.0);
    polyline(p, {{3.2, 9.6}, {7.2, 13.6}, {14.8, 4.4}});
}

void eraser(QPainter& p, const Ink& k) {
    // A slanted block with its rubbing end filled, over the line it leaves.
    outline(p, k, 1.3);
    const QPolygonF body(
        QList<QPointF>{{2.5, 11.0}, {9.5, 4.0}, {15.5, 10.0}, {10.5, 15.0}, {6.5, 15.0}});
    p.drawPolygon(body);
    // The two upper corners of the tip lie on the block's own slanted edges: (6, 7.5) is 3.5 along
    // from (2.5, 11), and (12, 13.5) is 3.5 along from (15.5, 10). If the block changes, these
    // must move with it. fillPath brings its own brush and leaves the pen alone, so the line below
    // still has the outline pen.
    QPainterPath tip;
    tip.moveTo(2.5, 11.0);
    tip.lineTo(6.0, 7.5);
    tip.lineTo(12.0, 13.5);
    tip.lineTo(10.5, 15.0);
    tip.lineTo(6.5, 15.0);
    tip.closeSubpath();
    p.fillPath(tip, k.ink);
    p.drawLine(QPointF(10.5, 15.5), QPointF(16.0, 15.5));
}

void rectangleStack(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(2.0, 7.0, 14.0, 9.0), 1.8, 1.8);
    p.drawLine(QPointF(3.5, 4.6), QPointF(14.5, 4.6));
    p.drawLine(QPointF(5.0, 2.2), QPointF(13.0, 2.2));
}

void squareGrid3x2(QPainter& p, const Ink& k) {
    outline(p, k, 1.1);
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 2; ++row) {
            // Squares of 4 units at a pitch of 5.3 leave gaps of 1.3. The columns span 1.5 to 16.1
            // and the rows 4 to 13.3, which fits the box narrowY that the table gives this symbol.
            p.drawRoundedRect(QRectF(1.5 + col * 5.3, 4.0 + row * 5.3, 4.0, 4.0), 0.8, 0.8);
        }
    }
}

void squareStack3dUp(QPainter& p, const Ink& k) {
    // Three flat layers seen from above, the top one whole.
    outline(p, k, 1.3);
    QPolygonF top;
    top << QPointF(9.0, 1.8) << QPointF(16.0, 5.4) << QPointF(9.0, 9.0) << QPointF(2.0, 5.4);
    p.drawPolygon(top);
    // The lower layers show just their front edges, which are the top layer's front edges moved
    // down by 3.6 each time: the left corner goes from 5.4 to 9 and then to 12.6. No layer hides
    // another, so complete diamonds would cross.
    polyline(p, {{2.0, 9.0}, {9.0, 12.6}, {16.0, 9.0}});
    polyline(p, {{2.0, 12.6}, {9.0, 16.2}, {16.0, 12.6}});
}

void listBullet(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    for (double y : {4.0, 9.0, 14.0}) p.drawEllipse(QRectF(1.8, y - 1.1, 2.2, 2.2));
    outline(p, k, 1.4);
    for (double y : {4.0, 9.0, 14.0}) p.drawLine(QPointF(6.5, y), QPointF(16.0, y));
}

void magnifyingglass(QPainter& p, const Ink& k) {
    outline(p, k, 1.6);
    p.drawEllipse(QRectF(2.0, 2.0, 10.0, 10.0));
    // The lens has its centre at (7, 7) and a radius of 5, so its rim crosses the diagonal at
    // about 10.5. The handle starts at 10.6, just touching the ring without entering the lens.
    p.drawLine(QPointF(10.6, 10.6), QPointF(15.8, 15.8));
}

void gamecontroller(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    QPainterPath body;
    body.moveTo(5.0, 4.5);
    body.lineTo(13.0, 4.5);
    body.cubicTo(15.5, 4.5, 16.6, 8.0, 16.8, 11.5);
    body.cubicTo(17.0, 14.5, 14.5, 15.0, 13.0, 12.8);
    body.lineTo(12.0, 11.5);
    body.lineTo(6.0, 11.5);
    body.lineTo(5.0, 12.8);
    body.cubicTo(3.5, 15.0, 1.0, 14.5, 1.2, 11.5);
    body.cubicTo(1.4, 8.0, 2.5, 4.5, 5.0, 4.5);
    p.drawPath(body);
    outline(p, k, 1.1);
    p.drawLine(QPointF(5.2, 6.8), QPointF(5.2, 9.6));
    p.drawLine(QPointF(3.8, 8.2), QPointF(6.6, 8.2));
    solid(p, k.ink);
    p.drawEllipse(QRectF(11.8, 6.4, 1.6, 1.6));
    p.drawEllipse(QRectF(13.4, 8.2, 1.6, 1.6));
}

void musicNote(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    p.drawEllipse(QRectF(3.5, 11.5, 5.5, 4.5));
    outline(p, k, 1.5);
    p.drawLine(QPointF(8.4, 13.5), QPointF(8.4, 2.5));
    QPainterPath flag;
    flag.moveTo(8.4, 2.5);
    flag.cubicTo(11.0, 3.5, 14.0, 4.5, 13.5, 8.0);
    p.drawPath(flag);
}

void musicNoteList(QPainter& p, const Ink& k) {
    outline(p, k, 1.4);
    for (double y : {3.0, 7.0}) p.drawLine(QPointF(1.5, y), QPointF(9.5, y));
    p.drawLine(QPointF(1.5, 11.0), QPointF(6.5, 11.0));
    p.drawLine(QPointF(14.4, 13.8), QPointF(14.4, 3.0));
    p.drawLine(QPointF(14.4, 3.0), QPointF(17.0, 4.2));
    solid(p, k.ink);
    p.drawEllipse(QRectF(9.8, 12.0, 5.2, 4.2));
}

void paintpalette(QPainter& p, const Ink& k) {
    QPainterPath board;
    board.moveTo(9.0, 1.8);
    board.cubicTo(13.5, 1.8, 16.6, 4.8, 16.6, 8.6);
    board.cubicTo(16.6, 11.2, 14.8, 12.2, 13.0, 11.8);
    board.cubicTo(11.2, 11.4, 10.2, 12.8, 11.0, 14.2);
    board.cubicTo(11.8, 15.8, 10.6, 16.6, 9.0, 16.6);
    board.cubicTo(4.6, 16.6, 1.4, 13.2, 1.4, 9.2);
    board.cubicTo(1.4, 5.0, 4.6, 1.8, 9.0, 1.8);
    QPainterPath holes;
    holes.addEllipse(QRectF(4.2, 8.0, 2.6, 2.6));
    holes.addEllipse(QRectF(5.6, 4.4, 2.6, 2.6));
    holes.addEllipse(QRectF(9.6, 4.0, 2.6, 2.6));
    holes.addEllipse(QRectF(12.6, 6.6, 2.6, 2.6));
    p.fillPath(board.subtracted(holes), k.ink);
}

// Draws the frame, hills and sun relative to r, so that photo and photoOnRectangle can share it at
// different sizes. For r at (1.5, 3) and 15 by 12, the first peak is at (1.5 + 5.7, 3 + 5.4) =
// (7.2, 8.4). The corner radius, the sun's radius and the 1.5 inset of the hills are fixed and do
// not shrink with r. It sets its own pen and brush.
void photoFrame(QPainter& p, const Ink& k, const QRectF& r) {
    outline(p, k, 1.3);
    p.drawRoundedRect(r, 2.0, 2.0);
    solid(p, k.ink);
    QPainterPath hills;
    hills.moveTo(r.left() + 1.5, r.bottom() - 1.5);
    hills.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.45);
    hills.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
    hills.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.58);
    hills.lineTo(r.right() - 1.5, r.bottom() - 1.5);
    hills.closeSubpath();
    p.drawPath(hills);
    p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.3), 1.3, 1.3);
}

void photo(QPainter& p, const Ink& k) {
    photoFrame(p, k, QRectF(1.5, 3.0, 15.0, 12.0));
}

void photoOnRectangle(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    // Only the top and right edges of the rear picture are drawn, the ones that stay clear of the
    // front frame, because the front frame is not filled and would not hide the rest.
    polyline(p, {{4.0, 3.0}, {16.5, 3.0}, {16.5, 12.5}});
    photoFrame(p, k, QRectF(1.5, 5.5, 12.5, 10.5));
}

void sliderHorizontal3(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    const double ys[] = {4.0, 9.0, 14.0};
    const double knobs[] = {11.5, 5.5, 9.5};
    // The two arrays are read in step, so knob i sits on track i. The tracks are drawn in a pass
    // of their own because the knobs need the fill state and must lie on top.
    for (int i = 0; i < 3; ++i) {
        p.drawLine(QPointF(1.5, ys[i]), QPointF(16.5, ys[i]));
    }
    solid(p, k.ink);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(knobs[i], ys[i]), 2.0, 2.0);
}

void sliderBelowRectangle(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(2.0, 1.5, 14.0, 8.5), 1.8, 1.8);
    p.drawLine(QPointF(1.5, 14.0), QPointF(16.5, 14.0));
    solid(p, k.ink);
    p.drawEllipse(QPointF(7.0, 14.0), 2.2, 2.2);
}

void lightStrip2(QPainter& p, const Ink& k) {
    // Two strips of lamps.
    outline(p, k, 1.2);
    for (double y : {3.0, 10.5}) p.drawRoundedRect(QRectF(1.5, y, 15.0, 4.5), 2.2, 2.2);
    solid(p, k.ink);
    // The lamp rows are the middles of the strips above: 3 + 2.25 and 10.5 + 2.25. Moving a strip
    // means changing its row here as well.
    for (double y : {5.25, 12.75}) {
        for (double x : {4.5, 9.0, 13.5}) p.drawEllipse(QPointF(x, y), 1.0, 1.0);
    }
}

void waveform(QPainter& p, const Ink& k) {
    outline(p, k, 1.5);
    const double heights[] = {3.0, 7.0, 12.0, 6.0, 10.0, 4.0};
    for (int i = 0; i < 6; ++i) {
        const double x = 2.5 + i * 2.6;
        // Each bar is centred on y = 9, with half its height above and half below. The tallest, 12
        // units, runs from 3 to 15, and the last bar stands at x = 2.5 + 5 * 2.6 = 15.5.
        p.drawLine(QPointF(x, 9.0 - heights[i] / 2), QPointF(x, 9.0 + heights[i] / 2));
    }
}

void waveformEcg(QPainter& p, const Ink& k) {
    outline(p, k, 1.4);
    polyline(p, {{1.0, 9.5},
                 {4.5, 9.5},
                 {6.0, 6.5},
                 {7.5, 14.5},
                 {9.5, 2.5},
                 {11.5, 12.0},
                 {13.0, 9.5},
                 {17.0, 9.5}});
}

// --- the on-screen HUD's symbols -----------------------------------------

void flipArrowsVertical(QPainter& p, const Ink& k) {
    // The horizontal flip mark turned over its diagonal: the arrow stands
    // on the left, the two triangles face each other across a gap on the
    // right.
    p.save();
    // This matrix swaps x and y, so the arrow's right end (15.5, 5) lands at (5, 15.5). Passing
    // true combines it with the transform already on the painter; replacing that transform would
    // lose the position and scale set by pixmap or paint.
    p.setTransform(QTransform(0, 1, 1, 0, 0, 0), true);
    flipArrows(p, k);
    p.restore();
}

void backwardFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    triangle(p, {1.0, 9.0}, {9.0, 3.5}, {9.0, 14.5});
    // The second triangle's tip at 8.5 reaches slightly into the first, which ends at 9, so the
    // two read as one joined mark.
    triangle(p, {8.5, 9.0}, {16.5, 3.5}, {16.5, 14.5});
}

void pauseFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    p.drawRoundedRect(QRectF(4.0, 3.0, 3.6, 12.0), 1.0, 1.0);
    p.drawRoundedRect(QRectF(10.4, 3.0, 3.6, 12.0), 1.0, 1.0);
}

void sunMin(QPainter& p, const Ink& k) {
    // A small disc with short rays, beside the larger open sun.
    solid(p, k.ink);
    p.drawEllipse(QRectF(6.3, 6.3, 5.4, 5.4));
    outline(p, k, 1.3);
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        p.drawLine(QPointF(9.0 + 4.6 * std::cos(a), 9.0 + 4.6 * std::sin(a)),
                   QPointF(9.0 + 6.0 * std::cos(a), 9.0 + 6.0 * std::sin(a)));
    }
}

// Shared by the stroked and the filled symbol. The last curve returns to the starting tip, so the
// contour is closed without a closing call.
QPainterPath dropPath() {
    QPainterPath d;
    d.moveTo(9.0, 1.5);
    d.cubicTo(11.5, 5.5, 14.5, 8.5, 14.5, 11.3);
    d.cubicTo(14.5, 14.4, 12.0, 16.5, 9.0, 16.5);
    d.cubicTo(6.0, 16.5, 3.5, 14.4, 3.5, 11.3);
    d.cubicTo(3.5, 8.5, 6.5, 5.5, 9.0, 1.5);
    return d;
}

void drop(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawPath(dropPath());
}

void dropFill(QPainter& p, const Ink& k) {
    p.fillPath(dropPath(), k.ink);
}

void tortoise(QPainter& p, const Ink& k) {
    // A domed shell on short legs, the head out in front.
    QPainterPath shell;
    shell.moveTo(1.5, 11.5);
    // One curve makes the dome, and closing the path gives the flat underside at y = 11.5. The
    // legs below start at 11, a little inside the shell, so no seam shows between them.
    shell.cubicTo(2.0, 5.0, 12.0, 5.0, 12.5, 11.5);
    shell.closeSubpath();
    p.fillPath(shell, k.ink);
    solid(p, k.ink);
    p.drawEllipse(QRectF(12.8, 7.6, 4.2, 3.6));
    for (double x : {2.8, 9.2}) p.drawRoundedRect(QRectF(x, 11.0, 2.2, 3.6), 0.9, 0.9);
}

void hare(QPainter& p, const Ink& k) {
    // A crouching body with a round tail, the head up and two long ears.
    solid(p, k.ink);
    p.drawEllipse(QRectF(2.5, 8.0, 10.0, 7.0));
    p.drawEllipse(QRectF(0.8, 9.2, 2.8, 2.8));
    p.drawEllipse(QRectF(10.8, 6.0, 5.4, 4.6));
    QPainterPath ears;
    ears.addEllipse(QRectF(11.2, 0.8, 1.9, 6.4));
    ears.addEllipse(QRectF(13.6, 1.4, 1.9, 6.0));
    p.fillPath(ears, k.ink);
    p.drawRoundedRect(QRectF(10.0, 14.0, 4.5, 1.8), 0.9, 0.9);
}

void lightbulbSlash(QPainter& p, const Ink& k) {
    // The bulb's outline, struck through.
    outline(p, k, 1.3);
    p.drawPath(bulbPath());
    p.drawLine(QPointF(6.8, 14.6), QPointF(11.2, 14.6));
    p.drawLine(QPointF(7.4, 16.6), QPointF(10.6, 16.6));
    outline(p, k, 1.5);
    p.drawLine(QPointF(2.0, 2.0), QPointF(16.0, 16.0));
}

void questionmark(QPainter& p, const Ink& k) {
    outline(p, k, 1.9);
    QPainterPath q;
    q.moveTo(5.0, 5.6);
    q.cubicTo(5.0, 2.0, 13.0, 1.6, 13.0, 5.8);
    q.cubicTo(13.0, 8.6, 9.0, 8.8, 9.0, 11.8);
    p.drawPath(q);
    solid(p, k.ink);
    // The dot's centre is 7.8 + 1.2 = 9, directly under the point where the hook ends at (9,
    // 11.8).
    p.drawEllipse(QRectF(7.8, 14.2, 2.4, 2.4));
}

// The body repeats the contour used by gamecontroller number for number. The two are separate
// copies, so a change of shape has to be made in both if the outlined and the filled symbol are to
// match.
void gamecontrollerFill(QPainter& p, const Ink& k) {
    QPainterPath body;
    body.moveTo(5.0, 4.5);
    body.lineTo(13.0, 4.5);
    body.cubicTo(15.5, 4.5, 16.6, 8.0, 16.8, 11.5);
    body.cubicTo(17.0, 14.5, 14.5, 15.0, 13.0, 12.8);
    body.lineTo(12.0, 11.5);
    body.lineTo(6.0, 11.5);
    body.lineTo(5.0, 12.8);
    body.cubicTo(3.5, 15.0, 1.0, 14.5, 1.2, 11.5);
    body.cubicTo(1.4, 8.0, 2.5, 4.5, 5.0, 4.5);
    // The cross and the buttons show through.
    QPainterPath holes;
    holes.addRect(QRectF(4.6, 6.6, 1.2, 3.4));
    holes.addRect(QRectF(3.5, 7.7, 3.4, 1.2));
    holes.addEllipse(QRectF(11.8, 6.4, 1.6, 1.6));
    holes.addEllipse(QRectF(13.4, 8.2, 1.6, 1.6));
    p.fillPath(body.subtracted(holes), k.ink);
}

void macwindow(QPainter& p, const Ink& k) {
    outline(p, k, 1.3);
    p.drawRoundedRect(QRectF(1.5, 2.5, 15.0, 13.0), 2.2, 2.2);
    p.drawLine(QPointF(1.5, 6.3), QPointF(16.5, 6.3));
    solid(p, k.ink);
    for (double x : {3.4, 5.5, 7.6}) p.drawEllipse(QRectF(x, 3.7, 1.4, 1.4));
}

void repeatArrows(QPainter& p, const Ink& k) {
    // Two arrows going round one loop: along the top to the right, along
    // the bottom to the left.
    outline(p, k, 1.5);
    QPainterPath top;
    top.moveTo(2.5, 9.5);
    top.lineTo(2.5, 7.0);
    top.quadTo(2.5, 5.0, 4.5, 5.0);
    top.lineTo(14.5, 5.0);
    p.drawPath(top);
    polyline(p, {{12.3, 2.8}, {14.6, 5.0}, {12.3, 7.2}});
    // The lower arrow is the upper one turned by half a circle about (9, 9): each point (x, y)
    // becomes (18 - x, 18 - y), so (2.5, 9.5) turns into (15.5, 8.5). Keep that relation when
    // moving either one.
    QPainterPath bottom;
    bottom.moveTo(15.5, 8.5);
    bottom.lineTo(15.5, 11.0);
    bottom.quadTo(15.5, 13.0, 13.5, 13.0);
    bottom.lineTo(3.5, 13.0);
    p.drawPath(bottom);
    polyline(p, {{5.7, 10.8}, {3.4, 13.0}, {5.7, 15.2}});
}

// These are the same four corners that squareStack3dUp spells out for its top layer, so the filled
// symbol lines up with the outlined one only while both lists agree.
QPolygonF stackTop() {
    QPolygonF top;
    top << QPointF(9.0, 1.8) << QPointF(16.0, 5.4) << QPointF(9.0, 9.0) << QPointF(2.0, 5.4);
    return top;
}

void squareStack3dUpFill(QPainter& p, const Ink& k) {
    solid(p, k.ink);
    p.drawPolygon(stackTop());
    outline(p, k, 1.3);
    polyline(p, {{2.0, 9.0}, {9.0, 12.6}, {16.0, 9.0}});
    polyline(p, {{2.0, 12.6}, {9.0, 16.2}, {16.0, 12.6}});
}

void squareStack3dUpSlash(QPainter& p, const Ink& k) {
    // Reuses the complete outlined symbol and strikes it through. The slash comes last with a
    // slightly wider pen, so it lies over all three layers.
    squareStack3dUp(p, k);
    outline(p, k, 1.5);
    p.drawLine(QPointF(2.0, 1.5), QPointF(16.0, 16.5));
}

void paintpaletteFill(QPainter& p, const Ink& k) {
    // The palette with a brush laid across it.
    paintpalette(p, k);
    outline(p, k, 1.8);
    p.drawLine(QPointF(10.5, 16.8), QPointF(16.8, 10.5));
    solid(p, k.ink);
    p.drawEllipse(QRectF(8.6, 15.0, 3.4, 3.0));
}

// The map is built on the first call and kept until the program ends; C++ guarantees that this
// initialisation runs once even with several threads. Nothing changes it afterwards, so references
// and iterators into it stay valid. If a name were listed twice, the map would keep the first row
// and silently drop the second.
const std::map<QString, Entry>& table() {
    static const std::map<QString, Entry> t = [] {
        // Boxes for symbols that leave a margin on two sides: narrowX drops 2.5 units at the left
        // and right, narrowY the same at the top and bottom. At 14 points such a symbol takes up
        // 13 by 18 or 18 by 13, so text beside it sits closer than with the full grid.
        auto narrowX = QRectF(2.5, 0, 13.0, kGrid);
        auto narrowY = QRectF(0, 2.5, kGrid, 13.0);
        std::map<QString, Entry> m = {
            {QStringLiteral("keyboard.fill"), {keyboardFill}},
            {QStringLiteral("keyboard"), {keyboard}},
            {QStringLiteral("computermouse.fill"), {mouseFill}},
            {QStringLiteral("computermouse"), {mouse}},
            {QStringLiteral("arrow.clockwise"), {arrowClockwise}},
            {QStringLiteral("arrow.counterclockwise"), {arrowCounterclockwise}},
            {QStringLiteral("power"), {power}},
            {QStringLiteral("arrow.down.circle"), {arrowDownCircle}},
            {QStringLiteral("arrow.down.circle.fill"), {arrowDownCircleFill}},
            {QStringLiteral("info.circle"), {infoCircle}},
            {QStringLiteral("chevron.down"), {chevronDown, QRectF(2.5, 5.0, 13.0, 8.5)}},
            {QStringLiteral("chevron.up"), {chevronUp, QRectF(2.5, 4.5, 13.0, 8.5)}},
            {QStringLiteral("chevron.left"), {chevronLeft, QRectF(4.5, 2.5, 8.5, 13.0)}},
            {QStringLiteral("chevron.up.chevron.down"),
             {chevronUpDown, QRectF(4.5, 2.5, 9.0, 13.0)}},
            {QStringLiteral("xmark"), {xmark}},
            {QStringLiteral("exclamationmark.triangle.fill"), {warningTriangleFill}},
            {QStringLiteral("chevron.right"), {chevronRight, QRectF(5.0, 2.5, 8.5, 13.0)}},
            {QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"),
             {flipArrows}},
            {QStringLiteral("arrow.triangle.2.circlepath"), {arrowCirclePath}},
            {QStringLiteral("shuffle"), {shuffle, narrowY}},
            {QStringLiteral("circle"), {circle}},
            {QStringLiteral("circle.grid.2x2"), {circleGrid2x2}},
            {QStringLiteral("circle.lefthalf.filled"), {circleLeftHalfFilled}},
            {QStringLiteral("ellipsis.circle"), {ellipsisCircle}},
            {QStringLiteral("ellipsis"), {ellipsis, narrowY}},
            {QStringLiteral("square.and.arrow.down"),
             {[](QPainter& p, const Ink& k) { squareAndArrow(p, k, false); }}},
            {QStringLiteral("square.and.arrow.up"),
             {[](QPainter& p, const Ink& k) { squareAndArrow(p, k, true); }}},
            {QStringLiteral("minus.circle"), {minusCircle}},
            {QStringLiteral("play.circle"), {playCircle}},
            {QStringLiteral("clock"), {clock}},
            {QStringLiteral("scope"), {scope}},
            {QStringLiteral("speedometer"), {speedometer}},
            {QStringLiteral("sun.max"), {sunMax}},
            {QStringLiteral("moon.zzz"), {moonZzz}},
            {QStringLiteral("plus"), {plus}},
            {QStringLiteral("arrow.uturn.backward"), {arrowUturnBackward}},
            {QStringLiteral("checkmark"), {checkmark}},
            {QStringLiteral("trash"), {trash, narrowX}},
            {QStringLiteral("eraser"), {eraser}},
            {QStringLiteral("star"), {[](QPainter& p, const Ink& k) { star(p, k, false); }}},
            {QStringLiteral("star.fill"), {[](QPainter& p, const Ink& k) { star(p, k, true); }}},
            {QStringLiteral("heart"), {[](QPainter& p, const Ink& k) {
                 outline(p, k, 1.3);
                 p.drawPath(heartPath());
             }}},
            {QStringLiteral("heart.fill"),
             {[](QPainter& p, const Ink& k) { p.fillPath(heartPath(), k.ink); }}},
            {QStringLiteral("sparkles"), {sparkles}},
            {QStringLiteral("wand.and.stars"), {wandAndStars}},
            {QStringLiteral("lock.fill"), {lockFill, narrowX}},
            {QStringLiteral("stop.fill"), {stopFill}},
            {QStringLiteral("play.fill"), {playFill, narrowX}},
            {QStringLiteral("lightbulb.fill"), {lightbulbFill, narrowX}},
            {QStringLiteral("hand.point.right.fill"), {handPointRightFill}},
            {QStringLiteral("cpu"), {cpu}},
            {QStringLiteral("app.badge"), {appBadge}},
            {QStringLiteral("dock.rectangle"), {dockRectangle, narrowY}},
            {QStringLiteral("sidebar.left"), {sidebarLeft, narrowY}},
            {QStringLiteral("rectangle.stack"), {rectangleStack}},
            {QStringLiteral("square.grid.3x2"), {squareGrid3x2, narrowY}},
            {QStringLiteral("square.stack.3d.up"), {squareStack3dUp}},
            {QStringLiteral("list.bullet"), {listBullet}},
            {QStringLiteral("magnifyingglass"), {magnifyingglass}},
            {QStringLiteral("gamecontroller"), {gamecontroller, narrowY}},
            {QStringLiteral("music.note"), {musicNote}},
            {QStringLiteral("music.note.list"), {musicNoteList}},
            {QStringLiteral("paintpalette"), {paintpalette}},
            {QStringLiteral("photo"), {photo, narrowY}},
            {QStringLiteral("photo.on.rectangle"), {photoOnRectangle}},
            {QStringLiteral("slider.horizontal.3"), {sliderHorizontal3}},
            {QStringLiteral("slider.horizontal.below.rectangle"), {sliderBelowRectangle}},
            {QStringLiteral("light.strip.2"), {lightStrip2, narrowY}},
            {QStringLiteral("waveform"), {waveform}},
            {QStringLiteral("waveform.path.ecg"), {waveformEcg}},
            {QStringLiteral("arrow.up.and.down.righttriangle.up.righttriangle.down"),
             {flipArrowsVertical}},
            {QStringLiteral("backward.fill"), {backwardFill, narrowY}},
            {QStringLiteral("pause.fill"), {pauseFill, narrowX}},
            {QStringLiteral("sun.min"), {sunMin}},
            {QStringLiteral("drop"), {drop, narrowX}},
            {QStringLiteral("drop.fill"), {dropFill, narrowX}},
            {QStringLiteral("tortoise"), {tortoise, narrowY}},
            {QStringLiteral("hare"), {hare}},
            {QStringLiteral("lightbulb.slash"), {lightbulbSlash}},
            {QStringLiteral("questionmark"), {questionmark, narrowX}},
            {QStringLiteral("gamecontroller.fill"), {gamecontrollerFill, narrowY}},
            {QStringLiteral("macwindow"), {macwindow}},
            {QStringLiteral("repeat"), {repeatArrows, narrowY}},
            {QStringLiteral("square.stack.3d.up.fill"), {squareStack3dUpFill}},
            {QStringLiteral("square.stack.3d.up.slash"), {squareStack3dUpSlash}},
            {QStringLiteral("paintpalette.fill"), {paintpaletteFill}},
            {QStringLiteral("doc.on.doc"), {docOnDoc}},
            {QStringLiteral("doc.on.clipboard"), {docOnClipboard}},
        };
        return m;
    }();
    return t;
}

// Factor for stroke widths: the default 1.5 stroke becomes 1.725 at Semibold and 1.95 at Bold. The
// return after the switch covers a value outside the listed enumerators, which then counts as
// Regular.
double weightFactor(Weight w) {
    switch (w) {
        case Weight::Regular:
            return 1.0;
        case Weight::Semibold:
            return 1.15;
        case Weight::Bold:
            return 1.3;
    }
    return 1.0;
}

}  // namespace

// The name must match a table key exactly, including case. The drawing functions do their own
// lookup, so calling this first is not required.
bool known(const QString& name) {
    return table().count(name) > 0;
}

// Returns copies of the keys in the map's ascending order, not in the order in which the table
// lists them.
std::vector<QString> names() {
    std::vector<QString> out;
    for (const auto& [name, entry] : table()) out.push_back(name);
    return out;
}

// Renders the whole grid into a square of px by px pixels and ignores the Entry box, so symbols of
// different shapes keep a common size and alignment. Strokes have the regular weight. An unknown
// name or a px of zero or less gives a null pixmap.
QPixmap pixmap(const QString& name, int px, const QColor& ink, const QColor& second) {
    auto it = table().find(name);
    if (it == table().end() || px <= 0) return QPixmap();
    QPixmap pm(px, px);
    // A new pixmap has undefined contents, so it must be cleared before anything is painted. The
    // areas the symbol does not cover then stay transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps grid units to pixels: at px = 36 the factor is 2, and a 1.5 stroke becomes 3 pixels
    // wide. kGrid is a double, so sizes that are not multiples of 18 keep their fraction.
    p.scale(px / kGrid, px / kGrid);
    it->second.draw(p, Ink{ink, second, 1.0});
    return pm;
}

QIcon icon(const QString& name, const QColor& ink, const QColor& second) {
    QIcon icon;
    if (!known(name)) return icon;
    // Each size is drawn afresh from the vector shapes instead of being scaled from one picture,
    // so Qt can pick a sharp pixmap for common sizes. An unknown name has already returned an
    // empty icon.
    for (int px : {16, 18, 22, 24, 32, 36, 48}) icon.addPixmap(pixmap(name, px, ink, second));
    return icon;
}

// The space paint covers for the same name and point size, for use in layout. The box for
// chevron.down is 13 by 8.5, so it measures that at 14 points and 26 by 17 at 28 points.
QSizeF size(const QString& name, double pointSize) {
    auto it = table().find(name);
    // Writing the test as !(pointSize > 0) also rejects NaN, which pointSize <= 0 would let
    // through. The default QSizeF counts as empty, and image relies on that to detect failure.
    if (it == table().end() || !(pointSize > 0)) return QSizeF();
    return it->second.box.size() * (pointSize / kPointsPerGrid);
}

// Draws the symbol so that its box, not the full grid, starts at topLeft in the painter's current
// coordinates. Its extent is what size returns. An unknown name or an unusable point size leaves
// the painter untouched.
void paint(QPainter& p, const QString& name, const QPointF& topLeft, double pointSize,
           const QColor& ink, Weight weight, const QColor& second) {
    auto it = table().find(name);
    if (it == table().end() || !(pointSize > 0)) return;
    const double scale = pointSize / kPointsPerGrid;
    // The drawing functions leave their own pen and brush behind, and the transform and
    // antialiasing are changed here too. Saving and restoring hands the painter back to the caller
    // as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(topLeft);
    p.scale(scale, scale);
    // Transforms apply to points in reverse order of these calls: first the box corner moves to
    // the origin, then the scale, then the shift to topLeft. For chevron.down at 28 points and
    // topLeft (100, 50), the tip (9, 12) becomes (6.5, 7), then (13, 14), then (113, 64). Another
    // order would scale the position or misplace the box.
    p.translate(-it->second.box.topLeft());
    it->second.draw(p, Ink{ink, second, weightFactor(weight)});
    p.restore();
}

// Renders a symbol into an image cropped to its box. A name that is not in the table, a point size
// that is not positive or a dpr that is not positive gives a null image.
QImage image(const QString& name, double pointSize, qreal dpr, Weight weight, const QColor& ink) {
    const QSizeF s = size(name, pointSize);
    if (s.isEmpty() || !(dpr > 0)) return QImage();
    // Rounding up keeps a partly covered last column or row. A box of 13 by 8.5 at a ratio of 1.5
    // needs 19.5 by 12.75 pixels and gets 20 by 13.
    QImage img(QSize(int(std::ceil(s.width() * dpr)), int(std::ceil(s.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is opened. The painter then works in logical units and
    // applies the ratio itself, which is why paint gets the plain point size; multiplying by dpr
    // there as well would enlarge the symbol twice.
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paint(p, name, QPointF(0, 0), pointSize, ink, weight);
    p.end();
    return img;
}

}  // namespace Symbols

// Recolours the source while keeping its transparency. An opaque tint replaces the colour
// completely, so just the shape survives, while a translucent one blends with the original
// colours. A null source gives a null image.
QImage tintImage(const QImage& source, const QColor& tint) {
    if (source.isNull()) return QImage();
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    // size() counts device pixels, so the ratio has to be copied for the drawing below to line up
    // with the source and for the result to appear at the same logical size.
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(QPointF(0, 0), source);
    // SourceAtop puts the tint only where the image already has coverage and keeps the existing
    // alpha. The source must therefore be drawn before the mode changes: on an empty image the
    // fill would leave nothing.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter uses logical units, so the rectangle does too: a source of 200 by 100 pixels
    // with a ratio of 2 is covered by a rectangle of 100 by 50.
    p.fillRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), tint);
    p.end();
    return out;
}

// Converts to an image, uses the overload above and converts back, so both give the same colours.
// The null check avoids pointless conversions and returns a null pixmap directly.
QPixmap tintImage(const QPixmap& source, const QColor& tint) {
    if (source.isNull()) return QPixmap();
    return QPixmap::fromImage(tintImage(source.toImage(), tint));
}

}  // namespace ovik
