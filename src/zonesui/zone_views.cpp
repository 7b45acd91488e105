/*
 * Draws the keyboard, the quick-zone chips and the zone-list rows, and turns mouse input on them
 * into callbacks. On the keyboard, painting, hit testing and the drag box all go through
 * keyRect(), which scales and centres the canvas, so a key is picked where it is drawn. Zones are
 * not changed here: a pick, a selection or a rename is only reported. The keyboard and the chips
 * change through their setters, while a row gets its colour, subtitle and on state once, at
 * construction.
 */
#include "zonesui/zone_views.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "boards/key_map.h"
#include "zonesui/cfx_label.h"
#include "ui/symbols.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

// In C++ the remainder keeps its sign, so 8 is added and the remainder taken again: zone -1 gives
// -1, then 7, and zone 10 gives 2, then 10, then 2.
QColor ZoneColors::of(int zone) {
    const int i = ((zone % 8) + 8) % 8;
    return Theme::hex(palette[size_t(i)]);
}

// ------------------------------------------------------------ ZoneKeyboardView

ZoneKeyboardView::ZoneKeyboardView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

// This and the next three setters store the value and call update(), which only schedules a paint.
// Qt merges the requests, so values set one after another appear together.
void ZoneKeyboardView::setKeys(KeySlots keys) {
    keys_ = std::move(keys);
    update();
}

void ZoneKeyboardView::setColors(Frame colors) {
    colors_ = std::move(colors);
    update();
}

void ZoneKeyboardView::setZoneOfSlot(std::map<int64_t, int> map) {
    zoneOfSlot_ = std::move(map);
    update();
}

void ZoneKeyboardView::setCurrent(int zone) {
    current_ = zone;
    update();
}

QColor ZoneKeyboardView::restCap() {
    return QColor::fromRgbF(0.2f, 0.21f, 0.25f, 1.0f);
}

double ZoneKeyboardView::scale() const {
    return std::min((width() - 24.0) / KeyMap::canvas.width,
                    (height() - 24.0) / KeyMap::canvas.height);
}

// Centres the scaled canvas. For a canvas of 400 by 100 in a view of 424 by 224, the scale is
// min(1, 2) = 1 and the origin is (12, 62).
QPointF ZoneKeyboardView::origin() const {
    const double s = scale();
    return {(width() - KeyMap::canvas.width * s) / 2, (height() - KeyMap::canvas.height * s) / 2};
}

QRectF ZoneKeyboardView::keyRect(const KeySlot& key) const {
    const double s = scale();
    const QPointF o = origin();
    return {o.x() + key.rect.x * s, o.y() + key.rect.y * s, key.rect.w * s, key.rect.h * s};
}

// QRectF::contains counts the edges as inside, so where two keys touch or overlap, the lower index
// wins.
std::optional<size_t> ZoneKeyboardView::keyAt(QPointF p) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keyRect(keys_[i]).contains(p)) return i;
    }
    return std::nullopt;
}

void ZoneKeyboardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(plate, Theme::bg().now());
    }
    const double s = scale();
    QFont caption = Theme::systemFont(std::clamp(9 * s, 7.0, 10.0), QFont::Medium);
    p.setFont(caption);
    const QFontMetricsF fm(caption);
    for (const KeySlot& key : keys_) {
        const QRectF r = keyRect(key).adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        std::optional<QColor> color;
        double L = 0;
        // The frame holds three entries a slot: slot 2 reads entries 6 to 8 and needs at least 9
        // of them. A negative slot, or one past the frame's end, leaves color empty and the key
        // shows the rest cap.
        const int64_t at = 3 * key.slot;
        if (key.slot >= 0 && at + 2 < int64_t(colors_.size())) {
            const int R = colors_[size_t(at)], G = colors_[size_t(at) + 1],
                      B = colors_[size_t(at) + 2];
            L = (0.3 * R + 0.59 * G + 0.11 * B) / 255;
            if (R != 0 || G != 0 || B != 0) color = QColor(R, G, B);
        }
        const auto zone = zoneOfSlot_.find(key.slot);
        if (zone != zoneOfSlot_.end()) {
            // A key in a zone shows even a dim colour as it is, and gets no caption.
            p.fillPath(path, color.value_or(restCap()));
            if (zone->second == current_) {
                p.strokePath(path, QPen(Qt::white, 2.4));
                QPainterPath inner;
                inner.addRoundedRect(r.adjusted(1.8, 1.8, -1.8, -1.8), 3, 3);
                p.strokePath(inner, QPen(QColor::fromRgbF(0, 0, 0, 0.45f), 0.8));
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromRgbF(0, 0, 0, 0.5f));
                p.drawEllipse(QRectF(r.x() + 2, r.y() + 2, 7, 7));
                p.setBrush(ZoneColors::of(zone->second));
                p.drawEllipse(QRectF(r.x() + 3, r.y() + 3, 5, 5));
            }
            continue;
        }
        // Below a brightness of 0.2 the rest cap replaces the colour: pure blue has 0.11 and is
        // not shown, pure red has 0.3 and is. Any key replaced this way is also below 0.55, so its
        // caption is the light one, readable on the dark cap.
        p.fillPath(path, color && L >= 0.2 ? *color : restCap());
        p.strokePath(path, QPen(QColor::fromRgbF(1, 1, 1, 0.16f), 1));
        const QString name = QString::fromStdString(key.name);
        if (fm.horizontalAdvance(name) < r.width() - 2) {
            p.setPen(L < 0.55 ? QColor::fromRgbF(1, 1, 1, 0.55f)
                              : QColor::fromRgbF(0, 0, 0, 0.55f));
            sys::drawText(p, QPointF(r.x() + 4, r.y() + 2), name);
        }
    }
    if (dragFrom_ && dragTo_) {
        const QRectF box = QRectF(*dragFrom_, *dragTo_).normalized();
        p.fillRect(box, QColor::fromRgbF(1, 1, 1, 0.12f));
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.8f), 1));
        // The zone dots leave their colour behind as the brush, and drawRect would fill the box
        // with it.
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
}

void ZoneKeyboardView::mousePressEvent(QMouseEvent* event) {
    dragFrom_ = event->position();
    dragTo_.reset();
}

void ZoneKeyboardView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) return;
    dragTo_ = event->position();
    update();
}

void ZoneKeyboardView::mouseReleaseEvent(QMouseEvent* event) {
    // With two buttons held, the first release uses up the start point and the second one ends
    // here without a pick.
    if (!dragFrom_) {
        dragTo_.reset();
        update();
        return;
    }
    const QPointF from = *dragFrom_;
    const QPointF to = event->position();
    // A drag needs a move event and a distance of 4 between press and release: (3, 2) is 3.6 and
    // still a click, (3, 3) is 4.2 and a drag. A drag that comes back to its start is a click.
    const bool dragged = dragTo_ && std::hypot(to.x() - from.x(), to.y() - from.y()) >= 4;
    // Cleared before onPick runs, so a callback that repaints the view finds no leftover box.
    dragFrom_.reset();
    dragTo_.reset();
    update();
    // The anchor comes from the press, not the release. It stays empty when the press landed
    // between keys, and a drag from there still picks.
    const auto anchorIdx = keyAt(from);
    const std::optional<int64_t> anchor =
        anchorIdx ? std::optional<int64_t>(keys_[*anchorIdx].slot) : std::nullopt;
    if (dragged) {
        // Edges count: a drag straight along a row spans a box of no height,
        // and it still means the keys it crosses.
        const QRectF box = QRectF(from, to).normalized();
        std::vector<int64_t> picked;
        for (const KeySlot& k : keys_) {
            // Compared by hand because QRectF::intersects is false for a box without width or
            // height.
            const QRectF r = keyRect(k);
            if (r.left() <= box.right() && r.right() >= box.left() && r.top() <= box.bottom() &&
                r.bottom() >= box.top()) {
                picked.push_back(k.slot);
            }
        }
        if (!picked.empty() && onPick) onPick(picked, anchor);
        return;
    }
    if (anchor && onPick) onPick({*anchor}, anchor);
}

