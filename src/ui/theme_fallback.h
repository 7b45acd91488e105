#pragma once

#include <QColor>
#include <QWidget>

#include "ui/system_style.h"

// Stand-ins for the shared colour set until it lands on this branch.
namespace ovik::fallback {

inline QColor plateLine() {
    return QColor::fromRgbF(1, 1, 1, 0.08f);
}
inline QColor accent(const QWidget* w) {
    return sys::dark(w) ? QColor(0x8F, 0xD3, 0xFF) : QColor(0x0A, 0x84, 0xFF);
}
inline QColor hover(const QWidget* w) {
    return sys::dark(w) ? QColor::fromRgbF(1, 1, 1, 0.06f) : QColor::fromRgbF(0, 0, 0, 0.045f);
}
inline QColor line2(const QWidget* w) {
    return sys::dark(w) ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.14f);
}

}  // namespace ovik::fallback

#include <QImage>
#include <QPainter>
#include <string>

namespace ovik::fallback {

// The image of a named symbol at a point size and weight; a null image when
// there is none.
inline QImage symbol(const std::string&, double, QFont::Weight, qreal = 1) {
    return {};
}

// `src` in one colour: every opaque pixel takes `c`, its coverage kept.
inline QImage tinted(const QImage& src, const QColor& c) {
    QImage out = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), c);
    return out;
}

}  // namespace ovik::fallback
