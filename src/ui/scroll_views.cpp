#include "ui/scroll_views.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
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

namespace {

QPointer<WheelGuard>& guardSlot() {
    static QPointer<WheelGuard> guard;
    return guard;
}

// Hands a wheel movement over a control that may not take it to the views
// around the control, nearest first, the way the window system hands on a
// movement a view leaves: until one takes it, a window is reached or a view
// keeps its mouse events from its parents.
void passOn(QWidget* from, const QWheelEvent& e) {
    QPointF at = e.position();
    for (QWidget* w = from; !w->isWindow() && !w->testAttribute(Qt::WA_NoMousePropagation);) {
        at = w->mapToParent(at);
        w = w->parentWidget();
        if (w == nullptr) return;
        QWheelEvent copy(at, e.globalPosition(), e.pixelDelta(), e.angleDelta(), e.buttons(),
                         e.modifiers(), e.phase(), e.inverted(), e.source(), e.pointingDevice());
        // Sent taken: a view without a wheel handler of its own leaves it.
        copy.setAccepted(true);
        if (QCoreApplication::sendEvent(w, &copy) && copy.isAccepted()) return;
    }
}

}  // namespace

WheelGuard* WheelGuard::installed() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return nullptr;
    QPointer<WheelGuard>& guard = guardSlot();
    if (!guard || guard->parent() != app) {
        guard = new WheelGuard(app);
        app->installEventFilter(guard);
    }
    return guard;
}

bool WheelGuard::guards(const QWidget* w) {
    if (w == nullptr || qobject_cast<const QScrollBar*>(w) != nullptr) return false;
    return qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSlider*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

namespace {

// A control the user types into: a click gives it the keyboard.
bool typedInto(const QWidget* w) {
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// Whether a click leaves the keyboard where it was: over a button, pop-up or
// slider, and over a plain scroll view (a list or a text view takes the keys
// a user aims at it, and keeps its click focus).
bool clickLeavesKeys(const QWidget* w) {
    if (typedInto(w)) return false;
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSlider*>(w) != nullptr ||
           qobject_cast<const QScrollArea*>(w) != nullptr;
}

// The guarded control `w` is or lies in, across the windows it opened (a
// pop-up's menu is a window of its own whose parent is the pop-up).
QWidget* guardedAround(QWidget* w) {
    for (; w != nullptr; w = w->parentWidget()) {
        if (WheelGuard::guards(w)) return w->isEnabled() ? w : nullptr;
    }
    return nullptr;
}

}  // namespace

bool WheelGuard::armed(const QWidget* w) const {
    return w != nullptr && armed_.data() == w;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::Polish: {
            // Tab still reaches what it reached; the wheel gives nothing the
            // focus (it would make the first turn over a control its own).
            const int was = int(w->focusPolicy());
            int policy = was;
            if (clickLeavesKeys(w)) {
                policy = (was & Qt::TabFocus) != 0 ? int(Qt::TabFocus) : int(Qt::NoFocus);
            } else if (guards(w)) {
                policy = (was & ~0x4) | int(Qt::ClickFocus);
            }
            if (policy != was) w->setFocusPolicy(Qt::FocusPolicy(policy));
            return false;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Seen again by each view the press goes on to; every one of them
            // lies in the same control, or in none.
            armed_ = guardedAround(w);
            return false;
        case QEvent::FocusIn: {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason) armed_ = nullptr;
            return false;
        }
        case QEvent::Wheel:
            break;
        default:
            return false;
    }
    if (!guards(w) || w->hasFocus() || armed(w)) return false;
    passOn(w, *static_cast<QWheelEvent*>(event));
    // Taken here whether or not a view around it scrolled: the control keeps
    // its value, and the views it was handed to do not hear of it twice.
    event->accept();
    return true;
}

namespace {

// `value` moved by `steps` steps. A value on the steps stays on them: the
// slider's own resolution would otherwise creep in.
double stepped(double value, int steps, double step) {
    const double v = value + steps * step;
    const double on = std::round(v / step) * step;
    return std::abs(v - on) < 0.0005 ? on : v;
}

}  // namespace

void StepWheel::turn(QAbstractSlider& slider, QWheelEvent& event, double value, double step,
                     const std::function<void(double)>& set) {
    // Which way it turns, as a slider reads it: up and to the right raise
    // the value; a reversed ("natural") scroll counts the other way.
    const QPoint angle = event.angleDelta();
    int delta = angle.y() != 0 ? angle.y() : -angle.x();
    if (event.inverted()) delta = -delta;
    if (delta == 0 || !(step > 0)) {
        event.ignore();
        return;
    }
    if ((left_ < 0) != (delta < 0)) left_ = 0;
    left_ += delta;
    const int notches = left_ / 120;
    left_ -= notches * 120;
    const int was = slider.value();
    if (notches != 0) set(stepped(value, notches, step));
    const bool room = delta > 0 ? slider.value() < slider.maximum() : slider.value() > slider.minimum();
    if (slider.value() != was || (notches == 0 && room)) {
        event.accept();
        return;
    }
    left_ = 0;
    event.ignore();
}

bool stepByKey(QAbstractSlider& slider, QKeyEvent& event, double value, double step,
               const std::function<void(double)>& set) {
    if (!(step > 0) || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const bool mirrored = slider.isRightToLeft() && slider.orientation() == Qt::Horizontal;
    int steps = 0;
    switch (event.key()) {
        case Qt::Key_Left: steps = mirrored ? 1 : -1; break;
        case Qt::Key_Right: steps = mirrored ? -1 : 1; break;
        case Qt::Key_Up: steps = 1; break;
        case Qt::Key_Down: steps = -1; break;
        case Qt::Key_PageUp: steps = 10; break;
        case Qt::Key_PageDown: steps = -10; break;
        default: return false;
    }
    if (slider.invertedControls()) steps = -steps;
    set(stepped(value, steps, step));
    event.accept();
    return true;
}

// Every application of the program has the rule from the start.
static void installWheelGuard() {
    (void)WheelGuard::installed();
}
Q_COREAPP_STARTUP_FUNCTION(installWheelGuard)

}  // namespace ovik
