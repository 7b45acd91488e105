#include "ui/scroll_views.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ovik {

QScrollArea* plainScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    return scroll;
}

namespace {

// A wheel event's movement: exact pixels from a trackpad, else the wheel's
// angle (120 per notch).
QPoint deltaOf(const QWheelEvent* e) {
    return e->pixelDelta().isNull() ? e->angleDelta() : e->pixelDelta();
}

}  // namespace

QuietKeyWindow::QuietKeyWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void QuietKeyWindow::keyPressEvent(QKeyEvent* event) {
    // Swallowed: an unhandled key press has nowhere further to go.
    event->accept();
}

PassScrollView::PassScrollView(QWidget* parent) : QScrollArea(parent) {
    setViewport(new FlippedClipView);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

bool PassScrollView::takesWheel(QPoint delta) const {
    const QWidget* doc = widget();
    const int content = doc != nullptr ? doc->height() : 0;
    const int visible = viewport()->height();
    return content > visible + 1 && std::abs(delta.x()) <= std::abs(delta.y());
}

void PassScrollView::wheelEvent(QWheelEvent* event) {
    if (takesWheel(deltaOf(event))) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Left to the views around this one.
    event->ignore();
}

HScrollView::HScrollView(QWidget* parent) : QScrollArea(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void HScrollView::wheelEvent(QWheelEvent* event) {
    const bool precise = !event->pixelDelta().isNull();
    const QPoint delta = deltaOf(event);
    if (delta.x() != 0 || delta.y() == 0 || widget() == nullptr) {
        QScrollArea::wheelEvent(event);
        return;
    }
    const double dy = precise ? delta.y() : delta.y() / 120.0 * kLineStep;
    QScrollBar* bar = horizontalScrollBar();
    const double upper = double(widget()->width() - viewport()->width());
    const double x = std::max(std::min(bar->value() - dy, upper), 0.0);
    bar->setValue(int(std::lround(x)));
    event->accept();
}

}  // namespace ovik
