/*
 * A small colour button that opens the shared colour panel and takes the colours picked there. One
 * well at a time is active, held in activeWell(), and picks go to that one. A pick arrives through
 * take, which emits changed, while setColor stays silent so that code can set a colour without
 * causing an edit.
 */
#include "ui/color_well.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <vector>

#include "ui/color_panel.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// The well the panel drives, if any.
QPointer<ColorWell>& activeWell() {
    static QPointer<ColorWell> well;
    // The QPointer turns null when its well is destroyed, so a later pick finds no target instead
    // of a dangling one.
    return well;
}

}  // namespace

ColorWell::ColorWell(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(44, 22);
}

ColorWell::~ColorWell() {
    if (activeWell() == this) activeWell() = nullptr;
}

void ColorWell::setColor(const QColor& c) {
    if (!c.isValid() || c == color_) return;
    color_ = c;
    update();
}

void ColorWell::activate() {
    if (activeWell() && activeWell() != this) activeWell()->deactivate();
    active_ = true;
    activeWell() = this;
    update();
    ColorPanel& panel = ColorPanel::shared();
    // The panel does not report this as a pick, so opening it does not emit changed.
    panel.setColor(color_);
    // The panel hands picks to the active well only.
    static bool wired = false;
    // The panel is shared by the wells, so one connection serves them; a second would deliver a
    // pick twice.
    if (!wired) {
        wired = true;
        QObject::connect(&panel, &ColorPanel::colorPicked, [](const QColor& c) {
            if (activeWell()) activeWell()->take(c);
        });
    }
    panel.open();
}

void ColorWell::deactivate() {
    if (!active_) return;
    // The panel stays open, but its picks go nowhere until a well is activated again.
    active_ = false;
    if (activeWell() == this) activeWell() = nullptr;
    update();
}

void ColorWell::deactivateAll() {
    if (activeWell()) activeWell()->deactivate();
}

void ColorWell::take(const QColor& c) {
    if (!c.isValid()) return;
    color_ = c;
    update();
    emit changed();
}

QSize ColorWell::sizeHint() const {
    return {44, 22};
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outer;
    outer.addRoundedRect(r, 5, 5);
    p.fillPath(outer, pressed_ ? Theme::hover().now() : Theme::panel2().now());
    p.setPen(QPen(active_ ? Theme::accent().now() : Theme::line2().now(), active_ ? 1.5 : 1));
    p.drawPath(outer);
    QPainterPath inner;
    inner.addRoundedRect(r.adjusted(3, 3, -3, -3), 3, 3);
    // The fill is a copy, so fading a disabled well leaves the stored colour intact.
    QColor fill = color_;
    if (!isEnabled()) fill.setAlphaF(0.4);
    p.fillPath(inner, fill);
    p.setPen(QPen(Theme::line().now(), 1));
    p.drawPath(inner);
}

void ColorWell::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    update();
}

void ColorWell::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    update();
    // A press dragged off the well and released outside does not open the panel.
    if (rect().contains(e->position().toPoint()) && isEnabled()) activate();
}

}  // namespace ovik
