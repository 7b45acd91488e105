/*
 * Draws the small controls of the keymap windows by hand and turns mouse events into callbacks.
 * Each control measures its text with the same font it paints with, so the size hint, the painted
 * shape and, where parts are clickable, the hit areas come from the same numbers and must be
 * changed together. Setters store a value and ask for a repaint, and also for a new layout where
 * the size depends on the value. Mouse handlers update the control's own state first and call the
 * owner last, so a callback that reads the control back sees the new state. Colours are looked up
 * while painting instead of being stored as fixed values.
 */
#include "keymapui/km_widgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/cards.h"
#include "ui/scroll_views.h"
#include "ui/symbols.h"
#include "ui/system_style.h"

namespace ovik {

namespace {

QFont kmFont(double points, QFont::Weight w) {
    return Theme::systemFont(points, w);
}

// The advance is fractional; the size hints round it up before adding padding, so a text never
// gets less room than it needs.
double textWidth(const QFont& f, const QString& text) {
    return QFontMetricsF(f).horizontalAdvance(text);
}

// A radius of half the height turns the rectangle into a capsule, which is how the segment bar and
// the status label get their round ends.
QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Text with the top of its line box at y, centred between x0 and x1.
void centredText(QPainter& p, const QRectF& in, const QString& text) {
    // The metrics come from the painter's font, so the caller has to set that font before calling.
    // drawText() takes the baseline, hence the added ascent: in a 28 point box, a 16 point line
    // with ascent 12 has its top at 6 and its baseline at 18.
    const QFontMetricsF fm(p.font());
    const double w = fm.horizontalAdvance(text);
    const double x = in.x() + (in.width() - w) / 2;
    const double y = in.y() + (in.height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(x, y), text);
}

}  // namespace

QString kmTrimmedKeepBreaks(const QString& s) {
    // isSpace() is also true for line breaks, so they are excluded by hand. Trimming stops at the
    // first break from either end and leaves blanks behind it alone: "  \n a " becomes "\n a". A
    // text of blanks only makes a meet b and gives an empty string.
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.mid(a, b - a);
}

// The label is made without a parent, so the caller has to put it into a layout or another widget,
// which then owns it.
ThemedLabel* kmLabel(const QString& text, Theme::Color color, double points, QFont::Weight weight,
                     bool wrap) {
    auto* l = new ThemedLabel(text, std::move(color));
    l->setFont(kmFont(points, weight));
    l->setWordWrap(wrap);
    // Titles and names are shown literally; with automatic detection, a text that looks like
    // markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget* kmRow(int spacing, QWidget* parent) {
    auto* w = new QWidget(parent);
    // Building the layout on w installs it there, which is what kmRowLayout() relies on later.
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    return w;
}

// The cast is unchecked, so the row must come from kmRow() or carry a QHBoxLayout of its own.
QHBoxLayout* kmRowLayout(QWidget* row) {
    return static_cast<QHBoxLayout*>(row->layout());
}

// --- KMPillSeg ---------------------------------------------------------------

KMPillSeg::KMPillSeg(QStringList titles, QWidget* parent)
    : QWidget(parent), titles_(std::move(titles)) {
    setFont(kmFont(12.5, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The fixed policy holds the widget at its size hint, so the segments fill the capsule
    // exactly.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The selection index is kept as it is. If it lies past the end of the new titles, no segment is
// drawn as selected until another index is set or clicked.
void KMPillSeg::setTitles(QStringList titles) {
    titles_ = std::move(titles);
    updateGeometry();
    update();
}

void KMPillSeg::setSelectedSegment(int index) {
    if (selected_ == index) return;
    selected_ = index;
    update();
}

// Leaves 14 points on each side of the title: an advance of 30.2 gives 31 + 28 = 59. The index
// must name an existing title.
double KMPillSeg::segmentWidth(int i) const {
    return std::ceil(textWidth(font(), titles_[i])) + 28;
}

// Segments sit side by side inside a 2 point rim. With widths 59 and 47 the second one starts at 2
// + 59 = 61 and ends at 108, and sizeHint() gives 110, which leaves the same rim on the right.
QRectF KMPillSeg::segmentRect(int i) const {
    double x = 2;
    for (int k = 0; k < i; ++k) x += segmentWidth(k);
    return QRectF(x, 2, segmentWidth(i), height() - 4);
}

QSize KMPillSeg::sizeHint() const {
    double w = 4;
    for (int i = 0; i < titles_.size(); ++i) w += segmentWidth(i);
    return QSize(int(std::ceil(w)), 28);
}

void KMPillSeg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    p.fillPath(rounded(rect(), h / 2), Theme::hover().now());
    p.setFont(font());
    for (int i = 0; i < titles_.size(); ++i) {
        const QRectF r = segmentRect(i);
        const bool on = i == selected_;
        // The selected capsule goes over the bar's fill and under the title, so the drawing order
        // matters.
        if (on) p.fillPath(rounded(r, r.height() / 2), Theme::accent().now());
        p.setPen(on ? QColor(Qt::white) : Theme::secondaryLabel().now());
        centredText(p, r, titles_[i]);
    }
}

void KMPillSeg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPointF at = e->position();
    for (int i = 0; i < titles_.size(); ++i) {
        // The rim belongs to no segment, so a click there does nothing. Neighbours share an edge,
        // and a click exactly on it goes to the left one because the search runs from the left.
        if (!segmentRect(i).contains(at)) continue;
        // A click on the segment already selected is not a change, so the owner isn't told.
        if (i == selected_) return;
        selected_ = i;
        update();
        if (onChange) onChange(i);
        return;
    }
}

// --- KMTextButton ------------------------------------------------------------

KMTextButton::KMTextButton(const QString& title, std::function<void()> click, QWidget* parent)
    : QWidget(parent), onClick(std::move(click)), title_(title) {
    setFont(kmFont(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KMTextButton::setTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    updateGeometry();
    update();
}

QSize KMTextButton::sizeHint() const {
    // Ten points of padding on each side of the title.
    return QSize(int(std::ceil(textWidth(font(), title_))) + 20, 28);
}

void KMTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover_) p.fillPath(rounded(rect(), 7), Theme::hover().now());
    p.setFont(font());
    // destructive is a plain public field, so setting it does not repaint by itself; the new
    // colour appears with the next paint.
    p.setPen(destructive ? Theme::secondaryLabel().now() : Theme::accent().now());
    centredText(p, rect(), title_);
}

void KMTextButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void KMTextButton::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void KMTextButton::mousePressEvent(QMouseEvent* e) {
    // Accepting the press makes this widget the mouse grabber, so the matching release arrives
    // here. QWidget's own handler would ignore the press and pass it on to the parent.
    e->accept();
}

void KMTextButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The grab delivers the release even when the pointer has left the button, so this test lets
    // the user cancel a click by dragging away before letting go.
    if (rect().contains(e->position().toPoint()) && onClick) {
        // A copy: the click may replace this button's callback.
        const auto f = onClick;
        f();
    }
}

// --- KMKeycap ----------------------------------------------------------------

KMKeycap::KMKeycap(QWidget* parent) : QWidget(parent) {
    setFont(kmFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KMKeycap::setTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    updateGeometry();
    update();
}

void KMKeycap::setRecording(bool on) {
    if (recording_ == on) return;
    recording_ = on;
    // pulse() reads recording_, so the flag has to be set before this call.
    pulse();
}

// Rebuilds the blink from recording_: any old timer goes, the cap returns to its bright phase, and
// a new timer starts only while recording.
void KMKeycap::pulse() {
    if (timer_) {
        timer_->stop();
        // timer_ is a QPointer and becomes null when the timer is deleted, so blinking() is false
        // right after recording ends.
        delete timer_.data();
    }
    dim_ = false;
    if (recording_) {
        timer_ = new QTimer(this);
        // Each tick flips the phase, so one full blink takes 900 ms.
        timer_->setInterval(450);
        connect(timer_, &QTimer::timeout, this, [this] {
            dim_ = !dim_;
            update();
        });
        timer_->start();
    }
    update();
    // Recording swaps the title for the prompt, which usually has another width, so the layout
    // must ask for the size again.
    updateGeometry();
}

QString KMKeycap::shownText() const {
    return recording_ ? QStringLiteral("请按键…") : title_;
}

QSize KMKeycap::sizeHint() const {
    // Twelve points of padding on each side, but at least 56 in all, so a one-letter key still
    // looks like a key: an advance of 10 gives 34 and is raised to 56, while 40.5 gives 41 + 24 =
    // 65.
    const int w = std::max(int(std::ceil(textWidth(font(), shownText()))) + 24, 56);
    return QSize(w, 28);
}

void KMKeycap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::accent().now();
    // The half point inset puts the centre of the 1 point outline half a point inside the edge, so
    // the whole stroke stays within the widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The face leaves 1 point of the outer shape at the top and sides but 3 at the bottom, which
    // looks like the thicker front edge of a key. At height 28 the face ends at 24.5 and the outer
    // shape at 27.5.
    const QRectF face(outer.x() + 1, outer.y() + 1, outer.width() - 2, outer.height() - 4);
    const QPainterPath o = rounded(outer, 6);
    p.fillPath(o, recording_ ? sys::withAlpha(accent, dim_ ? 0.10 : 0.22) : Theme::line2().now());
    p.fillPath(rounded(face, 5),
               recording_ ? sys::withAlpha(accent, dim_ ? 0.06 : 0.14) : Theme::panel2().now());
    p.strokePath(o, QPen(recording_ ? accent : Theme::line2().now(), 1));
    p.setFont(font());
    p.setPen(recording_ ? accent : Theme::label().now());
    const QFontMetricsF fm(font());
    const QString t = shownText();
    const double x = (width() - fm.horizontalAdvance(t)) / 2;
    // Places the middle of the line half a point below the middle of the widget: at height 28 a 15
    // point line starts at 2 + 5 = 7, so its middle is at 14.5.
    const double top = 2 + (height() - 3 - fm.height()) / 2;
    p.drawText(QPointF(x, top + fm.ascent()), t);
}

void KMKeycap::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void KMKeycap::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !onClick) return;
    // Runs a copy, as KMTextButton does, so the handler may assign a new onClick while it is
    // running.
    const auto f = onClick;
    f();
}

