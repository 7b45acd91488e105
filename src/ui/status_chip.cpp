/*
 * Draws and handles clicks for two small controls, a text chip and a star toggle. For the chip,
 * set() stores the state and drops the cached picture; the next paint rebuilds it through draw()
 * when it is missing or the pixel size or ratio has changed, and otherwise just copies it. For the
 * star, every change of state goes through refresh(), which derives opacity and tooltip. Both
 * report a click through a callback that may be left empty.
 */
#include "ui/status_chip.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <charconv>
#include <cmath>

#include "ui/symbols.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

namespace {

const QColor liveInk(159, 232, 181);

}  // namespace

StatusChip::StatusChip(std::optional<std::string> symbol, QWidget* parent)
    : QWidget(parent), font(sys::font(11.5, QFont::Medium)), symbol_(std::move(symbol)) {
    setCursor(Qt::PointingHandCursor);
}

void StatusChip::set(const std::string& text, const std::optional<std::vector<std::string>>& hexes,
                     const std::optional<std::optional<std::string>>& symbol, bool live,
                     bool muted) {
    text_ = text;
    live_ = live;
    muted_ = muted;
    if (hexes) hexes_ = *hexes;
    if (symbol) symbol_ = *symbol;
    // A null image has size 0 by 0, which never equals the non-empty size paintEvent asks for, so
    // the next paint must redraw. Whatever draw() reads has to be changed here, or the old picture
    // stays on screen.
    cache_ = QImage();
    updateGeometry();
    update();
}

std::vector<QColor> StatusChip::barColors(const std::vector<std::string>& hexes) {
    std::vector<QColor> out;
    for (const std::string& h : hexes) {
        const std::u32string chars = QString::fromStdString(h).toStdU32String();
        if (chars.empty()) continue;
        const std::string rest = QString::fromStdU32String(chars.substr(1)).toStdString();
        if (rest.empty()) continue;
        // A leading "+" is accepted as a sign, as "-" is.
        const char* first = rest.data();
        const char* last = rest.data() + rest.size();
        if (*first == '+') ++first;
        // from_chars reads a minus itself but not a plus. This turns away a lone plus, and a plus
        // followed by a minus, which would otherwise read as a negative number.
        if (first == last || (first != rest.data() && *first == '-')) continue;
        int64_t v = 0;
        const auto [end, ec] = std::from_chars(first, last, v, 16);
        if (ec != std::errc() || end != last) continue;
        // "#9FE8B5" gives 159, 232, 181. A short "#FFF" is not widened: it reads as 0x000FFF and
        // gives 0, 15, 255.
        out.emplace_back(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
    }
    return out;
}

QSize StatusChip::sizeHint() const {
    const double tw = sys::textSize(font, QString::fromStdString(text_), this).width();
    // These must agree with where draw() starts the text: 9 at each side makes the 18, the bar
    // adds 20 and a gap of 6, the symbol a slot of 13 and a gap of 4. Text 40.2 wide behind a bar
    // asks for 41 + 18 + 26 = 85.
    const double extra = !hexes_.empty() ? 26 : symbol_ ? 17 : 0;
    return QSize(int(std::ceil(tw) + 18 + extra), 24);
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The pixel ratio of the pixels painted: the device's, or the scale a
    // render() into a larger image puts on the painter.
    qreal dpr = p.device()->devicePixelRatioF();
    const QTransform toDevice = p.deviceTransform();
    // Only a transform without rotation or shear and with equal positive scales gives one ratio;
    // otherwise the device's ratio stands.
    if (toDevice.type() <= QTransform::TxScale && toDevice.m11() == toDevice.m22() &&
        toDevice.m11() > 0)
        dpr = toDevice.m11();
    const QSize px(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (px.isEmpty()) return;
    if (cache_.size() != px || cache_.devicePixelRatio() != dpr) {
        cache_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        cache_.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels, and the corners outside the pill are not painted
        // over.
        cache_.fill(Qt::transparent);
        QPainter c(&cache_);
        draw(c, dpr);
    }
    p.drawImage(QPointF(0, 0), cache_);
}

void StatusChip::draw(QPainter& p, double dpr) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const double h = bounds.height();
    const QRectF outline = bounds.adjusted(0.5, 0.5, -0.5, -0.5);

    p.setBrush(QColor::fromRgbF(1, 1, 1, live_ ? 0.09f : 0.06f));
    p.setPen(QPen(live_ ? sys::withAlpha(liveInk, 0.28) : QColor::fromRgbF(1, 1, 1, 0.1f), 1));
    p.drawRoundedRect(outline, h / 2, h / 2);

    const QColor fg = live_ ? liveInk : muted_ ? QColor(201, 202, 211, 128) : QColor(201, 202, 211);
    double x = 9;
    const double midY = bounds.center().y();
    if (!hexes_.empty()) {
        x = 35;
        const QRectF bar(9, midY - 4, 20, 8);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(bar, 4, 4);
        p.setClipPath(clip);
        const std::vector<QColor> cols = barColors(hexes_);
        if (cols.size() >= 2) {
            QLinearGradient g(bar.left(), 0, bar.right(), 0);
            // Stops spread evenly, three colours at 0, 0.5 and 1; the minimum of two keeps the
            // divisor above zero.
            for (size_t i = 0; i < cols.size(); ++i) {
                g.setColorAt(double(i) / double(cols.size() - 1), cols[i]);
            }
            p.fillRect(bar, g);
        } else {
            // With no readable entry the bar still shows, in the text colour, since its room is
            // already reserved.
            p.fillRect(bar, cols.empty() ? fg : cols.front());
        }
        p.restore();
    } else if (symbol_) {
        const QImage img = Symbols::image(QString::fromStdString(*symbol_), 11, dpr,
                                          Symbols::Weight::Semibold, fg);
        if (!img.isNull()) {
            const QSizeF is = img.deviceIndependentSize();
            p.drawImage(QPointF(9 + (13 - is.width()) / 2, midY - is.height() / 2),
                        tintImage(img, fg));
            x = 26;
        }
    }
    const QString t = QString::fromStdString(text_);
    p.setFont(font);
    p.setPen(fg);
    sys::drawText(p, QPointF(x, (h - sys::textSize(font, t, this).height()) / 2), t);
}

void StatusChip::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void StatusChip::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A drag that ends outside the chip cancels the click. onClick is tested because calling an
    // empty std::function throws.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick) {
        onClick();
    }
}

