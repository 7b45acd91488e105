/*
 * Small hand-painted controls: a picture button, chips and the flow that wraps them, a list row,
 * an icon button, a stepper and a rounded backdrop. Setters store state and mostly ask for a
 * repaint; the paint handlers then compute positions from the current size and take colours from
 * the theme. Mouse handlers change little themselves and report through callbacks the owner sets,
 * so what a click or a hover means is decided outside. Sizes are measured with the same fonts and
 * paddings that painting uses, so the two have to be changed together.
 */
#include "showui/show_views.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/new_badge.h"
#include "ui/symbols.h"
#include "ui/theme.h"

namespace ovik {

// Shared by the chip that is on and the selected row, which both draw their main text in white on
// it.
QColor showSelectionBlue() {
    return Theme::hex(0x0A84FF);
}

namespace {

// Draws `img` into `r` clipped to a rounded rectangle of `radius`.
void drawClipped(QPainter& p, const QImage& img, const QRectF& r, double radius) {
    if (img.isNull()) return;
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.save();
    p.setClipPath(clip);
    p.drawImage(r, img);
    p.restore();
}

}  // namespace

// ----------------------------------------------------------------- ShowFxButton

ShowFxButton::ShowFxButton(QWidget* parent) : QAbstractButton(parent) {
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ShowFxButton::setThumb(const QImage& image) {
    thumb_ = image;
    update();
}

void ShowFxButton::setLabel(const QString& text) {
    label_ = text;
    setToolTip(text);
    update();
}

void ShowFxButton::setDim(bool on) {
    dim_ = on;
    update();
}

void ShowFxButton::setThumbSize(QSizeF size) {
    thumbSize_ = size;
    update();
}

void ShowFxButton::setOpen(bool on) {
    open_ = on;
    update();
}

QRectF ShowFxButton::thumbRect(QSizeF size, QSizeF thumbSize) {
    // A low swatch sits a little further in than a keyboard picture.
    const double x = thumbSize.height() < 14 ? 8 : 5;
    return {x, (size.height() - thumbSize.height()) / 2, thumbSize.width(), thumbSize.height()};
}

// The label runs from 8 past the thumbnail to 6 before the chevron. With a button 200 wide, a
// thumbnail of 50 by 18 and a chevron 8 wide, x is 5 + 50 + 8 = 63 and the right end is 200 - 8 -
// 8 - 6 = 178, so 115 is left. The floor of 10 keeps the width positive on a very narrow button,
// where the label may then reach into the chevron.
QRectF ShowFxButton::labelRect(QSizeF size, QSizeF thumbSize, double textHeight) {
    const QRectF t = thumbRect(size, thumbSize);
    double right = size.width() - 8;
    const QSizeF chevron = Symbols::size(QStringLiteral("chevron.up.chevron.down"), 9);
    if (!chevron.isEmpty()) right = right - chevron.width() - 6;
    const double x = t.right() + 8;
    return {x, (size.height() - textHeight) / 2, std::max(10.0, right - x), textHeight};
}

void ShowFxButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the 1 wide outline on whole pixels and keeps it inside the widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, 7, 7);
    if (hover_ || open_ || isDown()) p.fillPath(path, Theme::hover().now());
    p.strokePath(path, QPen(open_ ? Theme::accent().now() : Theme::line2().now(), 1));
    const QSizeF size(width(), height());
    // The corner radius follows the height up to a limit of 4: a thumbnail 9 high gets 3, one 18
    // high gets 4.
    drawClipped(p, thumb_, thumbRect(size, thumbSize_), std::min(thumbSize_.height() / 3, 4.0));
    const QString chevron = QStringLiteral("chevron.up.chevron.down");
    const QSizeF cs = Symbols::size(chevron, 9);
    if (!cs.isEmpty()) {
        Symbols::paint(p, chevron, QPointF(width() - 8 - cs.width(), (height() - cs.height()) / 2),
                       9, Theme::secondaryLabel().now());
    }
    const QFont f = Theme::systemFont(13);
    const QFontMetricsF fm(f);
    // labelRect makes the same chevron calculation as above, so moving the chevron means changing
    // both places.
    const QRectF lr = labelRect(size, thumbSize_, fm.height());
    p.setFont(f);
    p.setPen(dim_ ? Theme::secondaryLabel().now() : Theme::label().now());
    p.drawText(lr, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(label_, Qt::ElideRight, lr.width()));
}

void ShowFxButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShowFxButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --------------------------------------------------------------------- ShowChip

ShowChip::ShowChip(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void ShowChip::setTitle(const QString& title) {
    title_ = title;
    updateGeometry();
    update();
}

void ShowChip::setColors(std::vector<QColor> colors) {
    colors_ = std::move(colors);
    updateGeometry();
    update();
}

// Only a repaint is needed, because naturalSize does not depend on this state.
void ShowChip::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

QSize ShowChip::naturalSize() const {
    // Measured in the semi-bold font of the on state even while the chip is off, so switching it
    // does not shift its neighbours. The 20 is 10 of padding at each end and the 19 is the swatch
    // (14) plus its gap (5): a title 40.3 wide with colours gives 41 + 20 + 19 = 80.
    const double tw = std::ceil(
        QFontMetricsF(Theme::systemFont(11.5, QFont::DemiBold)).horizontalAdvance(title_));
    return {static_cast<int>(tw) + 20 + (colors_.empty() ? 0 : 19), 22};
}

void ShowChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, height() / 2.0, height() / 2.0);
    if (on_) {
        p.fillPath(path, showSelectionBlue());
    } else {
        if (hover_) p.fillPath(path, Theme::hover().now());
        p.strokePath(path, QPen(Theme::line2().now(), 1));
    }
    double x = 10;
    if (!colors_.empty()) {
        const QRectF sw(10, (height() - 8) / 2.0, 14, 8);
        QPainterPath sp;
        sp.addRoundedRect(sw, 2.5, 2.5);
        if (colors_.size() == 1) {
            p.fillPath(sp, colors_.front());
        } else {
            QLinearGradient g(sw.topLeft(), sw.topRight());
            for (size_t i = 0; i < colors_.size(); ++i) {
                // The single colour case is handled above, so the divisor is at least 1. Three
                // colours land at 0, 0.5 and 1.
                g.setColorAt(double(i) / double(colors_.size() - 1), colors_[i]);
            }
            p.fillPath(sp, g);
        }
        x = sw.right() + 5;
    }
    const QFont f = Theme::systemFont(11.5, on_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(on_ ? QColor(Qt::white) : Theme::label().now());
    const double th = QFontMetricsF(f).height();
    p.drawText(QRectF(x, (height() - th) / 2, width() - x, th), Qt::AlignLeft | Qt::AlignVCenter,
               title_);
}

void ShowChip::enterEvent(QEnterEvent* event) {
    // Redrawn only when it changes; told every time.
    if (!hover_) {
        hover_ = true;
        update();
    }
    if (onHover) onHover();
    QWidget::enterEvent(event);
}

void ShowChip::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ShowChip::mousePressEvent(QMouseEvent* event) {
    // Taken, so the release comes back here and the window is not dragged.
    event->accept();
}

void ShowChip::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the chip and let go outside does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick) {
        onClick();
    }
}

// ----------------------------------------------------------------- ShowChipFlow

ShowChipFlow::ShowChipFlow(int width, QWidget* parent) : QWidget(parent), width_(width) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Replaces the chips and takes the new ones as children. The new list must not hold a chip from
// the old one, since that chip is already due for deletion. Titles and colours should be set
// beforehand, as the placement here reads each chip's natural width.
void ShowChipFlow::setChips(std::vector<ShowChip*> chips) {
    for (ShowChip* c : chips_) {
        c->hide();
        // Deletion waits for the event loop, so a chip whose click led here still exists when its
        // handler returns.
        c->deleteLater();
    }
    chips_ = std::move(chips);
    for (ShowChip* c : chips_) {
        c->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        c->show();
    }
    place();
    updateGeometry();
}

// Fills rows from left to right and returns one frame per width, in the same order. With width 150
// and a gap of 6, say, three chips of 60 start at x = 0, x = 66 and, because 132 + 60 passes 150,
// at x = 0 of a second row at y = 28.
std::vector<QRect> ShowChipFlow::frames(const std::vector<int>& widths, int width) {
    std::vector<QRect> out;
    int x = 0, y = 0, h = 0;
    for (const int w : widths) {
        // The x > 0 test keeps the first chip of a row where it is even if it is too wide; it is
        // cut to the row's width instead of leaving an empty row above it.
        if (x > 0 && x + w > width) {
            y += h + gap;
            h = 0;
            x = 0;
        }
        out.emplace_back(x, y, std::min(w, width), 22);
        // The next chip goes after the whole chip, not its cut part.
        x += w + gap;
        h = std::max(h, 22);
    }
    return out;
}