// --- KMToggle ----------------------------------------------------------------

KMToggle::KMToggle(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KMToggle::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void KMToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - 22) / 2.0, 38, 22);
    p.fillPath(rounded(track, 11), on_ ? Theme::accent().now() : Theme::line2().now());
    // The 18 point knob keeps 2 points to the track's edge in both states: off it spans 2 to 20,
    // on it spans 18 to 36 of the 38.
    const QRectF knob(on_ ? 18 : 2, track.y() + 2, 18, 18);
    // A soft shadow under the knob, one point down.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

void KMToggle::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void KMToggle::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Flipped before the callback, so isOn() already agrees with the value passed to onChange.
    on_ = !on_;
    update();
    if (onChange) onChange(on_);
}

// --- KMMenuButton ------------------------------------------------------------

KMMenuButton::KMMenuButton(QWidget* parent) : QWidget(parent) {
    setFont(kmFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KMMenuButton::setItems(QStringList items) {
    items_ = std::move(items);
    updateGeometry();
    update();
}

void KMMenuButton::setSelected(int index) {
    selected_ = index;
    updateGeometry();
    update();
}

QString KMMenuButton::shownTitle() const {
    // An index outside the list gives an empty title instead of a failed access, so items and
    // selection can be set in either order.
    return selected_ >= 0 && selected_ < items_.size() ? items_[selected_] : QString();
}

QSize KMMenuButton::sizeHint() const {
    // The 44 points cover the margins and the chevron. Width stops at 420, so a title with an
    // advance of 400 gets 420 instead of 444 and is shortened when painted.
    const int w = std::min(int(std::ceil(textWidth(font(), shownTitle()))) + 44, 420);
    return QSize(w, 30);
}

void KMMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath o = rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    p.fillPath(o, Theme::panel2().now());
    p.strokePath(o, QPen(Theme::line2().now(), 1));
    p.setFont(font());
    p.setPen(Theme::label().now());
    const QFontMetricsF fm(font());
    // Must stay below the 44 of sizeHint(), or titles that fit would be elided: an advance of
    // 100.3 gives width 145 and room for 105. The lower bound of 0 covers a button squeezed below
    // 40 points.
    const double room = std::max(0.0, double(width()) - 40);
    const QString t = fm.elidedText(shownTitle(), Qt::ElideRight, room);
    p.drawText(QPointF(12, (height() - fm.height()) / 2 + fm.ascent()), t);
    const QString chevron = QStringLiteral("chevron.up.chevron.down");
    const QSizeF s = Symbols::size(chevron, 10);
    Symbols::paint(p, chevron, QPointF(width() - 12 - s.width(), (height() - s.height()) / 2), 10,
                   Theme::secondaryLabel().now());
}

void KMMenuButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (onOpen) {
        // Copied first, since the owner may replace onOpen from inside the call.
        const auto f = onOpen;
        f();
        return;
    }
    auto* menu = new QMenu(this);
    // Each click builds a new menu from the current items, and closing it deletes it. menu_ is a
    // QPointer, so openMenu() returns null once the menu is gone.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* at = nullptr;
    for (int i = 0; i < items_.size(); ++i) {
        QAction* a = menu->addAction(items_[i]);
        a->setCheckable(true);
        a->setChecked(i == selected_);
        // Stays null when selected_ names no entry; popup() then places the menu's own corner at
        // the point instead of lining up an entry.
        if (i == selected_) at = a;
        // popup() returns at once, so the choice comes back later through this connection. With
        // the button as its context the connection ends when the button is destroyed.
        connect(a, &QAction::triggered, this, [this, i] { pick(i); });
    }
    menu_ = menu;
    // The shown entry sits 4 points below the button's top-left corner.
    menu->popup(mapToGlobal(QPoint(0, 4)), at);
}

