/*
 * Paints rounded boxes, theme-coloured labels and the NEW badge by hand. A label's flags widen its
 * size hints and change its painting through the same two width helpers, so the layout reserves
 * the room that the dot and the badge take up. Each setter that changes a flag therefore asks for
 * a new layout as well as a repaint. One-line labels with a colour or a badge are drawn here;
 * wrapped ones pass their colour to QLabel, which does the drawing.
 */
#include "lights/page_controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <map>

#include "lights/page_look.h"
#include "ui/new_badge.h"
#include "ui/theme.h"

namespace ovik::page {

namespace {

// An invalid colour means no fill or no border. QPainter centres a stroke on its path, so the
// rectangle shrinks by half the pen width on each side to keep the border inside: with width 1, a
// 100 by 40 box is traced as 99 by 39 from (0.5, 0.5).
void roundRect(QPainter& p, const QRectF& r, double radius, const QColor& fill,
               const QColor& stroke, double width = 1) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke.isValid() && stroke.alpha() > 0 ? QPen(stroke, width) : Qt::NoPen);
    p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    const double inset = stroke.isValid() ? width / 2 : 0;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
}

}  // namespace

// ---------------------------------------------------------------- Box

Box::Box(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    radius = kind == Kind::section ? 14 : kind == Kind::rail ? 16 : 0;
}

void Box::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Both start invalid, which draws nothing, so a plain box without overrides stays empty.
    QColor f, b;
    if (kind_ == Kind::section) {
        f = panel2();
        b = line();
    } else if (kind_ == Kind::rail) {
        f = panel2();
        b = line2();
    }
    // The overrides apply to each kind of box and win over its own colours; an invalid result
    // takes the fill or border away.
    if (fill) f = fill();
    if (border) b = border();
    roundRect(p, QRectF(rect()), radius, f, b);
}

// ---------------------------------------------------------------- Label

Label::Label(const QString& text, std::function<QColor()> c, const QFont& f, QWidget* parent)
    : QLabel(text, parent), color(std::move(c)) {
    setFont(f);
}

void Label::setNewBadge(bool on) {
    if (badge_ == on) return;
    badge_ = on;
    updateGeometry();
    update();
}

double Label::badgeRoom() const {
    if (!badge_) return 0;
    return fontMetrics().horizontalAdvance(QStringLiteral("  ")) + Theme::newBadgeSize(8).width();
}

namespace {

// The live dot's font: smaller than the state text it leads.
QFont dotFont() {
    return uiFont(9);
}

const QString kDot = QStringLiteral("● ");

}  // namespace

double Label::dotRoom() const {
    if (!live_) return 0;
    return QFontMetricsF(dotFont()).horizontalAdvance(kDot);
}

void Label::setCardState(const QString& text, bool live, bool muted) {
    // The colour is part of the test: a label that has none yet must get one even when text and
    // flags already match.
    if (this->text() == text && live_ == live && muted_ == muted && color) return;
    live_ = live;
    muted_ = muted;
    color =
        muted ? std::function<QColor()>(tertiaryLabel) : std::function<QColor()>(secondaryLabel);
    setText(text);
    updateGeometry();
    update();
}

QSize Label::sizeHint() const {
    QSize s = QLabel::sizeHint();
    // Rounded up, since a hint even a fraction too narrow could cut the text short: 20.3 pixels of
    // badge room add 21.
    if (badge_) s.rwidth() += static_cast<int>(std::ceil(badgeRoom()));
    s.rwidth() += static_cast<int>(std::ceil(dotRoom()));
    return s;
}

QSize Label::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    if (badge_) s.rwidth() += static_cast<int>(std::ceil(badgeRoom()));
    s.rwidth() += static_cast<int>(std::ceil(dotRoom()));
    return s;
}

void Label::paintEvent(QPaintEvent* e) {
    if (!color && !badge_) return QLabel::paintEvent(e);
    if (!wordWrap()) {
        QPainter p(this);
        p.setPen(color ? color() : palette().color(QPalette::WindowText));
        p.setFont(font());
        const double dot = dotRoom();
        if (live_) {
            // The dot sits a point above the text's baseline.
            p.save();
            p.setFont(dotFont());
            p.setPen(Theme::systemGreen().now());
            p.drawText(QRectF(0, -1, dot, height()), Qt::AlignLeft | Qt::AlignVCenter, kDot);
            p.restore();
        }
        // The text gets what the dot and badge leave, and never a negative width: 200 wide with 40
        // for the badge and 12 for the dot leaves 148.
        const double room = std::max(0.0, width() - badgeRoom() - dot);
        // Text that shares its line is cut to fit even without elide, and then at the right;
        // elideMode counts only when elide is set.
        const QString t =
            elide || badge_ || live_
                ? fontMetrics().elidedText(text(), elide ? elideMode : Qt::ElideRight,
                                           static_cast<int>(room))
                : text();
        p.drawText(QRectF(dot, 0, room, height()),
                   static_cast<int>(alignment()) | Qt::TextSingleLine, t);
        if (badge_) {
            // Two blanks after the text, sitting a point below its middle.
            const double x = fontMetrics().horizontalAdvance(t) +
                             fontMetrics().horizontalAdvance(QStringLiteral("  "));
            const QSizeF bs = Theme::newBadgeSize(8);
            p.setRenderHint(QPainter::Antialiasing);
            Theme::paintNewBadge(p, QPointF(x, (height() - bs.height()) / 2 + 1), 8);
        }
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color());
    setPalette(pal);
    QLabel::paintEvent(e);
}

// ---------------------------------------------------------------- BadgeView

BadgeView::BadgeView(QWidget* parent) : QWidget(parent) {
    // The badge is painted one pixel down, which the extra height allows for; the extra column
    // makes up for a width that toSize() rounds down, such as 24.4 to 24.
    setFixedSize(Theme::newBadgeSize(8).toSize() + QSize(1, 2));
}

void BadgeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Theme::paintNewBadge(p, QPointF(0, 1), 8);
}

bool featureIsNew(const std::string& feature) {
    const auto& since = Theme::featureSince();
    const auto it = since.find(feature);
    return Theme::isNewVersion(it == since.end() ? std::string() : it->second);
}

}  // namespace ovik::page