QSize ShowChipFlow::sizeHint() const {
    std::vector<int> widths;
    for (const ShowChip* c : chips_) widths.push_back(c->naturalSize().width());
    const auto f = frames(widths, width_);
    // QRect::bottom() is the last row of pixels inside, hence the + 1: a second row at y = 28 ends
    // at 49 and gives a height of 50. No chips give a height of 0.
    return {width_, f.empty() ? 0 : f.back().bottom() + 1};
}

void ShowChipFlow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ShowChipFlow::place() {
    std::vector<int> widths;
    for (const ShowChip* c : chips_) widths.push_back(c->naturalSize().width());
    // Uses the fixed width_ as sizeHint does, not the current widget width, so the rows match the
    // height that was asked for.
    const auto f = frames(widths, width_);
    for (size_t i = 0; i < chips_.size(); ++i) chips_[i]->setGeometry(f[i]);
}

// ------------------------------------------------------------------ ShowPickRow

ShowPickRow::ShowPickRow(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events would arrive only while a button is held, and onMove would
    // miss plain hovering.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Switches the row between a section title and a pickable entry. A title has its own height, draws
// just its name and ignores the pointer.
void ShowPickRow::setHeader(bool on) {
    header = on;
    setMouseTracking(!on);
    setFixedHeight(on ? headerH : rowH);
    updateGeometry();
}

// Returning early on an unchanged state keeps repeated calls, such as from an onMove handler, from
// repainting.
void ShowPickRow::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    update();
}

void ShowPickRow::setCurrent(bool on) {
    if (current_ == on) return;
    current_ = on;
    update();
}

void ShowPickRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (header) {
        const QFont f = Theme::systemFont(11, QFont::Medium);
        p.setFont(f);
        p.setPen(Theme::tertiaryLabel().now());
        // This drawText overload takes the baseline, so adding the ascent puts the top of the text
        // 17 above the lower edge.
        p.drawText(QPointF(16, height() - 17 + QFontMetricsF(f).ascent()), name);
        return;
    }
    if (selected_) {
        QPainterPath sel;
        sel.addRoundedRect(QRectF(rect()).adjusted(8, 1.5, -8, -1.5), 8, 8);
        p.fillPath(sel, showSelectionBlue());
    }
    // An empty answer is asked again at the next drawing.
    if (img.isNull() && thumbFn) img = thumbFn();
    drawClipped(p, img, QRectF(16, (height() - 18) / 2.0, 50, 18), 4);
    // The right end of the space still free; the tag, when there is one, takes its width and a gap
    // of 8 from it before the name is measured.
    double right = width() - 16;
    if (!tagText.isEmpty()) {
        const QFont tf = Theme::systemFont(10.5, QFont::Medium);
        const QFontMetricsF tm(tf);
        const double tw = tm.horizontalAdvance(tagText);
        p.setFont(tf);
        QColor c = selected_ ? QColor(255, 255, 255, 204) : Theme::tertiaryLabel().now();
        p.setPen(c);
        // The extra 1 in width leaves room for rounding, so the tag is not clipped.
        p.drawText(QRectF(right - tw, (height() - tm.height()) / 2, tw + 1, tm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, tagText);
        right -= tw + 8;
    }
    const QFont nf = Theme::systemFont(13, selected_ || current_ ? QFont::Medium : QFont::Normal);
    const QFontMetricsF nm(nf);
    const double badge = isNew ? Theme::newBadgeSize().width() + 6 : 0;
    const double own = std::ceil(nm.horizontalAdvance(name));
    // The name starts at 76, which is 16 of margin, 50 of picture and a gap of 10. It gets its own
    // width or what is left, whichever is smaller: in a row 300 wide with a tag of 40, right is
    // 284 - 48 = 236, so up to 160 is free and a name of 90 takes just 90. That lets the badge sit
    // directly after the text rather than at the far end.
    const double nw = std::min(std::max(10.0, right - 76 - badge), own);
    p.setFont(nf);
    // Selection wins over the current mark, since the accent colour would be drawn on the blue.
    p.setPen(selected_  ? QColor(Qt::white)
             : current_ ? Theme::accent().now()
                        : Theme::label().now());
    const QRectF nr(76, (height() - nm.height()) / 2, nw, nm.height());
    p.drawText(nr, Qt::AlignLeft | Qt::AlignVCenter, nm.elidedText(name, Qt::ElideRight, nw));
    if (isNew) {
        const QSizeF bs = Theme::newBadgeSize();
        Theme::paintNewBadge(p, QPointF(nr.right() + 6, (height() - bs.height()) / 2));
    }
}