StarButton::StarButton(bool on, double size, bool always, QWidget* parent)
    : QAbstractButton(parent), glyphSize(size), always(always), on_(on) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setFixedWidth(int(std::ceil(glyphSize + 6)));
    connect(this, &QAbstractButton::clicked, this, [this] { tap(); });
    // alpha_ starts at 0, so without this call even a star that is on would stay unseen until its
    // next change.
    refresh();
}

void StarButton::setOn(bool v) {
    on_ = v;
    refresh();
}

void StarButton::setHovering(bool v) {
    hovering_ = v;
    refresh();
}

QString StarButton::glyph() const {
    return on_ ? QStringLiteral("★") : QStringLiteral("☆");
}

QColor StarButton::glyphColor() const {
    return on_ ? QColor::fromRgbF(1.0f, 0.74f, 0.18f) : QColor(Theme::tertiaryLabel());
}

QSize StarButton::sizeHint() const {
    return QSize(int(std::ceil(glyphSize + 6)), int(std::ceil(glyphSize + 6)));
}

void StarButton::tap() {
    // Flipped before the callback, so onToggle reads the new state from on(). setOn() does not
    // call it, so an owner can set the star without hearing its own change.
    on_ = !on_;
    refresh();
    if (onToggle) onToggle();
}

void StarButton::refresh() {
    alpha_ = (on_ || always || hovering_) ? 1 : 0;
    setToolTip(on_ ? QStringLiteral("取消收藏") : QStringLiteral("收藏"));
    update();
}

void StarButton::paintEvent(QPaintEvent*) {
    if (alpha_ <= 0) return;
    QPainter p(this);
    p.setOpacity(alpha_);
    p.setFont(sys::font(glyphSize, QFont::Normal));
    p.setPen(glyphColor());
    p.drawText(QRectF(rect()), Qt::AlignCenter, glyph());
}

}  // namespace ovik
