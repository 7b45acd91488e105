/*
 * Draws three palette previews: a smooth gradient, a strip of flat colours and a box with a
 * symbol, title and note. Setters store their data for the next paint, and the hex texts are
 * parsed anew each time, through parseHex into HSV stops for the gradient and through
 * swatchColors() for the strip. The strip reports clicks only while it has a label, the box only
 * while it has a callback, and both do so when the left button is released inside.
 */
#include "ui/swatches.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "effects/color_routines.h"
#include "ui/symbols.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr int kStripes = 48;

QColor fromRgb(const Rgb& c) {
    return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                            float(std::clamp(c.b, 0.0, 1.0)));
}

// A widget that took the press also gets the release after the pointer has left it, so a release
// alone does not prove a click.
bool inside(const QWidget* w, const QMouseEvent* e) {
    return w->rect().contains(e->position().toPoint());
}

}  // namespace

std::vector<QColor> swatchColors(const std::vector<std::string>& hexes) {
    std::vector<QColor> out;
    for (const std::string& h : hexes) {
        if (h.empty()) continue;
        // The first character goes whatever it is (normally the "#").
        const QString rest = QString::fromStdString(h).mid(1);
        if (rest.isEmpty()) continue;
        bool ok = false;
        const qulonglong v = rest.toULongLong(&ok, 16);
        if (!ok) continue;
        // Only the low 24 bits count, so "#80FF0000" gives FF0000 and a leading alpha pair has no
        // effect.
        out.push_back(Theme::hex(uint32_t(v & 0xFFFFFF)));
    }
    return out;
}

// --- GradBar ----------------------------------------------------------------

GradBar::GradBar(QWidget* parent) : QWidget(parent) {}

void GradBar::setHexes(std::vector<std::string> hexes) {
    if (hexes == hexes_) return;
    hexes_ = std::move(hexes);
    update();
}

void GradBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    p.setClipPath(clip);
    Stops stops;
    for (const std::string& h : hexes_) {
        if (auto c = parseHex(h)) stops.push_back(toHsv(*c));
    }
    if (stops.size() < 2) return;
    // Stripes side by side, each a little wider than its step so no seam
    // shows between them.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double sw = double(width()) / kStripes;
    for (int i = 0; i < kStripes; ++i) {
        // Sampled at the middle of the stripe: the first of 48 at about 0.01, the last at about
        // 0.99. At a width of 96 a step is 2, so stripe 1 fills 2 to 4.5 and stripe 2 then covers
        // the extra half, which is why they go left to right.
        const Rgb c = lineGrad(stops, (i + 0.5) / kStripes);
        p.fillRect(QRectF(i * sw, 0, sw + 0.5, height()), fromRgb(c));
    }
}

// --- SwatchView -------------------------------------------------------------

SwatchView::SwatchView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SwatchView::setHexes(std::vector<std::string> hexes) {
    hexes_ = std::move(hexes);
    update();
}

void SwatchView::setLabel(std::optional<QString> label) {
    label_ = std::move(label);
    // The hand cursor follows the label, the same condition mouseReleaseEvent tests before it
    // calls onClick.
    if (label_) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    update();
}

void SwatchView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();
    const double h = height();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);

    const std::vector<QColor> colors = swatchColors(hexes_);
    if (!colors.empty()) {
        const double bw = w / double(colors.size());
        for (size_t i = 0; i < colors.size(); ++i) {
            p.fillRect(QRectF(double(i) * bw, 0, bw + 0.5, h), colors[i]);
        }
    } else {
        QLinearGradient rainbow(0, 0, w, 0);
        const uint32_t stops[] = {0xFF0033, 0xFFCC00, 0x33FF66, 0x00CCFF, 0x6633FF, 0xFF00CC};
        // Six colours leave five gaps, so the stops fall at 0, 0.2 and so on up to 1.
        for (int i = 0; i < 6; ++i) rainbow.setColorAt(i / 5.0, Theme::hex(stops[i]));
        p.fillRect(rect(), rainbow);
    }

    if (!label_) return;
    const QFont font = Theme::systemFont(12, QFont::DemiBold);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(*label_);
    const double th = fm.height();
    // The 34 beyond the text is 10 of padding on the left and 24 on the right for the chevron,
    // which ends 10 before the edge. With w 300 and text 60 wide the pill runs from 201 to 295 and
    // the text from 211 to 271.
    const QRectF pill(w - (tw + 34) - 5, (h - 24) / 2, tw + 34, 24);
    QPainterPath pillPath;
    pillPath.addRoundedRect(pill, 12, 12);
    p.fillPath(pillPath, QColor::fromRgbF(0, 0, 0, 0.55f));
    p.setFont(font);
    p.setPen(Qt::white);
    // This drawText overload takes the baseline, not the top, hence the added ascent.
    p.drawText(QPointF(pill.left() + 10, pill.center().y() - th / 2 + fm.ascent()), *label_);
    const QString chevron = QStringLiteral("chevron.down");
    const QSizeF is = Symbols::size(chevron, 9);
    if (!is.isEmpty()) {
        Symbols::paint(p, chevron,
                       QPointF(pill.right() - 10 - is.width(), pill.center().y() - is.height() / 2),
                       9, Qt::white, Symbols::Weight::Bold);
    }
}

