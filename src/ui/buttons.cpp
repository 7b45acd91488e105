/*
 * Draws the two button kinds by hand and forwards their clicks to an optional callback. Setters
 * only store state and ask for a repaint, or for a new layout where the size depends on it; the
 * paint handlers then work out shape, colours and icon from that state. Symbols are kept by name
 * and rendered while painting, at the pixel ratio of the device being painted on.
 */
#include "ui/buttons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/symbols.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr int kPillHeight = 34;
constexpr int kPillPadding = 28;
// Room for the leading symbol in the size hint. The painted width is the symbol's real width plus
// 6, so a larger symbol size needs this raised too.
constexpr int kPillSymbolRoom = 18;
// What a borderless desktop button adds around its title.
constexpr double kTitleRoom = 4;
constexpr double kPillSymbolPoints = 11;
constexpr double kPillDotRadius = 3;

// A symbol image for the painter's device pixel ratio; our symbols are
// drawn at the resolution they are shown in.
QImage symbolFor(const QPainter& p, const QString& name, double points) {
    const qreal dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    return Symbols::image(name, points, dpr);
}

}  // namespace

// --- PillButton -------------------------------------------------------------

PillButton::PillButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(Theme::systemFont(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `onClick` is looked up at the moment of the click, so the owner may set or replace it at any
    // time; an empty one is skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick) onClick();
    });
}

void PillButton::setFilled(bool on) {
    filled_ = on;
    update();
}

void PillButton::setDot(bool on) {
    if (dot_ == on) return;
    dot_ = on;
    update();
}

void PillButton::setSymbol(std::optional<QString> name) {
    symbol_ = std::move(name);
    // The symbol adds to sizeHint(), so the layout has to ask again; a repaint alone would leave
    // the old width.
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const {
    // A title 40.3 wide becomes 45 after adding 4 and rounding up. With the padding the button is
    // 73 wide, or 91 with a symbol.
    const double title = std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + kTitleRoom);
    const int extra = symbol_ ? kPillSymbolRoom : 0;
    return QSize(int(title) + kPillPadding + extra, kPillHeight);
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = rect();
    const double w = bounds.width();
    const double h = bounds.height();
    // The half point inset centres the 1 point outline inside the widget, where it is not clipped.
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, h / 2, h / 2);
    if (filled_) {
        p.fillPath(capsule, Theme::label().now());
    } else {
        if (isDown()) p.fillPath(capsule, Theme::hover().now());
        p.strokePath(capsule, QPen(Theme::line2().now(), 1));
    }

    // Disabled outranks filled. A filled capsule is painted in the label colour, so its text takes
    // the panel colour to stand out.
    const QColor textColor = !isEnabled() ? Theme::tertiaryLabel().now()
                             : filled_    ? Theme::panel().now()
                                          : Theme::label().now();
    const QFontMetricsF fm(font());
    const double tw = fm.horizontalAdvance(text());
    const double th = fm.height();

    QImage icon;
    if (symbol_) icon = symbolFor(p, *symbol_, kPillSymbolPoints);
    // At a pixel ratio of 2 the image has twice as many pixels each way; the layout needs its size
    // in logical units.
    const QSizeF iconSize = icon.isNull() ? QSizeF() : icon.deviceIndependentSize();
    const double iconW = icon.isNull() ? 0 : iconSize.width() + 6;
    // Icon, gap and title are centred as one group: with w = 120, tw = 60 and iconW = 20 the icon
    // starts at 20 and the text at 40.
    const double x0 = (w - tw - iconW) / 2;
    if (!icon.isNull()) {
        p.drawImage(QPointF(x0, (h - iconSize.height()) / 2), tintImage(icon, textColor));
    }
    p.setFont(font());
    p.setPen(textColor);
    // drawText() with a point expects the baseline, hence the added ascent.
    p.drawText(QPointF(x0 + iconW, (h - th) / 2 + fm.ascent()), text());
    if (dot_) {
        // 6 points across, inside the capsule's upper right curve.
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent().now());
        p.drawEllipse(QPointF(w - h * 0.3, h * 0.28), kPillDotRadius, kPillDotRadius);
    }
}

// --- RoundIconButton --------------------------------------------------------

RoundIconButton::RoundIconButton(const QString& symbol, double size, QWidget* parent)
    : QAbstractButton(parent), size_(size) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The icon scales with the button: a side of 38 gives 12.92 points.
    if (!symbol.isEmpty()) setSymbol(symbol, size * 0.34);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick) onClick();
    });
}

void RoundIconButton::setImage(const QImage& image) {
    image_ = image;
    // paintEvent() prefers a name over an image, so an old name would hide the new image.
    symbolName_.clear();
    update();
}

void RoundIconButton::setSymbol(const QString& name, double pointSize) {
    // Kept as a name so the icon is drawn at the resolution it is shown in;
    // an unknown name gives no icon.
    image_ = Symbols::image(name, pointSize, 1);
    // The image rendered at ratio 1 shows whether the name is known and is what image() returns;
    // painting renders afresh from the name.
    symbolName_ = image_.isNull() ? QString() : name;
    symbolPoints_ = pointSize;
    update();
}

QSize RoundIconButton::sizeHint() const {
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    if (filled_) {
        shape.addRoundedRect(r, 7, 7);
    } else {
        shape.addEllipse(r);
    }
    if (isDown()) p.fillPath(shape, Theme::hover().now());
    // Filled takes precedence over bare: it selects the rounded square, which has no outline
    // either way.
    if (!bare_ && !filled_) p.strokePath(shape, QPen(Theme::line2().now(), 1));

    QImage icon = symbolName_.isEmpty() ? image_ : symbolFor(p, symbolName_, symbolPoints_);
    // Without an icon the shape and the pressed look are still drawn.
    if (icon.isNull()) return;
    const QColor tint = !isEnabled() ? Theme::quaternaryLabel().now()
                        : filled_    ? Theme::label().now()
                                     : Theme::secondaryLabel().now();
    const QSizeF s = icon.deviceIndependentSize();
    p.drawImage(QPointF((bounds.width() - s.width()) / 2, (bounds.height() - s.height()) / 2),
                tintImage(icon, tint));
}

}  // namespace ovik
