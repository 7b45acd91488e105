/*
 * Supplies the page's colours and fonts and sets the light or dark look of the whole application.
 * applyAppearance() passes the mode to Theme and then has syncPalette() give the stock widgets a
 * matching QPalette, while the colour functions ask Theme on each call and keep nothing. The one
 * piece of state is the palette saved before the first switch. It must be taken before any palette
 * made here is set, since it is what the "follow the desktop" case puts back.
 */
#include "lights/page_look.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPalette>
#include <QWidget>
#include <cmath>
#include <optional>

#include "ui/theme.h"

namespace ovik::page {

namespace {

std::optional<QPalette> g_systemPalette;  // the style's own palette, kept at the first switch

// The stock widgets of the page (search field, pop-up buttons, list) take
// their colours from the application palette, so a forced look needs one.
QPalette makePalette(bool d) {
    QPalette p;
    const QColor win =
        Theme::panel().resolve(d ? Theme::Appearance::Dark : Theme::Appearance::Light);
    const QColor base =
        Theme::panel2().resolve(d ? Theme::Appearance::Dark : Theme::Appearance::Light);
    // Alpha 217 of 255 is about 85 % opacity; the 64 used for placeholder and disabled text is
    // about 25 %.
    const QColor text = d ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    const QColor accent =
        Theme::accent().resolve(d ? Theme::Appearance::Dark : Theme::Appearance::Light);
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
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, d ? QColor(0, 0, 0) : QColor(255, 255, 255));
        p.setColor(group, QPalette::PlaceholderText,
                   d ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64));
    }
    // Set after the loop, because the loop has just written the full-strength text colour into the
    // Disabled group as well.
    const QColor off = d ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64);
    p.setColor(QPalette::Disabled, QPalette::Text, off);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, off);
    return p;
}

void syncPalette() {
    if (qApp == nullptr) return;
    if (!g_systemPalette) g_systemPalette = QApplication::palette();
    // With the System choice but a desktop that reports no scheme there is nothing to build a
    // palette from, so the saved one returns. A reported scheme falls through and gets a palette
    // made for dark().
    if (Theme::choice() == Theme::Choice::System && !Theme::systemScheme()) {
        // The desktop's own palette decides; leave it as it came.
        QApplication::setPalette(*g_systemPalette);
        return;
    }
    QApplication::setPalette(makePalette(dark()));
}

}  // namespace

bool dark() {
    return Theme::appearance() == Theme::Appearance::Dark;
}

void applyAppearance(const std::string& mode) {
    if (qApp == nullptr) return;
    // The saved palette doubles as a once-only flag: later calls find it set and do not connect
    // the notifier a second time.
    if (!g_systemPalette) {
        g_systemPalette = QApplication::palette();
        // Later changes of the desktop's scheme reach the stock widgets too.
        QObject::connect(Theme::notifier(), &Theme::Notifier::appearanceChanged, qApp,
                         [] { syncPalette(); });
    }
    Theme::applyAppearance(QString::fromStdString(mode));
    // Called directly as well, so the palette is right even if the call above announces no change.
    syncPalette();
}

QColor panel() {
    return Theme::panel().now();
}
QColor panel2() {
    return Theme::panel2().now();
}
QColor line() {
    return Theme::line().now();
}
QColor line2() {
    return Theme::line2().now();
}
QColor hover() {
    return Theme::hover().now();
}
QColor accent() {
    return Theme::accent().now();
}
QColor sideFallback() {
    return Theme::sideFallback().now();
}
QColor label() {
    return Theme::label().now();
}
QColor secondaryLabel() {
    return Theme::secondaryLabel().now();
}
QColor tertiaryLabel() {
    return Theme::tertiaryLabel().now();
}
QColor systemBlue() {
    return Theme::systemBlue().now();
}
QColor systemOrange() {
    // Unlike its neighbours, this colour keeps its two values here and chooses between them by
    // dark().
    return dark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QFont uiFont(double pt, int weight, bool digits) {
    (void)digits;  // the CJK system fonts draw digits of equal width already
    return Theme::systemFont(pt, static_cast<QFont::Weight>(weight));
}

int lineH(const QFont& f) {
    return static_cast<int>(std::ceil(QFontMetricsF(f).height()));
}

}  // namespace ovik::page
