/*
 * Gives widgets callbacks for hovering, header clicks and presses on blank space; a callback that
 * is not set is skipped. The header installs itself as event filter on the widgets inside it,
 * restates their mouse events in its own coordinates and feeds them to its own press and release
 * handlers, while buttons keep their events.
 */
#include "ui/hover_views.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QMouseEvent>

namespace ovik {

HoverRowView::HoverRowView(QBoxLayout::Direction direction, QWidget* parent)
    : QWidget(parent), stack_(new QBoxLayout(direction, this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

void HoverRowView::enterEvent(QEnterEvent*) {
    if (onHover) onHover(true);
}

void HoverRowView::leaveEvent(QEvent*) {
    if (onHover) onHover(false);
}

GroupHeaderView::GroupHeaderView(QBoxLayout::Direction direction, QWidget* parent)
    : QWidget(parent), stack_(new QBoxLayout(direction, this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

void GroupHeaderView::adopt(QObject* child) {
    auto* w = qobject_cast<QWidget*>(child);
    // A child that is a window, such as a menu, lies outside the header's area and keeps its
    // clicks.
    if (w == nullptr || w->isWindow()) return;
    // Children added later to a view inside are adopted when they arrive.
    w->installEventFilter(this);
    for (QObject* c : w->children()) adopt(c);
}

bool GroupHeaderView::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        adopt(static_cast<QChildEvent*>(event)->child());
    }
    return QWidget::event(event);
}

bool GroupHeaderView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        adopt(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    // Tested per event and not in adopt(), because ChildAdded can arrive while a button is still
    // under construction and not yet recognisable as one.
    if (qobject_cast<QAbstractButton*>(watched) != nullptr) return false;
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease &&
        t != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* view = static_cast<QWidget*>(watched);
    // A press inside a button's own children belongs to the button.
    for (QWidget* up = view->parentWidget(); up != nullptr && up != this; up = up->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(up) != nullptr) return false;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    // The release handler tests against the header's rect: a click at x = 5 in a label placed at
    // 30 must count as 35.
    const QPointF at = view->mapTo(this, me->position());
    QMouseEvent mapped(
        t == QEvent::MouseButtonRelease ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress, at,
        me->scenePosition(), me->globalPosition(), me->button(), me->buttons(), me->modifiers(),
        me->pointingDevice());
    if (t == QEvent::MouseButtonRelease) {
        mouseReleaseEvent(&mapped);
    } else {
        mousePressEvent(&mapped);
    }
    // Stops the event here; passed on, it could climb to the header and be handled twice.
    return true;
}

void GroupHeaderView::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes here.
    event->accept();
}

void GroupHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick) {
        onClick();
    }
}

BlankClickView::BlankClickView(QWidget* parent) : QWidget(parent) {}

void BlankClickView::mousePressEvent(QMouseEvent* event) {
    if (onBlankClick) onBlankClick();
    QWidget::mousePressEvent(event);
}

}  // namespace ovik