// Entering counts as a move, so the owner hears of the pointer even if it stops right after.
// onMove can therefore come many times for the same row.
void ShowPickRow::enterEvent(QEnterEvent* event) {
    if (!header && onMove) onMove();
    QWidget::enterEvent(event);
}

void ShowPickRow::mouseMoveEvent(QMouseEvent* event) {
    if (!header && onMove) onMove();
    QWidget::mouseMoveEvent(event);
}

// Accepted so that the matching release is delivered to this row.
void ShowPickRow::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ShowPickRow::mouseReleaseEvent(QMouseEvent* event) {
    if (header || event->button() != Qt::LeftButton) return;
    if (rect().contains(event->position().toPoint()) && onClick) onClick();
}

// --------------------------------------------------------------- ShowIconButton

ShowIconButton::ShowIconButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(22, 22);
}

void ShowIconButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void ShowIconButton::setTint(std::function<QColor()> tint) {
    tint_ = std::move(tint);
    update();
}

void ShowIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        p.fillPath(bg, Theme::hover().now());
    }
    // The tint is a function asked at each drawing, so its colour can change without a new
    // setTint. The disabled colour replaces it.
    QColor ink = tint_ ? tint_() : Theme::secondaryLabel().now();
    if (!isEnabled()) ink = Theme::quaternaryLabel().now();
    const QSizeF s = Symbols::size(symbol_, 11);
    // A symbol without a size leaves just the hover background.
    if (s.isEmpty()) return;
    Symbols::paint(p, symbol_, QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), 11,
                   ink);
}

// ------------------------------------------------------------------ ShowStepper

ShowStepper::ShowStepper(QWidget* parent) : QWidget(parent) {
    setFixedSize(15, 24);
    setCursor(Qt::PointingHandCursor);
}

// Clamps silently and does not call onChange, so an onChange handler may set a value without
// calling itself again.
void ShowStepper::setValue(double v) {
    value_ = std::clamp(v, lo_, hi_);
    update();
}

void ShowStepper::setRange(double lo, double hi) {
    lo_ = lo;
    // An upper bound below the lower one is raised to it, because std::clamp needs ordered bounds:
    // setRange(5, 3) allows just 5. The stored value is pulled into the new range without telling
    // the owner, and no repaint is needed since the value is not drawn.
    hi_ = std::max(lo, hi);
    value_ = std::clamp(value_, lo_, hi_);
}

void ShowStepper::stepBy(bool up) {
    if (!isEnabled()) return;
    // The last step is shortened at a bound: 9 plus a step of 3 in a range up to 10 gives 10.
    // Another step up stays at 10 and still calls onChange.
    value_ = std::clamp(value_ + (up ? step_ : -step_), lo_, hi_);
    update();
    if (onChange) onChange(value_);
}

void ShowStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(body, Theme::panel2().now());
    p.strokePath(body, QPen(Theme::line2().now(), 1));
    p.setPen(QPen(Theme::line().now(), 1));
    p.drawLine(QPointF(2, height() / 2.0), QPointF(width() - 2, height() / 2.0));
    const QColor ink = isEnabled() ? Theme::secondaryLabel().now() : Theme::quaternaryLabel().now();
    for (const bool up : {true, false}) {
        const QString name = up ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
        const QSizeF s = Symbols::size(name, 7);
        // The arrows are centred in their halves: at the fixed height of 24 that is y = 6 and y =
        // 18, with the dividing line at 12.
        const double cy = up ? height() / 4.0 : height() * 3 / 4.0;
        Symbols::paint(p, name, QPointF((width() - s.width()) / 2, cy - s.height() / 2), 7, ink);
    }
}

void ShowStepper::mousePressEvent(QMouseEvent* event) {
    // Taken, so the release comes back here.
    event->accept();
}

void ShowStepper::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The half under the release decides, not the one that was pressed; exactly on the dividing
    // line counts as down.
    stepBy(event->position().y() < height() / 2.0);
}

// ----------------------------------------------------------------- ShowPickBack

ShowPickBack::ShowPickBack(QWidget* parent) : QWidget(parent) {}

void ShowPickBack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the curve stay unpainted, so whatever lies behind the widget shows
    // there.
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, Theme::panel2().now());
}

}  // namespace ovik