void KMMenuButton::pick(int index) {
    if (index == selected_) return;
    selected_ = index;
    // The width follows the selected title, so a new pick can change the size as well as the text.
    updateGeometry();
    update();
    if (onChange) onChange(index);
}

// --- KMDotWell ---------------------------------------------------------------

KMDotWell::KMDotWell(QWidget* parent) : ColorWell(parent) {
    // Leaves room around the 10 point dot for the ring of an active well, whose outer edge runs
    // from 1 to 15.
    setFixedSize(16, 16);
}

// Both limits must hold. Grey 240 has value 0.94 and no saturation and counts; grey 229 has value
// 0.898 and doesn't, nor does 255, 225, 225 with a saturation of about 0.12.
bool KMDotWell::nearWhite(const QColor& c) {
    const QColor hsv = c.toHsv();
    return hsv.valueF() > 0.9 && hsv.hsvSaturationF() < 0.1;
}

// The box becomes the well's parent and thus its owner; the caller receives the box without a
// parent and has to place it.
QWidget* KMDotWell::boxed() {
    auto* box = new QWidget;
    box->setFixedSize(12, 12);
    setParent(box);
    // Centres 16 points in 12: the dot, at 3 to 13 in the well, lands at 1 to 11 in the box.
    move(-2, -2);
    return box;
}

void KMDotWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const QRectF dot(c.x() - 5, c.y() - 5, 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    p.drawEllipse(dot);
    if (nearWhite(color())) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::tertiaryLabel().now(), 1));
        // Drawn half a point inside, so an outlined dot is no larger than a plain one.
        p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (isActive()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::accent().now(), 1));
        p.drawEllipse(dot.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}

// --- KMChipsView --------------------------------------------------------------

KMChipsView::KMChipsView(QWidget* parent) : QWidget(parent) {
    setFont(kmFont(13, QFont::Medium));
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
}

void KMChipsView::setChips(std::vector<KMMacro::Chip> chips) {
    chips_ = std::move(chips);
    // The old index referred to the old chips and could now mean another one or none, so it is
    // dropped.
    hover_ = forceHover_;
    update();
}

void KMChipsView::setForceHover(std::optional<int> index) {
    forceHover_ = index;
    hover_ = index;
    update();
}

// The guard before an index is used on the chips. A forced index comes from outside and may not
// fit the current chips, so paintEvent() and mousePressEvent() check here first.
bool KMChipsView::named(std::optional<int> index) const {
    return index && *index >= 0 && *index < int(chips_.size());
}

// Returns one rectangle per chip in the same order, so an index is good for both lists. Painting
// and hit testing call it with the current width and therefore agree.
std::vector<QRectF> KMChipsView::chipRects(double width) const {
    // Rows 37 points apart, the first 9 below the top; no chip but a row's
    // first reaches into the last 10 points, which leaves room for the badge
    // that overhangs a chip's corner.
    std::vector<QRectF> out;
    out.reserve(chips_.size());
    double x = 0;
    double y = 9;
    for (const KMMacro::Chip& c : chips_) {
        const double w = std::ceil(textWidth(font(), QString::fromStdString(c.title))) + 24;
        // At width 200 the limit is 190. Chips of 80, 80 and 60 start at 0 and 92; the third would
        // run from 184 to 244, so it moves to x 0, y 46. The test for x > 0 keeps a chip wider
        // than the view on its current row instead of leaving an empty row.
        if (x > 0 && x + w > width - 10) {
            x = 0;
            y += 37;
        }
        out.emplace_back(x, y, w, 24);
        x += w + 12;
    }
    return out;
}

