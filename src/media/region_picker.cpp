/*
 * Turns a mouse drag over a full-screen overlay into a rectangle of screen fractions and saves it
 * as options. pick() opens a RegionView whose mouse handlers collect two points; a release or Esc
 * goes through done() to the callback pick() supplied, which stores the rectangle if there is one
 * and then closes the overlay. closeOpen(), pick() and window() share one static pointer to the
 * open overlay.
 */
#include "media/region_picker.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "effects/option_store.h"

namespace ovik::ScreenRegionPicker {

namespace {

// A QPointer turns null by itself when the widget is destroyed, so window() does not hand out a
// dangling pointer.
QPointer<QWidget>& openWindow() {
    static QPointer<QWidget> w;
    return w;
}

// Reached from inside the view's own mouse and key handlers through done(), so the widget is freed
// with deleteLater() and outlives the handler still running on it.
void closeOpen() {
    if (QWidget* w = openWindow().data()) {
        openWindow() = nullptr;
        w->close();
        w->deleteLater();
    }
}

}  // namespace

std::optional<Rect> fromDrag(QPointF start, QPointF end, QSizeF size) {
    const double w = size.width(), h = size.height();
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    auto clampPt = [w, h](QPointF p) {
        return QPointF(std::clamp(p.x(), 0.0, w), std::clamp(p.y(), 0.0, h));
    };
    start = clampPt(start);
    end = clampPt(end);
    const double dx = std::fabs(start.x() - end.x()), dy = std::fabs(start.y() - end.y());
    // Measured after clamping: only the part of a drag inside the view counts towards the 5
    // points.
    if (dx < 5 || dy < 5) return std::nullopt;
    Rect r;
    // The corner stops at 0.95 so that the minimum size of 0.05 still fits. In a view 1000 wide, a
    // drag from 990 to 1000 gives x = 0.95 instead of 0.99 and w = 0.05 instead of 0.01.
    r.x = std::clamp(std::min(start.x(), end.x()) / w, 0.0, 0.95);
    r.y = std::clamp(std::min(start.y(), end.y()) / h, 0.0, 0.95);
    r.w = std::min(std::max(dx / w, 0.05), 1 - r.x);
    r.h = std::min(std::max(dy / h, 0.05), 1 - r.y);
    return r;
}

void store(const Rect& r, const std::string& prefix) {
    const std::pair<const char*, double> parts[] = {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
    for (const auto& [letter, v] : parts) {
        // Fractions are stored as whole percents: 0.333 becomes "33".
        setOpt(std::string("lights.screen.") + letter, std::to_string(std::llround(v * 100)),
               prefix);
    }
    setOpt("lights.screen.region", "6", prefix);
}

RegionView::RegionView(Finish finish, QWidget* parent)
    : QWidget(parent), finish_(std::move(finish)) {
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
}

QPointF RegionView::clampToView(QPointF p) const {
    return QPointF(std::clamp(p.x(), 0.0, double(width())),
                   std::clamp(p.y(), 0.0, double(height())));
}

void RegionView::done(std::optional<Rect> r) {
    // Called once: the overlay closes right after.
    Finish f = std::move(finish_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly; a second
    // call then does nothing.
    finish_ = nullptr;
    if (f) f(r);
}

void RegionView::mousePressEvent(QMouseEvent* e) {
    start_ = end_ = clampToView(e->position());
    update();
}

void RegionView::mouseMoveEvent(QMouseEvent* e) {
    if (!start_) return;
    end_ = clampToView(e->position());
    update();
}

void RegionView::mouseReleaseEvent(QMouseEvent* e) {
    end_ = clampToView(e->position());
    // A release without a press before it ends the overlay with nothing to store.
    done(start_ ? fromDrag(*start_, *end_, QSizeF(size())) : std::nullopt);
}

void RegionView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) done(std::nullopt);
}

void RegionView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
    QFont font = p.font();
    font.setPixelSize(18);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(Qt::white);
    const QFontMetrics fm(font);
    p.drawText(QPointF(28, 26 + fm.ascent()),
               QStringLiteral("拖动框选主屏取色范围 · 松开保存 · Esc 取消"));
    if (start_ && end_) {
        const QRectF sel(
            QPointF(std::min(start_->x(), end_->x()), std::min(start_->y(), end_->y())),
            QSizeF(std::fabs(start_->x() - end_->x()), std::fabs(start_->y() - end_->y())));
        // A clear hole: the screen shows through undarkened.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(sel, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(QColor(10, 132, 255), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(sel);
    }
}

void pick(const std::string& prefix) {
    closeOpen();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        const auto all = QGuiApplication::screens();
        if (all.isEmpty()) return;
        screen = all.front();
    }
    // The callback outlives this call, so it holds its own copy of the prefix.
    auto* view = new RegionView([prefix](std::optional<Rect> r) {
        if (r) store(*r, prefix);
        closeOpen();
    });
    view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::BypassWindowManagerHint);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->setGeometry(screen->geometry());
    openWindow() = view;
    view->show();
    view->raise();
    view->activateWindow();
    // Esc reaches keyPressEvent() only while the view has keyboard focus.
    view->setFocus();
}

QWidget* window() {
    return openWindow().data();
}

}  // namespace ovik::ScreenRegionPicker
