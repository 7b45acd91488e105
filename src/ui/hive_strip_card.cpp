/*
 * Draws the small controls of the strip card and ties them to HiveStripCardModel. When the user
 * works a zone's control, its onChange leads to changed(), which copies the zone's controls into
 * the model, lets the model act, then shows the resulting slider values and rows. In the other
 * direction load() fills the controls from the model through setters that call no callback, so
 * loading is never mistaken for an edit. Outside announcements take that second path, after a hop
 * to the main thread.
 */
#include "ui/hive_strip_card.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/threads/main_queue.h"
#include "ui/cards.h"
#include "ui/new_badge.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace strip_ui {

Switch::Switch(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void Switch::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

// The state is flipped before the callback runs, so a handler that reads isOn(), as pull() does,
// gets the new state.
void Switch::toggleByUser() {
    setOn(!on_);
    if (onChange) onChange(on_);
}

void Switch::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the box is dropped, so dragging off the switch before letting go cancels
    // the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) toggleByUser();
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? Theme::accent().now() : Theme::line2().now());
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    // At the size hint of 34 by 20 the track spans 1 to 33 and the knob is 14 wide, so its left
    // edge sits at 3 when off and at 17 when on, two points from either end.
    const qreal x = on_ ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// `lo` must not exceed `hi`, since std::clamp requires an ordered range here and in setValue().
Slider::Slider(double lo, double hi, double value, QWidget* parent)
    : QWidget(parent), lo_(lo), hi_(hi), value_(std::clamp(value, lo, hi)) {
    setMinimumHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Slider::setValue(double v) {
    // Clamped before the comparison, so pushing further past an end that is already reached causes
    // no repaint.
    v = std::clamp(v, lo_, hi_);
    if (v == value_) return;
    value_ = v;
    update();
}

// Reports even when the value did not move, for example while the mouse travels beyond the end of
// the track. The callback gets the clamped value, not `v`.
void Slider::dragTo(double v) {
    setValue(v);
    if (onChange) onChange(value_);
}

// Maps a mouse position to a value so that the knob's centre lies under the pointer. With a width
// of 160 the centre can travel 146 points, so on a 0.25 to 3 slider x = 80 gives t = 73 / 146 =
// 0.5 and the value 1.625. The lower bound of 1 on the span avoids dividing by zero or a negative
// number in a very narrow widget.
double Slider::valueAt(double x) const {
    const double knob = 14;
    const double span = std::max(1.0, width() - knob);
    const double t = std::clamp((x - knob / 2) / span, 0.0, 1.0);
    return lo_ + t * (hi_ - lo_);
}

void Slider::mousePressEvent(QMouseEvent* e) {
    // A press anywhere jumps to that place; the knob itself need not be hit.
    if (e->button() == Qt::LeftButton) dragTo(valueAt(e->position().x()));
}

void Slider::mouseMoveEvent(QMouseEvent* e) {
    // buttons() holds what is pressed during the move; button() is always NoButton for a move
    // event.
    if (e->buttons() & Qt::LeftButton) dragTo(valueAt(e->position().x()));
}

void Slider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double knob = 14;
    const double span = std::max(1.0, width() - knob);
    // A slider whose two limits are equal shows its knob at the left instead of dividing by zero.
    const double t = hi_ > lo_ ? (value_ - lo_) / (hi_ - lo_) : 0;
    const double cy = height() / 2.0;
    const QRectF track(knob / 2, cy - 2, span, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::line().now());
    p.drawRoundedRect(track, 2, 2);
    p.setBrush(Theme::accent().now());
    p.drawRoundedRect(QRectF(track.left(), track.top(), span * t, 4), 2, 2);
    p.setBrush(Qt::white);
    p.setPen(QPen(Theme::line2().now(), 1));
    // The inverse of valueAt(): the knob's box starts at span * t, which puts its centre half a
    // knob further on. The half-point inset keeps the outline inside the box.
    p.drawEllipse(QRectF(span * t + 0.5, cy - knob / 2 + 0.5, knob - 1, knob - 1));
}

PopUp::PopUp(std::vector<std::string> items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
    setFixedHeight(22);
    setCursor(Qt::PointingHandCursor);
}

QSize PopUp::sizeHint() const {
    int widest = 0;
    for (const auto& s : items_) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromStdString(s)));
    }
    // The extra 34 covers the 8 points at the left and 20 at the right that paintEvent() keeps
    // clear of the text, with a little over. With no items just this margin is left.
    return {widest + 34, 22};
}