double KMChipsView::layoutHeight(double width) const {
    const std::vector<QRectF> r = chipRects(width);
    // One row needs 9 + 24 + 4 = 37 points, two need 74; with no chips only the 4 point margin is
    // left.
    return r.empty() ? 4 : r.back().bottom() + 4;
}

QRectF KMChipsView::badgeRect(const QRectF& chip) {
    // Centred on the chip's top-right corner. The 8 points above fit in the 9 kept free over the
    // first row.
    return QRectF(chip.right() - 8, chip.top() - 8, 16, 16);
}

// Reaches 11 points beyond the chip to the right and above. The gaps to the next chip are 12 and
// 13 points, so the area covers no neighbour; a larger margin or tighter spacing would break that.
QRectF KMChipsView::badgeHitRect(const QRectF& chip) {
    return badgeRect(chip).adjusted(-3, -3, 3, 3);
}

void KMChipsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    const std::vector<QRectF> rects = chipRects(width());
    const QColor ink = Theme::label().now();
    const QFontMetricsF fm(font());
    for (size_t i = 0; i < rects.size(); ++i) {
        const QRectF r = rects[i].adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = hover_ && *hover_ == int(i);
        const QPainterPath o = rounded(r, 6);
        p.fillPath(o, sys::withAlpha(ink, 0.07));
        p.strokePath(o, QPen(sys::withAlpha(ink, on ? 0.42 : 0.18), 1));
        p.setPen(ink);
        p.drawText(QPointF(r.left() + 12, r.top() + (r.height() - fm.height()) / 2 + fm.ascent()),
                   QString::fromStdString(chips_[i].title));
    }
    // The badge is painted after all the chips so that none of them can cover it.
    if (!named(hover_)) return;
    const QRectF badge = badgeRect(rects[size_t(*hover_)]);
    const bool dark = Theme::appearance() == Theme::Appearance::Dark;
    // A soft shadow one point under the badge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 77));
    p.drawEllipse(badge.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(QColor::fromHsvF(0, 0, dark ? 0.62 : 0.42));
    p.drawEllipse(badge);
    const QString x = QStringLiteral("xmark");
    const QSizeF s = Symbols::size(x, 8);
    Symbols::paint(p, x, badge.center() - QPointF(s.width() / 2, s.height() / 2), 8, Qt::white,
                   Symbols::Weight::Bold);
}

