/*
 * Keeps a frameless tool window beside an anchor rectangle, sized by the one content widget it
 * holds. Showing it installs an event filter on the whole application, through which a press
 * elsewhere closes it while it is transient. A close passes through closeEvent, which removes the
 * filter before it calls onClose. The watching_ flag pairs installing with removing, so repeated
 * shows add the filter once.
 */
#include "keymapui/km_popover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace ovik {

namespace {
constexpr int kMargin = 1;  // the outline
constexpr int kGap = 6;     // between the rectangle and the pop-over
}  // namespace

KMPopover::KMPopover(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    // Holds the window at the layout's size hint, so it follows the content when that changes
    // size.
    l->setSizeConstraint(QLayout::SetFixedSize);
}

KMPopover::~KMPopover() {
    if (watching_ && qApp != nullptr) qApp->removeEventFilter(this);
}

void KMPopover::setContent(QWidget* content) {
    if (content_ == content) return;
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        // Deferred, because the call may come from a handler of the old content itself.
        content_->deleteLater();
    }
    content_ = content;
    if (content_) {
        layout()->addWidget(content_);
        content_->show();
    }
}

void KMPopover::showRelativeTo(const QRectF& rect, QWidget* anchor) {
    if (anchor == nullptr) return;
    layout()->activate();
    adjustSize();
    const QPoint below = anchor->mapToGlobal(QPointF(rect.left(), rect.bottom() + kGap).toPoint());
    // Centred under the rectangle: one 40 wide at global x 100 with a pop-over 200 wide gives 100
    // + 20 - 100 = 20.
    QPoint at(below.x() + int(rect.width() / 2) - width() / 2, below.y());
    if (const QScreen* s = anchor->screen()) {
        const QRect avail = s->availableGeometry();
        if (at.y() + height() > avail.bottom()) {
            const QPoint above = anchor->mapToGlobal(QPointF(rect.left(), rect.top()).toPoint());
            at.setY(std::max(avail.top(), above.y() - kGap - height()));
        }
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the pop-over is wider than the screen.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - width())));
    }
    move(at);
    if (!watching_ && qApp != nullptr) {
        qApp->installEventFilter(this);
        watching_ = true;
    }
    show();
    raise();
}

void KMPopover::performClose() {
    if (isVisible()) close();
}

void KMPopover::closeEvent(QCloseEvent* e) {
    if (watching_ && qApp != nullptr) qApp->removeEventFilter(this);
    watching_ = false;
    QWidget::closeEvent(e);
    if (onClose) {
        // Called through a copy, so the handler may replace or clear onClose while it runs.
        const auto f = onClose;
        f();
    }
}

bool KMPopover::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && transient_ && isVisible() &&
        watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Presses inside this pop-over, or in a window it opened (a menu, a
        // picker, a dialog), leave it open.
        const QWidget* top = w->window();
        bool ours = top == this;
        for (const QWidget* p = top; p != nullptr && !ours; p = p->parentWidget()) {
            if (p == this) ours = true;
        }
        if (!ours && top != nullptr && (top->windowFlags() & Qt::Popup) == Qt::Popup) ours = true;
        if (!ours) performClose();
    }
    // The press is not consumed: it still reaches the widget under it, even when it closed the
    // pop-over.
    return QWidget::eventFilter(watched, event);
}

void KMPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, Theme::panel().now());
    p.strokePath(path, QPen(Theme::line2().now(), 1));
}

}  // namespace ovik