// ------------------------------------------------------------------ QuickChip

QuickChip::QuickChip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(titleFont());
    setCursor(Qt::PointingHandCursor);
}

QFont QuickChip::titleFont() {
    return Theme::systemFont(12.5, QFont::Medium);
}

QFont QuickChip::countFont() {
    return sys::font(10.5, QFont::Medium, sys::Face::monospacedDigits);
}

void QuickChip::setCount(int n) {
    count_ = n;
    updateGeometry();
    update();
}

void QuickChip::setFill(QuickFill f) {
    fill_ = f;
    updateGeometry();
    update();
}

QString QuickChip::countText() const {
    if (fill_.kind == QuickFill::Kind::part) {
        return QString::number(fill_.n) + "/" + QString::number(count_);
    }
    return QString::number(count_);
}

namespace {

// With a title of 40.2 and a count of 13.1 this gives ceil(59.3) + 22 = 82, or ceil(75.3) + 22 =
// 98 with the check mark. The 6 and the 16 are used again in paintEvent; if they differ there, the
// content no longer keeps its padding.
int chipWidth(const QFont& font, const QString& title, const QString& count, bool full) {
    const double t = QFontMetricsF(font).horizontalAdvance(title);
    const double c = QFontMetricsF(QuickChip::countFont()).horizontalAdvance(count);
    return int(std::ceil(t + 6 + c + (full ? 16 : 0)) + 22);
}

}  // namespace

QSize QuickChip::sizeHint() const {
    return {chipWidth(font(), text(), countText(), fill_.kind == QuickFill::Kind::full), 30};
}

// Without a fill the chip is as wide as when full less the check mark, so two widths compete: for
// a count of 12, "12" with the mark and "11/12" without. No smaller part has more digits than 11.
// A count of 1 has no part between none and all.
int QuickChip::widestWidth() const {
    const QString all = QString::number(count_);
    int w = chipWidth(font(), text(), all, true);
    if (count_ > 1) {
        w = std::max(w, chipWidth(font(), text(), QString::number(count_ - 1) + "/" + all, false));
    }
    return w;
}

void QuickChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(b, height() / 2.0, height() / 2.0);
    const bool full = fill_.kind == QuickFill::Kind::full;
    if (full) {
        p.fillPath(capsule, Theme::accent().withAlpha(0.14).now());
        p.strokePath(capsule, QPen(Theme::accent().withAlpha(0.75).now(), 1.4));
    } else {
        p.fillPath(capsule, (hover_ || isDown()) ? Theme::hover().now() : Theme::panel2().now());
        p.strokePath(capsule, QPen(Theme::line2().now(), 1));
    }
    const QColor titleColor = !isEnabled() ? Theme::tertiaryLabel().now()
                              : full       ? Theme::accent().now()
                                           : Theme::label().now();
    QColor countColor;
    switch (fill_.kind) {
        case QuickFill::Kind::part:
            countColor = Theme::accent().now();
            break;
        case QuickFill::Kind::full:
            countColor = Theme::accent().withAlpha(0.8).now();
            break;
        case QuickFill::Kind::none:
            countColor =
                isEnabled() ? Theme::secondaryLabel().now() : Theme::quaternaryLabel().now();
            break;
    }
    const QFontMetricsF tf(font());
    const QFontMetricsF cf(countFont());
    const QString count = countText();
    const double tw = tf.horizontalAdvance(text());
    const double cw = cf.horizontalAdvance(count);
    double x = (width() - (6 + tw + cw + (full ? 16 : 0))) / 2;
    if (full) {
        const QSizeF s = Symbols::size(QStringLiteral("checkmark"), 10);
        Symbols::paint(p, QStringLiteral("checkmark"), QPointF(x, (height() - s.height()) / 2), 10,
                       titleColor, Symbols::Weight::Bold);
        x += 16;
    }
    p.setFont(font());
    p.setPen(titleColor);
    sys::drawText(p, QPointF(x, (height() - tf.height()) / 2), text());
    p.setFont(countFont());
    p.setPen(countColor);
    sys::drawText(p, QPointF(x + tw + 6, (height() - cf.height()) / 2 + 0.5), count);
}