void SwatchView::mousePressEvent(QMouseEvent* event) {
    // Consumed, so a press on the strip never moves the window.
    event->accept();
}

void SwatchView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !label_ || !inside(this, event)) return;
    if (onClick) onClick();
}

// --- FixedPaletteView -------------------------------------------------------

FixedPaletteView::FixedPaletteView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FixedPaletteView::setSymbol(const QString& name) {
    symbol_ = name;
    update();
}

void FixedPaletteView::setTitle(const QString& title) {
    title_ = title;
    update();
}

void FixedPaletteView::setNote(const QString& note) {
    note_ = note;
    update();
}

void FixedPaletteView::syncCursor() {
    // The callback is a plain field, so the cursor is settled when the box
    // is drawn and when the pointer arrives.
    const bool hand = bool(onClick);
    // The shape alone is not enough: a widget without a cursor of its own reports its parent's,
    // which may be a hand too. The early return spares setting the cursor again on each paint.
    if (hand == (testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::PointingHandCursor)) {
        return;
    }
    if (hand) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void FixedPaletteView::enterEvent(QEnterEvent* event) {
    syncCursor();
    QWidget::enterEvent(event);
}

void FixedPaletteView::paintEvent(QPaintEvent*) {
    syncCursor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();
    const double h = height();
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(box, Theme::hover().now());
    p.strokePath(box, QPen(Theme::line2().now(), 1));

    double x = 11;
    const QSizeF is = Symbols::size(symbol_, 11);
    if (!is.isEmpty()) {
        Symbols::paint(p, symbol_, QPointF(11, (h - is.height()) / 2), 11,
                       Theme::secondaryLabel().now());
        x = 11 + is.width() + 7;
    }

    const double right = w - 10;
    const QFont titleFont = Theme::systemFont(12.5, QFont::DemiBold);
    const QFontMetricsF tfm(titleFont);
    const double tw = tfm.horizontalAdvance(title_);
    const double th = tfm.height();
    // The title takes its room first and the note gets what is left. The extra 1 is slack against
    // eliding a title that just fits; the floor of 0 covers a box too narrow for any text.
    const double titleW = std::min(std::max(right - x, 0.0), tw + 1);
    p.setFont(titleFont);
    p.setPen(Theme::secondaryLabel().now());
    p.drawText(QPointF(x, (h - th) / 2 + tfm.ascent()),
               tfm.elidedText(title_, Qt::ElideRight, titleW));

    if (note_.isEmpty()) return;
    const double x2 = x + titleW + 8;
    // With w 300, x 28 and a title 240 wide, titleW is 241 and x2 is 277, which leaves 13 before
    // 290, so no note is drawn. A title 80 wide leaves 173.
    if (right - x2 <= 24) return;
    const QFont noteFont = Theme::systemFont(11.5);
    const QFontMetricsF nfm(noteFont);
    p.setFont(noteFont);
    p.setPen(Theme::tertiaryLabel().now());
    p.drawText(QPointF(x2, (h - nfm.height()) / 2 + nfm.ascent()),
               nfm.elidedText(note_, Qt::ElideRight, right - x2));
}

void FixedPaletteView::mousePressEvent(QMouseEvent* event) {
    // Without a callback the base class ignores the press, so it goes on to the parent widget.
    if (!onClick) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
}

void FixedPaletteView::mouseReleaseEvent(QMouseEvent* event) {
    // Tested again because the callback is a public field that may change after the press, and
    // calling an empty std::function throws.
    if (!onClick) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton && inside(this, event)) onClick();
}

}  // namespace ovik
