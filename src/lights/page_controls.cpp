#include "lights/page_controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>
#include <map>

#include "lights/page_look.h"

namespace ovik::page {

namespace {

void roundRect(QPainter& p, const QRectF& r, double radius, const QColor& fill,
               const QColor& stroke, double width = 1) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke.isValid() && stroke.alpha() > 0 ? QPen(stroke, width) : Qt::NoPen);
    p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    const double inset = stroke.isValid() ? width / 2 : 0;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
}

}  // namespace

// ---------------------------------------------------------------- Box

Box::Box(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    radius = kind == Kind::section ? 14 : kind == Kind::rail ? 16 : 0;
}

void Box::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor f, b;
    if (kind_ == Kind::section) {
        f = panel2();
        b = line();
    } else if (kind_ == Kind::rail) {
        f = panel2();
        b = line2();
    }
    if (fill) f = fill();
    if (border) b = border();
    roundRect(p, QRectF(rect()), radius, f, b);
}

// ---------------------------------------------------------------- Label

Label::Label(const QString& text, std::function<QColor()> c, const QFont& f, QWidget* parent)
    : QLabel(text, parent), color(std::move(c)) {
    setFont(f);
}

void Label::paintEvent(QPaintEvent* e) {
    if (!color) return QLabel::paintEvent(e);
    if (!wordWrap()) {
        QPainter p(this);
        p.setPen(color());
        p.setFont(font());
        const QString t =
            elide ? fontMetrics().elidedText(text(), Qt::ElideRight, width()) : text();
        p.drawText(rect(), static_cast<int>(alignment()) | Qt::TextSingleLine, t);
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color());
    setPalette(pal);
    QLabel::paintEvent(e);
}

// ---------------------------------------------------------------- Hairline

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), line());
}

}  // namespace ovik::page
