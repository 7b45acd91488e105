#include "lights/page_look.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <cmath>
#include <optional>

namespace ovik::page {

namespace {

std::optional<QPalette> g_systemPalette;  // the style's own palette, kept at the first switch

QColor dyn(QColor light, QColor darkC) {
    return dark() ? darkC : light;
}

QPalette makePalette(bool d) {
    QPalette p;
    const QColor win = d ? QColor(0x11, 0x12, 0x18) : QColor(0xF7, 0xF7, 0xF8);
    const QColor base = d ? QColor(0x16, 0x17, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
    const QColor text = d ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, win);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, base);
        p.setColor(group, QPalette::Button, base);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Highlight,
                   d ? QColor(0x8F, 0xD3, 0xFF) : QColor(0x0A, 0x84, 0xFF));
        p.setColor(group, QPalette::HighlightedText, d ? QColor(0, 0, 0) : QColor(255, 255, 255));
        p.setColor(group, QPalette::PlaceholderText,
                   d ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64));
    }
    p.setColor(QPalette::Disabled, QPalette::Text,
               d ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64));
    p.setColor(QPalette::Disabled, QPalette::ButtonText,
               d ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64));
    return p;
}

}  // namespace

bool dark() {
    if (qApp == nullptr) return false;
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void applyAppearance(const std::string& mode) {
    if (qApp == nullptr) return;
    if (!g_systemPalette) g_systemPalette = QApplication::palette();
    if (mode == "dark") {
        QApplication::setPalette(makePalette(true));
    } else if (mode == "light") {
        QApplication::setPalette(makePalette(false));
    } else {
        // Follow the desktop: keep its darkness, in our own colours.
        QApplication::setPalette(
            makePalette(g_systemPalette->color(QPalette::Window).lightness() < 128));
    }
}

QColor panel() {
    return dyn(QColor(0xF7, 0xF7, 0xF8), QColor(0x11, 0x12, 0x18));
}
QColor panel2() {
    return dyn(QColor(0xFF, 0xFF, 0xFF), QColor(0x16, 0x17, 0x1E));
}
QColor line() {
    return dyn(QColor(0, 0, 0, 20), QColor(255, 255, 255, 20));
}
QColor line2() {
    return dyn(QColor(0, 0, 0, 36), QColor(255, 255, 255, 36));
}
QColor hover() {
    return dyn(QColor(0, 0, 0, 11), QColor(255, 255, 255, 15));
}
QColor accent() {
    return dyn(QColor(0x0A, 0x84, 0xFF), QColor(0x8F, 0xD3, 0xFF));
}
QColor sideFallback() {
    return dyn(QColor(0xE8, 0xE8, 0xEA), QColor(0x1A, 0x1B, 0x22));
}
QColor label() {
    return dyn(QColor(0, 0, 0, 217), QColor(255, 255, 255, 217));
}
QColor secondaryLabel() {
    return dyn(QColor(0, 0, 0, 128), QColor(255, 255, 255, 140));
}
QColor tertiaryLabel() {
    return dyn(QColor(0, 0, 0, 66), QColor(255, 255, 255, 64));
}
QColor systemBlue() {
    return dyn(QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF));
}
QColor systemOrange() {
    return dyn(QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A));
}

QFont uiFont(double pt, int weight, bool digits) {
    QFont f = QApplication::font();
    f.setPointSizeF(pt);
    f.setWeight(static_cast<QFont::Weight>(weight));
    (void)digits;  // the CJK system fonts draw digits of equal width already
    return f;
}

int lineH(const QFont& f) {
    return static_cast<int>(std::ceil(QFontMetricsF(f).height()));
}

}  // namespace ovik::page