void KMChipsView::mouseMoveEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    const std::vector<QRectF> rects = chipRects(width());
    // Stays empty over a gap, which clears the hover. A real move also overrides a forced hover
    // until the pointer leaves.
    std::optional<int> now;
    for (size_t i = 0; i < rects.size(); ++i) {
        // The badge of the chip hovered now counts as part of it: it sticks
        // out above the chip.
        const bool onBadge = hover_ && *hover_ == int(i) && badgeHitRect(rects[i]).contains(at);
        if (rects[i].contains(at) || onBadge) {
            now = int(i);
            break;
        }
    }
    if (now == hover_) return;
    hover_ = now;
    update();
}

void KMChipsView::leaveEvent(QEvent*) {
    hover_ = forceHover_;
    update();
}

void KMChipsView::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton || !named(hover_)) return;
    const std::vector<QRectF> rects = chipRects(width());
    // Only the badge of the hovered chip counts; a press elsewhere on the chip is swallowed
    // without effect.
    if (!badgeHitRect(rects[size_t(*hover_)]).contains(e->position())) return;
    // The chip and the callback are copied because the owner may answer the deletion by calling
    // setChips() or setting a new onDelete during the call.
    const KMMacro::Chip c = chips_[size_t(*hover_)];
    if (onDelete) {
        const auto f = onDelete;
        f(c.lower, c.upper);
    }
}

// --- KMCard, KMDotLabel, KMBackground ----------------------------------------

KMCard::KMCard(QWidget* parent) : QWidget(parent) {}

void KMCard::setTint(std::optional<Theme::Color> tint) {
    tint_ = std::move(tint);
    update();
}

void KMCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath o = rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    if (tint_) {
        // The tint is kept as a theme colour and resolved here, so each paint uses its current
        // value.
        const QColor t = tint_->now();
        p.fillPath(o, t);
        // The outline is the tint's colour at alpha 0.6.
        p.strokePath(o, QPen(sys::withAlpha(t, 0.6), 1));
    } else {
        p.fillPath(o, Theme::panel2().now());
        p.strokePath(o, QPen(Theme::line().now(), 1));
    }
}

KMDotLabel::KMDotLabel(QWidget* parent) : QWidget(parent) {
    setFont(kmFont(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KMDotLabel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    updateGeometry();
    update();
}

QSize KMDotLabel::sizeHint() const {
    // The text starts at 22, after the dot at 10 to 17 and a 5 point gap; the remaining 8 points
    // are the right margin.
    return QSize(int(std::ceil(textWidth(font(), text_))) + 30, 24);
}

void KMDotLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(rect(), height() / 2.0), Theme::hover().now());
    p.setPen(Qt::NoPen);
    // dot is a plain public field: after changing it the owner has to call update() for the new
    // colour to show at once.
    p.setBrush(dot.now());
    p.drawEllipse(QRectF(10, (height() - 7) / 2.0, 7, 7));
    p.setFont(font());
    p.setPen(Theme::secondaryLabel().now());
    const QFontMetricsF fm(font());
    p.drawText(QPointF(22, (height() - fm.height()) / 2 + fm.ascent()), text_);
}

void KMBackground::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Only the part that needs repainting is filled.
    p.fillRect(e->rect(), Theme::panel().now());
}

}  // namespace ovik