// Takes an index without checking it; one outside the list is kept and currentText() then gives an
// empty string.
void PopUp::setIndex(int i) {
    if (i == index_) return;
    index_ = i;
    update();
}

QString PopUp::currentText() const {
    if (index_ < 0 || index_ >= static_cast<int>(items_.size())) return {};
    return QString::fromStdString(items_[static_cast<size_t>(index_)]);
}

// Unlike setIndex(), this refuses an index outside the list. Choosing the item already shown still
// reports.
void PopUp::choose(int i) {
    if (i < 0 || i >= static_cast<int>(items_.size())) return;
    setIndex(i);
    if (onChange) onChange(index_);
}

void PopUp::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    QMenu menu(this);
    for (size_t i = 0; i < items_.size(); ++i) {
        QAction* a = menu.addAction(QString::fromStdString(items_[i]));
        a->setCheckable(true);
        a->setChecked(static_cast<int>(i) == index_);
        a->setData(static_cast<int>(i));
    }
    // exec() waits until the menu closes and gives null when it is dismissed, in which case
    // nothing is reported. The picked action belongs to `menu`, so its index is read while the
    // menu still exists.
    if (QAction* picked = menu.exec(mapToGlobal(QPoint(0, height()))))
        choose(picked->data().toInt());
}

void PopUp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::line2().now(), 1));
    p.setBrush(Theme::panel2().now());
    p.drawRoundedRect(r, 5, 5);
    p.setFont(Theme::systemFont(12));
    p.setPen(Theme::label().now());
    p.drawText(r.adjusted(8, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter, currentText());
    // The chevron that marks a menu.
    const qreal cx = r.right() - 10, cy = r.center().y();
    QPainterPath chevron;
    chevron.moveTo(cx - 3.5, cy - 1.5);
    chevron.lineTo(cx, cy + 2);
    chevron.lineTo(cx + 3.5, cy - 1.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::secondaryLabel().now(), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
}

ColorWell::ColorWell(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void ColorWell::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    update();
}

void ColorWell::pick(const QColor& c) {
    setColor(c);
    if (onChange) onChange(color_);
}

void ColorWell::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QColor c = QColorDialog::getColor(color_, this);
    // Cancelling the dialog yields an invalid colour; the well then keeps its colour and reports
    // nothing.
    if (c.isValid()) pick(c);
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::line2().now(), 1));
    p.setBrush(Theme::panel2().now());
    p.drawRoundedRect(r, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 3, 3);
}

// A one-point line across the card.
class Separator final : public QWidget {
  public:
    explicit Separator(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::line().now()); }
};

}  // namespace strip_ui