void QuickChip::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuickChip::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// -------------------------------------------------------------------- ZoneRow

namespace {

// The zone's colour as a small rounded square.
class ZoneSwatch : public QWidget {
  public:
    ZoneSwatch(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
        setFixedSize(12, 12);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(path, color_);
    }

  private:
    QColor color_;
};

}  // namespace

// The children and the layout belong to the row through Qt's parent ownership. The name field
// starts out acting as a label: no frame, read-only, no focus, and clicks pass through it.
// beginRename() lifts these four settings and endRename() restores them, so the three places must
// agree.
ZoneRow::ZoneRow(const QColor& color, const QString& name, const QString& sub, bool on,
                 QWidget* parent)
    : QWidget(parent), on_(on), sub_(sub) {
    auto* swatch = new ZoneSwatch(color, this);

    nameF_ = new QLineEdit(name, this);
    nameF_->setFrame(false);
    nameF_->setReadOnly(true);
    nameF_->setFont(Theme::systemFont(13, QFont::DemiBold));
    nameF_->setToolTip(QStringLiteral("双击改名"));
    nameF_->setAttribute(Qt::WA_MacShowFocusRect, false);
    nameF_->setFocusPolicy(Qt::NoFocus);
    // Clicks go to the row until a double click starts the rename.
    nameF_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    {
        QPalette pal = nameF_->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Theme::label().now());
        nameF_->setPalette(pal);
    }
    connect(nameF_, &QLineEdit::editingFinished, this, [this] { endRename(); });

    auto* subL = CfxLabel::cut(sub, Theme::secondaryLabel(), Theme::systemFont(11.5), this);

    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(nameF_);
    text->addWidget(subL);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 10, 9);
    row->setSpacing(10);
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    setMinimumHeight(54);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ZoneRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    if (on_) {
        p.fillPath(path, Theme::accent().withAlpha(0.12).now());
        p.strokePath(path, QPen(Theme::accent().withAlpha(0.7).now(), 1.5));
    } else {
        p.fillPath(path, Theme::panel2().now());
        p.strokePath(path, QPen(Theme::line().now(), 1));
    }
}

// For another button, or during a rename, the base class ignores the event and Qt offers it to the
// parent.
void ZoneRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || renaming_) return QWidget::mousePressEvent(event);
    if (onSelect) onSelect();
}

// Qt delivers the first press of the pair as an ordinary press, so onSelect comes before the
// rename.
void ZoneRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    beginRename();
}

void ZoneRow::beginRename() {
    if (renaming_) return;
    renaming_ = true;
    nameF_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    nameF_->setReadOnly(false);
    nameF_->setFrame(true);
    nameF_->setFocusPolicy(Qt::StrongFocus);
    // Gaining focus with the mouse reason does not select the text, so selectAll() is what lets
    // typing replace the old name.
    nameF_->setFocus(Qt::MouseFocusReason);
    nameF_->selectAll();
}

// editingFinished can come for Return and again for the loss of focus. The flag drops first, so
// one rename gives one onRename call.
void ZoneRow::endRename() {
    if (!renaming_) return;
    renaming_ = false;
    nameF_->setReadOnly(true);
    nameF_->setFrame(false);
    nameF_->setFocusPolicy(Qt::NoFocus);
    nameF_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Called last, with the field already closed. The text goes out as it stands, even when empty
    // or unchanged.
    if (onRename) onRename(nameF_->text().toStdString());
}

}  // namespace ovik
