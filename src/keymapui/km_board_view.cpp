/*
 * Draws a set of keys as caps on a rounded plate and turns mouse positions back into keys.
 * Painting, hovering and clicking share one geometry: box() works out scale and offset from the
 * widget's current size, rect() applies them to a key, and hit() tests those same rectangles, so a
 * resize needs no bookkeeping. Caption and state of a cap come from the `cap` callback, or from
 * defaultCap() while none is set. Between events the view keeps the keys, the callbacks and the
 * hovered slot, and the mouse handlers change only the last of these.
 */
#include "keymapui/km_board_view.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/keyboard_view.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// State::off leaves the switch for the last return, which also gives a colour for a value outside
// the enum.
QColor fillOf(KMBoardView::State s) {
    switch (s) {
        case KMBoardView::State::normal:
            return QColor::fromRgbF(0.16f, 0.17f, 0.21f);
        case KMBoardView::State::mapped:
            return QColor::fromRgbF(0.10f, 0.32f, 0.52f);
        case KMBoardView::State::warn:
            return QColor::fromRgbF(0.50f, 0.33f, 0.08f);
        case KMBoardView::State::muted:
            return QColor::fromRgbF(0.12f, 0.125f, 0.15f);
        case KMBoardView::State::off:
            break;
    }
    return QColor::fromRgbF(0.10f, 0.10f, 0.12f);
}

// Moves each channel the fraction f of its way to 1: a red of 0.16 with f = 0.25 becomes 0.16 +
// 0.84 * 0.25 = 0.37. The result is opaque, whatever the alpha of c.
QColor blendToWhite(const QColor& c, double f) {
    return QColor::fromRgbF(float(c.redF() + (1 - c.redF()) * f),
                            float(c.greenF() + (1 - c.greenF()) * f),
                            float(c.blueF() + (1 - c.blueF()) * f));
}

QFont capFont(double size, QFont::Weight w) {
    return Theme::systemFont(size, w);
}

// The first character of a UTF-8 text (a whole code point).
std::string firstChar(const std::string& s) {
    if (s.empty()) return s;
    const QString q = qs(s);
    // A character beyond the basic plane takes two UTF-16 units in a QString; cutting after the
    // first would leave half a pair that has no UTF-8 form.
    const int n = q.size() > 1 && q[0].isHighSurrogate() ? 2 : 1;
    return q.left(n).toStdString();
}

// Text drawn into a rectangle from its top, cut with an ellipsis.
void drawInto(QPainter& p, const QRectF& r, const QString& text) {
    const QFontMetricsF fm(p.font());
    const QString t = fm.elidedText(text, Qt::ElideRight, std::max(0.0, r.width()));
    p.drawText(QPointF(r.x(), r.y() + fm.ascent()), t);
}

}  // namespace

const std::map<std::string, std::string>& KMBoardView::shortForms() {
    static const std::map<std::string, std::string> m = {
        {"Control", "Ctrl"},
    };
    return m;
}