namespace {

using Control = HiveStripCardModel::Control;

QLabel* title(const QString& text, bool semibold = false) {
    auto* l = new ThemedLabel(text, Theme::label());
    l->setFont(Theme::systemFont(13, semibold ? QFont::DemiBold : QFont::Normal));
    return l;
}

QLabel* note(const QString& text) {
    auto* l = new ThemedLabel(text, Theme::secondaryLabel());
    l->setFont(Theme::systemFont(12));
    l->setWordWrap(true);
    return l;
}

// The NEW badge beside a card's title.
class BadgeView final : public QWidget {
  public:
    // toSize() rounds to the nearest whole number and may cut off up to half a point; the added
    // point keeps the badge's edge inside the widget.
    BadgeView() { setFixedSize(Theme::newBadgeSize(8).toSize() + QSize(1, 1)); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Theme::paintNewBadge(p, QPointF(0, 0), 8);
    }
};

// A row: its widgets left to right, a spacer pushing what follows it to the
// right edge.
QWidget* row(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
    // The widgets arrive without a parent. Adding them to the layout of `w` makes them its
    // children, so they are deleted with the row.
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    for (QWidget* x : left) h->addWidget(x, 0, Qt::AlignVCenter);
    h->addStretch(1);
    for (QWidget* x : right) h->addWidget(x, 0, Qt::AlignVCenter);
    return w;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

HiveStripCard::HiveStripCard(std::string prefix, std::vector<std::shared_ptr<const HiveZone>> zones,
                             QWidget* parent)
    : QWidget(parent), model_(std::move(prefix), zones) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    keysSw_ = new strip_ui::Switch;
    keysSw_->setOn(model_.keysOn());
    keysSw_->onChange = [this](bool on) { model_.keysChanged(on); };
    v->addWidget(row({title(q(HiveStripCardModel::kKeysTitle), true)}, {keysSw_}));
    v->addWidget(new strip_ui::Separator);

    std::vector<std::string> titles(HiveStrip::modeTitles().begin(), HiveStrip::modeTitles().end());
    // Sized once, before the loop: `z` and the label reference given to slider() point into this
    // vector, and growing it later would leave them dangling.
    ui_.resize(model_.zoneCount());
    for (size_t i = 0; i < model_.zoneCount(); ++i) {
        const int tag = static_cast<int>(i);
        ZoneUI& z = ui_[i];
        if (i > 0) v->addWidget(new strip_ui::Separator);
        z.mode = new strip_ui::PopUp(titles);
        // The handlers capture the zone's number and ignore the value they are given, because
        // changed() reads the controls itself.
        z.mode->onChange = [this, tag](int) { changed(tag, Control::mode); };
        v->addWidget(row({title(q(model_.zone(i).name), true)}, {z.mode}));

        z.well = new strip_ui::ColorWell;
        z.well->onChange = [this, tag](const QColor&) { changed(tag, Control::color); };
        z.colorRow = row({title(QStringLiteral("颜色"))}, {z.well});
        v->addWidget(z.colorRow);

        z.speed = new strip_ui::Slider(0.25, 3, 1);
        z.speed->onChange = [this, tag](double) { changed(tag, Control::speed); };
        z.speedRow = slider(QStringLiteral("速度"), z.speedV, z.speed);
        v->addWidget(z.speedRow);

        z.rev = new strip_ui::Switch;
        z.rev->onChange = [this, tag](bool) { changed(tag, Control::reverse); };
        z.revRow = switchRow(QStringLiteral("反向"), z.rev);
        v->addWidget(z.revRow);

        z.rainbow = new strip_ui::Switch;
        z.rainbow->onChange = [this, tag](bool) { changed(tag, Control::rainbow); };
        z.rainbowRow = switchRow(QStringLiteral("彩虹色"), z.rainbow);
        v->addWidget(z.rainbowRow);

        z.soft = new strip_ui::Switch;
        z.soft->onChange = [this, tag](bool) { changed(tag, Control::soft); };
        z.softRow = switchRow(QStringLiteral("柔和（沿灯条过渡）"), z.soft);
        v->addWidget(z.softRow);

        z.bright = new strip_ui::Slider(0, 1, 1);
        z.bright->onChange = [this, tag](double) { changed(tag, Control::bright); };
        z.brightRow = slider(QStringLiteral("亮度"), z.brightV, z.bright);
        v->addWidget(z.brightRow);

        // Runs after the zone's seven controls exist, since load() writes to each of them.
        load(i);
    }

    if (model_.showsLoop()) {
        v->addWidget(new strip_ui::Separator);
        loopSw_ = new strip_ui::Switch;
        loopSw_->setOn(model_.loopOn());
        loopSw_->onChange = [this](bool on) { model_.loopChanged(on); };
        v->addWidget(switchRow(q(HiveStripCardModel::kLoopTitle), loopSw_));
        v->addWidget(note(q(model_.loopNote())));
    }
    for (const std::string& n : HiveStripCardModel::notes()) v->addWidget(note(q(n)));

    // Has to wait until the loop is done: refresh() goes through all of ui_, and the entries of
    // zones not yet built hold null pointers.
    refresh();

    // Lighting commands switch zones and the key lights from elsewhere; the
    // announcement may come on any thread, the controls change on the main
    // one, and only while the card lives.
    std::weak_ptr<int> alive = life_;
    // Read back from the model because the `prefix` argument was moved into it above.
    const std::string mine = model_.prefix();
    observer_ = HiveStrip::observe([this, alive, mine](const std::string& object) {
        // Compares with the captured copy, so the announcing thread touches no member of the card.
        if (object != mine) return;
        platform::dispatchMain([this, alive] {
            // life_ is destroyed with the card, which makes `alive` expire. Because the card lives
            // on the main thread too, it cannot vanish between this check and the end of the
            // block.
            if (alive.expired()) return;
            // The model takes in the outside change first, then the controls are filled from it.
            // None of the setters reports, so the announced settings are not sent back as a user's
            // edit.
            model_.reloadExternal();
            keysSw_->setOn(model_.keysOn());
            for (size_t i = 0; i < ui_.size(); ++i) load(i);
            refresh();
        });
    });
}

// Members go in reverse order of declaration: observer_ first, then life_, while ui_ and model_
// still exist. A block still queued by then finds life_ gone and returns.
HiveStripCard::~HiveStripCard() = default;

// Hands back the value label through `value`, which the constructor binds to the zone's entry in
// ui_. The label stays empty until refresh() writes its text.
QWidget* HiveStripCard::slider(const QString& titleText, QLabel*& value, strip_ui::Slider* s) {
    value = new ThemedLabel(QString(), Theme::tertiaryLabel());
    value->setFont(Theme::systemFont(12));
    // A fixed width with right alignment keeps the number in place as its length changes during a
    // drag.
    value->setFixedWidth(44);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(row({title(titleText)}, {value}));
    v->addWidget(s);
    return block;
}

QWidget* HiveStripCard::switchRow(const QString& titleText, strip_ui::Switch* sw) {
    return row({title(titleText)}, {sw});
}

void HiveStripCard::load(size_t i) {
    model_.load(i);
    const auto& c = model_.controls(i);
    ZoneUI& z = ui_[i];
    z.mode->setIndex(c.modeIndex);
    z.well->setColor(QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g),
                                      static_cast<float>(c.b), 1.0f));
    // The slider clamps what it is given: a stored speed of 5 shows as 3, and the next pull() puts
    // that 3 into the model's controls.
    z.speed->setValue(c.speed);
    z.bright->setValue(c.bright);
    z.rev->setOn(c.reverse);
    z.rainbow->setOn(c.rainbow);
    z.soft->setOn(c.soft);
}

