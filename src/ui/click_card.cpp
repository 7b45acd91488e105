/*
 * Provides a card that acts as a button and a popup that places itself beside an anchor widget.
 * The card acts on the release, not the press, and its marked and hover states pick its colours.
 * Opening the popup has a fixed order: fitContent() settles the size, the position is worked out
 * from that size, then the popup is shown.
 */
#include "ui/click_card.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

#include "ui/theme.h"

namespace ovik {

ClickCard::ClickCard(bool marked, QWidget* parent) : QWidget(parent), marked_(marked) {}

void ClickCard::setMarked(bool marked) {
    if (marked_ == marked) return;
    marked_ = marked;
    update();
}

void ClickCard::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void ClickCard::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ClickCard::mousePressEvent(QMouseEvent* event) {
    // Taken here, so the release comes back to the card wherever in it the
    // press began.
    if (event->button() == Qt::LeftButton) return event->accept();
    QWidget::mousePressEvent(event);
}

void ClickCard::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the card cancels the click, so a press can be dragged off without effect.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return QWidget::mouseReleaseEvent(event);
    }
    clicked();
}

void ClickCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (marked_) {
        p.fillPath(shape, Theme::accent().withAlpha(0.08).now());
    } else {
        p.fillPath(shape, Theme::panel2().now());
    }
    if (hover_ && shadesHover()) p.fillPath(shape, Theme::hover().now());
    if (marked_) {
        p.strokePath(shape, QPen(Theme::accent().withAlpha(0.6).now(), 1.5));
    } else {
        p.strokePath(shape, QPen(hover_ ? Theme::line2().now() : Theme::line().now(), 1));
    }
}

// ------------------------------------------------------------ AnchoredPopup

void AnchoredPopup::mousePressEvent(QMouseEvent* e) {
    if (!rect().contains(e->position().toPoint()) && anchor != nullptr) {
        const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        // Qt can replay the press that closes a popup to the widget below it. On the anchor that
        // would count as a fresh press and could open the popup again; showEvent() clears the
        // attribute for the next opening.
        if (a.contains(e->globalPosition().toPoint())) setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(e);
}

void AnchoredPopup::fitContent() {
    QLayout* l = layout();
    if (l == nullptr) {
        adjustSize();
    } else {
        // What changed just now (a message's text, a line shown) counts:
        // the pending layout requests go first and the layout forgets the
        // heights it kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        l->invalidate();
        l->activate();
        const int w = l->sizeHint().width();
        const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->sizeHint().height();
        resize(w, h);
    }
    keepOnScreen();
}

void AnchoredPopup::openLeftOf(QWidget* from) {
    anchor = from;
    fitContent();
    if (from != nullptr) {
        const QPoint a = from->mapToGlobal(QPoint(0, 0));
        // An anchor 40 high at (500, 300) and a popup of 200 by 120 give x = 500 - 200 - 8 = 292
        // and y = 300 + 20 - 60 = 260.
        QPoint at(a.x() - width() - 8, a.y() + from->height() / 2 - height() / 2);
        if (QScreen* s = from->screen()) {
            const QRect area = s->availableGeometry();
            at.setX(std::max(area.left(), at.x()));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
        move(at);
    }
    show();
}

void AnchoredPopup::keepOnScreen() {
    QScreen* s = screen();
    if (s == nullptr) return;
    const QRect area = s->availableGeometry();
    QPoint at = pos();
    // QRect::right() is the last pixel inside, hence the + 1: an area 1920 wide from 0 allows x up
    // to 1720 for a popup 200 wide. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires, so a popup wider than the area sits at its left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
    if (at != pos()) move(at);
}

void AnchoredPopup::showEvent(QShowEvent* e) {
    setAttribute(Qt::WA_NoMouseReplay, false);
    QWidget::showEvent(e);
}

}  // namespace ovik
