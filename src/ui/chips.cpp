/*
 * Draws two capsule labels by hand: a plain text chip, and a tag with a status dot and an optional
 * menu. Both have a fixed size policy, so sizeHint() is their size in a layout, and a setter that
 * alters the needed width must call updateGeometry() as well as update(). The offsets in each
 * paintEvent() rest on the widths its sizeHint() adds up, so the two change together. Whether the
 * tag has a menu provider decides if a left press opens a menu or moves the window.
 */
#include "ui/chips.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <cmath>

#include "ui/theme.h"

namespace ovik {

// --- ChipView ---------------------------------------------------------------

ChipView::ChipView(QWidget* parent) : QWidget(parent), font_(Theme::systemFont(12, QFont::Medium)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipView::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

QSize ChipView::sizeHint() const {
    // Rounds the text width up and adds 11 for either side: a text 30.2 wide gives 31 + 22 = 53.
    return QSize(int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))) + 22, 24);
}

void ChipView::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();
    const double h = height();
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), h / 2, h / 2);
    p.fillPath(capsule, Theme::hover().now());
    const QFontMetricsF fm(font_);
    p.setFont(font_);
    p.setPen(Theme::secondaryLabel().now());
    // drawText() takes the baseline, so the ascent is added to the top of the centred line.
    p.drawText(QPointF((w - fm.horizontalAdvance(text_)) / 2, (h - fm.height()) / 2 + fm.ascent()),
               text_);
}

// --- DeviceTagView ----------------------------------------------------------

namespace {

QFont tagFont() {
    return Theme::systemFont(12, QFont::DemiBold);
}

}  // namespace

DeviceTagView::DeviceTagView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DeviceTagView::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void DeviceTagView::setOnline(bool on) {
    if (on == online_) return;
    online_ = on;
    update();
}

void DeviceTagView::setMenuProvider(MenuProvider provider) {
    menuProvider_ = std::move(provider);
    if (menuProvider_) {
        setToolTip(QStringLiteral("切换键盘"));
        setCursor(Qt::PointingHandCursor);
    } else {
        setToolTip(QString());
        unsetCursor();
    }
    updateGeometry();
    update();
}

QSize DeviceTagView::sizeHint() const {
    const double tw = QFontMetricsF(tagFont()).horizontalAdvance(text_);
    // The text starts at 25 and leaves 9 after it, hence 34; the chevron takes 14 more. A name 60
    // wide gives 94, or 108 with a menu, where the chevron runs from 89 to 96.
    return QSize(int(std::ceil(tw + 34 + (menuProvider_ ? 14 : 0))), 26);
}

void DeviceTagView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();
    const double h = height();
    const double midY = h / 2;
    // Inset by half the pen width, so the outline is not cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, h / 2, h / 2);
    p.fillPath(capsule, Theme::hover().now());
    p.strokePath(capsule, QPen(Theme::line().now(), 1));

    p.setPen(Qt::NoPen);
    p.setBrush(online_ ? Theme::systemGreen().now() : Theme::tertiaryLabel().now());
    p.drawEllipse(QRectF(11, midY - 3.5, 7, 7));

    const QFont font = tagFont();
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(Theme::label().now());
    p.drawText(QPointF(25, (h - fm.height()) / 2 + fm.ascent()), text_);

    if (menuProvider_) {
        // A small downward chevron at the right end.
        const double x0 = w - 19;
        QPen pen(Theme::secondaryLabel().now(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF pts[] = {{x0, midY - 1.5}, {x0 + 3.5, midY + 2}, {x0 + 7, midY - 1.5}};
        p.drawPolyline(pts, 3);
    }
}

void DeviceTagView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (!menuProvider_) {
        // Without a menu the tag is part of the header, which moves the window.
        if (QWindow* handle = window()->windowHandle()) (void)handle->startSystemMove();
        event->accept();
        return;
    }
    QMenu* menu = menuProvider_();
    if (menu == nullptr) return;
    if (menu_ != nullptr) menu_->deleteLater();
    // Owned by the tag, so a tag that goes away takes an open menu with it.
    if (menu->parent() == nullptr) menu->setParent(this, menu->windowFlags());
    menu_ = menu;
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        // Runs later, since popup() does not block. By then another press may have replaced menu_,
        // and the old menu's hiding must not clear the new pointer. Deletion is deferred because
        // the signal comes from the menu itself, which is still running.
        if (menu_ == menu) menu_ = nullptr;
        menu->deleteLater();
    });
    menu->setActiveAction(nullptr);
    menu->popup(mapToGlobal(QPoint(0, height() + 4)));
    event->accept();
}

}  // namespace ovik