// Copies all of the zone's controls, not just the one that was used, so the model works on what
// the card shows.
void HiveStripCard::pull(size_t i) {
    auto& c = model_.controls(i);
    const ZoneUI& z = ui_[i];
    c.modeIndex = z.mode->index();
    // The well's colour in sRGB; white when it cannot be given as such.
    const QColor srgb = z.well->color().toRgb();
    if (srgb.isValid()) {
        c.r = srgb.redF();
        c.g = srgb.greenF();
        c.b = srgb.blueF();
    } else {
        c.r = c.g = c.b = 1;
    }
    c.speed = z.speed->value();
    c.bright = z.bright->value();
    c.reverse = z.rev->isOn();
    c.rainbow = z.rainbow->isOn();
    c.soft = z.soft->isOn();
}

void HiveStripCard::changed(int tag, Control sender) {
    // The negative case is tested before the cast, which would otherwise turn it into a huge
    // index.
    if (tag < 0 || static_cast<size_t>(tag) >= ui_.size()) return;
    const size_t i = static_cast<size_t>(tag);
    // Must come before model_.changed(), or the model would act on the values from before the
    // edit.
    pull(i);
    // On false the sliders, labels and rows stay as they are.
    if (!model_.changed(tag, sender)) return;
    // Snapped slider values go back to their slider.
    ui_[i].speed->setValue(model_.controls(i).speed);
    ui_[i].bright->setValue(model_.controls(i).bright);
    // Comes after the sliders took the model's values, so the labels show the snapped number and
    // not the raw dragged one.
    refresh();
}

void HiveStripCard::refresh() {
    for (size_t i = 0; i < ui_.size(); ++i) {
        ZoneUI& z = ui_[i];
        // The rows follow what the controls show now.
        auto& c = model_.controls(i);
        c.modeIndex = z.mode->index();
        c.rainbow = z.rainbow->isOn();
        // Asked for after the mode and the rainbow switch were copied above, so the choice of rows
        // fits the controls even when no pull() came before.
        const HiveStripCardModel::Rows r = model_.rows(i);
        z.colorRow->setVisible(r.color);
        z.speedRow->setVisible(r.speed);
        z.revRow->setVisible(r.reverse);
        z.rainbowRow->setVisible(r.rainbow);
        z.softRow->setVisible(r.soft);
        z.brightRow->setVisible(r.bright);
        z.speedV->setText(q(HiveStripCardModel::speedText(z.speed->value())));
        z.brightV->setText(q(HiveStripCardModel::brightText(z.bright->value())));
    }
}

SettingsCard* makeStripZonesCard(const std::string& prefix,
                                 std::vector<std::shared_ptr<const HiveZone>> zones, int width) {
    std::vector<QWidget*> accessories;
    if (Theme::isNewVersion(HiveStrip::newSince)) accessories.push_back(new BadgeView);
    return new SettingsCard(QStringLiteral("分区灯光"), QStringLiteral("light.strip.2"),
                            {new HiveStripCard(prefix, std::move(zones))}, width, accessories);
}

}  // namespace ovik