KMBoardView::KMBoardView(QWidget* parent) : QWidget(parent), cap(defaultCap) {
    // Without tracking Qt sends move events only while a button is down, and hovering would do
    // nothing.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only when the policy carries this flag.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

KMBoardView::Cap KMBoardView::defaultCap(const KeySlot& k) {
    Cap c;
    c.main = KeyboardView::label(k.name);
    return c;
}

void KMBoardView::setKeys(KeySlots keys) {
    keys_ = std::move(keys);
    update();
}

// Keeps the sides at 131 to 48: a width of 952 gives 348.8, rounded to 349.
int KMBoardView::heightForWidth(int w) const {
    return int(std::lround(w * 48.0 / 131.0));
}

QSize KMBoardView::sizeHint() const {
    return QSize(952, heightForWidth(952));
}

KMBoardView::Box KMBoardView::box() const {
    Box b;
    if (keys_.empty()) return b;
    // The bounds start from the first key, not from zero, so keys lying away from the origin do
    // not stretch them.
    double minX = keys_[0].rect.x, minY = keys_[0].rect.y;
    double maxX = minX + keys_[0].rect.w, maxY = minY + keys_[0].rect.h;
    for (const KeySlot& k : keys_) {
        minX = std::min(minX, k.rect.x);
        minY = std::min(minY, k.rect.y);
        maxX = std::max(maxX, k.rect.x + k.rect.w);
        maxY = std::max(maxY, k.rect.y + k.rect.h);
    }
    const double uw = maxX - minX, uh = maxY - minY;
    // A key set without extent has no scale: it is drawn at scale 1 from
    // the plate's corner.
    if (!(uw > 0) || !(uh > 0)) return b;
    const double w = width(), h = height();
    // The smaller ratio fits both ways and leaves at least 16 on each side. Keys spanning 10 by 4
    // from the origin in a 332 by 232 view: min(300 / 10, 200 / 4) = 30, so ox = 16 and oy = (232
    // - 120) / 2 = 56.
    b.s = std::min((w - 32) / uw, (h - 32) / uh);
    b.ox = (w - uw * b.s) / 2 - minX * b.s;
    b.oy = (h - uh * b.s) / 2 - minY * b.s;
    return b;
}

// Each cap is inset by 1.5 on every side, whatever the scale, so neighbours stand 3 apart and a
// point in that gap hits no key.
QRectF KMBoardView::rect(const KeySlot& k) const {
    const Box b = box();
    return QRectF(b.ox + k.rect.x * b.s + 1.5, b.oy + k.rect.y * b.s + 1.5, k.rect.w * b.s - 3,
                  k.rect.h * b.s - 3);
}

std::optional<KeySlot> KMBoardView::hit(const QPointF& at) const {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) {
        if (rect(*it).contains(at)) return *it;
    }
    return std::nullopt;
}

// For example, with width 46 there are 40 to fill. If "Control" measures 50 at size 10 and 41 at
// 8.2, both are too wide and "Ctrl" is taken at 8.2; if that is too wide as well, "C" remains. A
// size once reduced stays reduced for the shorter texts.
KMBoardView::Fit KMBoardView::fitCaption(
    const Cap& cap, double width, double mainSize,
    const std::function<double(const std::string&, double)>& measure) {
    Fit f{cap.main, mainSize};
    const auto& sf = shortForms();
    const auto sh = sf.find(cap.main);
    if (!cap.corner && sh == sf.end()) return f;
    // One less than the width paintEvent() gives to drawInto(), so a caption that passes here is
    // not cut there.
    const double avail = width - 6;
    // The floor matters for small caps: a mainSize of 7 would shrink to 5.74 and is held at 6.5.
    if (measure(f.text, f.fontSize) > avail) f.fontSize = std::max(mainSize * 0.82, 6.5);
    if (measure(f.text, f.fontSize) > avail && sh != sf.end()) f.text = sh->second;
    if (measure(f.text, f.fontSize) > avail) f.text = firstChar(f.text);
    return f;
}

void KMBoardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The rect() for keys hides the one of QWidget, so the base class is named. The inset of 1
    // keeps the outline inside the widget.
    const QRectF plate = QRectF(QWidget::rect()).adjusted(1, 1, -1, -1);
    QPainterPath plateP;
    plateP.addRoundedRect(plate, 16, 16);
    QLinearGradient g(plate.topLeft(), plate.bottomLeft());
    g.setColorAt(0, Theme::hex(0x171922));
    g.setColorAt(1, Theme::hex(0x0C0D12));
    p.fillPath(plateP, g);
    p.strokePath(plateP, QPen(Theme::plateLine().now(), 1));

    const double s = box().s;
    const double radius = 3.5 * s;
    // Text grows with the scale but stops shrinking at a floor: at s = 0.5 the caption would be
    // 4.25 and is drawn at 7.
    const double mainSize = std::max(8.5 * s, 7.0);
    const double tagSize = std::max(7.5 * s, 6.5);
    const double cornerSize = std::max(6.5 * s, 6.0);
    const QFont tagFont = capFont(tagSize, QFont::Bold);
    const QFont cornerFont = capFont(cornerSize, QFont::Medium);
    // Must use the weight the caption is drawn with below, or the fitting would judge another
    // width.
    const auto measure = [](const std::string& t, double size) {
        return QFontMetricsF(capFont(size, QFont::DemiBold)).horizontalAdvance(qs(t));
    };

    for (const KeySlot& k : keys_) {
        const QRectF r = rect(k);
        // The callback runs inside the loop over keys_, so it must not call setKeys().
        const Cap c = cap ? cap(k) : defaultCap(k);
        QColor fill = fillOf(c.state);
        // An off cap does not light up, in line with mousePressEvent(), which ignores clicks on
        // it.
        if (hover_ && *hover_ == k.slot && c.state != State::off) fill = blendToWhite(fill, 0.25);
        QPainterPath capP;
        capP.addRoundedRect(r, radius, radius);
        p.fillPath(capP, fill);

        const double alpha = c.state == State::off ? 0.18 : c.state == State::muted ? 0.40 : 0.78;
        QColor ink(Qt::white);
        ink.setAlphaF(float(alpha));

        double y = r.y() + 2;
        if (c.corner) {
            p.setFont(cornerFont);
            QColor cc(Qt::white);
            cc.setAlphaF(0.42f);
            p.setPen(cc);
            const QFontMetricsF fm(cornerFont);
            const QString corner = qs(*c.corner);
            const double w = fm.horizontalAdvance(corner);
            p.drawText(QPointF(r.right() - w - 3, r.y() + 2 + fm.ascent()), corner);
            // The caption moves down below the corner mark, so the two cannot overlap on a narrow
            // cap.
            y = r.y() + 2 + cornerSize + 1;
        }
        const Fit fit = fitCaption(c, r.width(), mainSize, measure);
        p.setFont(capFont(fit.fontSize, QFont::DemiBold));
        p.setPen(ink);
        drawInto(p, QRectF(r.x() + 3, y, r.width() - 5, mainSize + 4), qs(fit.text));

        if (c.tag) {
            p.setFont(tagFont);
            p.setPen(c.state == State::warn ? QColor::fromRgbF(1.0f, 0.85f, 0.5f)
                                            : QColor::fromRgbF(0.62f, 0.88f, 1.0f));
            const double h = QFontMetricsF(tagFont).height();
            drawInto(p, QRectF(r.x() + 3, r.bottom() - h - 2, r.width() - 5, h + 1), qs(*c.tag));
        }
    }
}

void KMBoardView::mouseMoveEvent(QMouseEvent* e) {
    const auto k = hit(e->position());
    const std::optional<int64_t> now = k ? std::optional<int64_t>(k->slot) : std::nullopt;
    // Moving within one cap ends here, so caption and tooltip are asked for only when the pointer
    // enters another key or the plate.
    if (now == hover_) return;
    hover_ = now;
    update();
    const Cap c = k ? (cap ? cap(*k) : defaultCap(*k)) : Cap{};
    setToolTip(k && c.tip ? qs(*c.tip) : QString());
}

// No move event tells of the pointer leaving the widget; without this the last cap would stay lit.
void KMBoardView::leaveEvent(QEvent*) {
    hover_.reset();
    update();
}

void KMBoardView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const auto k = hit(e->position());
    if (!k || !onClick) return;
    const Cap c = cap ? cap(*k) : defaultCap(*k);
    if (c.state == State::off) return;
    // A copy: the click may set new callbacks.
    const auto f = onClick;
    // k is a copy of the key, so the handler may replace the view's keys.
    f(*k, rect(*k));
}

}  // namespace ovik
